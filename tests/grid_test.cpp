// Loading the nuclide grid and its curvature.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <hicap/grid.hpp>
#include "nucdata/load.hpp"
#include "table_fixture.hpp"
#include "textio/units.hpp"

namespace {

using hicap::Grid;

std::unique_ptr<Grid> empty_grid() {
  auto g = std::make_unique<Grid>();
  g->clear();
  return g;
}

TEST(GridValue, HeliumFour) {
  EXPECT_EQ(hicap::grid_value(4, 2, 0.0), -30.720683138850816);
  auto g = empty_grid();
  hicap::store_record(*g, 4, 2, 2.42491);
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
    hicap::store_record(*g, r.a, r.z, 1.0);
    int filled = 0;
    for (int n = 1; n <= hicap::kMaxN; ++n)
      for (int z = 1; z <= hicap::kMaxZ; ++z)
        if (g->at(n, z) != 0.0) ++filled;
    if (r.n == 0) {
      EXPECT_EQ(filled, 0) << r.a << " " << r.z;
    } else {
      EXPECT_EQ(filled, 1) << r.a << " " << r.z;
      EXPECT_EQ(g->at(r.n, r.zi), hicap::grid_value(r.a, r.z, 1.0)) << r.a << " " << r.z;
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
  hicap::build_curvature(*b, *c);
  EXPECT_EQ(c->at(n, z), 2.0);
  // Centre missing: the plain sum of the neighbours.
  b->cell[n - 1][z - 1] = 0.0;
  hicap::build_curvature(*b, *c);
  EXPECT_EQ(c->at(n, z), -44.0);
  // One neighbour empty: zero.
  b->cell[n + 2 - 1][z - 1] = 0.0;
  hicap::build_curvature(*b, *c);
  EXPECT_EQ(c->at(n, z), 0.0);
}

TEST(Curvature, BordersAndLowCellsAreZero) {
  auto b = empty_grid();
  for (int n = 1; n <= hicap::kMaxN; ++n)
    for (int z = 1; z <= hicap::kMaxZ; ++z) b->cell[n - 1][z - 1] = -1.0 - 0.001 * n * n - 0.002 * z * z;
  auto c = empty_grid();
  hicap::build_curvature(*b, *c);
  for (int k = 1; k <= 7; ++k) {
    EXPECT_EQ(c->at(k, 50), 0.0);
    EXPECT_EQ(c->at(50, k), 0.0);
  }
  for (int z : {129, 130}) EXPECT_EQ(c->at(100, z), 0.0);
  for (int n : {299, 300}) EXPECT_EQ(c->at(n, 60), 0.0);
  EXPECT_NE(c->at(298, 128), 0.0);
  EXPECT_NE(c->at(8, 8), 0.0);
}

// The load reads exactly 10,000 records through the text layer.
class Load : public ::testing::Test {
 protected:
  void SetUp() override { textio::reset_units(); }
  void TearDown() override { textio::reset_units(); }
};

TEST_F(Load, DuplicatesKeepTheLastAndRecordsAfterTheTenThousandthAreIgnored) {
  std::string table = "4 2 2.42491 0 0\n" + padding(9997) + "4 2 3.0 0 0\n48 20 -44.2 0 0\n" +
                      "50 20 -39.6 0 0\n";
  textio::set_memory_input(textio::kDataUnit, table);
  textio::open_unit(textio::kDataUnit, "MQ7_Beta4.txt");
  auto g = empty_grid();
  double rec[5] = {};
  nucdata::load_grid(*g, rec);
  EXPECT_EQ(g->at(2, 2), hicap::grid_value(4, 2, 3.0));
  EXPECT_EQ(g->at(28, 20), hicap::grid_value(48, 20, -44.2));
  EXPECT_EQ(g->at(30, 20), 0.0);
  // Rewound: the next read is the first record again.
  textio::read_values(textio::kDataUnit, rec, 5);
  EXPECT_EQ(rec[2], 2.42491);
}

TEST_F(Load, NullsKeepTheValueOfTheReadBefore) {
  std::string table = "4 2 2.42491 0 0\n6,3,,0,0\n" + padding(9998);
  textio::set_memory_input(textio::kDataUnit, table);
  textio::open_unit(textio::kDataUnit, "MQ7_Beta4.txt");
  auto g = empty_grid();
  double rec[5] = {};
  nucdata::load_grid(*g, rec);
  EXPECT_EQ(g->at(3, 3), hicap::grid_value(6, 3, 2.42491));
}

// read_each hands over what read_values gives, statement after statement:
// nulls, a slash, a statement running on over records, a record of more values.
TEST_F(Load, ReadEachIsReadValuesInARow) {
  const std::string table = "4 2 2.5 0.1 0.2\n6,3,,0,0.5\n8 4 /\n10\n 5 7.25\n 0.3 0.4\n12 6 1 2 3 4 5\n-14 7 8.5 0 0\n";
  textio::set_memory_input(textio::kDataUnit, table);
  textio::open_unit(textio::kDataUnit, "MQ7_Beta4.txt");
  std::vector<std::vector<double>> one_by_one;
  double rec[5] = {9, 9, 9, 9, 9};
  for (int i = 0; i < 5; ++i) {
    textio::read_values(textio::kDataUnit, rec, 5);
    one_by_one.emplace_back(rec, rec + 5);
  }
  ASSERT_EQ(one_by_one[1], (std::vector<double>{6, 3, 2.5, 0, 0.5}));
  ASSERT_EQ(one_by_one[2], (std::vector<double>{8, 4, 2.5, 0, 0.5}));
  ASSERT_EQ(one_by_one[3], (std::vector<double>{10, 5, 7.25, 0.3, 0.4}));
  ASSERT_EQ(one_by_one[4], (std::vector<double>{12, 6, 1, 2, 3}));
  textio::rewind_unit(textio::kDataUnit);
  struct Seen {
    std::vector<std::vector<double>> rows;
  } seen;
  double again[5] = {9, 9, 9, 9, 9};
  textio::read_each(
      textio::kDataUnit, again, 5, 5,
      [](void* ctx, const double* r) { static_cast<Seen*>(ctx)->rows.emplace_back(r, r + 5); }, &seen);
  EXPECT_EQ(seen.rows, one_by_one);
  // The next read is the statement after them.
  textio::read_values(textio::kDataUnit, again, 5);
  EXPECT_EQ(again[0], -14.0);
}

TEST_F(Load, ShortOrBadTablesEndTheRun) {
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
    EXPECT_EXIT(
        {
          textio::set_memory_input(textio::kDataUnit, r.table);
          textio::open_unit(textio::kDataUnit, "MQ7_Beta4.txt");
          auto g = empty_grid();
          double rec[5] = {};
          nucdata::load_grid(*g, rec);
        },
        ::testing::ExitedWithCode(r.code), "hicap: severe \\(" + std::to_string(r.code) + "\\): .*unit 1, file .*/MQ7_Beta4.txt");
  }
}

}  // namespace
