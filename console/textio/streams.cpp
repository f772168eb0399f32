#include "textio/streams.hpp"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "textio/diag.hpp"

namespace textio {

StandardStreams adopt_standard_streams() {
  StandardStreams s;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    s.absent[fd] = true;
    // The lowest free descriptor is this one; dup2 only in case it is not.
    int got = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (got < 0) got = ::open("/", O_RDONLY | O_DIRECTORY);  // any placeholder will do
    if (got < 0) std::_Exit(kOpenFailure);
    if (got != fd) {
      if (::dup2(got, fd) < 0) std::_Exit(kOpenFailure);
      ::close(got);
    }
  }
  return s;
}

}  // namespace textio
