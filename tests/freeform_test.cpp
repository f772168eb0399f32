// Free-form statements: separators, nulls, slash, repeats, records that continue.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <hicap/freeform.hpp>

namespace {

struct Result {
  int err;
  double v[hicap::kMaxTargets];
  size_t end;
};

Result read(const std::string& text, int n, double init = -1.0) {
  Result r{};
  for (double& x : r.v) x = init;
  hicap::MemoryRecords src{text.data(), text.size(), 0};
  unsigned mask = 0;
  double vals[hicap::kMaxTargets];
  r.err = hicap::parse_statement(src, n, vals, mask);
  for (int i = 0; i < n; ++i) {
    if (mask & (1u << i)) r.v[i] = vals[i];
  }
  r.end = src.pos;
  return r;
}

struct Row {
  const char* text;
  int n;
  double expected[5];
  size_t end;  // where the next statement starts
};

TEST(FreeForm, Statements) {
  const Row rows[] = {
      {"48,20,208,82\n", 4, {48, 20, 208, 82}, 13},
      {"48 20 208 82\n", 4, {48, 20, 208, 82}, 13},
      {"48\n20\n208\n82\n", 4, {48, 20, 208, 82}, 13},
      {"48 20 208 82 99\nnext\n", 4, {48, 20, 208, 82}, 16},
      {"48 20\n\n208 82\n", 4, {48, 20, 208, 82}, 14},
      {"48 20\n   \n\t\n208 82", 4, {48, 20, 208, 82}, 18},
      {"4*1\n", 4, {1, 1, 1, 1}, 4},
      {"2*7.5 3\n9\n", 4, {7.5, 7.5, 3, 9}, 10},          // runs on past the record end
      {"\t48 ,\t20 , 208,82\n", 4, {48, 20, 208, 82}, 18},
      {"48,,208,82\n", 4, {48, -1, 208, 82}, 11},        // null keeps the target
      {",20,208,82\n", 4, {-1, 20, 208, 82}, 11},        // leading comma: null
      {"48, ,208,82\n", 4, {48, -1, 208, 82}, 12},
      {"2*,208,82\n", 4, {-1, -1, 208, 82}, 10},         // r* is r nulls
      {"48 20 /208 82\n1 2 3 4\n", 4, {48, 20, -1, -1}, 14},  // slash ends the statement
      {"48 20/\n", 4, {48, 20, -1, -1}, 7},
      {"/\n", 4, {-1, -1, -1, -1}, 2},
      {"4 2 2.42491 0 0 9\n", 5, {4, 2, 2.42491, 0, 0}, 18},  // sixth value ignored
      {"4 2 2.42491 0\n5 3 1 1 1\n", 5, {4, 2, 2.42491, 0, 5}, 24},  // takes from next
      {"208 82 -21.748519 0.000 0.000\r\n", 5, {208, 82, -21.748519, 0, 0}, 31},
      {"1 2 3 4 5", 5, {1, 2, 3, 4, 5}, 9},             // last line without line end
      {"1,2,\n3,4\n", 4, {1, 2, 3, 4}, 9},              // comma then record end: no null
      {"1, 2 ,\n,4\n", 4, {1, 2, -1, 4}, 10},            // comma opening a record after one
  };
  for (const Row& r : rows) {
    const Result got = read(r.text, r.n);
    EXPECT_EQ(got.err, 0) << r.text;
    for (int i = 0; i < r.n; ++i) EXPECT_EQ(got.v[i], r.expected[i]) << r.text << " value " << i;
    EXPECT_EQ(got.end, r.end) << r.text;
  }
}

TEST(FreeForm, Failures) {
  struct Fail {
    const char* text;
    int n;
    int err;
  } rows[] = {
      {"", 4, 24},                 {"\n", 4, 24},            {"   \n\n", 5, 24},
      {"48 20 208\n", 4, 24},      {"abc\n", 4, 59},         {"48 20 abc 82\n", 4, 59},
      {"48 20 12x 82\n", 4, 59},   {"1.2.3\n", 4, 64},       {"1e400\n", 4, 64},
      {"x*3\n", 4, 59},            {"0*3\n", 4, 59},         {"*3\n", 4, 59},
      {"2*abc\n", 4, 59},          {"1*2*3\n", 4, 59},       {"'48' 20 208 82\n", 4, 59},
      {"48 20 208 82\r", 4, 59},   // a carriage return not before a line feed is text
  };
  for (const auto& r : rows) EXPECT_EQ(read(r.text, r.n).err, r.err) << r.text;
}

TEST(FreeForm, ValuesAfterTheLastTargetAreNotExamined) {
  EXPECT_EQ(read("48 20 208 82 abc\n", 4).err, 0);
}

TEST(FreeForm, NonFiniteValues) {
  const Result r = read("NaN -Inf infinity 1e-400\n", 4);
  ASSERT_EQ(r.err, 0);
  EXPECT_TRUE(std::isnan(r.v[0]));
  EXPECT_EQ(r.v[1], -INFINITY);
  EXPECT_EQ(r.v[2], INFINITY);
  EXPECT_EQ(r.v[3], 0.0);
}

}  // namespace

// Searching a file unit must meet exactly the records, values and diagnostics of
// reading it from its start: "while not at end: read five values; compare".
#include "textio/units.hpp"

namespace {

struct Reference {
  bool found;
  int err;
  double rec[5];
};

Reference reference_search(const std::string& table, double a, double z, const double start[5]) {
  Reference r{false, 0, {}};
  for (int i = 0; i < 5; ++i) r.rec[i] = start[i];
  hicap::MemoryRecords src{table.data(), table.size(), 0};
  while (src.pos < src.size) {
    double vals[hicap::kMaxTargets];
    unsigned mask = 0;
    r.err = hicap::parse_statement(src, 5, vals, mask);
    if (r.err != 0) return r;
    for (int i = 0; i < 5; ++i) {
      if (mask & (1u << i)) r.rec[i] = vals[i];
    }
    if (r.rec[0] == a && r.rec[1] == z) {
      r.found = true;
      return r;
    }
  }
  return r;
}

class FileSearch : public ::testing::Test {
 protected:
  void SetUp() override { textio::reset_units(); }
  void TearDown() override { textio::reset_units(); }
};

TEST_F(FileSearch, AgreesWithReadingFromTheStart) {
  const std::string tables[] = {
      "48 20 -44.2 0.1 0.2\n208 82 -21.7 0 0\n",
      "48 20 -44.2 0.1 0.2\n208,82,,,\n",        // nulls keep the values of the read before
      "48 20 -44.2 0.1 0.2\n208 82 /\n50 20 1 2 3\n",  // a slash, the same
      "48 20\n-44.2 0.1 0.2 208 82 -21.7\n0 0\n",  // records that run on
      "1 0 8.07 0 0\n\n\n48 20 -44.2 0 0\n",
      "48 20 -44.2 0 0\n208 82 -21.7 0 0\n\n",     // trailing blank line
      "48 20 -44.2 0 0\n1 x 0 0 0\n208 82 -21.7 0 0\n",
      "5*48\n48 20 -1 -1 -1\n",
      "48 20 -44.2 0 0",
      "",
      "48 20 1 1 1\n48 20 2 2 2\n-0 0 3 3 3\n0 0 4 4 4\n48.5 20 5 5 5\n",  // the first of equal keys
      "7 3 1 1 1\n48 20 2 2 2\n208 82\n3 3 3\n48 20 4 4 4\n208 82 5 5 5\n",
      "7 3 1 1 1\n1 0 2 2 2\n48 x 3 3 3\n48 20 4 4 4\n",   // a diagnostic after a run
      "65536 0 1 1 1\n65535 20 2 2 2\n1e300 82 3 3 3\n",
  };
  const double keys[][2] = {{48, 20}, {208, 82}, {50, 20}, {1, 0}, {7, 3}, {48, 48},
                            {0, 0}, {-0.0, 0}, {48.5, 20}, {65536, 0}, {65535, 20}, {1e300, 82}};
  for (const std::string& t : tables) {
    for (const auto& k : keys) {
      const double start[5] = {-7, -7, -7, -7, -7};
      const Reference ref = reference_search(t, k[0], k[1], start);
      if (ref.err != 0) {
        auto search = [&] {
          textio::set_memory_input(textio::kDataUnit, t);
          textio::open_unit(textio::kDataUnit, "MQ7_Beta4.txt");
          double rec[5] = {-7, -7, -7, -7, -7};
          textio::find_values(textio::kDataUnit, rec, 5, k, 2);
        };
        EXPECT_EXIT(search(), ::testing::ExitedWithCode(ref.err), "");
        continue;
      }
      // Twice in a row with a rewind between, as the passes do: the second search
      // replays the statements the first one read.
      textio::reset_units();
      textio::set_memory_input(textio::kDataUnit, t);
      textio::open_unit(textio::kDataUnit, "MQ7_Beta4.txt");
      double rec[5] = {-7, -7, -7, -7, -7};
      for (int pass = 0; pass < 2; ++pass) {
        const Reference again = reference_search(t, k[0], k[1], pass == 0 ? start : rec);
        const bool found = textio::find_values(textio::kDataUnit, rec, 5, k, 2);
        textio::rewind_unit(textio::kDataUnit);
        EXPECT_EQ(found, again.found) << t << " key " << k[0] << "," << k[1];
        for (int i = 0; i < 5; ++i) EXPECT_EQ(rec[i], again.rec[i]) << t << " value " << i;
      }
    }
  }
}

}  // namespace

namespace {

TEST_F(FileSearch, EndOfFileTest) {
  struct Row {
    const char* table;
    int reads;     // statements read before the test
    bool at_end;
  } rows[] = {
      {"", 0, true},
      {"1 2 3 4 5\n", 0, false},
      {"1 2 3 4 5\n", 1, true},           // last record and its line end consumed
      {"1 2 3 4 5", 1, true},             // last record without a line end
      {"1 2 3 4 5\r\n", 1, true},
      {"1 2 3 4 5\n\n", 1, false},        // an empty line remains
      {"1 2 3 4 5\n   \n", 1, false},     // a line of blanks remains
      {"1 2 3\n4 5\n6 7 8 9 10\n", 1, false},
      {"1 2 3\n4 5\n6 7 8 9 10\n", 2, true},
  };
  for (const auto& r : rows) {
    textio::reset_units();
    textio::set_memory_input(textio::kDataUnit, r.table);
    textio::open_unit(textio::kDataUnit, "MQ7_Beta4.txt");
    double rec[5] = {};
    for (int i = 0; i < r.reads; ++i) textio::read_values(textio::kDataUnit, rec, 5);
    EXPECT_EQ(textio::at_end(textio::kDataUnit), r.at_end) << r.table << " after " << r.reads;
    // The test reads nothing: asking again gives the same answer.
    EXPECT_EQ(textio::at_end(textio::kDataUnit), r.at_end) << r.table;
    textio::rewind_unit(textio::kDataUnit);
    EXPECT_EQ(textio::at_end(textio::kDataUnit), r.table[0] == '\0') << r.table;
  }
}

}  // namespace

namespace {

// The data unit takes the table's common statement shape by a shorter route; on
// every shape, near that one or not, it must read the same doubles (to the bit),
// use the same records and meet the same diagnostics as the general reader.
TEST_F(FileSearch, UnitReadsAsTheGeneralReader) {
  const std::string lines[] = {
      "208 82 -21.748595 0.203 0.000\n",
      "208 82 -21.748595 0.203 0.000\r\n",
      "208 82 -21.748595 0.203 0.000",               // no line end
      "208 82 -21.748595 0.203 0.000\r",             // a stray carriage return at the end
      "\t 208\t82  -21.7 0.2 -0 \n",
      "208 82 -21.7 0.2 0.0 trailing words\n",       // the rest of the record is not read
      "208 82 -21.7 0.2 0.0,\n",
      "208 82 -21.7 0.2 0.0/\n",
      "208 82 -21.7 0.2 0.0x\n",                     // the last value goes on: not a number
      "208 82 -21.7 0.2 5.\n",
      "208 82 -21.7 0.2 .5\n",
      "208 82 -21.7 0.2 -.5\n",
      "208 82 -21.7 0.2 .\n",
      "208 82 -21.7 0.2 -\n",
      "208 82 +21.7 0.2 0\n",
      "208 82 2.17e1 0.2 0\n",
      "208 82 1234567890.123456789 0 0\n",           // 19 digits
      "208 82 1234567890.1234567891 0 0\n",          // 20 digits
      "208 82 9007199254740993 0 0\n",               // 2^53 + 1
      "208 82 9007199254740992 0 0\n",               // 2^53
      "208 82 9007199254.740993 0 0\n",              // beyond 2^53 with a fraction:
      "208 82 1.7976931348623157 0 0\n",             // one division would round twice
      "208 82 12345678901234567.89 0 0\n",
      "208 82 0.30000000000000004 0 0\n",
      "208 82 0.1 0.2 0.3\n",
      "208 82 -21.7 0.2\n0.1\n",                     // the statement runs on
      "208 82 -21.7 0.2 \n 0.1\n",
      "208 82 -21.7,0.2 0.1\n",
      "208 82 -21.7 , 0.2 0.1\n",
      "208,82,,,\n",
      "208 82 -21.7 0.2 2*1\n",
      "208 82 -21.7 /\n",
      "\n208 82 -21.7 0.2 0.1\n",
      "   \n",
      "208 82 -21.7 0.2 0.1-\n",
      "208 82 -21.7- 0.2 0.1\n",
      "208 82 inf 0.2 0.1\n",
  };
  for (const std::string& first : lines) {
    // Each shape, then a plain record after it: the next statement must start
    // where the general reader says.
    const std::string t = first + "1 2 3 4 5\n";
    hicap::MemoryRecords src{t.data(), t.size(), 0};
    unsigned mask = 0;
    double vals[hicap::kMaxTargets];
    const int err = hicap::parse_statement(src, 5, vals, mask);
    double expected[5] = {-7, -7, -7, -7, -7};
    for (int i = 0; i < 5; ++i) {
      if (mask & (1u << i)) expected[i] = vals[i];
    }
    auto read_two = [&t](double* rec) {
      textio::reset_units();
      textio::set_memory_input(textio::kDataUnit, t);
      textio::open_unit(textio::kDataUnit, "MQ7_Beta4.txt");
      textio::read_values(textio::kDataUnit, rec, 5);
      return textio::at_end(textio::kDataUnit);
    };
    if (err != 0) {
      EXPECT_EXIT({ double rec[5]; read_two(rec); }, ::testing::ExitedWithCode(err), "") << t;
      continue;
    }
    double rec[5] = {-7, -7, -7, -7, -7};
    const bool at_end = read_two(rec);
    EXPECT_EQ(at_end, src.pos >= t.size()) << t;
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(std::signbit(rec[i]), std::signbit(expected[i])) << t << " value " << i;
      EXPECT_EQ(rec[i], expected[i]) << t << " value " << i;
    }
    if (!at_end) {
      // The statement after it, from the place the general reader left.
      hicap::MemoryRecords rest{t.data(), t.size(), src.pos};
      double next[hicap::kMaxTargets];
      const int err2 = hicap::parse_statement(rest, 5, next, mask);
      if (err2 != 0) continue;
      double got[5] = {-7, -7, -7, -7, -7};
      for (int i = 0; i < 5; ++i) got[i] = rec[i];
      textio::read_values(textio::kDataUnit, got, 5);
      for (int i = 0; i < 5; ++i) {
        if (mask & (1u << i)) {
          EXPECT_EQ(got[i], next[i]) << t << " next value " << i;
        }
      }
    }
  }
}

}  // namespace

namespace {

// As the program does it: the whole table read once, then searches from the
// start. They find what reading from the start finds, the first of equal keys.
TEST_F(FileSearch, SearchesAfterTheLoadAgreeWithReadingFromTheStart) {
  const std::string tables[] = {
      "48 20 1 1 1\n48 20 2 2 2\n-0 0 3 3 3\n0 0 4 4 4\n48.5 20 5 5 5\n208 82 6 6 6\n",
      "7 3 1 1 1\n48 20 2 2 2\n208 82\n3 3 3\n48 20 4 4 4\n208 82 5 5 5\n7 3 6 6 6\n",
      "7 3 1 1 1\n208 82 ,,\n48 20 4 4 4\n208 82 5 5 5\n",
      "1 1 1 1 1\n2 2 2 2 2\n3 3 3 3 3\n",
      "65536 0 1 1 1\n65535 20 2 2 2\n1e300 82 3 3 3\n65535 20 4 4 4\n",
  };
  const double keys[][2] = {{48, 20}, {208, 82}, {7, 3}, {0, 0}, {-0.0, 0}, {48.5, 20},
                            {65536, 0}, {65535, 20}, {1e300, 82}, {3, 3}, {9, 9}};
  for (const std::string& t : tables) {
    textio::reset_units();
    textio::set_memory_input(textio::kDataUnit, t);
    textio::open_unit(textio::kDataUnit, "MQ7_Beta4.txt");
    double rec[5] = {-7, -7, -7, -7, -7};
    while (!textio::at_end(textio::kDataUnit)) textio::read_values(textio::kDataUnit, rec, 5);
    textio::rewind_unit(textio::kDataUnit);
    for (const auto& k : keys) {
      const Reference ref = reference_search(t, k[0], k[1], rec);
      ASSERT_EQ(ref.err, 0) << t;
      const bool found = textio::find_values(textio::kDataUnit, rec, 5, k, 2);
      textio::rewind_unit(textio::kDataUnit);
      EXPECT_EQ(found, ref.found) << t << " key " << k[0] << "," << k[1];
      for (int i = 0; i < 5; ++i) EXPECT_EQ(rec[i], ref.rec[i]) << t << " key " << k[0] << " value " << i;
    }
  }
}

}  // namespace
