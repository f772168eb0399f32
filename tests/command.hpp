// Running `hicap COMMAND ...` as a user does, in a scratch directory, and
// reading what it wrote and how it ended.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tempdir.hpp"

struct Result {
  int status;  // exit status, or 1000 + the signal that ended it
  std::string out, err;
};

// Starts `hicap args...` in dir with nothing on standard input, standard output
// and error to the files .stdout and .stderr there; env entries NAME=VALUE are
// added to the environment, and before_exec runs in the child just before the
// program starts.
inline pid_t start(const TempDir& dir, const std::vector<std::string>& args,
                   const std::vector<std::string>& env = {},
                   const std::function<void()>& before_exec = nullptr) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    if (before_exec) before_exec();
    std::vector<char*> argv{const_cast<char*>("hicap")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(HICAP_BIN, argv.data());
    ::_exit(127);
  }
  return pid;
}

inline Result finish(const TempDir& dir, pid_t pid) {
  int st = 0;
  ::waitpid(pid, &st, 0);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st), dir.read(".stdout"),
          dir.read(".stderr")};
}

inline Result run(const TempDir& dir, const std::vector<std::string>& args,
               const std::vector<std::string>& env = {},
               const std::function<void()>& before_exec = nullptr) {
  return finish(dir, start(dir, args, env, before_exec));
}
