#include <csignal>

#include "driver/run.hpp"

int main() {
  // A closed pipe on standard output is a failed write (diagnostic 38), not a
  // silent death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  return driver::run();
}
