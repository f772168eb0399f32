#include "textio/open_file.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "textio/diag.hpp"

namespace textio {
namespace {

int open_errno_diag(int err) {
  switch (err) {
    case ENOENT: case ENOTDIR: return kNotFound;
    case EACCES: case EPERM: return kPermission;
    case ENODEV: case ENXIO: return kNoDevice;
    case ENAMETOOLONG: case EINVAL: case EILSEQ: return kBadName;
    default: return kOpenFailure;
  }
}

bool write_refused(int err) {
  return err == EACCES || err == EPERM || err == EROFS || err == EISDIR || err == ETXTBSY;
}

// Closes the descriptor unless it was handed over.
struct Holder {
  int fd;
  ~Holder() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

}  // namespace

std::string full_name(const char* name) {
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return name;
  std::string s = cwd;
  s += '/';
  s += name;
  return s;
}

OpenedFile open_file(int unit, const char* name, bool table) {
  // What a file of the wrong kind is: the table must be read twice, a result
  // file must keep its records.
  const int wrong_kind = table ? kReadError : kOpenFailure;
  // Without O_NONBLOCK, opening a FIFO would wait for its other end.
  constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = ::open(name, O_RDWR | kFlags);
  if (fd < 0 && errno == ENOENT) {
    // Create a missing file, but never through a dangling symbolic link: the
    // link would decide where a new file appears.
    struct stat st;
    if (::lstat(name, &st) == 0 && S_ISLNK(st.st_mode)) fail(kNotFound, unit);
    fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | kFlags, 0666);
    if (fd < 0 && errno == EEXIST) fd = ::open(name, O_RDWR | kFlags);
  }
  if (fd < 0 && write_refused(errno)) fd = ::open(name, O_RDONLY | kFlags);
  if (fd < 0) {
    const int err = errno;
    struct stat st;
    if (err == ENXIO && ::stat(name, &st) == 0 && S_ISSOCK(st.st_mode)) fail(wrong_kind, unit);
    fail(open_errno_diag(err), unit);
  }
  Holder held{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) fail(wrong_kind, unit);
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl == -1 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == -1) fail(wrong_kind, unit);
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) fail(wrong_kind, unit);
  if (!table && S_ISDIR(st.st_mode)) fail(kOpenFailure, unit);
  OpenedFile f;
  f.regular = S_ISREG(st.st_mode);
  if (!S_ISCHR(st.st_mode)) {
    f.identity = true;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
  }
  f.fd = held.release();
  return f;
}

void lock_result(int fd, const std::string& name, bool& told, bool stderr_absent) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return;
    break;
  }
  if (!told && !stderr_absent) {
    told = true;
    const std::string line = "hicap: waiting for another run to finish with " + name + "\n";
    const char* b = line.data();
    size_t left = line.size();
    while (left > 0) {
      const ssize_t k = ::write(STDERR_FILENO, b, left);
      if (k <= 0) break;
      b += k;
      left -= static_cast<size_t>(k);
    }
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return;
  }
}

}  // namespace textio
