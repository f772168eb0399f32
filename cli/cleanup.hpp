// What a command leaves behind while it works: temporary files, the private
// directory gnuplot draws in, and gnuplot itself. SIGINT, SIGTERM and SIGHUP
// remove them and then end the program by the same signal, so that its caller
// sees how it ended and the user's directories hold nothing half-made.
#pragma once

#include <sys/types.h>

#include <string>

namespace hicap::cli {

// Installs the handlers (once, at start); a signal the program was started
// with ignored (nohup) stays ignored.
void install_cleanup_handlers();

// Blocks SIGINT, SIGTERM and SIGHUP for its lifetime, so that a thing made and
// its registration (or its removal and unregistration) happen together.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  // The mask from before, for a child that must not inherit the held signals.
  void restore_in_child() const;

 private:
  unsigned char old_[128];
};

// A registration, undone by release() or when it goes out of scope. A file is
// removed, a directory emptied (one level) and removed, a child process killed
// and waited for, if a signal ends the program meanwhile.
class Leftover {
 public:
  enum Kind { File = 1, Directory = 2, Child = 3 };
  Leftover(Kind kind, const std::string& path, pid_t pid = 0);
  ~Leftover() { release(); }
  Leftover(const Leftover&) = delete;
  Leftover& operator=(const Leftover&) = delete;
  void release();

 private:
  int slot_;
};

}  // namespace hicap::cli
