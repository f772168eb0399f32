// Running the built program as a user does, and reading what it left.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "table_fixture.hpp"
#include "tempdir.hpp"

struct Outcome {
  int status;
  std::string out, err;
};

// Runs the program in dir with the given text on standard input.
// With as_user >= 0 the program runs under that user and group id (the caller
// must be root); an exit status of 127 means it could not be started.
// before_exec, when given, runs in the child just before the program starts.
inline Outcome run_in(const TempDir& dir, const std::string& input, int as_user = -1,
                      const std::function<void()>& before_exec = nullptr) {
  dir.write(".stdin", input);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
    if (as_user >= 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(as_user)) != 0 ||
          ::setuid(static_cast<uid_t>(as_user)) != 0)
        ::_exit(127);
    }
    int in = ::open(".stdin", O_RDONLY);
    int out = ::open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (before_exec) before_exec();
    ::execl(HICAP_BIN, "hicap", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  Outcome o{WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st), dir.read(".stdout"), dir.read(".stderr")};
  return o;
}

// Writes the built-in nuclide table (10,000 records) into dir as `name` with
// the program's own "table write".
inline void write_builtin_table(const TempDir& dir, const std::string& name) {
  const std::string cmd = std::string("'") + HICAP_BIN + "' table write --force -o '" +
                          dir.file(name) + "' >'" + dir.file(".table-write.log") + "' 2>&1";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("table write failed: " + cmd);
}

inline std::vector<std::string> records(const std::string& text, const char* end = "\r\n") {
  std::vector<std::string> r;
  size_t pos = 0;
  const std::string e(end);
  while (pos < text.size()) {
    size_t k = text.find(e, pos);
    if (k == std::string::npos) {
      r.push_back(text.substr(pos) + "<no line end>");
      break;
    }
    r.push_back(text.substr(pos, k - pos));
    pos = k + e.size();
  }
  return r;
}

inline std::string diag(int code, const char* message, int unit, const std::string& file) {
  return "hicap: severe (" + std::to_string(code) + "): " + message + ", unit " +
         std::to_string(unit) + ", file " + file + "\n";
}

inline const char* kResults[] = {"sigma_cap.DAT", "T.DAT", "CROSS_T.DAT"};

