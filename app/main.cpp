// The program: without arguments the classic console program, with arguments
// the command line.
#include <csignal>

#include "commands.hpp"
#include "driver/run.hpp"
#include "textio/streams.hpp"

int main(int argc, char** argv) {
  // Before any file is opened: none may take the place of a closed console stream.
  const textio::StandardStreams streams = textio::adopt_standard_streams();
  // A closed pipe on standard output is a failed write (diagnostic 38), not a
  // silent death by signal; so is a write beyond the file-size limit.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // With arguments: the command line, which reports its own failures.
  if (argc > 1) {
    return hicap::cli::run(argc, argv, streams.closed(1));
  }
  // Without: the classic interactive program, which ends every failure with its
  // diagnostic (memory running out is 41, naming the unit at work).
  driver::RunOptions options;
  options.streams = streams;
  return driver::run(options);
}
