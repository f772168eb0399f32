// A fresh working directory for a test, removed afterwards.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/hicap-test-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  void write(const std::string& name, const std::string& content) const {
    std::ofstream(file(name), std::ios::binary) << content;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

  // A character device of the memory driver made in this directory, so that no
  // test points the program at the machine's own /dev: "null" keeps what is
  // written and reads as empty, "zero" reads as zeros without end, "full"
  // refuses every write (no space left). Needs root; false when it cannot be made.
  bool make_device(const std::string& name, const std::string& kind) const {
    const unsigned minor = kind == "null" ? 3 : kind == "zero" ? 5 : 7;
    std::filesystem::remove(file(name));
    return ::mknod(file(name).c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0;
  }

 private:
  std::string path_;
};

// Runs the body with the working directory changed, then changes back.
class InDir {
 public:
  explicit InDir(const std::string& dir) {
    char buf[4096];
    old_ = ::getcwd(buf, sizeof buf) ? buf : "/";
    if (::chdir(dir.c_str()) != 0) std::abort();
  }
  ~InDir() {
    if (::chdir(old_.c_str()) != 0) std::abort();
  }

 private:
  std::string old_;
};
