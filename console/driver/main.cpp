#include <csignal>

#include "commands.hpp"
#include "driver/run.hpp"

int main(int argc, char** argv) {
  // A closed pipe on standard output is a failed write (diagnostic 38), not a
  // silent death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  // No arguments: the classic interactive program. Arguments: the command line.
  if (argc <= 1) return driver::run();
  return hicap::cli::run(argc, argv);
}
