// The scan engine: the same rows for any number of threads, in input order,
// and the numbers of a single evaluation.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include <hicap/scan.hpp>

namespace {

std::vector<hicap::Reaction> reactions() {
  std::vector<hicap::Reaction> rs;
  for (const char* p : {"48Ca", "50Ti", "54Cr", "58Fe", "64Ni", "70Zn"}) {
    for (const char* t : {"208Pb", "238U", "244Pu", "248Cm", "249Cf", "300Pb"}) {
      rs.push_back(hicap::parse_reaction(std::string(p) + "+" + t));
    }
  }
  return rs;
}

// Every field of two points to the bit (a Point has padding, so not as a whole).
void expect_same_point(const hicap::Point& x, const hicap::Point& y) {
  for (auto f : {&hicap::Point::Ecm, &hicap::Point::sigma_cap, &hicap::Point::band,
                 &hicap::Point::sigma_T, &hicap::Point::mean_L, &hicap::Point::T_last}) {
    EXPECT_EQ(std::memcmp(&(x.*f), &(y.*f), sizeof(double)), 0);
  }
  EXPECT_EQ(x.lmax, y.lmax);
}

TEST(ScanEngine, SameRowsForAnyThreadCountWithProgress) {
  const hicap::NuclideTable& table = hicap::NuclideTable::builtin();
  const std::vector<hicap::Reaction> rs = reactions();
  hicap::ScanOptions o;
  o.points = {{hicap::ScanPoint::Estar, 35.0}, {hicap::ScanPoint::EcmOverVB, 1.1}};
  o.curves = true;
  o.jobs = 1;
  const std::vector<hicap::ScanRow> one = hicap::scan(table, rs, o);

  std::vector<std::pair<std::size_t, std::size_t>> calls;
  o.jobs = 3;
  o.progress = [&](std::size_t d, std::size_t t) { calls.emplace_back(d, t); };
  const std::vector<hicap::ScanRow> three = hicap::scan(table, rs, o);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), std::make_pair(rs.size(), rs.size()));
  for (std::size_t i = 1; i < calls.size(); ++i) EXPECT_LE(calls[i - 1].first, calls[i].first);

  ASSERT_EQ(one.size(), rs.size());
  ASSERT_EQ(three.size(), rs.size());
  for (std::size_t i = 0; i < rs.size(); ++i) {
    SCOPED_TRACE(hicap::reaction_label(rs[i]));
    const hicap::Model m = hicap::evaluate(table, rs[i], hicap::Missing::as_zero);
    EXPECT_EQ(std::memcmp(&one[i].model.reaction, &rs[i], sizeof rs[i]), 0);
    EXPECT_EQ(one[i].computed, m.lookup.all_found());
    if (!one[i].computed) {
      EXPECT_TRUE(one[i].sigma.empty() && one[i].curve.empty());
      continue;
    }
    EXPECT_EQ(one[i].model.barrier.VB, m.barrier.VB);
    EXPECT_EQ(one[i].sigma, three[i].sigma);
    EXPECT_EQ(one[i].sigma[0], hicap::capture_at(m.excitation, 35.0 - m.energetics.Q).sigma_cap);
    const std::vector<double> e = hicap::model_energies(m.excitation);
    ASSERT_EQ(one[i].curve.size(), e.size());
    ASSERT_EQ(three[i].curve.size(), e.size());
    for (std::size_t k = 0; k < e.size(); ++k) {
      const hicap::Point p = hicap::evaluate_converged(m.excitation, e[k]);
      EXPECT_EQ(one[i].curve[k].Ecm, e[k]);
      EXPECT_EQ(one[i].curve[k].sigma_T, p.sigma_T);
      expect_same_point(one[i].curve[k], three[i].curve[k]);
    }
  }
  // 300Pb is not in the table: those rows are not computed, and are with allow_missing.
  EXPECT_FALSE(one[5].computed);
  o.allow_missing = true;
  o.progress = nullptr;
  EXPECT_TRUE(hicap::scan(table, {rs[5]}, o)[0].computed);
}

// Rows are handed over one at a time in input order however the threads
// finish, hold what the all-at-once scan returns, and a failing sink stops the
// scan with its exception after exactly the rows before it, as a stop asked
// for does.
TEST(ScanEngine, StreamsRowsInInputOrderAndStopsOnAFailingSink) {
  const hicap::NuclideTable& table = hicap::NuclideTable::builtin();
  std::vector<hicap::Reaction> rs;
  for (int k = 0; k < 12; ++k) {
    for (const hicap::Reaction& r : reactions()) rs.push_back(r);
  }
  hicap::ScanOptions o;
  o.points = {{hicap::ScanPoint::Estar, 35.0}};
  o.curves = true;
  o.lmax = 20;
  o.jobs = 1;
  const std::vector<hicap::ScanRow> all = hicap::scan(table, rs, o);

  for (unsigned jobs : {1u, 2u, 5u}) {
    SCOPED_TRACE(jobs);
    o.jobs = jobs;
    std::vector<std::size_t> seen;
    std::vector<std::size_t> progress;
    o.progress = [&](std::size_t d, std::size_t) { progress.push_back(d); };
    hicap::scan(table, rs, o, [&](std::size_t i, hicap::ScanRow& row) {
      seen.push_back(i);
      ASSERT_EQ(row.computed, all[i].computed);
      EXPECT_EQ(row.sigma, all[i].sigma);
      ASSERT_EQ(row.curve.size(), all[i].curve.size());
      for (std::size_t k = 0; k < row.curve.size(); ++k) expect_same_point(row.curve[k], all[i].curve[k]);
    });
    ASSERT_EQ(seen.size(), rs.size());
    for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), rs.size());
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1], progress[i]);

    seen.clear();
    o.progress = nullptr;
    EXPECT_THROW(hicap::scan(table, rs, o,
                             [&](std::size_t i, hicap::ScanRow&) {
                               seen.push_back(i);
                               if (i == 50) throw std::runtime_error("disk full");
                             }),
                 std::runtime_error);
    ASSERT_EQ(seen.size(), 51u);
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i);

    // Stopped from the calling thread in the middle of its work: the rows
    // before the stop in order, never all of them, and no final progress.
    seen.clear();
    progress.clear();
    o.progress = [&](std::size_t d, std::size_t) { progress.push_back(d); };
    std::size_t asked = 0;
    o.stop = [&] { return ++asked > 40; };
    hicap::scan(table, rs, o, [&](std::size_t i, hicap::ScanRow&) { seen.push_back(i); });
    EXPECT_EQ(asked, 41u);
    EXPECT_LT(seen.size(), rs.size());
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i);
    for (std::size_t d : progress) EXPECT_LT(d, rs.size());
    o.stop = nullptr;
  }
}

// The summary's column names come from one place; a point's value is written
// so that the name stays one word and reads back as the same number.
TEST(ScanColumns, NamesOfTheSummary) {
  struct Case {
    hicap::ScanPoint p;
    const char* name;
  } cases[] = {
      {{hicap::ScanPoint::Estar, 30.0}, "sigma_estar30_mb"},
      {{hicap::ScanPoint::Ecm, 200.25}, "sigma_ecm200p25_mb"},
      {{hicap::ScanPoint::EcmOverVB, 1.05}, "sigma_ecm_over_vb1p05_mb"},
      {{hicap::ScanPoint::Estar, -2.5}, "sigma_estarm2p5_mb"},
      {{hicap::ScanPoint::Ecm, 1e25}, "sigma_ecm1eP25_mb"},
      {{hicap::ScanPoint::Ecm, 0.1 + 0.2}, "sigma_ecm0p30000000000000004_mb"},
  };
  std::vector<hicap::ScanPoint> points;
  for (const Case& c : cases) {
    EXPECT_EQ(hicap::point_column(c.p), c.name);
    points.push_back(c.p);
  }
  const std::vector<std::string> cols = hicap::summary_columns(points);
  ASSERT_EQ(cols.size(), 1 + hicap::kSummaryValues + points.size() + 1);
  EXPECT_EQ(cols.front(), "reaction");
  EXPECT_EQ(cols[1], "VB_MeV");
  EXPECT_EQ(cols[hicap::kSummaryValues], "S2n_avg_MeV");
  EXPECT_EQ(cols[hicap::kSummaryValues + 1], "sigma_estar30_mb");
  EXPECT_EQ(cols.back(), "status");

  const hicap::Model m = hicap::evaluate(hicap::NuclideTable::builtin(), hicap::parse_reaction("48Ca+208Pb"));
  const auto v = hicap::summary_values(m);
  EXPECT_EQ(v[0], m.barrier.VB);
  EXPECT_EQ(v[3], m.energetics.Q);
  EXPECT_EQ(v[hicap::kSummaryValues - 1], m.barrier.S2n_avg);
}

}  // namespace
