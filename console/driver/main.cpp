#include <csignal>
#include <new>

#include "driver/run.hpp"
#include "textio/diag.hpp"
#include "textio/units.hpp"

int main() {
  // Before any file is opened: none may take the place of a closed console stream.
  textio::adopt_standard_streams();
  // A closed pipe on standard output is a failed write (diagnostic 38), not a
  // silent death by signal; so is a write beyond the file-size limit.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // Memory running out ends the run with 41, naming the unit at work.
  std::set_new_handler(textio::out_of_memory);
  return driver::run();
}
