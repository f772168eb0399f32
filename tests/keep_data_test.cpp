// No run loses or mixes a user's data: whatever stops a run, or whatever the
// files and console streams are, the table is never written, and each result
// file holds either what it held before or a prefix of one run's records.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "program.hpp"
#include "tempdir.hpp"

namespace {

const char* kTable = "MQ7_Beta4.txt";
const char* kReaction = "48 20 208 82\n";
const char* kOtherReaction = "46 20 210 82\n";

// Earlier results, larger than anything a stopped run writes, so that a file
// holding both runs would show it.
const std::string& earlier(const std::string& name) {
  static std::map<std::string, std::string> made;
  std::string& s = made[name];
  if (s.empty()) {
    for (int i = 0; i < 20000; ++i) s += " earlier " + name + " " + std::to_string(i) + "\r\n";
  }
  return s;
}

// The three result files of a complete run of a reaction on the small table.
struct Results {
  std::string file[3];
};
const Results& complete_run(const char* reply) {
  static std::map<std::string, Results> done;
  auto it = done.find(reply);
  if (it != done.end()) return it->second;
  TempDir dir;
  dir.write(kTable, ca_pb_table());
  const Outcome o = run_in(dir, reply);
  EXPECT_EQ(o.status, 0) << o.err;
  Results r;
  for (int k = 0; k < 3; ++k) r.file[k] = dir.read(kResults[k]);
  return done[reply] = r;
}

const char* message(int code) {
  switch (code) {
    case 24: return "end-of-file during read";
    case 30: return "open failure";
    case 38: return "error during write";
    case 39: return "error during read";
    case 41: return "insufficient virtual memory";
    case 59: return "list-directed I/O syntax error";
    default: return "?";
  }
}

std::string unit_file(const TempDir& dir, int unit) {
  switch (unit) {
    case -1: return "CONOUT$";
    case -4: return "CONIN$";
    case 1: return dir.file(kTable);
    case 3: return dir.file("sigma_cap.DAT");
    case 9: return dir.file("T.DAT");
    default: return dir.file("CROSS_T.DAT");
  }
}

// A bound Unix-domain socket at path; the descriptor, or -1.
int make_socket(const std::string& path) {
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (s < 0 || path.size() >= sizeof a.sun_path) return -1;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

void replace(const TempDir& dir, const char* name) { std::filesystem::remove(dir.file(name)); }

void limit(int resource, rlim_t bytes) {
  rlimit r{bytes, bytes};
  if (::setrlimit(resource, &r) != 0) ::_exit(127);
}

void dup_onto(const char* path, int flags, int fd) {
  const int f = ::open(path, flags);
  if (f < 0 || ::dup2(f, fd) < 0) ::_exit(127);
}

// Runs the program with standard streams of its own (tag names them), without
// waiting; in_fd, when >= 0, is its standard input.
pid_t start(const TempDir& dir, const std::string& tag, const std::string& input, int in_fd = -1) {
  dir.write(".in-" + tag, input);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
    const int in = in_fd >= 0 ? in_fd : ::open((".in-" + tag).c_str(), O_RDONLY);
    const int out = ::open((".out-" + tag).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open((".err-" + tag).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (int fd = 3; fd < 64; ++fd) ::close(fd);
    ::execl(HICAP_BIN, "hicap", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}
int finish(pid_t pid) {
  int st = 0;
  ::waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
}

// Waits up to ten seconds for a file of dir to hold text.
bool wait_for(const TempDir& dir, const std::string& name, const std::string& text) {
  for (int i = 0; i < 1000; ++i) {
    if (dir.read(name).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string waiting_line(const TempDir& dir, const char* name = "sigma_cap.DAT") {
  return "hicap: waiting for another run to finish with " + dir.file(name) + "\n";
}

// Run A takes the result files and waits for its reply; run B, of another
// reaction, must wait without touching them, and write them whole once A is done.
Outcome second_run_waits(const TempDir& dir) {
  int pipe_fd[2];
  if (::pipe(pipe_fd) != 0) return {-1, "", "no pipe"};
  const pid_t a = start(dir, "a", "", pipe_fd[0]);
  ::close(pipe_fd[0]);
  EXPECT_TRUE(wait_for(dir, ".out-a", "INPUT REACTION")) << "the first run never asked";
  const pid_t b = start(dir, "b", kReaction);
  EXPECT_TRUE(wait_for(dir, ".err-b", "\n")) << "the second run did not say it waits";
  int st = 0;
  EXPECT_EQ(::waitpid(b, &st, WNOHANG), 0) << "the second run went on while the first held the files";
  for (const char* f : kResults) EXPECT_EQ(dir.read(f), earlier(f)) << f << " touched while waiting";
  const std::string reply = kOtherReaction;
  EXPECT_EQ(::write(pipe_fd[1], reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
  ::close(pipe_fd[1]);
  EXPECT_EQ(finish(a), 0) << dir.read(".err-a");
  EXPECT_EQ(dir.read(".err-a"), "");
  const int status = finish(b);
  return {status, dir.read(".out-b"), dir.read(".err-b")};
}

enum class After {
  kEarlier,   // every result file as it was (but the odd one)
  kPrefix,    // every result file a prefix of this run's, nothing earlier left
  kComplete,  // every result file (but the odd one) this run's, whole
};

struct Case {
  const char* what;
  // Makes the odd file in the directory; returns a descriptor to close after the
  // run, or -1.
  std::function<int(const TempDir&)> prepare;
  std::function<void()> in_child;  // just before the program starts
  const char* reply;
  int status;
  int unit;          // of the diagnostic
  bool shown;        // the diagnostic reaches standard error
  const char* odd;   // the files that are not plain files of the run, if any
  After after;
  size_t t_size;     // kPrefix: what T.DAT holds when the limit stops the run
  std::function<Outcome(const TempDir&)> run = nullptr;  // instead of one plain run
  bool needs_plain_memory = false;  // an address-space limit (not with sanitizers)
};

TEST(KeepData, NoRunLosesOrMixesData) {
  const auto none = [](const TempDir&) { return -1; };
  const auto fifo = [](const char* name) {
    return [name](const TempDir& dir) {
      replace(dir, name);
      return ::mkfifo(dir.file(name).c_str(), 0644) == 0 ? -1 : -2;
    };
  };
  const auto socket_at = [](const char* name) {
    return [name](const TempDir& dir) {
      replace(dir, name);
      const int s = make_socket(dir.file(name));
      return s >= 0 ? s : -2;
    };
  };
  const auto symlink_to = [](const char* name, std::string target) {
    return [name, target](const TempDir& dir) {
      replace(dir, name);
      std::filesystem::create_symlink(target, dir.file(name));
      return -1;
    };
  };
  // A name linked to a device of the memory driver made in the run's directory.
  const auto device_link = [](const char* name, std::string kind) {
    return [name, kind](const TempDir& dir) {
      replace(dir, name);
      if (!dir.make_device(".dev-" + kind, kind)) return -2;
      std::filesystem::create_symlink(dir.file(".dev-" + kind), dir.file(name));
      return -1;
    };
  };
  const auto close_fd = [](std::vector<int> fds) {
    return [fds] {
      for (int fd : fds) ::close(fd);
    };
  };
  const Case cases[] = {
      // Console streams closed at start: no file takes their place.
      {"standard output closed", none, close_fd({1}), kReaction, 38, -1, true, nullptr, After::kEarlier, 0},
      {"standard error closed", none, close_fd({2}), "x 20 208 82\n", 59, -4, false, nullptr, After::kEarlier, 0},
      {"standard input and output closed", none, close_fd({0, 1}), kReaction, 38, -1, true, nullptr,
       After::kEarlier, 0},
      {"standard input closed", none, close_fd({0}), kReaction, 24, -4, true, nullptr, After::kEarlier, 0},
      // A file-size limit stops the run at a write: what went out before stays,
      // and nothing of the earlier files is left behind it.
      {"file-size limit of 64 KiB", none, [] { limit(RLIMIT_FSIZE, 65536); }, kReaction, 38, 9, true, nullptr,
       After::kPrefix, 65536},
      {"file-size limit of 5 KiB", none, [] { limit(RLIMIT_FSIZE, 5120); }, kReaction, 38, 9, true, nullptr,
       After::kPrefix, 5120},
      // Files that cannot hold results, or a table that cannot be read twice.
      {"T.DAT a FIFO", fifo("T.DAT"), nullptr, kReaction, 30, 9, true, "T.DAT", After::kEarlier, 0},
      {"CROSS_T.DAT a FIFO", fifo("CROSS_T.DAT"), nullptr, kReaction, 30, 10, true, "CROSS_T.DAT",
       After::kEarlier, 0},
      {"T.DAT a socket", socket_at("T.DAT"), nullptr, kReaction, 30, 9, true, "T.DAT", After::kEarlier, 0},
      {"T.DAT a directory",
       [](const TempDir& dir) {
         replace(dir, "T.DAT");
         std::filesystem::create_directory(dir.file("T.DAT"));
         return -1;
       },
       nullptr, kReaction, 30, 9, true, "T.DAT", After::kEarlier, 0},
      {"table a FIFO", fifo(kTable), nullptr, kReaction, 39, 1, true, kTable, After::kEarlier, 0},
      {"table a FIFO with a writer",
       [](const TempDir& dir) {
         replace(dir, kTable);
         if (::mkfifo(dir.file(kTable).c_str(), 0644) != 0) return -2;
         const int w = ::open(dir.file(kTable).c_str(), O_RDWR | O_NONBLOCK);
         const std::string head = ca_pb_table().substr(0, 4096);
         if (w < 0 || ::write(w, head.data(), head.size()) != static_cast<ssize_t>(head.size())) return -2;
         return w;
       },
       nullptr, kReaction, 39, 1, true, kTable, After::kEarlier, 0},
      {"table a socket", socket_at(kTable), nullptr, kReaction, 39, 1, true, kTable, After::kEarlier, 0},
      // Input that never ends, and memory that runs out.
      {"table a zero device", device_link(kTable, "zero"), nullptr, kReaction, 41, 1, true, kTable,
       After::kEarlier, 0},
      {"standard input a zero device", device_link(".in-zero", "zero"), [] { dup_onto(".in-zero", O_RDONLY, 0); }, kReaction, 41, -4, true,
       nullptr, After::kEarlier, 0},
      {"table larger than the address space",
       [](const TempDir& dir) {
         // A sparse file: 256 MiB long, nothing on disk, and no line end in it:
         // its first record is all of it.
         const std::string path = dir.file(kTable);
         return ::truncate(path.c_str(), 0) == 0 && ::truncate(path.c_str(), off_t{256} << 20) == 0 ? -1 : -2;
       },
       [] { limit(RLIMIT_AS, rlim_t{64} << 20); }, kReaction, 41, 1, true, kTable, After::kEarlier, 0, nullptr,
       true},
      // The table is read only as far as the run needs it: 256 MiB after the
      // records do not count when every nuclide is found before them.
      {"table followed by more than the address space",
       [](const TempDir& dir) {
         const std::string path = dir.file(kTable);
         const off_t size = static_cast<off_t>(std::filesystem::file_size(path));
         return ::truncate(path.c_str(), size + (off_t{256} << 20)) == 0 ? -1 : -2;
       },
       [] { limit(RLIMIT_AS, rlim_t{64} << 20); }, kReaction, 0, 0, true, kTable, After::kComplete, 0, nullptr,
       true},
      // Two runs in one directory.
      {"a second run at once", none, nullptr, kReaction, 0, 0, true, nullptr, After::kComplete, 0,
       second_run_waits},
      // One file under two names.
      {"T.DAT a symbolic link to the table", symlink_to("T.DAT", kTable), nullptr, kReaction, 30, 9, true,
       "T.DAT", After::kEarlier, 0},
      {"CROSS_T.DAT a hard link to the table",
       [](const TempDir& dir) {
         replace(dir, "CROSS_T.DAT");
         std::filesystem::create_hard_link(dir.file(kTable), dir.file("CROSS_T.DAT"));
         return -1;
       },
       nullptr, kReaction, 30, 10, true, "CROSS_T.DAT", After::kEarlier, 0},
      {"CROSS_T.DAT a link to sigma_cap.DAT", symlink_to("CROSS_T.DAT", "sigma_cap.DAT"), nullptr, kReaction,
       30, 10, true, "CROSS_T.DAT", After::kEarlier, 0},
      // A device keeps nothing: two names for one null device are no conflict.
      {"T.DAT and CROSS_T.DAT both a null device",
       [](const TempDir& dir) {
         if (!dir.make_device(".dev-null", "null")) return -2;
         for (const char* f : {"T.DAT", "CROSS_T.DAT"}) {
           replace(dir, f);
           std::filesystem::create_symlink(dir.file(".dev-null"), dir.file(f));
         }
         return -1;
       },
       nullptr, kReaction, 0, 0, true, "T.DAT CROSS_T.DAT", After::kComplete, 0},
      // A NaN has no sign.
      {"reply +NaN", none, nullptr, "+NaN 20 208 82\n", 59, -4, true, nullptr, After::kEarlier, 0},
      {"reply -nan", none, nullptr, "48 20 208 -nan\n", 59, -4, true, nullptr, After::kEarlier, 0},
  };
  const Results& mine = complete_run(kReaction);
  const std::string table = ca_pb_table();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
#ifdef HICAP_SANITIZED
    if (c.needs_plain_memory) {
      std::printf("skipped \"%s\": an address-space limit does not suit a sanitized build\n", c.what);
      continue;
    }
#endif
    TempDir dir;
    dir.write(kTable, table);
    for (const char* f : kResults) dir.write(f, earlier(f));
    const int held = c.prepare(dir);
    if (held == -2) {
      std::printf("skipped \"%s\": this machine cannot make its file\n", c.what);
      continue;
    }
    const Outcome o = c.run ? c.run(dir) : run_in(dir, c.reply, -1, c.in_child);
    if (held >= 0) ::close(held);
    EXPECT_EQ(o.status, c.status) << o.err;
    if (c.run) {
      EXPECT_EQ(o.err, waiting_line(dir));
    } else if (c.status == 0 || !c.shown) {
      EXPECT_EQ(o.err, "");
    } else {
      EXPECT_EQ(o.err, diag(c.status, message(c.status), c.unit, unit_file(dir, c.unit)));
    }
    const auto is_odd = [&](const std::string& name) {
      return c.odd != nullptr && (" " + std::string(c.odd) + " ").find(" " + name + " ") != std::string::npos;
    };
    if (!is_odd(kTable)) {
      EXPECT_EQ(dir.read(kTable), table) << "the table was written";
    }
    for (int k = 0; k < 3; ++k) {
      const char* f = kResults[k];
      if (is_odd(f)) continue;
      const std::string now = dir.read(f);
      switch (c.after) {
        case After::kEarlier:
          EXPECT_EQ(now, earlier(f)) << f;
          break;
        case After::kPrefix:
          EXPECT_EQ(now, mine.file[k].substr(0, now.size())) << f << " is not a prefix of this run's";
          break;
        case After::kComplete:
          EXPECT_EQ(now, mine.file[k]) << f;
          break;
      }
    }
    if (c.after == After::kPrefix) {
      EXPECT_EQ(dir.read("T.DAT").size(), c.t_size);
    }
  }
}

// Wherever memory runs out (limits from too small to start to plenty), a run
// ends normally or with 41 and one diagnostic line, never by a signal.
TEST(KeepData, ShortageOfMemoryAnywhereIsDiagnostic41) {
#ifdef HICAP_SANITIZED
  GTEST_SKIP() << "an address-space limit does not suit a sanitized build";
#endif
  TempDir dir;
  // The table is held whole: 100,000 records make the run's own memory span
  // many of the steps below, however small its other allocations are.
  dir.write(kTable, ca_pb_table() + padding(90000));
  int shortages = 0, completes = 0;
  // Below the size of the program's image and a stack the kernel cannot map
  // the program at all, and past the point of no return of exec it kills the
  // process with SIGSEGV before a single instruction of it has run: those
  // limits say nothing about the program.
  const rlim_t image = static_cast<rlim_t>(std::filesystem::file_size(HICAP_BIN)) + (rlim_t{1} << 20);
  // Steps of 128 KiB.
  for (rlim_t kib = 2048; kib <= 24576; kib += 128) {
    if ((kib << 10) < image) continue;
    const Outcome o = run_in(dir, kReaction, -1, [kib] { limit(RLIMIT_AS, kib << 10); });
    SCOPED_TRACE(std::to_string(kib) + " KiB");
    if (o.status == 127) continue;  // the loader could not map the program
    if (o.status == 0) {
      ++completes;
      continue;
    }
    ASSERT_EQ(o.status, 41) << o.err;
    ++shortages;
    EXPECT_EQ(o.err.find("hicap: severe (41): insufficient virtual memory, unit "), 0u) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
  }
  EXPECT_GT(shortages, 0) << "no limit met the run short of memory";
  EXPECT_GT(completes, 0) << "no limit let the run complete";
}

// Pairs of runs of two reactions in one directory, started and answered together:
// each set of result files afterwards is one run's, whole.
TEST(KeepData, RunsStartedTogetherNeverMix) {
  const Results& mine = complete_run(kReaction);
  const Results& other = complete_run(kOtherReaction);
  ASSERT_NE(mine.file[1], other.file[1]);
  TempDir dir;
  dir.write(kTable, ca_pb_table());
  for (int pair = 0; pair < 20; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    // Both are started, then both replies given at once, so that the two runs
    // would write side by side if nothing kept them apart.
    int pa[2], pb[2];
    ASSERT_EQ(::pipe(pa), 0);
    ASSERT_EQ(::pipe(pb), 0);
    const pid_t a = start(dir, "a", "", pa[0]);
    const pid_t b = start(dir, "b", "", pb[0]);
    ::close(pa[0]);
    ::close(pb[0]);
    for (int i = 0; i < 1000 && dir.read(".out-a").empty() && dir.read(".out-b").empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string ra = kReaction, rb = kOtherReaction;
    EXPECT_EQ(::write(pa[1], ra.data(), ra.size()), static_cast<ssize_t>(ra.size()));
    EXPECT_EQ(::write(pb[1], rb.data(), rb.size()), static_cast<ssize_t>(rb.size()));
    ::close(pa[1]);
    ::close(pb[1]);
    EXPECT_EQ(finish(a), 0) << dir.read(".err-a");
    EXPECT_EQ(finish(b), 0) << dir.read(".err-b");
    // Either run may have waited, once, for whichever file the other still held.
    for (const char* tag : {".err-a", ".err-b"}) {
      const std::string err = dir.read(tag);
      if (err.empty()) continue;
      bool waited = false;
      for (const char* f : kResults) waited = waited || err == waiting_line(dir, f);
      EXPECT_TRUE(waited) << err;
    }
    const bool is_mine = dir.read(kResults[0]) == mine.file[0];
    const Results& whose = is_mine ? mine : other;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(dir.read(kResults[k]), whose.file[k]) << kResults[k];
  }
}

}  // namespace
