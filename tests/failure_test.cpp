// Every way a run can fail on these machines: the program ends with the right
// diagnostic and exit status, and what a user had on disk stays as it was
// unless the run had reached its column headers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "program.hpp"
#include "tempdir.hpp"

namespace {

constexpr int kNobody = 65534;
const char* kTable = "MQ7_Beta4.txt";

// Result files from an earlier run, to be found again afterwards.
void leave_earlier_results(const TempDir& dir) {
  for (const char* f : kResults) dir.write(f, std::string("earlier ") + f + "\r\n");
}
void expect_earlier_results(const TempDir& dir) {
  for (const char* f : kResults) EXPECT_EQ(dir.read(f), std::string("earlier ") + f + "\r\n") << f;
}

TEST(Failure, TableThatCannotBeOpenedAtAll) {
  TempDir dir;
  dir.write(kTable, ca_pb_table());
  leave_earlier_results(dir);
  ::chmod(dir.file(kTable).c_str(), 0);
  Outcome o;
  if (::geteuid() == 0) {
    // Root reads any file: run as an unprivileged user, for whom the mode bites.
    ::chmod(dir.path().c_str(), 0777);
    for (const char* f : kResults) ::chmod(dir.file(f).c_str(), 0666);
    o = run_in(dir, "48 20 208 82\n", kNobody);
    if (o.status == 127) GTEST_SKIP() << "cannot start the program as an unprivileged user here";
  } else {
    o = run_in(dir, "48 20 208 82\n");
  }
  EXPECT_EQ(o.status, 9);
  EXPECT_EQ(o.err, diag(9, "permission to access file denied", 1, dir.file(kTable)));
  expect_earlier_results(dir);
}

TEST(Failure, ReadOnlyTableIsReadAll) {
  TempDir dir;
  dir.write(kTable, ca_pb_table());
  ::chmod(dir.file(kTable).c_str(), 0444);
  Outcome o;
  if (::geteuid() == 0) {
    ::chmod(dir.path().c_str(), 0777);
    o = run_in(dir, "48 20 208 82\n", kNobody);
    if (o.status == 127) GTEST_SKIP() << "cannot start the program as an unprivileged user here";
  } else {
    o = run_in(dir, "48 20 208 82\n");
  }
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(dir.read(kTable), ca_pb_table());
}

TEST(Failure, DanglingLinkIsNotFollowedIntoANewFile) {
  TempDir dir;
  leave_earlier_results(dir);
  std::filesystem::create_symlink(dir.file("elsewhere.txt"), dir.file(kTable));
  const Outcome o = run_in(dir, "48 20 208 82\n");
  EXPECT_EQ(o.status, 29);
  EXPECT_EQ(o.err, diag(29, "file not found", 1, dir.file(kTable)));
  EXPECT_FALSE(dir.exists("elsewhere.txt"));
  expect_earlier_results(dir);

  // The same for a result file: the run stops before anything is read or written.
  std::filesystem::remove(dir.file(kTable));
  dir.write(kTable, ca_pb_table());
  std::filesystem::remove(dir.file("T.DAT"));
  std::filesystem::create_symlink("no/such/folder/T.DAT", dir.file("T.DAT"));
  const Outcome t = run_in(dir, "48 20 208 82\n");
  EXPECT_EQ(t.status, 29);
  EXPECT_EQ(t.err, diag(29, "file not found", 9, dir.file("T.DAT")));
  EXPECT_EQ(dir.read("sigma_cap.DAT"), "earlier sigma_cap.DAT\r\n");
}

TEST(Failure, WorkingDirectoryThatNoLongerExists) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("gone"));
  const std::string gone = dir.file("gone");
  const Outcome o = run_in(dir, "48 20 208 82\n", -1, [&] {
    if (::chdir(gone.c_str()) != 0 || ::rmdir(gone.c_str()) != 0) ::_exit(127);
  });
  EXPECT_EQ(o.status, 29);
  EXPECT_NE(o.err.find("hicap: severe (29): file not found, unit 1, file "), std::string::npos) << o.err;
}

TEST(Failure, TableThatIsADirectory) {
  TempDir dir;
  std::filesystem::create_directory(dir.file(kTable));
  leave_earlier_results(dir);
  const Outcome o = run_in(dir, "48 20 208 82\n");
  EXPECT_EQ(o.status, 39);
  EXPECT_EQ(o.err, diag(39, "error during read", 1, dir.file(kTable)));
  expect_earlier_results(dir);
}

TEST(Failure, ResultFileOnAFullDevice) {
  for (int i = 0; i < 3; ++i) {
    TempDir dir;
    if (!dir.make_device(".full", "full")) GTEST_SKIP() << "cannot make a device node here (needs root)";
    dir.write(kTable, ca_pb_table());
    leave_earlier_results(dir);
    std::filesystem::remove(dir.file(kResults[i]));
    std::filesystem::create_symlink(dir.file(".full"), dir.file(kResults[i]));
    const Outcome o = run_in(dir, "48 20 208 82\n");
    const int unit[] = {3, 9, 10};
    EXPECT_EQ(o.status, 38);
    EXPECT_EQ(o.err, diag(38, "error during write", unit[i], dir.file(kResults[i])));
    // The run had reached its headers: the other two files hold this run's records.
    for (int k = 0; k < 3; ++k) {
      if (k == i) continue;
      EXPECT_EQ(dir.read(kResults[k]).find("earlier"), std::string::npos) << kResults[k];
    }
  }
}

TEST(Failure, ConsoleOutputOnAFullDevice) {
  TempDir dir;
  if (!dir.make_device(".full", "full")) GTEST_SKIP() << "cannot make a device node here (needs root)";
  dir.write(kTable, ca_pb_table());
  leave_earlier_results(dir);
  const Outcome o = run_in(dir, "48 20 208 82\n", -1, [] {
    const int fd = ::open(".full", O_WRONLY);
    if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(127);
  });
  // The prompt cannot be shown: the run ends before it reads the reply.
  EXPECT_EQ(o.status, 38);
  EXPECT_EQ(o.err, diag(38, "error during write", -1, "CONOUT$"));
  expect_earlier_results(dir);
}

// Replies at the edges of the numbers: each computes, carrying non-finite values
// into well-formed records, and the reaction line still shows what was typed.
TEST(Failure, EdgeReplies) {
  struct Row {
    const char* reply;
    const char* reaction_line;
  } rows[] = {
      {"NaN 20 208 82", "       0Ca    +    208Pb                "},
      {"inf inf inf inf", "       0??    +      0??                "},
      {"1e308 1e308 1e308 1e308", "       0??    +      0??                "},
      {"-0.0 -0.0 -0.0 -0.0", "       0??    +      0??                "},
      {"1e-300 1e-300 1e-300 1e-300", "       0??    +      0??                "},
      {"70000 20 208 82", "    4464Ca    +    208Pb                "},
      {"300 140 48 20", "     300??    +     48Ca                "},
      {"10 20 30 40", "      10Ca    +     30Zr                "},
      {"48.5 20.5 208.9 82.9", "      48Ca    +    208Pb                "},
      {"1 1 1 1", "       1H     +      1H                 "},
      {"48 20 -208 -82", "      48Ca    +   -208??                "},
  };
  for (const auto& r : rows) {
    TempDir dir;
    dir.write(kTable, ca_pb_table());
    const Outcome o = run_in(dir, std::string(r.reply) + "\n");
    ASSERT_EQ(o.status, 0) << r.reply << ": " << o.err;
    const auto con = records(o.out, "\n");
    ASSERT_EQ(con.size(), 10u) << r.reply;
    EXPECT_EQ(con[1], r.reaction_line) << r.reply;
    const auto cap = records(dir.read("sigma_cap.DAT"));
    const auto tr = records(dir.read("T.DAT"));
    const auto cross = records(dir.read("CROSS_T.DAT"));
    ASSERT_GE(cap.size(), 5u);
    const size_t n = cap.size() - 5;
    EXPECT_EQ(tr.size(), 101 * n + 1) << r.reply;
    EXPECT_EQ(cross.size(), n + 1) << r.reply;
    for (size_t i = 3; i < 3 + n; ++i) EXPECT_EQ(cap[i].size(), 61u) << r.reply;
    EXPECT_EQ(cap.back().size(), 51u) << r.reply;
  }
}

TEST(Failure, TableWithNonFiniteValues) {
  TempDir dir;
  // NaN and infinite mass or charge numbers have no cell; a NaN mass excess is
  // stored and spreads into the curvature terms it touches.
  dir.write(kTable, "NaN 20 -44.2 0 0\n48 inf -44.2 0 0\n46 18 NaN 0 0\n50 22 -1 0 0\n46 20 -2 0 0\n"
                    "50 20 -3 0 0\n48 20 -44.2 nan 0.1\n" + ca_pb_table());
  const Outcome o = run_in(dir, "48 20 208 82\n");
  ASSERT_EQ(o.status, 0) << o.err;
  const auto con = records(o.out, "\n");
  ASSERT_EQ(con.size(), 10u);
  EXPECT_EQ(con[6], " Delta_B,  Delta_tr =       NaN    0.000");
  EXPECT_EQ(con[3], " VB, RB, W =       NaN   10.376      NaN   ZOQ-v2.2");
  // With a NaN barrier the scan has no step.
  EXPECT_EQ(records(dir.read("sigma_cap.DAT")).size(), 5u);

  TempDir big;
  big.write(kTable, "48 20 1e400 0 0\n" + ca_pb_table());
  const Outcome b = run_in(big, "48 20 208 82\n");
  EXPECT_EQ(b.status, 64);
  EXPECT_EQ(b.err, diag(64, "input conversion error", 1, big.file(kTable)));
}

// Many runs in a row on the real table: every run of a reaction leaves the same
// bytes as its first run, whatever ran before it.
TEST(Soak, RepeatedRunsOnTheRealTable) {
#ifdef HICAP_SANITIZED
  const int runs = 60;
#else
  const int runs = 1000;
#endif
  const char* reactions[] = {"16 8 144 62", "16 8 208 82", "28 14 28 14", "28 14 90 40",
                             "36 16 208 82", "40 20 40 20", "48 20 208 82", "48 20 238 92",
                             "48 20 244 94", "48 20 248 96", "48 20 48 20", "64 28 238 92"};
  constexpr int kReactions = sizeof reactions / sizeof reactions[0];
  TempDir dir;
  write_builtin_table(dir, kTable);
  std::string first[kReactions][4];
  for (int i = 0; i < runs; ++i) {
    const int r = (i * 7) % kReactions;  // a different reaction each time
    const Outcome o = run_in(dir, std::string(reactions[r]) + "\n");
    ASSERT_EQ(o.status, 0) << reactions[r] << ": " << o.err;
    std::string now[4] = {o.out, dir.read(kResults[0]), dir.read(kResults[1]), dir.read(kResults[2])};
    if (first[r][0].empty()) {
      for (int k = 0; k < 4; ++k) first[r][k] = now[k];
      continue;
    }
    for (int k = 0; k < 4; ++k) ASSERT_EQ(now[k], first[r][k]) << reactions[r] << " run " << i;
  }
}

}  // namespace
