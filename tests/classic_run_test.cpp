// The classic run as an object in one process: runs leave nothing behind for
// the next, every failure is its diagnostic number, and the record budget stops
// a run keeping what it wrote.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "driver/run.hpp"
#include "table_fixture.hpp"
#include "tempdir.hpp"

namespace {

struct Outcome {
  int status;
  std::string console, capture, transmission, cross;
};

// One run in dir with the table in memory (or, with table_file, read from the
// file MQ7_Beta4.txt of dir); the message of a failure is not shown.
Outcome run_in(const TempDir& dir, const std::string& table, const std::string& reply, long budget = -1,
               bool table_file = false) {
  Outcome o;
  driver::RunOptions options;
  options.streams.absent[2] = true;
  if (!table_file) options.table = table;
  options.reply = reply;
  options.console = &o.console;
  options.record_budget = budget;
  {
    InDir in(dir.path());
    o.status = driver::run(options);
  }
  o.capture = dir.read(driver::kCaptureFile);
  o.transmission = dir.read(driver::kTransmissionFile);
  o.cross = dir.read(driver::kCrossFile);
  return o;
}

size_t records(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

bool starts(const std::string& whole, const std::string& part) { return whole.compare(0, part.size(), part) == 0; }

TEST(ClassicRun, RunsInOneProcessWriteWhatFreshRunsWrite) {
  const std::string table = ca_pb_table();
  TempDir dir, other;
  dir.write(driver::kDataFile, table);
  const Outcome first = run_in(dir, table, "48 20 208 82\n");
  ASSERT_EQ(first.status, 0);
  ASSERT_GT(records(first.transmission), 1000u);
  // Another reaction between two of the same: the report's memory of the
  // records before, the arena and the files all start afresh.
  const Outcome between = run_in(other, table, "46 20 210 82\n");
  ASSERT_EQ(between.status, 0);
  EXPECT_NE(between.transmission, first.transmission);
  const Outcome again = run_in(dir, table, "48 20 208 82\n");
  const Outcome from_file = run_in(dir, table, "48 20 208 82\n", -1, true);
  for (const Outcome* o : {&again, &from_file}) {
    EXPECT_EQ(o->status, 0);
    EXPECT_EQ(o->console, first.console);
    EXPECT_EQ(o->capture, first.capture);
    EXPECT_EQ(o->transmission, first.transmission);
    EXPECT_EQ(o->cross, first.cross);
  }
}

TEST(ClassicRun, EveryFailureIsItsDiagnosticNumber) {
  const std::string table = ca_pb_table();
  const struct {
    const char* what;
    std::string table, reply;
    int status;
  } rows[] = {
      {"a reply that is no number", table, "48 20 x 82\n", 59},
      {"a reply cut short", table, "48 20\n", 24},
      {"an empty table", "", "48 20 208 82\n", 24},
      {"a bad record in the load", "4 2 abc 0 0\n" + table, "48 20 208 82\n", 59},
  };
  for (const auto& r : rows) {
    TempDir dir;
    const Outcome o = run_in(dir, r.table, r.reply);
    EXPECT_EQ(o.status, r.status) << r.what;
  }
  // A result file that is a directory: 30, before anything is read.
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file(driver::kTransmissionFile).c_str(), 0755), 0);
  EXPECT_EQ(run_in(dir, table, "48 20 208 82\n").status, 30);
}

TEST(ClassicRun, TheRecordBudgetStopsTheRunKeepingWhatItWrote) {
  const std::string table = ca_pb_table();
  TempDir whole_dir;
  const Outcome whole = run_in(whole_dir, table, "48 20 208 82\n");
  ASSERT_EQ(whole.status, 0);
  const size_t all = records(whole.console) + records(whole.capture) + records(whole.transmission) +
                     records(whole.cross);
  for (long budget : {0L, 1L, 7L, 2000L, 4567L, static_cast<long>(all) - 1}) {
    TempDir dir;
    const Outcome o = run_in(dir, table, "48 20 208 82\n", budget);
    SCOPED_TRACE("budget " + std::to_string(budget));
    EXPECT_EQ(o.status, driver::kBudgetSpent);
    EXPECT_EQ(records(o.console) + records(o.capture) + records(o.transmission) + records(o.cross),
              static_cast<size_t>(budget));
    EXPECT_TRUE(starts(whole.console, o.console));
    EXPECT_TRUE(starts(whole.capture, o.capture));
    EXPECT_TRUE(starts(whole.transmission, o.transmission));
    EXPECT_TRUE(starts(whole.cross, o.cross));
  }
  TempDir dir;
  EXPECT_EQ(run_in(dir, table, "48 20 208 82\n", static_cast<long>(all)).status, 0) << "just enough";
}

}  // namespace
