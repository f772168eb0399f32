#include "cleanup.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

namespace hicap::cli {

namespace {

// Fixed slots, so that the handler touches nothing but memory that exists
// before it runs and calls nothing but async-signal-safe system calls.
constexpr int kSlots = 64;
struct Slot {
  std::atomic<int> kind{0};  // 0 free, -1 being filled, else a Leftover::Kind
  pid_t pid = 0;
  char path[PATH_MAX] = {};
};
Slot g_slots[kSlots];

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Every entry of a flat directory, then the directory.
void remove_directory(const char* path) {
  const int dfd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    alignas(8) char buf[4096];
    for (;;) {
      const long n = ::syscall(SYS_getdents64, dfd, buf, sizeof buf);
      if (n <= 0) break;
      for (long off = 0; off < n;) {
        // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name
        unsigned short reclen;
        std::memcpy(&reclen, buf + off + 16, sizeof reclen);
        const char* name = buf + off + 19;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) ::unlinkat(dfd, name, 0);
        off += reclen;
      }
    }
    ::close(dfd);
  }
  ::rmdir(path);
}

void clean_up(int kind) {
  for (Slot& s : g_slots) {
    if (s.kind.load(std::memory_order_acquire) != kind) continue;
    switch (kind) {
      case Leftover::Child:
        ::kill(s.pid, SIGKILL);
        while (::waitpid(s.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        break;
      case Leftover::File: ::unlink(s.path); break;
      case Leftover::Directory: remove_directory(s.path); break;
    }
  }
}

void on_signal(int sig) {
  const int saved = errno;
  // Children first: gnuplot writes into its directory until it is gone.
  clean_up(Leftover::Child);
  clean_up(Leftover::File);
  clean_up(Leftover::Directory);
  errno = saved;
  // The handler was reset to the default as it was entered: die of the signal.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
}

}  // namespace

void install_cleanup_handlers() {
  for (int sig : kSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int other : kSignals) sigaddset(&sa.sa_mask, other);
    sa.sa_flags = SA_RESETHAND;
    ::sigaction(sig, &sa, nullptr);
  }
}

SignalsHeld::SignalsHeld() {
  static_assert(sizeof(sigset_t) <= sizeof old_);
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kSignals) sigaddset(&set, sig);
  ::pthread_sigmask(SIG_BLOCK, &set, reinterpret_cast<sigset_t*>(old_));
}

SignalsHeld::~SignalsHeld() {
  ::pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(old_), nullptr);
}

void SignalsHeld::restore_in_child() const {
  ::pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(old_), nullptr);
}

Leftover::Leftover(Kind kind, const std::string& path, pid_t pid) : slot_(-1) {
  if (path.size() >= PATH_MAX) return;
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (!g_slots[i].kind.compare_exchange_strong(expected, -1, std::memory_order_acq_rel)) continue;
    Slot& s = g_slots[i];
    std::memcpy(s.path, path.c_str(), path.size() + 1);
    s.pid = pid;
    s.kind.store(kind, std::memory_order_release);
    slot_ = i;
    return;
  }
}

void Leftover::release() {
  if (slot_ < 0) return;
  g_slots[slot_].kind.store(0, std::memory_order_release);
  slot_ = -1;
}

}  // namespace hicap::cli
