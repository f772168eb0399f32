#include <csignal>
#include <new>

#include "commands.hpp"
#include "driver/run.hpp"
#include "textio/diag.hpp"
#include "textio/units.hpp"

int main(int argc, char** argv) {
  // Before any file is opened: none may take the place of a closed console stream.
  textio::adopt_standard_streams();
  // A closed pipe on standard output is a failed write (diagnostic 38), not a
  // silent death by signal; so is a write beyond the file-size limit.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // With arguments: the command line, which reports its own failures.
  if (argc > 1) {
    hicap::cli::set_standard_output_closed(textio::stream_absent(1));
    return hicap::cli::run(argc, argv);
  }
  // Without: the classic interactive program. Memory running out ends the run
  // with 41, naming the unit at work.
  std::set_new_handler(textio::out_of_memory);
  return driver::run();
}
