// What -o does to what is already on disk: devices, pipes and sockets are
// written in place or refused, never replaced by a file; a rewritten file keeps
// its mode, owner and links; any name the file system allows is writable; and
// a signal leaves no temporary file, directory or gnuplot behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "command.hpp"

namespace {

const std::vector<std::string> kCalc = {"calc", "48Ca+208Pb", "--ecm", "170:200:1", "--format", "csv"};

std::vector<std::string> calc_to(const std::string& output) {
  std::vector<std::string> a = kCalc;
  a.push_back("-o");
  a.push_back(output);
  return a;
}

mode_t type_of(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & S_IFMT;
}

// Names in dir that start with a dot, but the test's own .stdout and .stderr.
std::vector<std::string> hidden(const std::string& dir) {
  std::vector<std::string> r;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n[0] == '.' && n != ".stdout" && n != ".stderr") r.push_back(n);
  }
  return r;
}

// ---------------------------------------------------------------- non-regular targets

// A device node made in the scratch directory (a copy of the null or the full
// device, never the system's own node); false when this user may not make one.
bool make_device(const std::string& path, unsigned minor) {
  return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0;
}

TEST(OutputFiles, DevicesAreWrittenInPlaceAndStayDevices) {
  TempDir dir;
  if (!make_device(dir.file("null"), 3)) GTEST_SKIP() << "cannot make device nodes here";
  ASSERT_EQ(::symlink("null", dir.file("to-null").c_str()), 0);
  ASSERT_TRUE(make_device(dir.file("full"), 7));
  struct Case {
    const char* target;
    int status;
    const char* message;
  } cases[] = {{"null", 0, ""}, {"to-null", 0, ""},
               {"full", 1, "hicap: cannot write full: No space left on device\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const Result r = run(dir, calc_to(c.target));
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(type_of(dir.file("null")), S_IFCHR);
    EXPECT_EQ(type_of(dir.file("full")), S_IFCHR);
    EXPECT_EQ(type_of(dir.file("to-null")), S_IFLNK);
    EXPECT_EQ(hidden(dir.path()), std::vector<std::string>{});
  }
}

// Reads a FIFO to the end in a child process, into a file; the child is
// killed when nothing comes within a few seconds.
struct FifoReader {
  pid_t pid;
  FifoReader(const std::string& fifo, const std::string& into) {
    pid = ::fork();
    if (pid == 0) {
      const int in = ::open(fifo.c_str(), O_RDONLY);
      const int out = ::open(into.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      char buf[4096];
      ssize_t n;
      while (in >= 0 && (n = ::read(in, buf, sizeof buf)) > 0) {
        if (::write(out, buf, static_cast<size_t>(n)) != n) break;
      }
      ::_exit(0);
    }
  }
  void wait() {
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

TEST(OutputFiles, AFifoOrALinkToOneGetsTheWholeOutputAndStaysAFifo) {
  TempDir dir;
  const std::string expected = run(dir, kCalc).out;
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("pipe", dir.file("to-pipe").c_str()), 0);
  for (const char* target : {"pipe", "to-pipe"}) {
    SCOPED_TRACE(target);
    FifoReader reader(dir.file("pipe"), dir.file("got"));
    const Result r = run(dir, calc_to(target));
    reader.wait();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("got"), expected);
    EXPECT_EQ(type_of(dir.file("pipe")), S_IFIFO);
    EXPECT_EQ(type_of(dir.file("to-pipe")), S_IFLNK);
    EXPECT_EQ(hidden(dir.path()), std::vector<std::string>{});
  }
}

TEST(OutputFiles, ASocketOrADirectoryIsRefusedAndKept) {
  TempDir dir;
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = dir.file("sock");
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::filesystem::create_directory(dir.file("sub"));
  struct Case {
    const char* target;
    mode_t type;
    const char* message;
  } cases[] = {{"sock", S_IFSOCK, "hicap: cannot write sock: it is a socket\n"},
               {"sub", S_IFDIR, "hicap: cannot write sub: it is a directory\n"}};
  for (const Case& c : cases) {
    const Result r = run(dir, calc_to(c.target));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(type_of(dir.file(c.target)), c.type);
  }
  ::close(s);
}

// Two outputs of one run naming one file (by name, through a link, or by
// another name for an existing file), or standard output twice: refused
// before anything is written, and nothing there replaced. An output that
// cannot be written is found before the others are written.
TEST(OutputFiles, TwoOutputsOfOneRunNamingOneFileAreRefusedBeforeAnyIsWritten) {
  TempDir dir;
  dir.write("d.txt", "# A1 Z1 A2 Z2: 48 20 208 82\n# columns: Ecm sigma error\n172 1 0.2\n175 10 1\n"
                     "180 100 5\n185 300 10\n");
  dir.write("old.txt", "old\n");
  ::symlink("new.txt", dir.file("link").c_str());
  std::filesystem::create_directory(dir.file("DIR"));
  const std::vector<std::string> calc = {"calc", "48Ca+208Pb", "--ecm", "180"};
  const std::vector<std::string> fit = {"fit", "d.txt"};
  struct Case {
    std::vector<std::string> base, args;
    int status;
    const char* says;
  } cases[] = {
      {fit, {"--plot", "p.svg", "-o", "p.svg"}, 2,
       "hicap: -o and --plot both write p.svg: one output would replace the other; give each its own\n"},
      {calc, {"-o", "old.txt", "--spin-distribution", "./old.txt"}, 2,
       "hicap: -o and --spin-distribution both write ./old.txt: one output would replace the other; "
       "give each its own\n"},
      {calc, {"-o", "link", "--spin-distribution", "new.txt"}, 2, "hicap: -o and --spin-distribution both write new.txt"},
      {calc, {"-o", "-", "--spin-distribution", "-"}, 2,
       "hicap: -o and --spin-distribution both write standard output"},
      {fit, {"--curve", "-", "-o", "-"}, 2, "hicap: -o and --curve both write standard output"},
      {fit, {"--curve", "c.csv", "-o", "DIR"}, 1, "hicap: cannot write DIR: it is a directory\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.base;
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.says);
    const Result r = run(dir, args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
  EXPECT_EQ(dir.read("old.txt"), "old\n");
  for (const char* never : {"p.svg", "new.txt", "c.csv"}) {
    EXPECT_FALSE(std::filesystem::exists(dir.file(never))) << never;
  }
  EXPECT_EQ(type_of(dir.file("link")), S_IFLNK);
}

// /dev/stdout, or -o FILE > FILE: the output goes where standard output goes,
// and the file the shell opened is not replaced behind its back.
TEST(OutputFiles, TheFileStandardOutputIsIsWrittenThroughIt) {
  TempDir dir;
  const std::string expected = run(dir, kCalc).out;
  ASSERT_EQ(::symlink("/proc/self/fd/1", dir.file("stdout-link").c_str()), 0);
  for (const char* target : {"stdout-link", ".stdout"}) {
    SCOPED_TRACE(target);
    const pid_t pid = start(dir, calc_to(target));
    // .stdout exists once the child has opened it; remember which file it is.
    struct stat before {};
    for (int i = 0; i < 200 && ::stat(dir.file(".stdout").c_str(), &before) != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const Result r = finish(dir, pid);
    struct stat after {};
    ASSERT_EQ(::stat(dir.file(".stdout").c_str(), &after), 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(hidden(dir.path()), (std::vector<std::string>{}));
  }
}

TEST(OutputFiles, DashIsStandardOutputForEveryCommand) {
  TempDir dir;
  dir.write("m.txt", "# A1 Z1 A2 Z2: 48 20 208 82\n# columns: Ecm sigma error\n175 10 1\n180 100 5\n");
  const std::vector<std::vector<std::string>> commands = {
      calc_to("-"),
      {"scan", "48Ca+208Pb", "--at-estar", "30", "-o", "-"},
      {"compare", "m.txt", "-o", "-"},
      {"validate", "-o", "-"},
      {"table", "write", "-o", "-"},
      {"plot", "48Ca+208Pb", "-o", "-"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    const Result r = run(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GT(r.out.size(), 20u);
    EXPECT_FALSE(dir.exists("-"));
  }
}

// ---------------------------------------------------------------- rewritten files

TEST(OutputFiles, ARewrittenFileKeepsItsModeOwnerAndLink) {
  TempDir dir;
  for (mode_t mode : {0600, 0640, 0755}) {
    SCOPED_TRACE(mode);
    dir.write("out.csv", "old\n");
    ASSERT_EQ(::chmod(dir.file("out.csv").c_str(), mode), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
      ASSERT_EQ(::chown(dir.file("out.csv").c_str(), 4321, 4322), 0);
    }
    const Result r = run(dir, calc_to("out.csv"));
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("out.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    if (root) {
      EXPECT_EQ(st.st_uid, 4321u);
      EXPECT_EQ(st.st_gid, 4322u);
    }
    EXPECT_NE(dir.read("out.csv"), "old\n");
  }
  // through a symbolic link: the link stays, the file it names is new
  dir.write("real.csv", "old\n");
  ASSERT_EQ(::symlink("real.csv", dir.file("link.csv").c_str()), 0);
  const Result r = run(dir, calc_to("link.csv"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(type_of(dir.file("link.csv")), S_IFLNK);
  EXPECT_EQ(dir.read("real.csv"), run(dir, kCalc).out);
}

TEST(OutputFiles, AFileWithSeveralHardLinksIsRefusedUntouched) {
  TempDir dir;
  dir.write("a.csv", "old\n");
  ASSERT_EQ(::link(dir.file("a.csv").c_str(), dir.file("b.csv").c_str()), 0);
  const Result r = run(dir, calc_to("a.csv"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "hicap: will not write a.csv: it has 2 hard links, which a new file would "
                   "split; write to another name\n");
  EXPECT_EQ(dir.read("a.csv"), "old\n");
  EXPECT_EQ(dir.read("b.csv"), "old\n");
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("a.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);
}

TEST(OutputFiles, NamesUpToTheLongestAllowedAreWritable) {
  TempDir dir;
  for (std::size_t len : {200u, 247u, 248u, 251u, 255u}) {
    SCOPED_TRACE(len);
    const std::string name(len, 'x');
    for (bool exists : {false, true}) {
      const Result r = run(dir, calc_to(name));
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(dir.exists(name)) << exists;
    }
    EXPECT_EQ(hidden(dir.path()), std::vector<std::string>{});
  }
}

// ---------------------------------------------------------------- signals

// Waits until path exists (up to ten seconds).
bool wait_for(const std::string& path) {
  for (int i = 0; i < 2000; ++i) {
    if (::access(path.c_str(), F_OK) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A gnuplot that says who it is and then hangs: the signal finds the program
// waiting for it, with its private directory full.
TEST(OutputFiles, ASignalDuringAPlotRemovesItsDirectoryAndGnuplotThenKillsTheProgram) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    TempDir dir;
    std::filesystem::create_directory(dir.file("bin"));
    std::filesystem::create_directory(dir.file("tmp"));
    dir.write("bin/gnuplot", "#!/bin/sh\necho $$ > \"$HICAP_TEST_PID\"\nexec sleep 60\n");
    ASSERT_EQ(::chmod(dir.file("bin/gnuplot").c_str(), 0755), 0);
    const pid_t pid = start(dir, {"plot", "48Ca+208Pb", "-o", "p.png"},
                            {"PATH=" + dir.file("bin") + ":/usr/bin:/bin", "TMPDIR=" + dir.file("tmp"),
                             "HICAP_TEST_PID=" + dir.file("gnuplot.pid")});
    ASSERT_TRUE(wait_for(dir.file("gnuplot.pid")));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the pid written whole
    const pid_t gnuplot = std::stoi(dir.read("gnuplot.pid"));
    ASSERT_FALSE(std::filesystem::is_empty(dir.file("tmp")));
    ::kill(pid, sig);
    const Result r = finish(dir, pid);
    EXPECT_EQ(r.status, 1000 + sig) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("tmp")));
    EXPECT_NE(::kill(gnuplot, 0), 0) << "gnuplot still runs";
    EXPECT_FALSE(dir.exists("p.png"));
    ::kill(gnuplot, SIGKILL);
  }
}

// A signal while a large output is being written under its temporary name:
// the temporary file goes, the old output stays as it was.
TEST(OutputFiles, ASignalWhileWritingLeavesNoTemporaryFile) {
  TempDir dir;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    dir.write("out.csv", "old\n");
    // 500,000 rows of transmissions: about 80 MB of CSV, long in the writing
    const pid_t pid = start(dir, {"calc", "48Ca+208Pb", "--ecm", "170:175:0.01", "--partial-waves",
                                  "--lmax", "1000", "--format", "csv", "-o", "out.csv"});
    bool seen = false;
    for (int i = 0; i < 20000 && !seen; ++i) {
      seen = !hidden(dir.path()).empty();
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, sig);
    const Result r = finish(dir, pid);
    ASSERT_TRUE(seen) << "no temporary file seen";
    EXPECT_EQ(r.status, 1000 + sig) << r.err;
    EXPECT_EQ(hidden(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(dir.read("out.csv"), "old\n");
  }
}

}  // namespace
