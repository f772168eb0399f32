// The table cursor's contract: every operation reads the same records, meets
// the same diagnostics and leaves the same values as reading the table statement
// after statement from its start with the general free-form reader ("while not
// at end: read five values; compare").
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "detail/freeform.hpp"

#include "cursor_fixture.hpp"
#include "tempdir.hpp"
#include "textio/open_file.hpp"


// Searching a file unit must meet exactly the records, values and diagnostics of
// reading it from its start: "while not at end: read five values; compare".

namespace {

struct Reference {
  bool found;
  int err;
  double rec[5];
};

Reference reference_search(const std::string& table, double a, double z, const double start[5]) {
  Reference r{false, 0, {}};
  for (int i = 0; i < 5; ++i) r.rec[i] = start[i];
  hicap::detail::MemoryRecords src{table.data(), table.size(), 0};
  while (src.pos < src.size) {
    double vals[hicap::detail::kMaxTargets];
    unsigned mask = 0;
    r.err = hicap::detail::parse_statement(src, 5, vals, mask);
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

TEST(TableCursor, AgreesWithReadingFromTheStart) {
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
          auto cur = open_table(t);
          double rec[5] = {-7, -7, -7, -7, -7};
          cur->find_values(rec, 5, k, 2);
        };
        EXPECT_EQ(table_diagnostic(search), ref.err) << t;
        continue;
      }
      // Twice in a row with a rewind between, as the passes do: the second search
      // replays the statements the first one read.
      auto cur = open_table(t);
      double rec[5] = {-7, -7, -7, -7, -7};
      for (int pass = 0; pass < 2; ++pass) {
        const Reference again = reference_search(t, k[0], k[1], pass == 0 ? start : rec);
        const bool found = cur->find_values(rec, 5, k, 2);
        cur->rewind();
        EXPECT_EQ(found, again.found) << t << " key " << k[0] << "," << k[1];
        for (int i = 0; i < 5; ++i) EXPECT_EQ(rec[i], again.rec[i]) << t << " value " << i;
      }
    }
  }
}

}  // namespace

namespace {

TEST(TableCursor, EndOfFileTest) {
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
    auto cur = open_table(r.table);
    double rec[5] = {};
    for (int i = 0; i < r.reads; ++i) cur->read_values(rec, 5);
    EXPECT_EQ(cur->at_end(), r.at_end) << r.table << " after " << r.reads;
    // The test reads nothing: asking again gives the same answer.
    EXPECT_EQ(cur->at_end(), r.at_end) << r.table;
    cur->rewind();
    EXPECT_EQ(cur->at_end(), r.table[0] == '\0') << r.table;
  }
}

}  // namespace

namespace {

// The data unit takes the table's common statement shape by a shorter route; on
// every shape, near that one or not, it must read the same doubles (to the bit),
// use the same records and meet the same diagnostics as the general reader.
TEST(TableCursor, UnitReadsAsTheGeneralReader) {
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
    hicap::detail::MemoryRecords src{t.data(), t.size(), 0};
    unsigned mask = 0;
    double vals[hicap::detail::kMaxTargets];
    const int err = hicap::detail::parse_statement(src, 5, vals, mask);
    double expected[5] = {-7, -7, -7, -7, -7};
    for (int i = 0; i < 5; ++i) {
      if (mask & (1u << i)) expected[i] = vals[i];
    }
    auto cur = open_table(t);
    auto read_two = [&cur](double* rec) {
      cur->read_values(rec, 5);
      return cur->at_end();
    };
    if (err != 0) {
      EXPECT_EQ(table_diagnostic([&] { double rec[5]; read_two(rec); }), err) << t;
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
      hicap::detail::MemoryRecords rest{t.data(), t.size(), src.pos};
      double next[hicap::detail::kMaxTargets];
      const int err2 = hicap::detail::parse_statement(rest, 5, next, mask);
      if (err2 != 0) continue;
      double got[5] = {-7, -7, -7, -7, -7};
      for (int i = 0; i < 5; ++i) got[i] = rec[i];
      cur->read_values(got, 5);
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
TEST(TableCursor, SearchesAfterTheLoadAgreeWithReadingFromTheStart) {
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
    auto cur = open_table(t);
    double rec[5] = {-7, -7, -7, -7, -7};
    while (!cur->at_end()) cur->read_values(rec, 5);
    cur->rewind();
    for (const auto& k : keys) {
      const Reference ref = reference_search(t, k[0], k[1], rec);
      ASSERT_EQ(ref.err, 0) << t;
      const bool found = cur->find_values(rec, 5, k, 2);
      cur->rewind();
      EXPECT_EQ(found, ref.found) << t << " key " << k[0] << "," << k[1];
      for (int i = 0; i < 5; ++i) EXPECT_EQ(rec[i], ref.rec[i]) << t << " key " << k[0] << " value " << i;
    }
  }
}

}  // namespace

// The load passes over the table with skip_values: statements of the table's
// plain shape are only recognised, their values converted later from the kept
// text. Whatever the shape, it must leave what the same number of read_values
// leaves: the targets to the bit, the place of the next statement, the end test
// and the diagnostic.
namespace {

using Values = std::array<double, 5>;
constexpr Values kStart = {-7.0, -7.0, -7.0, -7.0, -7.0};

// The general reader's account of a table read statement after statement from
// its start: the targets after each statement (after[0] = the start values),
// where the statement after each one starts, and the diagnostic of the first
// statement that cannot be read (every table has one: 24 at the latest).
struct Walk {
  std::vector<Values> after;
  std::vector<size_t> next;
  int err = 0;
  size_t good() const { return after.size() - 1; }  // statements read without a diagnostic
};

Walk walk(const std::string& t, const Values& start = kStart) {
  Walk w;
  w.after.push_back(start);
  w.next.push_back(0);
  hicap::detail::MemoryRecords src{t.data(), t.size(), 0};
  for (;;) {
    double vals[hicap::detail::kMaxTargets];
    unsigned mask = 0;
    w.err = hicap::detail::parse_statement(src, 5, vals, mask);
    if (w.err != 0) return w;
    Values v = w.after.back();
    for (int i = 0; i < 5; ++i) {
      if (mask & (1u << i)) v[i] = vals[i];
    }
    w.after.push_back(v);
    w.next.push_back(src.pos);
  }
}


bool same_bits(const double* a, const Values& b) { return std::memcmp(a, b.data(), sizeof(double) * 5) == 0; }

std::string show(const double* v) {
  std::string s;
  char buf[40];
  for (int i = 0; i < 5; ++i) {
    std::snprintf(buf, sizeof buf, " %a", v[i]);
    s += buf;
  }
  return s;
}

// Printable form of a table for failure messages: line ends, tabs, CRs and NULs shown.
std::string visible(const std::string& t) {
  std::string s;
  for (char c : t) {
    if (c == '\n') s += "\\n";
    else if (c == '\r') s += "\\r";
    else if (c == '\t') s += "\\t";
    else if (c == '\0') s += "\\0";
    else s += c;
  }
  return s;
}

// skip_values(k) on a fresh unit, checked against the walk: targets, end test,
// the statement read after it; then the same from the memo after a rewind, and
// after a rewind that follows a shorter pass (the memo replayed, then extended).
void check_skip(const std::string& t, const Walk& w, size_t k) {
  SCOPED_TRACE("table \"" + visible(t) + "\", skip " + std::to_string(k));
  const bool end_after = w.next[k] >= t.size();

  auto cur = open_table(t);
  double one[5];
  std::memcpy(one, kStart.data(), sizeof one);
  for (size_t i = 0; i < k; ++i) cur->read_values(one, 5);
  EXPECT_TRUE(same_bits(one, w.after[k])) << "read_values:" << show(one);

  cur = open_table(t);
  double rec[5];
  std::memcpy(rec, kStart.data(), sizeof rec);
  cur->skip_values(rec, 5, static_cast<long>(k));
  EXPECT_TRUE(same_bits(rec, w.after[k])) << "skip_values:" << show(rec) << " read_values:" << show(one);
  EXPECT_EQ(cur->at_end(), end_after);
  if (k < w.good()) {
    cur->read_values(rec, 5);
    EXPECT_TRUE(same_bits(rec, w.after[k + 1])) << "next statement:" << show(rec);
  }

  // The memo replayed: the statements are known now, only their values are read.
  cur->rewind();
  std::memcpy(rec, kStart.data(), sizeof rec);
  cur->skip_values(rec, 5, static_cast<long>(k));
  EXPECT_TRUE(same_bits(rec, w.after[k])) << "after a rewind:" << show(rec);
  EXPECT_EQ(cur->at_end(), end_after) << "after a rewind";

  // A memo of one statement, replayed and then extended by the same skip.
  cur = open_table(t);
  std::memcpy(rec, kStart.data(), sizeof rec);
  cur->skip_values(rec, 5, 1);
  cur->rewind();
  std::memcpy(rec, kStart.data(), sizeof rec);
  cur->skip_values(rec, 5, static_cast<long>(k));
  EXPECT_TRUE(same_bits(rec, w.after[k])) << "replayed then extended:" << show(rec);
  EXPECT_EQ(cur->at_end(), end_after) << "replayed then extended";
}

// Record shapes near the table's plain one and far from it. Each is tried
// after two plain records (so that a run of recognised statements precedes it),
// at the end of the data, and twice in a row at the start.
const std::string kShapes[] = {
    "208 82 -21.748595 0.203 0.000\n",
    "4 2 2.42491 0 0\n",
    "0048 020 -44.2 0.1 0.2\n",                      // leading zeros in A and Z
    "1234567 7654321 1 2 3\n",                       // seven digits: still the plain shape
    "0000048 0000020 1 2 3\n",
    "12345678 20 1 2 3\n",                           // eight
    "20 12345678 1 2 3\n",
    "65534 65534 1 2 3\n",
    "65535 20 1 2 3\n",
    "-0 0 1 2 3\n",
    "0 -0 -0 -0.0 -.0\n",
    "48.0 20 1 2 3\n",
    "48 20.0 1 2 3\n",
    "48. 20 1 2 3\n",
    "+48 20 1 2 3\n",
    "-48 -20 1 2 3\n",
    "48.5 20 1 2 3\n",
    "208 82 123456789012345 0 0\n",                  // 15 digits
    "208 82 1234567890123456 0 0\n",                 // 16
    "208 82 12345678.1234567 0 0\n",
    "208 82 12345678.12345678 0 0\n",
    "208 82 -0.00000000000001 0 0\n",
    "208 82 -0.000000000000001 0 0\n",
    "208 82 999999999999999 -99999999999999.9 0\n",
    "208 82 9999999999999999 0 0\n",                 // beyond 2^53
    "208 82 00000000000000000001 0 0\n",             // 20 digits
    "208 82 123456789 0.123456789 1\n",
    "208 82 12345678 87654321 1.2345678\n",
    "208 82 -.5 5. .5\n",
    "208 82 - 0 0\n",
    "208 82 -21.7 0.2 -\n",
    "208 82 . 0 0\n",
    "208 82 -21.7 0.2 --5\n",
    "208 82 -21.7- 0.2 0.1\n",
    "208 82 1.2.3 0 0\n",
    "\t208\t82\t-21.7\t0.2\t0.1\t\n",
    "208\t 82 \t-21.7 0.2 0.1\n",
    "208                                        82 1 1 1\n",
    "208 82 -21.7 0.2 0.1\r\n",
    "208 82 -21.7 0.2 0.1\r",
    "208 82 -21.7 0.2 0.1\r\r\n",
    "208 82 -21.7 0.2 0.1 \r\n",
    "208 82 -21.7\r 0.2 0.1\n",
    "208 82\r\n-21.7 0.2 0.1\r\n",
    "208,82,-21.7,0.2,0.1\n",
    "208 82 -21.7 0.2 0.1,\n",
    "208 82 -21.7 0.2 0.1,,,\n",
    "208 82 -21.7,0.2 0.1\n",
    "208 82, -21.7 0.2 0.1\n",
    "208 82 -21.7 0.2 0.1/\n",
    "208 82 -21.7 0.2 0.1 / x\n",
    "208 82 /\n",
    "/\n",
    "208 82 -21.7 0.2 0.1 trailing words\n",
    "208 82 -21.7 0.2 0.1x\n",
    "208 82 -21.7 0.2 0.1e0\n",
    "208 82 2.17e1 0.2 0.1\n",
    "208,82,,,\n",
    ",,,,,\n",
    "208 82 ,, 0.1\n",
    "2*208 3*1\n",
    "208 82 3*\n",
    "208 82\n-21.7 0.2 0.1\n",
    "208\n82\n-21.7\n0.2\n0.1\n",
    "208 82 -21.7 0.2\n\n0.1\n",
    "208 82 -21.7 0.2 \n0.1\n",
    "208 82 -21.7 0.2 0.1 7\n",
    "\n",
    "   \n",
    "\t\n",
    "\n\n208 82 1 1 1\n",
    std::string("208 82 -21.7 0.2 0.1\0\n", 22),
    std::string("208 82 -21\0.7 0.2 0.1\n", 22),
    std::string("208 82 -21.7 0.2 0.1 \0 x\n", 25),
    std::string("208 \0 82 -21.7 0.2 0.1\n", 23),
    std::string("\0\n", 2),
    "208 82 \xc2\xa0 -21.7 0.2 0.1\n",
    "208 82 \xff 0 0\n",
    "208 82 -21.7 0.2 0.1",                          // no line end: the data ends with the value
    "208 82 1 2 12345678",
    "208 82 1 2 1234567890123",
    "208 82 1 2 123456789012345678901234567890",
    "208 82 1" + std::string(400, '0') + " 0 0\n",     // beyond the largest double
    "208 82 0." + std::string(400, '0') + "1 0 0\n",
    "1 2 3 4 5\n6 7 8 9 10",
    "0 0 0 0 0\n",
    "00 00 00 00 00\n",
};

TEST(TableCursor, SkipValuesIsReadValuesInARow) {
  const std::string p1 = "10 5 1.5 -2 3\n", p2 = "20 10 2.5 0.25 -0.125\n", q = "30 15 -3.5 0.5 7\n";
  for (const std::string& s : kShapes) {
    for (const std::string& t : {p1 + p2 + s + q, p1 + p2 + s, s + s + q}) {
      const Walk w = walk(t);
      for (size_t k = 1; k <= w.good(); ++k) check_skip(t, w, k);
      // The statement that cannot be read ends the run, skipped over or not.
      EXPECT_EQ(table_diagnostic([&] {
                  auto cur = open_table(t);
                  double rec[5] = {};
                  cur->skip_values(rec, 5, static_cast<long>(w.good() + 1));
                }),
                w.err)
          << visible(t);
    }
  }
}

}  // namespace

namespace {

// A small fixed generator, so that every machine builds the same tables.
struct Rng {
  uint64_t s;
  uint64_t next() {
    s += 0x9E3779B97F4A7C15u;
    uint64_t z = s;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  size_t below(size_t n) { return static_cast<size_t>(next() % n); }
  template <size_t N>
  const char* pick(const char* const (&a)[N]) { return a[below(N)]; }
};

// A table of a few records made of the pieces real and damaged tables are made
// of: mostly plain records, with signed, fractional, long and odd numbers,
// other separators, nulls, slashes, short and long records, blank lines, CRs,
// NULs, and sometimes no line end at the very end.
std::string random_table(Rng& g) {
  static const char* const keys[] = {"0", "1", "2", "4", "8", "20", "48", "82", "208", "0048",
                                     "65534", "65535", "1234567", "12345678", "0000208", "-0", "48.0", "48.5", "-48"};
  static const char* const values[] = {"0", "-0", "1", "-21.748595", "0.203", "0.000", "-.5", "5.", ".5",
                                       "8.071318", "123456789012345", "1234567890123456", "12345678.1234567",
                                       "0.000000000000001", "123456789", "-1234567.12345678",
                                       "99999999999999999999", "1e3", "2*7", "2*", "+3", "-0.", "00000000"};
  static const char* const bad[] = {"-", "x", "1.2.3", ".", "1e999", "5-"};
  static const char* const gaps[] = {" ", " ", " ", "  ", "\t", " \t ", ",", " , "};
  static const char* const ends[] = {"\n", "\n", "\n", "\n", "\r\n", " \n", ",\n", "/\n", " words\n", "\r\n\n", "\n   \n"};
  std::string t;
  const size_t records = 1 + g.below(12);
  for (size_t r = 0; r < records; ++r) {
    const bool plain = g.below(4) != 0;
    const size_t n = plain ? 5 : 1 + g.below(7);
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) t += plain ? (g.below(8) == 0 ? "\t" : " ") : g.pick(gaps);
      if (i < 2) {
        t += plain && g.below(4) != 0 ? std::to_string(1 + g.below(300)) : g.pick(keys);
      } else {
        t += g.below(40) == 0 ? g.pick(bad) : plain && g.below(2) != 0 ? "-21.748595" : g.pick(values);
      }
    }
    if (g.below(60) == 0) t += std::string(1, '\0');
    if (g.below(60) == 0) t += "\r";
    t += plain ? "\n" : g.pick(ends);
  }
  if (g.below(4) == 0) t.pop_back();  // no line end at the end, or a cut value
  return t;
}

// Thousands of such tables: a skip over the first k statements, the reads after
// it, then searches from the start and the skip again, each against the
// general reader; now and then the diagnostic that ends a table.
TEST(TableCursor, SkipAndSearchAgreeWithTheGeneralReaderOnRandomTables) {
  Rng g{20261213};
  for (int round = 0; round < 3000; ++round) {
    const std::string t = random_table(g);
    const Walk w = walk(t);
    SCOPED_TRACE("table \"" + visible(t) + "\"");
    if (w.good() == 0 || g.below(25) == 0) {
      const size_t k = w.good() + 1;
      EXPECT_EQ(table_diagnostic([&] {
                  auto cur = open_table(t);
                  double rec[5] = {};
                  cur->skip_values(rec, 5, static_cast<long>(k));
                }),
                w.err);
      if (w.good() == 0) continue;
    }
    const size_t k = 1 + g.below(w.good());
    auto cur = open_table(t);
    double rec[5];
    std::memcpy(rec, kStart.data(), sizeof rec);
    cur->skip_values(rec, 5, static_cast<long>(k));
    ASSERT_TRUE(same_bits(rec, w.after[k])) << "skip " << k << ":" << show(rec);
    ASSERT_EQ(cur->at_end(), w.next[k] >= t.size()) << "skip " << k;
    for (size_t i = k + 1; i <= w.good(); ++i) {
      cur->read_values(rec, 5);
      ASSERT_TRUE(same_bits(rec, w.after[i])) << "statement " << i << " after skip " << k << ":" << show(rec);
      ASSERT_EQ(cur->at_end(), w.next[i] >= t.size()) << "statement " << i;
    }
    // Searches from the start, as the program makes them after the load: keys
    // of the table's own statements and one that is nowhere.
    cur->rewind();
    for (int s = 0; s < 3; ++s) {
      const Values& v = w.after[1 + g.below(w.good())];
      const double key[2] = {s == 2 ? 4321.0 : v[0], v[1]};
      const Reference ref = reference_search(t, key[0], key[1], rec);
      if (ref.err != 0) continue;  // the search would meet the diagnostic
      const bool found = cur->find_values(rec, 5, key, 2);
      cur->rewind();
      ASSERT_EQ(found, ref.found) << "key " << key[0] << " " << key[1];
      ASSERT_TRUE(same_bits(rec, Values{ref.rec[0], ref.rec[1], ref.rec[2], ref.rec[3], ref.rec[4]}))
          << "key " << key[0] << " " << key[1] << ":" << show(rec);
    }
    // The skip again, over the statements the memo holds now.
    std::memcpy(rec, kStart.data(), sizeof rec);
    cur->skip_values(rec, 5, static_cast<long>(k));
    ASSERT_TRUE(same_bits(rec, w.after[k])) << "skip " << k << " again:" << show(rec);
    ASSERT_EQ(cur->at_end(), w.next[k] >= t.size()) << "skip " << k << " again";
  }
}

}  // namespace

namespace {

// After the load, the grid's cells are filled from the last loaded statement of
// each (A, Z): keyed_prefix says whether the first count statements all have a
// whole key of their own, last_values finds the last of a key among them.
TEST(TableCursor, KeyedPrefixTellsWhetherEveryStatementHasItsOwnWholeKey) {
  const std::string plain = "4 2 2.42491 0 0\n208 82 -21.7 0 0\n";
  const struct Row {
    std::string third;  // the statement after two plain ones
    bool keyed;
  } rows[] = {
      {"48 20 -44.2 0.1 0.2\n", true},
      {"0048 020 -44.2 0.1 0.2\n", true},
      {"48.0 20.0 -44.2 0.1 0.2\n", true},   // whole numbers written otherwise
      {"+48 2*20 0.1 0.2\n", true},
      {"4.8e1 20 -44.2 0.1 0.2\n", true},
      {"48 20\n-44.2\n0.1 0.2\n", true},     // over three records
      {"48 20 -44.2 0.1 0.2 9 9\n", true},   // values after the fifth are not read
      {"-0 0 1 1 1\n", true},                // -0 is 0 for the comparisons
      {"0 0 1 1 1\n", true},
      {"65534 65534 1 1 1\n", true},
      {"65535 20 1 1 1\n", false},
      {"20 65535 1 1 1\n", false},
      {"1234567 20 1 1 1\n", false},
      {"12345678 20 1 1 1\n", false},
      {"48.5 20 -44.2 0.1 0.2\n", false},
      {"48 20.5 -44.2 0.1 0.2\n", false},
      {"-48 20 -44.2 0.1 0.2\n", false},
      {"48 -20 -44.2 0.1 0.2\n", false},
      {"1e300 20 1 1 1\n", false},
      {"48,20,,0.1,0.2\n", false},           // a null
      {",20,-44.2,0.1,0.2\n", false},
      {"48 20 -44.2 /\n", false},            // a slash
      {"/\n", false},
      {"48 20 -44.2 0.1 2*\n", false},
  };
  for (const Row& r : rows) {
    const std::string t = plain + r.third + plain;
    SCOPED_TRACE(visible(t));
    for (bool by_skip : {true, false}) {
      auto cur = open_table(t);
      double rec[5] = {};
      EXPECT_FALSE(cur->keyed_prefix(5, 1)) << "nothing read yet";
      if (by_skip) {
        cur->skip_values(rec, 5, 5);
      } else {
        for (int i = 0; i < 5; ++i) cur->read_values(rec, 5);
      }
      cur->rewind();
      EXPECT_TRUE(cur->keyed_prefix(5, 2));
      EXPECT_EQ(cur->keyed_prefix(5, 3), r.keyed);
      EXPECT_EQ(cur->keyed_prefix(5, 5), r.keyed);
      EXPECT_FALSE(cur->keyed_prefix(5, 6)) << "more statements than were read";
      EXPECT_FALSE(cur->keyed_prefix(4, 2)) << "read with another number of values";
      if (r.keyed) {
        // The third statement's own key finds it, and only among the first three.
        hicap::detail::MemoryRecords src{t.data(), t.size(), 0};
        double vals[hicap::detail::kMaxTargets];
        unsigned mask = 0;
        for (int i = 0; i < 3; ++i) ASSERT_EQ(hicap::detail::parse_statement(src, 5, vals, mask), 0);
        double got[5] = {9, 9, 9, 9, 9};
        EXPECT_FALSE(cur->last_values(got, 5, vals, 2));
        ASSERT_TRUE(cur->last_values(got, 5, vals, 3));
        EXPECT_EQ(std::memcmp(got, vals, sizeof got), 0) << show(got) << " expected" << show(vals);
      }
    }
  }
}

// A diagnostic ends the run at the statement that meets it: the statements
// before it can be keyed, the prefix that includes it never is.
TEST(TableCursor, KeyedPrefixEndsBeforeAStatementThatMeetsADiagnostic) {
  for (const char* bad : {"48 20 abc 0 0\n", "48 20 1e999 0 0\n", "48 20 1\n"}) {
    const std::string t = std::string("4 2 2.42491 0 0\n208 82 -21.7 0 0\n") + bad;
    auto cur = open_table(t);
    double rec[5] = {};
    cur->skip_values(rec, 5, 2);
    EXPECT_TRUE(cur->keyed_prefix(5, 2)) << bad;
    EXPECT_FALSE(cur->keyed_prefix(5, 3)) << bad;
    const double key[2] = {48, 20};
    EXPECT_FALSE(cur->last_values(rec, 5, key, 3)) << bad;
    EXPECT_EQ(table_diagnostic([&] { cur->skip_values(rec, 5, 1); }), walk(t).err) << bad;
  }
}

// The last of equal keys among the first count statements, never a later one;
// false, targets untouched, for keys that are not there or are no such keys.
// Keys sit on both sides of the sixteen-key blocks the searches compare at once.
TEST(TableCursor, LastValuesTakesTheLastOfEqualKeysAndSearchesTheFirst) {
  // Statement i is "A Z i 0 0": its third value tells which one was found.
  const int places[] = {0, 1, 14, 15, 16, 17, 31, 32, 33, 47, 48, 63};
  const int kStatements = 70;
  std::vector<std::pair<int, int>> keys(kStatements);
  for (int i = 0; i < kStatements; ++i) keys[static_cast<size_t>(i)] = {100 + i, 40};  // each its own
  for (int p : places) keys[static_cast<size_t>(p)] = {48, 20};
  keys[5] = keys[40] = keys[64] = {0, 0};
  keys[20] = {65534, 1};
  for (int p : {19, 36, 37, 60}) keys[static_cast<size_t>(p)] = {50, 20};
  std::string t;
  for (int i = 0; i < kStatements; ++i) {
    // Some written as the general reader alone reads them.
    const bool odd = i % 7 == 3;
    t += std::to_string(keys[static_cast<size_t>(i)].first) + (odd ? ".0," : " ") +
         std::to_string(keys[static_cast<size_t>(i)].second) + " " + std::to_string(i) + (odd ? ",0,0\n" : " 0 0\n");
  }
  auto cur = open_table(t);
  double rec[5] = {};
  cur->skip_values(rec, 5, kStatements);
  // As in the program, searches read on to the end of the table before the
  // grid is filled: the statements after the first count are in the memo too.
  const double nowhere[2] = {7, 7};
  EXPECT_FALSE(cur->find_values(rec, 5, nowhere, 2));
  cur->rewind();

  const double asked[][2] = {{48, 20}, {0, 0}, {-0.0, 0}, {65534, 1}, {100 + 2, 40}, {100 + 69, 40}};
  for (long count = 1; count <= kStatements; ++count) {
    for (const auto& k : asked) {
      int expected = -1;
      for (int i = 0; i < count; ++i) {
        if (keys[static_cast<size_t>(i)].first == k[0] && keys[static_cast<size_t>(i)].second == k[1]) expected = i;
      }
      double got[5] = {-7, -7, -7, -7, -7};
      const bool found = cur->last_values(got, 5, k, count);
      ASSERT_EQ(found, expected >= 0) << "key " << k[0] << " " << k[1] << " among " << count;
      if (found) {
        ASSERT_EQ(got[2], expected) << "key " << k[0] << " " << k[1] << " among " << count;
        ASSERT_EQ(got[0], k[0]);
        ASSERT_EQ(got[1], k[1]);
      } else {
        ASSERT_TRUE(same_bits(got, kStart));
      }
    }
  }
  // Keys that no statement can have: not whole, negative, out of range, not numbers.
  const double none[][2] = {{48.5, 20}, {48, 20.5}, {-48, 20}, {48, -20}, {65535, 1}, {1e300, 40},
                            {NAN, 20}, {48, NAN}, {INFINITY, 20}, {48 + 65536.0 * 65536.0, 20}};
  for (const auto& k : none) {
    double got[5] = {-7, -7, -7, -7, -7};
    EXPECT_FALSE(cur->last_values(got, 5, k, kStatements)) << k[0] << " " << k[1];
    EXPECT_TRUE(same_bits(got, kStart));
  }
  // It moves nothing: the next read is the first statement, as after the rewind.
  cur->read_values(rec, 5);
  EXPECT_EQ(rec[2], 0.0);
  EXPECT_EQ(rec[0], 48.0);

  // The searches go the other way through the same keys: the first of equal
  // keys, wherever it stands in a block.
  for (int i = 0; i < kStatements; ++i) {
    cur->rewind();
    const double k[2] = {static_cast<double>(keys[static_cast<size_t>(i)].first),
                         static_cast<double>(keys[static_cast<size_t>(i)].second)};
    const Reference ref = reference_search(t, k[0], k[1], rec);
    ASSERT_TRUE(ref.found);
    ASSERT_TRUE(cur->find_values(rec, 5, k, 2)) << "key of statement " << i;
    ASSERT_TRUE(same_bits(rec, Values{ref.rec[0], ref.rec[1], ref.rec[2], ref.rec[3], ref.rec[4]}))
        << "key of statement " << i << ":" << show(rec);
  }
}

}  // namespace

namespace {

// A table far longer than a real one: the memo outgrows its first block in the
// middle of the load, and its statements and keys must come through the move.
TEST(TableCursor, LongTablesOutgrowTheFirstMemoBlock) {
  const int kStatements = 40000, kPartial = 30000;
  std::string t;
  for (int i = 0; i < kStatements; ++i) {
    if (i == kPartial) {
      t += "2000 5 /\n";  // a slash: the keyed run ends here
    } else if (i == 3 || i == 39990) {
      t += "7 3 " + std::to_string(i) + " 0 0\n";
    } else {
      t += std::to_string(1000 + i / 100) + " " + std::to_string(i % 100) + " " + std::to_string(i) + " 0.5 -0.25\n";
    }
  }
  const Walk w = walk(t);
  ASSERT_EQ(w.good(), static_cast<size_t>(kStatements));
  auto cur = open_table(t);
  double rec[5];
  std::memcpy(rec, kStart.data(), sizeof rec);
  cur->skip_values(rec, 5, kStatements);
  EXPECT_TRUE(same_bits(rec, w.after[kStatements])) << show(rec);
  EXPECT_TRUE(cur->at_end());
  cur->rewind();
  EXPECT_TRUE(cur->keyed_prefix(5, kPartial));
  EXPECT_FALSE(cur->keyed_prefix(5, kPartial + 1));

  for (int i : {0, 16383, 16384, 16385, 20000, kPartial - 1}) {
    const double key[2] = {static_cast<double>(1000 + i / 100), static_cast<double>(i % 100)};
    double got[5];
    ASSERT_TRUE(cur->last_values(got, 5, key, kPartial)) << i;
    EXPECT_EQ(got[2], i);
  }
  const double twice[2] = {7, 3};
  double got[5];
  ASSERT_TRUE(cur->last_values(got, 5, twice, kPartial));
  EXPECT_EQ(got[2], 3.0) << "the one after record " << kPartial << " is not among them";

  for (int i : {3, 16383, 16384, 29999, 30001, 35000, 39999, -1}) {
    const double key[2] = {i < 0 ? 9999.0 : static_cast<double>(1000 + i / 100), i < 0 ? 1.0 : static_cast<double>(i % 100)};
    const Reference ref = reference_search(t, key[0], key[1], rec);
    const bool found = cur->find_values(rec, 5, key, 2);
    cur->rewind();
    EXPECT_EQ(found, ref.found) << i;
    EXPECT_TRUE(same_bits(rec, Values{ref.rec[0], ref.rec[1], ref.rec[2], ref.rec[3], ref.rec[4]})) << i << show(rec);
  }
  std::memcpy(rec, kStart.data(), sizeof rec);
  cur->skip_values(rec, 5, kStatements);
  EXPECT_TRUE(same_bits(rec, w.after[kStatements])) << "again:" << show(rec);
}

}  // namespace

// A table file is read in pieces as the reader needs them: the first megabyte,
// then more. A number, a statement over several records, a bad record or the
// file's end where a piece ends read as they do in the whole text.

namespace {

TEST(TableCursor, AFileReadInPiecesReadsAsAWhole) {
  constexpr size_t kPiece = size_t{1} << 20;  // the first read
  struct Row {
    std::string across;  // text that meets the end of the first piece
    size_t before;       // of its characters before that end
    size_t more;         // plain records after it, to meet later pieces too
  } rows[] = {
      {"48 20 -44.25 0.1 0.2\n208 82 -21.75 0 0\n", 8, 5000},      // inside a number
      {"48 20 -44.25 0.1 0.2\n208 82 -21.75 0 0\n", 21, 5000},     // just after a line end
      {"48 20 -44.25 0.1 0.2\n208 82 -21.75 0 0\n", 20, 5000},     // just before it
      {"48 20 -44.25 0.1 0.25\n208 82 -21.75 0 0\n", 20, 5000},    // inside the last value
      {"48 20\n-44.25 0.1\n0.2\n208 82 1 2 3\n", 9, 5000},          // a statement of three records
      {"48 20 -44.25 0.1 0.2\n1 x 0 0 0\n208 82 1 2 3\n", 24, 5000},  // a bad record
      {"48 20 -44.25 0.1 0.2\n208 82 -21.75 0 0", 30, 0},          // the file's end, no line end
      {"48 20 -44.25 0.1 0.2\n", 3, 150000},                       // and pieces after it
  };
  const double keys[][2] = {{48, 20}, {208, 82}, {999, 99}};
  // Short records put the first piece's end far beyond the load's 10,000
  // records, where the searches meet it; long ones (words after the values)
  // put it inside the load.
  const std::string long_words = std::string(60, ' ') + std::string(100, 'w');  // 6,000 records a megabyte
  for (const char* words : {"", long_words.c_str()}) {
    for (const Row& r : rows) {
      std::string t;
      for (int i = 0; t.size() + 200 < kPiece - r.before; ++i) {
        t += std::to_string(300 + i % 500) + " " + std::to_string(100 + i / 500) + " 1.5 0 0" + words + "\n";
      }
      t.insert(0, std::string(kPiece - r.before - t.size(), ' '));  // blanks to the exact place
      ASSERT_EQ(t.size(), kPiece - r.before);
      t += r.across;
      for (size_t i = 0; i < r.more; ++i) t += "7 3 " + std::to_string(i) + " 0 0\n";
      if (r.more > 0) t += "208 82 1 2 3\n";
      const std::string what = std::to_string(r.before) + (*words ? " long" : " short");
      TempDir dir;
      dir.write("MQ7_Beta4.txt", t);
      std::unique_ptr<Cursor> cur;
      auto open_file = [&dir, &cur] {
        InDir in(dir.path());
        cur = std::make_unique<Cursor>();
        cur->attach(textio::open_file(textio::kDataUnit, "MQ7_Beta4.txt", true));
      };
      // The load, as the whole text reads.
      const Walk w = walk(t);
      if (w.good() < 10000) {
        auto load = [&] {
          open_file();
          double rec[5] = {-7, -7, -7, -7, -7};
          cur->skip_values(rec, 5, 10000);
        };
        EXPECT_EQ(table_diagnostic(load), w.err) << what;
        continue;
      }
      for (const auto& k : keys) {
        double rec[5] = {-7, -7, -7, -7, -7};
        const Reference ref = reference_search(t, k[0], k[1], rec);  // the whole text at once
        auto search = [&]() -> bool {
          open_file();
          cur->skip_values(rec, 5, 10000);  // the load
          EXPECT_TRUE(same_bits(rec, w.after[10000])) << what;
          cur->rewind();
          bool found = false;
          for (int pass = 0; pass < 2; ++pass) {  // the second replays the first
            found = cur->find_values(rec, 5, k, 2);
            cur->rewind();
          }
          return found;
        };
        if (ref.err != 0) {
          EXPECT_EQ(table_diagnostic(search), ref.err) << what << " key " << k[0];
          continue;
        }
        EXPECT_EQ(search(), ref.found) << what << " key " << k[0];
        for (int i = 0; i < 5; ++i) EXPECT_EQ(rec[i], ref.rec[i]) << what << " key " << k[0] << " value " << i;
      }
    }
  }
}

}  // namespace
