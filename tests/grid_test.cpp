// Loading the nuclide grid and its curvature.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "detail/grid.hpp"
#include "nucdata/load.hpp"
#include "cursor_fixture.hpp"
#include "table_fixture.hpp"

namespace {

using hicap::detail::Grid;

std::unique_ptr<Grid> empty_grid() {
  auto g = std::make_unique<Grid>();
  g->clear();
  return g;
}

TEST(GridValue, HeliumFour) {
  EXPECT_EQ(hicap::detail::grid_value(4, 2, 0.0), -30.720683138850816);
  auto g = empty_grid();
  hicap::detail::store_record(*g, 4, 2, 2.42491);
  EXPECT_EQ(g->at(2, 2), -28.295773138850816);
}

TEST(GridValue, StoreRules) {
  struct Row {
    double a, z;
    int n, zi;  // cell expected to change, or n = 0 for none
  } rows[] = {
      {1, 0, 0, 0},          // free neutron
      {1, 1, 0, 0},          // hydrogen-1: no neutron
      {1.5, 0.5, 0, 0},      // Z below 1
      {2, 1, 1, 1},          // deuteron: N = 1, Z = 1
      {48.7, 20, 28, 20},    // both indices truncated
      {430, 131, 0, 0},      // Z beyond the grid
      {440, 130, 0, 0},      // N = 310 beyond the grid
      {430, 130, 300, 130},  // the far corner
      {NAN, 20, 0, 0},
      {INFINITY, 20, 0, 0},
      {48, NAN, 0, 0},
      {1e300, 20, 0, 0},
  };
  for (const auto& r : rows) {
    auto g = empty_grid();
    hicap::detail::store_record(*g, r.a, r.z, 1.0);
    int filled = 0;
    for (int n = 1; n <= hicap::detail::kMaxN; ++n)
      for (int z = 1; z <= hicap::detail::kMaxZ; ++z)
        if (g->at(n, z) != 0.0) ++filled;
    if (r.n == 0) {
      EXPECT_EQ(filled, 0) << r.a << " " << r.z;
    } else {
      EXPECT_EQ(filled, 1) << r.a << " " << r.z;
      EXPECT_EQ(g->at(r.n, r.zi), hicap::detail::grid_value(r.a, r.z, 1.0)) << r.a << " " << r.z;
    }
  }
  auto g = empty_grid();
  EXPECT_EQ(g->at(0, 5), 0.0);
  EXPECT_EQ(g->at(301, 5), 0.0);
  EXPECT_EQ(g->at(5, 131), 0.0);
  EXPECT_EQ(g->at(INT32_MIN, INT32_MIN), 0.0);
}

TEST(Curvature, FivePointStencil) {
  auto b = empty_grid();
  const int n = 30, z = 20;
  b->cell[n - 1][z - 2 - 1] = -10.0;
  b->cell[n - 1][z + 2 - 1] = -12.0;
  b->cell[n - 2 - 1][z - 1] = -9.0;
  b->cell[n + 2 - 1][z - 1] = -13.0;
  b->cell[n - 1][z - 1] = -11.5;
  auto c = empty_grid();
  hicap::detail::build_curvature(*b, *c);
  EXPECT_EQ(c->at(n, z), 2.0);
  // Centre missing: the plain sum of the neighbours.
  b->cell[n - 1][z - 1] = 0.0;
  hicap::detail::build_curvature(*b, *c);
  EXPECT_EQ(c->at(n, z), -44.0);
  // One neighbour empty: zero.
  b->cell[n + 2 - 1][z - 1] = 0.0;
  hicap::detail::build_curvature(*b, *c);
  EXPECT_EQ(c->at(n, z), 0.0);
}

TEST(Curvature, BordersAndLowCellsAreZero) {
  auto b = empty_grid();
  for (int n = 1; n <= hicap::detail::kMaxN; ++n)
    for (int z = 1; z <= hicap::detail::kMaxZ; ++z) b->cell[n - 1][z - 1] = -1.0 - 0.001 * n * n - 0.002 * z * z;
  auto c = empty_grid();
  hicap::detail::build_curvature(*b, *c);
  for (int k = 1; k <= 7; ++k) {
    EXPECT_EQ(c->at(k, 50), 0.0);
    EXPECT_EQ(c->at(50, k), 0.0);
  }
  for (int z : {129, 130}) EXPECT_EQ(c->at(100, z), 0.0);
  for (int n : {299, 300}) EXPECT_EQ(c->at(n, 60), 0.0);
  EXPECT_NE(c->at(298, 128), 0.0);
  EXPECT_NE(c->at(8, 8), 0.0);
}

// The load, then every cell of the grid stored from it.
void load_grid(textio::TableCursor& table, hicap::detail::Grid& bind, double rec[5]) {
  nucdata::fill_whole_grid(table, bind, nucdata::load_table(table, rec));
}

// The load reads exactly 10,000 records through the text layer.

TEST(Load, DuplicatesKeepTheLastAndRecordsAfterTheTenThousandthAreIgnored) {
  std::string table = "4 2 2.42491 0 0\n" + padding(9997) + "4 2 3.0 0 0\n48 20 -44.2 0 0\n" +
                      "50 20 -39.6 0 0\n";
  auto cur = open_table(table);
  auto g = empty_grid();
  double rec[5] = {};
  load_grid(*cur, *g, rec);
  EXPECT_EQ(g->at(2, 2), hicap::detail::grid_value(4, 2, 3.0));
  EXPECT_EQ(g->at(28, 20), hicap::detail::grid_value(48, 20, -44.2));
  EXPECT_EQ(g->at(30, 20), 0.0);
  // Rewound: the next read is the first record again.
  cur->read_values(rec, 5);
  EXPECT_EQ(rec[2], 2.42491);
}

TEST(Load, NullsKeepTheValueOfTheReadBefore) {
  std::string table = "4 2 2.42491 0 0\n6,3,,0,0\n" + padding(9998);
  auto cur = open_table(table);
  auto g = empty_grid();
  double rec[5] = {};
  load_grid(*cur, *g, rec);
  EXPECT_EQ(g->at(3, 3), hicap::detail::grid_value(6, 3, 2.42491));
}

// read_each hands over what read_values gives, statement after statement:
// nulls, a slash, a statement running on over records, a record of more values.
TEST(Load, ReadEachIsReadValuesInARow) {
  const std::string table = "4 2 2.5 0.1 0.2\n6,3,,0,0.5\n8 4 /\n10\n 5 7.25\n 0.3 0.4\n12 6 1 2 3 4 5\n-14 7 8.5 0 0\n";
  auto cur = open_table(table);
  std::vector<std::vector<double>> one_by_one;
  double rec[5] = {9, 9, 9, 9, 9};
  for (int i = 0; i < 5; ++i) {
    cur->read_values(rec, 5);
    one_by_one.emplace_back(rec, rec + 5);
  }
  ASSERT_EQ(one_by_one[1], (std::vector<double>{6, 3, 2.5, 0, 0.5}));
  ASSERT_EQ(one_by_one[2], (std::vector<double>{8, 4, 2.5, 0, 0.5}));
  ASSERT_EQ(one_by_one[3], (std::vector<double>{10, 5, 7.25, 0.3, 0.4}));
  ASSERT_EQ(one_by_one[4], (std::vector<double>{12, 6, 1, 2, 3}));
  cur->rewind();
  struct Seen {
    std::vector<std::vector<double>> rows;
  } seen;
  double again[5] = {9, 9, 9, 9, 9};
  cur->read_each(
      again, 5, 5,
      [](void* ctx, const double* r) { static_cast<Seen*>(ctx)->rows.emplace_back(r, r + 5); }, &seen);
  EXPECT_EQ(seen.rows, one_by_one);
  // The next read is the statement after them.
  cur->read_values(again, 5);
  EXPECT_EQ(again[0], -14.0);
}

TEST(Load, ShortOrBadTablesEndTheRun) {
  struct Row {
    std::string table;
    int code;
  } rows[] = {
      {"", 24},
      {padding(9999), 24},
      {padding(5000) + "4 2 abc 0 0\n" + padding(5000), 59},
      {padding(5000) + "4 2 1e999 0 0\n" + padding(5000), 64},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(table_diagnostic([&] {
                auto cur = open_table(r.table);
                auto g = empty_grid();
                double rec[5] = {};
                load_grid(*cur, *g, rec);
              }),
              r.code);
  }
}

}  // namespace

// The run fills only the grid cells the barrier reads, from the last loaded
// record of each (N, Z), or the whole grid again when the load is not keyed.
// Either way the barrier's input must be, to the bit, the one the whole grid
// of the load gives, for any table and any reaction.
#include <cstdio>
#include <cstring>

#include <hicap/model.hpp>

#include "detail/barrier.hpp"
#include "detail/freeform.hpp"

namespace {

std::string record(double a, double z, double me) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.17g %.17g %.6f 0.000 0.000\n", a, z, me);
  return buf;
}

// A mass excess of its own for every (N, Z) and version, so that any cell taken
// from the wrong record shows.
double me_of(int n, int z, int version = 0) {
  return -60.0 + static_cast<double>((n * 7919 + z * 104729 + version * 31337) % 100000) / 997.0;
}

// Nuclides across the grid, thickest at its borders and corners, then the
// free neutron up to 10,000 records.
std::string regular_records(int& count) {
  std::string t;
  count = 0;
  for (int z = 1; z <= hicap::detail::kMaxZ; ++z) {
    for (int n = 1; n <= hicap::detail::kMaxN; ++n) {
      const bool band = n >= z - 5 && n <= z + z / 2 + 5;
      const bool border = n <= 12 || n >= hicap::detail::kMaxN - 12 || z <= 10 || z >= hicap::detail::kMaxZ - 10;
      if (!band && !(border && (n + z) % 5 == 0)) continue;
      t += record(n + z, z, me_of(n, z));
      ++count;
    }
  }
  return t;
}

struct Table {
  const char* what;
  std::string text;
  bool keyed;  // the first 10,000 statements all have a whole key of their own
};

std::vector<Table> tables() {
  int count = 0;
  const std::string body = regular_records(count);
  EXPECT_LT(count, 9000);
  // The regular records, then odd ones of the given number of statements, then
  // the free neutron up to record 10,000.
  auto with = [&](const std::string& odd, int statements) {
    return body + odd + padding(hicap::detail::kGridRecords - count - statements);
  };
  std::vector<Table> t;
  t.push_back({"regular", with("", 0), true});
  // Duplicates: the last one up to record 10,000 decides the cell; records
  // after it (duplicates, a fractional A) do not count.
  t.push_back({"duplicates",
               record(48, 20, 1.5) + with(record(208, 82, 3.5), 3) + record(48, 20, 2.5) + record(48, 20, 4.5) +
                   record(430, 130, 5.5) + record(48.5, 20, 6.5) + record(208, 82, 7.5),
               true});
  // Statements the general reader alone reads, nuclides no cell takes: still keyed.
  t.push_back({"odd but whole",
               with("1 0\n 8.071318 0 0\n-0 0 1 0 0\n5 7 1 0 0\n0 0 2 0 0\r\n0048.0,20.0, -43.5 0 0 9\n"
                    "2*208 82 -21.5 0 0\n",
                    6),
               true});
  t.push_back({"fractional A", with("48.5 20 -40.0 0 0\n", 1), false});
  t.push_back({"fractional Z", with("50 20.75 -40.0 0 0\n", 1), false});
  t.push_back({"null", with("50,20,,0,0\n", 1), false});
  t.push_back({"slash", with("50 20 -40 /\n", 1), false});
  t.push_back({"A of seven digits", with("1234567 20 -40.0 0 0\n", 1), false});
  t.push_back({"negative A and Z", with("-5 -5 -40.0 0 0\n", 1), false});
  // The first statement's mass excess is the one the load started with.
  t.push_back({"slash first", "103 3 /\n" + with("", 1), false});
  return t;
}

// The grid of the load by the general reader alone: the first 10,000
// statements stored one by one, a null or a slash keeping the value before.
std::unique_ptr<Grid> reference_grid(const std::string& text, const double start[5]) {
  auto g = empty_grid();
  double rec[5];
  std::memcpy(rec, start, sizeof rec);
  hicap::detail::MemoryRecords src{text.data(), text.size(), 0};
  for (int i = 0; i < hicap::detail::kGridRecords; ++i) {
    double vals[hicap::detail::kMaxTargets];
    unsigned mask = 0;
    EXPECT_EQ(hicap::detail::parse_statement(src, 5, vals, mask), 0);
    for (int j = 0; j < 5; ++j) {
      if (mask & (1u << j)) rec[j] = vals[j];
    }
    hicap::detail::store_record(*g, rec[0], rec[1], rec[2]);
  }
  return g;
}

// Partners across the grid and beyond it, whole and not, and values no table holds.
std::vector<hicap::Reaction> reactions() {
  std::vector<std::pair<double, double>> nuclides;
  for (int z : {1, 2, 7, 8, 9, 10, 20, 64, 82, 128, 129, 130, 131})
    for (int n : {-2, -1, 0, 1, 2, 3, 7, 8, 9, 10, 28, 126, 150, 298, 299, 300, 301, 302})
      nuclides.emplace_back(n + z, z);
  const double odd[][2] = {{48.5, 20},  {48, 20.5},    {48.7, 20.3}, {19.5, 20},       {21.5, 20},
                           {-48, -20},  {-1, 5},       {1e300, 20},  {48, 1e300},      {NAN, 20},
                           {48, NAN},   {INFINITY, 20}, {-INFINITY, 8}, {2147483649.0, 1}, {4294967344.0, 20},
                           {0, 0},      {-0.0, -0.0},  {17.999, 8.001}, {310.5, 9.5}, {430.25, 130.75}, {103, 3}};
  for (const auto& o : odd) nuclides.emplace_back(o[0], o[1]);
  // Some that every table is tried with.
  std::vector<hicap::Reaction> r = {{48, 20, 208, 82}, {103, 3, 48, 20}, {430, 130, 430, 130}, {2, 1, 28.5, 8.5}};
  const size_t m = nuclides.size();
  for (size_t i = 0; i < m; ++i) {
    const auto& p = nuclides[i];
    const auto& q = nuclides[(i * 37 + 11) % m];
    r.push_back({p.first, p.second, q.first, q.second});
  }
  return r;
}

TEST(Load, FillingTheBarrierCellsGivesTheBarrierInputOfTheWholeGrid) {
  const std::vector<hicap::Reaction> rs = reactions();
  hicap::Energetics en;
  en.Q = -160.5;
  en.Q4n_pos = 1.25;
  auto whole = empty_grid();
  auto part = std::make_unique<Grid>();
  for (const Table& tb : tables()) {
    SCOPED_TRACE(tb.what);
    auto cur = open_table(tb.text);
    const double start[5] = {-1, -2, -3, -4, -5};
    double rec_whole[5], rec[5];
    std::memcpy(rec_whole, start, sizeof start);
    load_grid(*cur, *whole, rec_whole);
    EXPECT_EQ(std::memcmp(whole->cell, reference_grid(tb.text, start)->cell, sizeof whole->cell), 0)
        << "the whole grid of the load";

    cur = open_table(tb.text);
    std::memcpy(rec, start, sizeof start);
    const nucdata::Load load = nucdata::load_table(*cur, rec);
    EXPECT_EQ(std::memcmp(rec, rec_whole, sizeof rec), 0) << "the values the load leaves";
    EXPECT_EQ(cur->keyed_prefix(5, hicap::detail::kGridRecords), tb.keyed);
    // As the program does, searches read on to the end of the table first.
    const double absent[2] = {4321, 1};
    EXPECT_FALSE(cur->find_values(rec, 5, absent, 2));
    cur->rewind();

    // A table that is not keyed reads its 10,000 records again for every fill:
    // fewer reactions there.
    for (size_t i = 0; i < rs.size(); ++i) {
      if (!tb.keyed && i >= 4 && i % 7 != 0) continue;
      const hicap::Reaction& r = rs[i];
      // Whatever a cell the barrier does not read holds, it must not matter.
      for (auto& row : part->cell)
        for (double& c : row) c = -12345.678;
      nucdata::fill_grid(*cur, *part, load, r);
      const hicap::detail::BarrierInput a = hicap::detail::barrier_input(*whole, r, en, 0.25, -0.125);
      const hicap::detail::BarrierInput b = hicap::detail::barrier_input(*part, r, en, 0.25, -0.125);
      EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0)
          << "reaction " << r.A1 << " " << r.Z1 << " " << r.A2 << " " << r.Z2 << ": B1 " << a.B1 << " / " << b.B1
          << ", B2 " << a.B2 << " / " << b.B2 << ", curvatures " << a.curv1 << " / " << b.curv1 << ", " << a.curv2
          << " / " << b.curv2;
      // The cells the barrier reads hold what the whole grid holds.
      hicap::detail::GridCell cells[hicap::detail::kBarrierCells];
      const int k = hicap::detail::barrier_cells(r, cells);
      for (int j = 0; j < k; ++j) {
        const int32_t n = cells[j].n, z = cells[j].z;
        if (n < 1 || n > hicap::detail::kMaxN || z < 1 || z > hicap::detail::kMaxZ) continue;
        EXPECT_EQ(part->at(n, z), whole->at(n, z)) << "cell " << n << " " << z;
      }
    }
    // The table is left rewound: the next read is its first record again.
    double first[5] = {0, 0, 0, 0, 0};
    cur->read_values(first, 5);
    hicap::detail::MemoryRecords src{tb.text.data(), tb.text.size(), 0};
    double vals[hicap::detail::kMaxTargets];
    unsigned mask = 0;
    ASSERT_EQ(hicap::detail::parse_statement(src, 5, vals, mask), 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(first[i], mask & (1u << i) ? vals[i] : 0.0) << "value " << i;
  }
}

}  // namespace
