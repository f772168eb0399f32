// The scan engine: the same rows for any number of threads, in input order,
// and the numbers of a single evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <hicap/calculate.hpp>
#include <hicap/error.hpp>
#include <hicap/nuclide_set.hpp>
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
// A scan's point, every field to the bit (NaN included).
void expect_same_point(const hicap::AveragedPoint& x, const hicap::AveragedPoint& y) {
  for (auto f : {&hicap::AveragedPoint::Ecm, &hicap::AveragedPoint::Elab, &hicap::AveragedPoint::Estar,
                 &hicap::AveragedPoint::Ecm_mid, &hicap::AveragedPoint::Elab_mid,
                 &hicap::AveragedPoint::Estar_mid, &hicap::AveragedPoint::sigma_cap,
                 &hicap::AveragedPoint::sigma_hi, &hicap::AveragedPoint::sigma_lo,
                 &hicap::AveragedPoint::sigma_T, &hicap::AveragedPoint::mean_L}) {
    EXPECT_EQ(std::memcmp(&(x.*f), &(y.*f), sizeof(double)), 0);
  }
}

TEST(ScanEngine, SameRowsForAnyThreadCountWithProgress) {
  const hicap::NuclideTable& table = hicap::NuclideTable::builtin();
  const std::vector<hicap::Reaction> rs = reactions();
  hicap::ScanOptions o;
  o.points = {{hicap::ScanEnergy::Kind::Estar, 35.0}, {hicap::ScanEnergy::Kind::EcmOverVB, 1.1}};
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
      EXPECT_TRUE(one[i].at.empty() && one[i].curve.empty());
      continue;
    }
    EXPECT_EQ(one[i].model.barrier.VB, m.barrier.VB);
    ASSERT_EQ(one[i].at.size(), 2u);
    ASSERT_EQ(three[i].at.size(), 2u);
    EXPECT_EQ(std::memcmp(one[i].at.data(), three[i].at.data(), 2 * sizeof(hicap::AveragedPoint)), 0);
    const hicap::CapturePoint c = hicap::capture_at(m.excitation, 35.0 - m.energetics.Q);
    EXPECT_EQ(one[i].at[0].sigma_cap, c.sigma_cap);
    EXPECT_EQ(one[i].at[0].sigma_hi, c.sigma_cap * c.F_err);
    EXPECT_EQ(one[i].at[0].sigma_lo, c.sigma_cap / c.F_err);
    EXPECT_EQ(one[i].at[0].Elab, hicap::LabFrame(m.lookup, hicap::kDefaultKinematics).elab(35.0 - m.energetics.Q));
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

// Projectile and target sets: element and mass ranges, the measured isotopes
// of an element or a range of elements, and what is refused.
// A scan's excitation functions are calc's: the same points, band factors and
// D at the same energies, to the bit, on the model's grid and on a grid of
// laboratory energies, sharp and averaged, converged and cut.
TEST(ScanEngine, CurvesAreTheCalculation) {
  const hicap::NuclideTable& table = hicap::NuclideTable::builtin();
  const std::vector<hicap::Reaction> rs = {hicap::parse_reaction("48Ca+208Pb"), hicap::parse_reaction("16O+16O")};
  struct Case {
    hicap::Averaging averaging;
    hicap::PartialWaves waves;
    hicap::CurveGrid grid;
  };
  const hicap::CurveGrid elab{hicap::CurveGrid::Kind::Elab, {90.0, 220.0, 240.0}};
  for (const Case& k : {Case{{}, {}, {}}, Case{{}, {false, 20}, elab}, Case{{3.0, 1.0}, {}, elab},
                        Case{{0.0, 2.0}, {false, 20}, elab}}) {
    hicap::ScanOptions o;
    o.curves = true;
    o.averaging = k.averaging;
    o.converged = k.waves.converged;
    o.lmax = k.waves.lmax;
    o.curve_grid = k.grid;
    o.jobs = 1;
    const std::vector<hicap::ScanRow> rows = hicap::scan(table, rs, o);
    for (std::size_t i = 0; i < rs.size(); ++i) {
      hicap::CalcRequest q;
      q.reaction = rs[i];
      q.averaging = k.averaging;
      q.waves = k.waves;
      if (k.grid.kind == hicap::CurveGrid::Kind::Elab) {
        q.frame = hicap::EnergyFrame::Lab;
        q.energies = k.grid.values;
      }
      const hicap::Calculation c = hicap::calculate(table, q);
      ASSERT_EQ(rows[i].curve.size(), c.size());
      ASSERT_EQ(rows[i].curve_band.size(), c.size());
      ASSERT_EQ(rows[i].curve_D.size(), c.size());
      for (std::size_t e = 0; e < c.size(); ++e) {
        expect_same_point(rows[i].curve[e], c.points[e]);
        EXPECT_EQ(std::memcmp(&rows[i].curve_band[e], &c.band[e], sizeof(double)), 0);
        EXPECT_EQ(rows[i].curve_D[e], c.D[e]);
      }
    }
  }
}

TEST(NuclideSets, ExpandAsPlanned) {
  const hicap::NuclideTable& t = hicap::NuclideTable::builtin();
  auto labels = [](const std::vector<hicap::NuclideGroup>& g) {
    std::string s;
    for (const hicap::NuclideId& n : hicap::flatten(g)) {
      if (!s.empty()) s += ' ';
      s.append(std::to_string(n.A)).append(":").append(std::to_string(n.Z));
    }
    return s;
  };
  const std::vector<hicap::NuclideGroup> g = hicap::expand_nuclides(t, "Ca:46-48, ti:50,48Ca", "x");
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0].item, "Ca:46-48");
  EXPECT_EQ(labels(g), "46:20 47:20 48:20 50:22 48:20");
  // Bk: every isotope whose mass AME2020 measured, and nothing else.
  const std::vector<hicap::NuclideGroup> bk = hicap::expand_nuclides(t, "Bk", "x");
  ASSERT_FALSE(bk[0].nuclides.empty());
  for (const hicap::NuclideId& n : bk[0].nuclides) {
    EXPECT_EQ(n.Z, 97);
    EXPECT_EQ(t.mass_source(static_cast<std::size_t>(t.index_of(n.A, n.Z))), hicap::MassSource::AmeMeasured);
  }
  std::size_t measured = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    measured += t.record(i).Z == 97 && t.mass_source(i) == hicap::MassSource::AmeMeasured;
  }
  EXPECT_EQ(bk[0].nuclides.size(), measured);
  const std::vector<hicap::NuclideGroup> z = hicap::expand_nuclides(t, "Z:96-98", "x");
  EXPECT_EQ(hicap::flatten(z).front().Z, 96);
  EXPECT_EQ(hicap::flatten(z).back().Z, 98);
  EXPECT_EQ(hicap::flatten(hicap::expand_nuclides(t, "Z:97", "x")).size(), measured);

  const hicap::NuclideTable file = hicap::NuclideTable::from_text("48 20 -44.2 0 0\n", "mine.txt");
  for (const auto& [text, says] : std::vector<std::pair<std::string, std::string>>{
           {"Ca:48-40", "backwards"}, {"Ca:10-12", "below the charge number"},
           {"Xx:40-48", "not an element"}, {"Ca:4x", "whole number"}, {"Z:131", "no element"}, {"Z:119", "measured mass"},
           {"48Xx", "unknown element"}, {"Ca:", "whole number"}, {"Ca40-48", "did you mean Ca:40-48"},
           // 0 is a whole number: what is wrong is that no element or nucleus has it.
           {"Z:0-200", "\"Z:0-200\": no element has Z = 0: Z runs from 1"},
           {"Ca:0-48", "mass number 0 is below the charge number 20"}}) {
    try {
      hicap::expand_nuclides(t, text, "--targets");
      ADD_FAILURE() << text << " was accepted";
    } catch (const hicap::InputError& e) {
      EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
      EXPECT_EQ(e.source(), "--targets");
    }
  }
  EXPECT_THROW(hicap::expand_nuclides(file, "Ca", "x"), hicap::InputError);
  EXPECT_EQ(labels(hicap::expand_nuclides(file, "Ca:48", "x")), "48:20");
}

// A mass spread: each point at its Ecm under both estimate sets, equal to the
// scans with each built-in table at that Ecm (sharp and averaged); its columns
// follow the points', and a table read from a file is refused before any row.
TEST(ScanEngine, MassSpreadIsTheScansWithEachEstimateSet) {
  const std::vector<hicap::Reaction> rs = {hicap::parse_reaction("48Ca+243Am"), hicap::parse_reaction("50Ti+249Bk")};
  for (const hicap::Averaging& av : {hicap::Averaging{}, hicap::Averaging{4.0, 1.0}}) {
    hicap::ScanOptions o;
    o.points = {{hicap::ScanEnergy::Kind::Estar, 35.0}, {hicap::ScanEnergy::Kind::Ecm, 230.0}};
    o.averaging = av;
    o.mass_spread = true;
    o.jobs = 1;
    const std::vector<hicap::ScanRow> rows = hicap::scan(hicap::NuclideTable::builtin(), rs, o);
    const std::vector<std::string> names = hicap::summary_columns(o.points, !av.sharp(), {}, false, true);
    ASSERT_EQ(names.size(), 1 + hicap::kNuclideValues + hicap::summary_numbers(rows[0], !av.sharp()).size() +
                                 hicap::kSourceValues + 1);
    EXPECT_EQ(names[names.size() - 1 - hicap::kSourceValues - 1], "sigma_ecm230_frdm_mb");
    for (std::size_t i = 0; i < rs.size(); ++i) {
      ASSERT_EQ(rows[i].spread.size(), 2u);
      for (std::size_t k = 0; k < 2; ++k) {
        const double Ecm = rows[i].at[k].Ecm;
        hicap::ScanOptions at = o;
        at.mass_spread = false;
        at.points = {{hicap::ScanEnergy::Kind::Ecm, Ecm}};
        const hicap::ScanRow ame = hicap::scan(hicap::NuclideTable::builtin(hicap::Estimates::Ame), {rs[i]}, at)[0];
        const hicap::ScanRow frdm = hicap::scan(hicap::NuclideTable::builtin(hicap::Estimates::Frdm), {rs[i]}, at)[0];
        const hicap::MassSpreadPoint& p = rows[i].spread[k];
        EXPECT_EQ(p.sigma_cap_ame, ame.at[0].sigma_cap);
        EXPECT_EQ(p.sigma_cap_frdm, frdm.at[0].sigma_cap);
        EXPECT_EQ(p.Estar_ame, ame.at[0].Estar);
        EXPECT_EQ(p.Q_frdm, frdm.model.energetics.Q);
      }
    }
  }
  hicap::ScanOptions o;
  o.points = {{hicap::ScanEnergy::Kind::Estar, 35.0}};
  o.mass_spread = true;
  const hicap::NuclideTable file = hicap::NuclideTable::from_text(std::string(hicap::builtin_table_text()), "t.txt");
  EXPECT_THROW(hicap::scan(file, rs, o), hicap::InputError);
}

TEST(NuclideSets, CrossReactionsInOrderAndBoundedBeforeFormed) {
  const hicap::NuclideTable& t = hicap::NuclideTable::builtin();
  const std::vector<hicap::Reaction> rs = hicap::cross_reactions(
      hicap::expand_nuclides(t, "48Ca,Ti:49-50", "p"), hicap::expand_nuclides(t, "208Pb,238U", "t"), "x");
  std::string labels;
  for (const hicap::Reaction& r : rs) labels += hicap::reaction_label(r) + " ";
  EXPECT_EQ(labels, "48Ca+208Pb 48Ca+238U 49Ti+208Pb 49Ti+238U 50Ti+208Pb 50Ti+238U ");
  EXPECT_TRUE(hicap::cross_reactions({}, hicap::expand_nuclides(t, "208Pb", "t"), "x").empty());

  // Just above the bound: refused by the counts, before anything is crossed.
  auto group = [](std::size_t n) { return hicap::NuclideGroup{"g", std::vector<hicap::NuclideId>(n, {48, 20})}; };
  for (const auto& [np, nt, says] : std::vector<std::tuple<std::size_t, std::size_t, std::string>>{
           {5000, 2001, "5000 projectiles on 2001 targets are 10005000 reactions; a scan takes at most 10000000"},
           {10001, 1000, "10001 projectiles on 1000 targets are 10001000 reactions; a scan takes at most 10000000"}}) {
    try {
      hicap::cross_reactions({group(np)}, {group(nt)}, "--projectiles, --targets");
      ADD_FAILURE() << np << " x " << nt << " accepted";
    } catch (const hicap::InputError& e) {
      EXPECT_EQ(std::string(e.what()), "--projectiles, --targets: " + says);
    }
  }
}

// The summary's columns beside each point, sorting and the averaged points.
TEST(ScanEngine, ColumnsSortingAndAveraging) {
  const hicap::NuclideTable& table = hicap::NuclideTable::builtin();
  const std::vector<hicap::Reaction> rs = reactions();
  hicap::ScanOptions o;
  o.points = {{hicap::ScanEnergy::Kind::Estar, 35.0}};
  o.averaging = {4.0, 0.5};
  std::vector<hicap::ScanRow> rows = hicap::scan(table, rs, o);
  EXPECT_EQ(hicap::summary_columns(o.points, o.averaging),
            (std::vector<std::string>{"reaction", "A1", "Z1", "A2", "Z2", "A_CN", "Z_CN", "VB_MeV",
                                      "RB_fm", "W_MeV", "Q_MeV", "Estar_at_VB_MeV",
                                      "Delta_B_MeV", "Delta_tr_MeV", "Q4n_MeV", "Q2n_MeV", "Lambda_B_fm",
                                      "S2n_avg_MeV", "sigma_estar35_mb", "sigma_estar35_hi_mb",
                                      "sigma_estar35_lo_mb", "Elab_estar35_MeV",
                                      "Estar_mid_estar35_MeV", "mass_source_CN", "mass_source_least",
                                      "status"}));
  EXPECT_EQ(hicap::summary_columns(o.points, {}).size(), 25u);
  const hicap::Model m = hicap::evaluate(table, rs[3]);
  const hicap::AveragedPoint p = hicap::average_at(m, 35.0 - m.energetics.Q, o.averaging, o.kinematics, -1);
  EXPECT_EQ(rows[3].at[0].sigma_cap, p.sigma_cap);
  EXPECT_EQ(hicap::summary_numbers(rows[3], o.averaging)[15], p.Estar_mid);

  hicap::sort_rows(rows, o.points, o.averaging, "sigma_estar35_mb");
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (!rows[i].computed) {
      EXPECT_FALSE(i + 1 < rows.size() && rows[i + 1].computed) << "rows not computed go last";
      continue;
    }
    EXPECT_GE(rows[i - 1].at[0].sigma_cap, rows[i].at[0].sigma_cap);
  }
  hicap::sort_rows(rows, o.points, o.averaging, "VB_MeV:asc");
  EXPECT_LE(rows[0].model.barrier.VB, rows[1].model.barrier.VB);
  EXPECT_THROW(hicap::sort_rows(rows, o.points, o.averaging, "sigma_estar40_mb"), hicap::InputError);
  EXPECT_THROW(hicap::sort_rows(rows, o.points, o.averaging, "status"), hicap::InputError);
  EXPECT_THROW(hicap::sort_rows(rows, o.points, o.averaging, "mass_source_CN"), hicap::InputError);
  // the whole-number columns sort too
  hicap::sort_rows(rows, o.points, o.averaging, "Z_CN:asc");
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_LE(rows[i - 1].model.reaction.Z1 + rows[i - 1].model.reaction.Z2,
              rows[i].model.reaction.Z1 + rows[i].model.reaction.Z2);
  }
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
  o.points = {{hicap::ScanEnergy::Kind::Estar, 35.0}};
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
      ASSERT_EQ(row.at.size(), all[i].at.size());
      for (std::size_t k = 0; k < row.at.size(); ++k) expect_same_point(row.at[k], all[i].at[k]);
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
    hicap::ScanEnergy p;
    const char* name;
  } cases[] = {
      {{hicap::ScanEnergy::Kind::Estar, 30.0}, "sigma_estar30_mb"},
      {{hicap::ScanEnergy::Kind::Ecm, 200.25}, "sigma_ecm200p25_mb"},
      {{hicap::ScanEnergy::Kind::EcmOverVB, 1.05}, "sigma_ecm_over_vb1p05_mb"},
      {{hicap::ScanEnergy::Kind::Estar, -2.5}, "sigma_estarm2p5_mb"},
      {{hicap::ScanEnergy::Kind::Ecm, 1e25}, "sigma_ecm1eP25_mb"},
      {{hicap::ScanEnergy::Kind::Ecm, 0.1 + 0.2}, "sigma_ecm0p30000000000000004_mb"},
  };
  std::vector<hicap::ScanEnergy> points;
  for (const Case& c : cases) {
    EXPECT_EQ(hicap::point_column(c.p), c.name);
    points.push_back(c.p);
  }
  const std::vector<std::string> cols = hicap::summary_columns(points, {});
  ASSERT_EQ(cols.size(), 1 + 6 + hicap::kSummaryValues + 4 * points.size() + 2 + 1);
  const std::vector<std::string> head(cols.begin(), cols.begin() + 8);
  EXPECT_EQ(head, (std::vector<std::string>{"reaction", "A1", "Z1", "A2", "Z2", "A_CN", "Z_CN", "VB_MeV"}));
  EXPECT_EQ(cols[6 + hicap::kSummaryValues], "S2n_avg_MeV");
  EXPECT_EQ(cols[6 + hicap::kSummaryValues + 1], "sigma_estar30_mb");
  EXPECT_EQ(cols[6 + hicap::kSummaryValues + 2], "sigma_estar30_hi_mb");
  EXPECT_EQ(cols[6 + hicap::kSummaryValues + 5], "sigma_ecm200p25_mb");
  const std::vector<std::string> tail(cols.end() - 3, cols.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"mass_source_CN", "mass_source_least", "status"}));

  const hicap::Model m = hicap::evaluate(hicap::NuclideTable::builtin(), hicap::parse_reaction("48Ca+208Pb"));
  const auto v = hicap::summary_values(m);
  EXPECT_EQ(v[0], m.barrier.VB);
  EXPECT_EQ(v[3], m.energetics.Q);
  EXPECT_EQ(v[hicap::kSummaryValues - 1], m.barrier.S2n_avg);
}

// The source of every mass the model uses: the compound nucleus's and the least
// measured of the eleven, as the scan's columns name them.
TEST(Scan, MassSourcesOfTheElevenNuclides) {
  const hicap::NuclideTable& b = hicap::NuclideTable::builtin();
  const hicap::NuclideTable file = hicap::NuclideTable::from_text(hicap::builtin_table_text(), "t.txt");
  struct Case {
    const hicap::NuclideTable* table;
    const char* reaction;
    std::array<long, 6> nuclides;
    const char* cn;
    const char* least;
  };
  const Case cases[] = {
      {&b, "48Ca+208Pb", {48, 20, 208, 82, 256, 102}, "AME2020 measured", "AME2020 measured"},
      // 291Mc and 247Am (target + 4n) have no measured mass
      {&b, "48Ca+243Am", {48, 20, 243, 95, 291, 115}, "FRDM(2012)", "FRDM(2012)"},
      // 25N (projectile + 4n): an AME2020 estimate, FRDM(2012) starts at oxygen
      {&b, "21N+208Pb", {21, 7, 208, 82, 229, 89}, "AME2020 measured", "AME2020 estimate"},
      // a table read from a file does not say where its masses came from
      {&file, "48Ca+208Pb", {48, 20, 208, 82, 256, 102}, "table file", "table file"},
      // 300Pb and 348No are in no table
      {&b, "48Ca+300Pb", {48, 20, 300, 82, 348, 102}, "missing", "missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reaction);
    const hicap::Model m = hicap::evaluate(*c.table, hicap::parse_reaction(c.reaction), hicap::Missing::as_zero);
    EXPECT_EQ(hicap::nuclide_values(m.reaction), c.nuclides);
    const auto v = hicap::source_values(m.lookup);
    EXPECT_EQ(v[0], c.cn);
    EXPECT_EQ(v[1], c.least);
  }
  // Each role's mass excess and source, record by record.
  const hicap::Model m = hicap::evaluate(b, hicap::parse_reaction("48Ca+243Am"));
  for (const hicap::Role r : hicap::kAllRoles) {
    const std::ptrdiff_t k = b.index_of(m.lookup.A[r], m.lookup.Z[r]);
    ASSERT_GE(k, 0);
    EXPECT_EQ(m.lookup.mass_excess(r), b.record(static_cast<std::size_t>(k)).mass_excess);
    EXPECT_EQ(m.lookup.source(r), hicap::source_name(b.mass_source(static_cast<std::size_t>(k))));
  }
  EXPECT_EQ(m.lookup.mass_excess(hicap::Role::Compound), 178.36);
  EXPECT_EQ(m.lookup.source(hicap::Role::TargetPlus4n), "FRDM(2012)");
  EXPECT_EQ(m.lookup.source(hicap::Role::TargetPlus2n), "AME2020 measured");
}

}  // namespace
