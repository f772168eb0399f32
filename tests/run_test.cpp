// The built program, run as a user runs it: in a directory of its own, with a
// table, a typed reply, and result files that may already be there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "program.hpp"
#include "tempdir.hpp"

namespace {

// With no table file in the directory, the run is expected to create an empty one and then fail
// its first read with status 24. It stops before the prompt and leaves each of the three result
// files existing and empty.
TEST(Run, MissingTableIsCreatedEmptyAndEndsTheLoad) {
  TempDir dir;
  const Outcome o = run_in(dir, "48 20 208 82\n");
  EXPECT_EQ(o.status, 24);
  EXPECT_EQ(o.err, diag(24, "end-of-file during read", 1, dir.file("MQ7_Beta4.txt")));
  EXPECT_EQ(o.out, "");  // before the prompt
  ASSERT_TRUE(dir.exists("MQ7_Beta4.txt"));
  EXPECT_EQ(dir.read("MQ7_Beta4.txt"), "");
  for (const char* f : kResults) {
    ASSERT_TRUE(dir.exists(f)) << f;
    EXPECT_EQ(dir.read(f), "") << f;
  }
}

TEST(Run, BadTablesEndTheLoadAndKeepEarlierResults) {
  struct Row {
    std::string table;
    int code;
    const char* message;
  } rows[] = {
      {padding(9999), 24, "end-of-file during read"},
      {padding(100) + "4 2 2.4x 0 0\n" + padding(9899), 59, "list-directed I/O syntax error"},
      {padding(100) + "4 2 2..4 0 0\n" + padding(9899), 64, "input conversion error"},
      {padding(100) + "4 2 1e999 0 0\n" + padding(9899), 64, "input conversion error"},
  };
  // Each row gets a fresh TempDir so the planted earlier results and table cannot carry over
  // between rows. The last check shows that a failed table load leaves sigma_cap.DAT untouched.
  for (const auto& r : rows) {
    TempDir dir;
    dir.write("MQ7_Beta4.txt", r.table);
    dir.write("sigma_cap.DAT", "earlier results\r\n");
    const Outcome o = run_in(dir, "48 20 208 82\n");
    EXPECT_EQ(o.status, r.code);
    EXPECT_EQ(o.err, diag(r.code, r.message, 1, dir.file("MQ7_Beta4.txt")));
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(dir.read("sigma_cap.DAT"), "earlier results\r\n");
  }
}

TEST(Run, FullRunRecordsAndInterleaving) {
  TempDir dir;
  dir.write("MQ7_Beta4.txt", ca_pb_table());
  const Outcome o = run_in(dir, "48 20 208 82\n");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  const auto con = records(o.out, "\n");
  ASSERT_EQ(con.size(), 10u);
  EXPECT_EQ(con[0], " INPUT REACTION: A1, Z1, A2, Z2");
  EXPECT_EQ(con[1], "      48Ca    +    208Pb                ");
  EXPECT_EQ(con[2], " ");
  EXPECT_EQ(con[3].substr(0, 13), " VB, RB, W = ");
  EXPECT_EQ(con[4], " ");
  EXPECT_EQ(con[5].substr(0, 21), " Q-value,  E*       =");
  EXPECT_EQ(con[8].size(), 31u);
  EXPECT_EQ(con[9].size(), 31u);

  const auto cap = records(dir.read("sigma_cap.DAT"));
  const auto tr = records(dir.read("T.DAT"));
  const auto cross = records(dir.read("CROSS_T.DAT"));
  ASSERT_GE(cap.size(), 6u);
  // sigma_cap.DAT holds five non-data records: the reaction line, the header, a blank before the
  // data, and a blank plus the barrier line after it. That leaves n energy records from cap[3] on.
  const size_t n = cap.size() - 5;
  EXPECT_EQ(cross.size(), n + 1);
  // T.DAT has one header plus 101 records (L = 0 to 100) for each energy. CROSS_T.DAT has one
  // header plus one record per energy.
  EXPECT_EQ(tr.size(), 101 * n + 1);
  EXPECT_EQ(cap[0], con[1]);
  EXPECT_EQ(cap[2], " ");
  EXPECT_EQ(cap[cap.size() - 2], " ");
  EXPECT_EQ(cap.back(), con[3]);
  // The energies step by half an MeV in every file, in the same order.
  for (size_t i = 0; i < n; ++i) {
    // substr(1, 15) drops the leading blank of the 16-wide Ecm field so stod reads the number
    // alone.
    const double e = std::stod(cap[3 + i].substr(1, 15));
    EXPECT_EQ(cap[3 + i].size(), 61u);
    EXPECT_EQ(cross[1 + i].substr(0, 16), cap[3 + i].substr(0, 16));
    // The capture file's second column (columns 16 to 30) must reappear as CROSS_T's third column
    // (columns 31 to 45), matching the headers' ZOQ-v2.2 position.
    EXPECT_EQ(cross[1 + i].substr(31, 15), cap[3 + i].substr(16, 15));  // sigma_cap beside sigma_T
    if (i > 0) {
      // Exact equality holds only because the printed energies are multiples of 0.5, which survive
      // the 7-decimal text and binary addition unchanged.
      EXPECT_EQ(e, std::stod(cap[2 + i].substr(1, 15)) + 0.5);
    }
    for (int L = 0; L <= 100; ++L) {
      // Record index is 1 for the header, plus 101 per earlier energy, plus L. The energy and L
      // fields are each 9 characters wide, at columns 1 and 10.
      const std::string& rec = tr[1 + i * 101 + static_cast<size_t>(L)];
      ASSERT_EQ(rec.size(), 28u);
      EXPECT_EQ(std::stod(rec.substr(1, 9)), e);
      EXPECT_EQ(std::stod(rec.substr(10, 9)), L);
    }
  }
}

// Every reply form must give the same console text and capture file as the plain reply. This
// covers commas, one value per line, blank lines with an extra fourth-line value, a missing line
// end, and exponent forms such as 2.08D2 and 8.2+1.
TEST(Run, ReplyForms) {
  TempDir dir;
  dir.write("MQ7_Beta4.txt", ca_pb_table());
  const std::string first = run_in(dir, "48 20 208 82\n").out;
  const std::string sigma = dir.read("sigma_cap.DAT");
  for (const char* reply : {"48,20,208,82\n", "48\n20\n208\n82\n", "48 20\n\n208 82 99\n",
                            " 48 , 20 , 208 , 82", "48.0 2.0E1 2.08D2 8.2+1\r\n"}) {
    const Outcome o = run_in(dir, reply);
    EXPECT_EQ(o.status, 0) << reply;
    EXPECT_EQ(o.out, first) << reply;
    EXPECT_EQ(dir.read("sigma_cap.DAT"), sigma) << reply;
  }
}

TEST(Run, ScanWithoutStepStillReportsInFull) {
  // A deep curvature around 48Ca makes the barrier strongly negative: no energy step.
  TempDir dir;
  // These four records come ahead of ca_pb_table's own, so they are read first. Their huge
  // negative values leave the scan with no energy records.
  std::string t = "46 18 -1e7 0 0\n50 22 -1e7 0 0\n46 20 -1e7 0 0\n50 20 -1e7 0 0\n";
  dir.write("MQ7_Beta4.txt", t + ca_pb_table());  // the last four records miss the grid
  const Outcome o = run_in(dir, "48 20 208 82\n");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(records(o.out, "\n").size(), 10u);
  const auto cap = records(dir.read("sigma_cap.DAT"));
  // Five records means zero data lines: the blank before the data is followed directly by the
  // blank after it.
  ASSERT_EQ(cap.size(), 5u);
  EXPECT_EQ(cap[1], "      Ecm (MeV),     ZOQ-v2.2(mb),  sigma+error,  sigma-error");
  EXPECT_EQ(cap[2], " ");
  EXPECT_EQ(cap[3], " ");
  EXPECT_EQ(cap[4].substr(0, 13), " VB, RB, W = ");
  EXPECT_EQ(records(dir.read("T.DAT")), std::vector<std::string>{"      Ecm       L       T   "});
  EXPECT_EQ(records(dir.read("CROSS_T.DAT")),
            std::vector<std::string>{"      Ecm (MeV),   sigma with T,  ZOQ-v2.2(mb)"});
}

TEST(Run, ZeroEnergyStepCarriesInfinity) {
  TempDir dir;
  dir.write("MQ7_Beta4.txt", padding(10000));
  const Outcome o = run_in(dir, "4 2 4 2\n");
  ASSERT_EQ(o.status, 0) << o.err;
  const auto cap = records(dir.read("sigma_cap.DAT"));
  bool seen = false;
  for (const auto& r : cap) {
    if (r.substr(0, 16) == "       0.0000000") {
      EXPECT_EQ(r, "       0.0000000       Infinity       Infinity       Infinity");
      seen = true;
    }
  }
  EXPECT_TRUE(seen);
  // cap[3] is the first energy record, so a minus sign there shows that the grid begins below zero
  // and must cross the Ecm 0 record checked above.
  EXPECT_NE(cap[3].find('-'), std::string::npos);  // the grid starts below zero
}

TEST(Run, BadRepliesEndTheRunAndKeepEarlierResults) {
  struct Row {
    const char* reply;
    int code;
    const char* message;
  } rows[] = {
      {"abc\n", 59, "list-directed I/O syntax error"},
      {"48 20 2o8 82\n", 59, "list-directed I/O syntax error"},
      {"48 20 1e999 82\n", 64, "input conversion error"},
      {"48 20 208\n", 24, "end-of-file during read"},
      {"", 24, "end-of-file during read"},
  };
  for (const auto& r : rows) {
    TempDir dir;
    dir.write("MQ7_Beta4.txt", ca_pb_table());
    // A good run first fills all three result files. This makes "unchanged" a real check after the
    // bad reply.
    ASSERT_EQ(run_in(dir, "48 20 208 82\n").status, 0);
    const std::string before[] = {dir.read(kResults[0]), dir.read(kResults[1]), dir.read(kResults[2])};
    const Outcome o = run_in(dir, r.reply);
    EXPECT_EQ(o.status, r.code) << r.reply;
    // Reply errors name unit -4 and the console-input name shown, rather than the table's unit 1
    // and path. The console holds only the prompt, since the failure comes while reading the
    // reply.
    EXPECT_EQ(o.err, diag(r.code, r.message, -4, "CONIN$")) << r.reply;
    EXPECT_EQ(o.out, " INPUT REACTION: A1, Z1, A2, Z2\n");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dir.read(kResults[i]), before[i]) << r.reply;
  }
}

TEST(Run, SecondRunReplacesAllThreeFiles) {
  TempDir dir;
  dir.write("MQ7_Beta4.txt", ca_pb_table());
  ASSERT_EQ(run_in(dir, "48 20 208 82\n").status, 0);
  // The second reaction has a shorter scan, so its T.DAT is shorter. The later size check shows
  // the file is cut on reopening rather than overwritten in place with old tail records left
  // behind.
  const size_t long_t = dir.read("T.DAT").size();
  // A reaction with a shorter scan: every file now holds exactly its own records.
  ASSERT_EQ(run_in(dir, "16 8 16 8\n").status, 0);
  const auto cap = records(dir.read("sigma_cap.DAT"));
  const auto tr = records(dir.read("T.DAT"));
  const auto cross = records(dir.read("CROSS_T.DAT"));
  EXPECT_EQ(cap[0], "      16O     +     16O                 ");
  const size_t n = cap.size() - 5;
  EXPECT_EQ(tr.size(), 101 * n + 1);
  EXPECT_EQ(cross.size(), n + 1);
  EXPECT_LT(dir.read("T.DAT").size(), long_t);
  for (const auto& r : tr) EXPECT_EQ(r.size(), 28u);
}

TEST(Run, TrailingBlankLineEndsASearchThatMisses) {
  TempDir dir;
  // The appended newline puts an empty line after the last record.
  dir.write("MQ7_Beta4.txt", ca_pb_table() + "\n");
  const Outcome o = run_in(dir, "48 20 208 82\n");
  // Every pass finds its nuclide before the blank line...
  EXPECT_EQ(o.status, 0) << o.err;
  // ...but one that misses (no 209Pb here) reads on into it.
  const Outcome miss = run_in(dir, "48 20 209 82\n");
  EXPECT_EQ(miss.status, 24);
  EXPECT_EQ(miss.err, diag(24, "end-of-file during read", 1, dir.file("MQ7_Beta4.txt")));
}

// The test is skipped unless a device node can be made here. T.DAT is a symlink to that node, so
// the program's writes to unit 9 are expected to fail. The run should end with status 38, and the
// diagnostic names the link's path, not the device.
TEST(Run, FullDeviceIsAWriteError) {
  TempDir dir;
  if (!dir.make_device(".full", "full")) GTEST_SKIP() << "cannot make a device node here (needs root)";
  dir.write("MQ7_Beta4.txt", ca_pb_table());
  std::filesystem::create_symlink(dir.file(".full"), dir.file("T.DAT"));
  dir.write("sigma_cap.DAT", "earlier\r\n");
  const Outcome o = run_in(dir, "48 20 208 82\n");
  EXPECT_EQ(o.status, 38);
  EXPECT_EQ(o.err, diag(38, "error during write", 9, dir.file("T.DAT")));
}

TEST(Run, RealTableCaPb) {
  TempDir dir;
  // The table here is the one the program writes itself, so these checks use loose ranges rather
  // than exact values. Fields are read from fixed columns: VB, RB and W at 13, 22 and 31 (9 wide),
  // and Q at 21 (10 wide).
  write_builtin_table(dir, "MQ7_Beta4.txt");
  const Outcome o = run_in(dir, "48 20 208 82\n");
  ASSERT_EQ(o.status, 0) << o.err;
  const auto con = records(o.out, "\n");
  ASSERT_EQ(con.size(), 10u);
  const double VB = std::stod(con[3].substr(13, 9));
  const double RB = std::stod(con[3].substr(22, 9));
  const double W = std::stod(con[3].substr(31, 9));
  EXPECT_NEAR(VB, 173.0, 3.0);
  EXPECT_GT(RB, 9.0);
  EXPECT_LT(RB, 13.0);
  EXPECT_GT(W, 1.0);
  EXPECT_LT(W, 5.0);
  const double Q = std::stod(con[5].substr(21, 10));
  EXPECT_NEAR(Q, -153.8, 0.5);  // 48Ca + 208Pb -> 256No
}

}  // namespace
