// Free-form statements: separators, nulls, slash, repeats, records that continue.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "detail/freeform.hpp"

namespace {

struct Result {
  int err;
  double v[hicap::detail::kMaxTargets];
  size_t end;
};

Result read(const std::string& text, int n, double init = -1.0) {
  Result r{};
  for (double& x : r.v) x = init;
  hicap::detail::MemoryRecords src{text.data(), text.size(), 0};
  unsigned mask = 0;
  double vals[hicap::detail::kMaxTargets];
  r.err = hicap::detail::parse_statement(src, n, vals, mask);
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
