// The evaporation-residue model: the sanity every value must keep, the
// thresholds, the stored fit against its data, the pipeline's refusals and
// the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <hicap/er.hpp>
#include <hicap/error.hpp>
#include <hicap/reaction.hpp>
#include <hicap/stopping.hpp>
#include <hicap/table.hpp>
#include <hicap/target.hpp>

#include "command.hpp"
#include "text/sha256.hpp"

using namespace hicap;

namespace {

ErRequest request(const char* reaction, EnergyFrame frame, std::vector<double> E) {
  ErRequest q;
  q.calc.reaction = parse_reaction(reaction);
  q.calc.frame = frame;
  q.calc.energies = std::move(E);
  return q;
}

// The sanity of every point: probabilities in [0, 1], channels that sum to at
// most the capture cross section, bands around the value, nothing NaN.
void expect_sane(const ErResult& r) {
  for (const ErPoint& p : r.points) {
    SCOPED_TRACE("E* = " + std::to_string(p.Estar));
    EXPECT_GE(p.P_CN, 0.0);
    EXPECT_LE(p.P_CN, 1.0);
    double sum = 0.0;
    for (std::size_t j = 0; j < r.channels.size(); ++j) {
      ASSERT_FALSE(std::isnan(p.sigma[j]));
      ASSERT_FALSE(std::isnan(p.lo[j]));
      ASSERT_FALSE(std::isnan(p.hi[j]));
      EXPECT_GE(p.sigma[j], 0.0);
      EXPECT_LE(p.lo[j], p.sigma[j]);
      EXPECT_GE(p.hi[j], p.sigma[j]);
      sum += p.sigma[j];
    }
    EXPECT_LE(sum * 1e-9, p.sigma_cap * (1.0 + 1e-12));
  }
}

}  // namespace

TEST(ErPhysics, ProbabilitiesStayInRangeAndChannelsShareAtMostOne) {
  const auto& t = NuclideTable::builtin();
  const ErParameters& p = er_stored_fit().p;
  const std::pair<int, int> nuclei[] = {{114, 292}, {102, 254}, {113, 278}, {100, 256}};
  for (const auto& [Z, A] : nuclei) {
    const std::string cn = nuclide_label(A, Z);
    const auto c = make_cascade(t, Z, A, kErMaxChannel + 1);
    for (double E : {0.5, 5.0, 12.0, 25.0, 40.0, 60.0, 90.0}) {
      for (double L : {0.0, 20.0, 60.0}) {
        double W[kErMaxChannel];
        survival(c, E, L, p, W);
        double sum = 0.0;
        for (double w : W) {
          ASSERT_FALSE(std::isnan(w)) << cn << " E* " << E << " L " << L;
          EXPECT_GE(w, 0.0);
          EXPECT_LE(w, 1.0);
          sum += w;
        }
        EXPECT_LE(sum, 1.0 + 1e-12);
      }
    }
  }
  for (double Z1Z2 : {100.0, 1640.0, 2500.0, 5000.0}) {
    for (double dE : {-50.0, 0.0, 50.0}) {
      const double P = fusion_probability(Z1Z2, 30.0, 30.0 + dE, p);
      EXPECT_GE(P, 0.0);
      EXPECT_LE(P, 1.0);
    }
  }
  // Light, asymmetric systems fuse once over the barrier.
  EXPECT_GT(fusion_probability(8 * 92, 30.0, 60.0, p), 0.99);
  EXPECT_LT(fusion_probability(30 * 82, 30.0, 60.0, p), fusion_probability(20 * 82, 30.0, 60.0, p));
}

TEST(ErPhysics, ChannelIsExactlyZeroBelowItsThreshold) {
  const auto& t = NuclideTable::builtin();
  const auto c = make_cascade(t, 114, 292, 7);
  const ErParameters& p = er_stored_fit().p;
  double threshold = 0.0;
  for (int x = 1; x <= 6; ++x) {
    threshold += c[static_cast<std::size_t>(x) - 1].S_n;
    double below[6], above[6];
    survival(c, threshold - 1e-9, 0.0, p, below);
    survival(c, threshold + 0.5, 0.0, p, above);
    EXPECT_EQ(below[x - 1], 0.0) << x << "n";
    EXPECT_GT(above[x - 1], 0.0) << x << "n";
  }
}

TEST(ErPhysics, SeparationEnergiesAndBarriersFromTheTable) {
  const auto& t = NuclideTable::builtin();
  const auto c = make_cascade(t, 102, 256, 2);
  // S_n = ME(A-1) + ME(n) - ME(A)
  EXPECT_DOUBLE_EQ(c[0].S_n, c[1].mass_excess + kNeutronMassExcess - c[0].mass_excess);
  EXPECT_TRUE(std::isnan(c[2].S_n));
  // The liquid-drop barrier falls with fissility; FRDM's E_mic of 256No.
  EXPECT_GT(liquid_drop_barrier(92, 238), liquid_drop_barrier(102, 256));
  EXPECT_GT(liquid_drop_barrier(102, 256), liquid_drop_barrier(114, 292));
  EXPECT_DOUBLE_EQ(c[0].E_mic, -4.14);
  double e = 1.0;
  EXPECT_FALSE(frdm_microscopic_energy(50, 120, &e));
  EXPECT_EQ(e, 0.0);
}

TEST(ErPipeline, SaneOverTheDefaultGridAndUnderAveraging) {
  const auto& t = NuclideTable::builtin();
  ErRequest q = request("48Ca+244Pu", EnergyFrame::ModelGrid, {});
  const ErResult r = calculate_er(t, q);
  ASSERT_GT(r.points.size(), 20u);
  expect_sane(r);
  EXPECT_TRUE(r.mass_spread);  // 292Fl has no measured mass
  EXPECT_FALSE(r.incomplete);
  q = request("48Ca+244Pu", EnergyFrame::Lab, {235.0, 245.0});
  q.calc.averaging.target_loss = 4.0;
  q.calc.averaging.beam_spread = 1.0;
  const ErResult a = calculate_er(t, q);
  expect_sane(a);
  // The average lies between the sharp values over the target's depth.
  ErRequest s = request("48Ca+244Pu", EnergyFrame::Lab, {231.0, 241.0, 245.0});
  const ErResult sharp = calculate_er(t, s);
  EXPECT_GT(a.points[1].sigma[3], 0.0);
  EXPECT_LT(a.points[1].sigma[3], 1.5 * std::max(sharp.points[1].sigma[3], sharp.points[2].sigma[3]));
}

TEST(ErPipeline, KnownMagnitudes) {
  const auto& t = NuclideTable::builtin();
  // 244Pu(48Ca,3n/4n): a few pb at E* 35-45 MeV.
  ErRequest q = request("48Ca+244Pu", EnergyFrame::Excitation, {35.0, 40.0, 45.0});
  q.channels = {3, 4};
  const ErResult pu = calculate_er(t, q);
  double best = 0.0;
  for (const ErPoint& p : pu.points) best = std::max({best, p.sigma[0], p.sigma[1]});
  EXPECT_GT(best, 0.5);
  EXPECT_LT(best, 100.0);
  // 208Pb(48Ca,2n)254No: microbarns at its maximum (1e6 pb).
  q = request("48Ca+208Pb", EnergyFrame::ModelGrid, {});
  q.channels = {2};
  const ErResult no = calculate_er(t, q);
  EXPECT_GT(no.maxima[0].sigma, 1e5);
  EXPECT_LT(no.maxima[0].sigma, 1e8);
}

TEST(ErPipeline, Refusals) {
  const auto& t = NuclideTable::builtin();
  struct Case {
    const char* reaction;
    std::vector<int> channels;
    const char* says;
  };
  const Case cases[] = {
      {"16O+208Pb", {1, 2}, "outside the residue model's domain"},
      {"48Ca+244Pu", {}, "no channel"},
      {"48Ca+244Pu", {9}, "9n"},
  };
  for (const Case& c : cases) {
    ErRequest q = request(c.reaction, EnergyFrame::Excitation, {40.0});
    q.channels = c.channels;
    try {
      calculate_er(t, q);
      ADD_FAILURE() << c.reaction << ": no error";
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  // A negative centre-of-mass energy is refused as calc refuses it.
  EXPECT_THROW(calculate_er(t, request("48Ca+244Pu", EnergyFrame::Excitation, {100.0 - 300.0})),
               InputError);
  for (const char* bad : {"", "3", "0n", "3n,3n", "p", "3n,,4n", "10n"}) {
    EXPECT_THROW(parse_channels(bad, "--channels"), InputError) << bad;
  }
  EXPECT_EQ(parse_channels("4n, 3N", "--channels"), (std::vector<int>{4, 3}));
}

TEST(ErPipeline, ExtrapolationIsWarned) {
  ErRequest q = request("48Ca+244Pu", EnergyFrame::Excitation, {40.0, 80.0});
  const ErResult r = calculate_er(NuclideTable::builtin(), q);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_NE(r.warnings[0].find("outside"), std::string::npos);
}

TEST(ErPipeline, MissingResidueMassGivesNaNAndSaysWhich) {
  // A table holding the reaction's nuclides but not the 3n residue's chain.
  std::string text;
  const auto& b = NuclideTable::builtin();
  for (std::size_t i = 0; i < b.size(); ++i) {
    const Nuclide& n = b.record(i);
    if (n.Z == 114 && n.A <= 289) continue;
    char line[128];
    std::snprintf(line, sizeof line, "%g %g %.6f %.3f %.3f\n", n.A, n.Z, n.mass_excess, n.beta2, n.beta4);
    text += line;
  }
  const NuclideTable t = NuclideTable::from_text(text, "cut.txt");
  ErRequest q = request("48Ca+244Pu", EnergyFrame::Excitation, {40.0});
  q.channels = {1, 2, 3};
  const ErResult r = calculate_er(t, q);
  EXPECT_TRUE(r.incomplete);
  EXPECT_FALSE(std::isnan(r.points[0].sigma[0]));
  EXPECT_TRUE(std::isnan(r.points[0].sigma[2]));
  ASSERT_FALSE(r.warnings.empty());
  EXPECT_NE(r.warnings[0].find("289Fl"), std::string::npos) << r.warnings[0];

  // The optimiser names them too, and finds the channel that can be computed.
  ErRequest o = request("48Ca+244Pu", EnergyFrame::Lab, {});
  o.channels = {1, 2, 3};
  o.stack = parse_target_stack("", "PuO2:0.5mg/cm2");
  const std::vector<ErOptimum> opt = optimise_er(t, o);
  ASSERT_EQ(opt.size(), 3u);
  EXPECT_TRUE(opt[0].found);
  EXPECT_TRUE(opt[0].missing.empty());
  EXPECT_GT(opt[0].point.sigma[0], 0.0);
  EXPECT_EQ(opt[1].missing, "289Fl");
  EXPECT_EQ(opt[2].missing, "289Fl, 288Fl");
  EXPECT_FALSE(opt[1].found);

  // The command line: the channels that cannot be computed said, and exit 1,
  // from er --optimise and from scan --er, with and without the layers.
  TempDir dir;
  {
    std::ofstream f(dir.path() + "/cut.txt");
    f << text;
  }
  const std::vector<std::vector<std::string>> runs = {
      {"er", "48Ca+244Pu", "--table", "cut.txt", "--channels", "1n,2n", "--target", "PuO2:0.5mg/cm2", "--optimise"},
      {"scan", "48Ca+244Pu", "--table", "cut.txt", "--er", "--channels", "1n,2n"},
      {"scan", "48Ca+244Pu", "--table", "cut.txt", "--er", "--channels", "1n,2n", "--target", "PuO2:0.5mg/cm2"},
  };
  for (const auto& args : runs) {
    const Result c = run(dir, args);
    EXPECT_EQ(c.status, 1) << args[0] << ": " << c.err;
    EXPECT_NE(c.err.find("289Fl"), std::string::npos) << args[0] << ": " << c.err;
    EXPECT_NE(c.err.find("cannot be computed"), std::string::npos) << args[0] << ": " << c.err;
  }
}

TEST(ErFit, StoredParametersAreTheMinimumOnTheShippedData) {
  const ErFit& f = er_stored_fit();
  EXPECT_EQ(f.data_sha256, sha256_hex(er_training_text()));
  std::vector<ErMeasurement> data;
  for (const ErMeasurement& m : er_training_set()) {
    if (m.x != 0) data.push_back(m);
  }
  EXPECT_EQ(static_cast<int>(data.size()), f.points);
  auto chi2 = [&](const ErParameters& p) {
    const auto cmp = compare_er(NuclideTable::builtin(), data, p, false);
    double s = 0.0;
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (cmp[i].computed) s += std::pow(er_residual(data[i], cmp[i].sigma), 2);
    }
    return s;
  };
  const double at = chi2(f.p);
  EXPECT_NEAR(at, f.chi2, 1e-6 * f.chi2);
  // One standard deviation either way raises chi2 for every parameter.
  for (std::size_t k = 0; k < kErParameters; ++k) {
    const double sd = std::sqrt(f.covariance[k * kErParameters + k]);
    for (double sign : {-1.0, 1.0}) {
      ErParameters q = f.p;
      q[k] += sign * sd;
      EXPECT_GT(chi2(q), at) << er_parameter_name(kAllErParameters[k]) << " " << sign;
    }
  }
}

TEST(ErData, TrainingFileReadsAndRejectsFaults) {
  const auto& d = er_training_set();
  EXPECT_EQ(d.size(), 121u);
  EXPECT_EQ(d[0].id, "ER003");
  EXPECT_EQ(d[0].x, 4);
  EXPECT_TRUE(d[0].has_Elab);
  EXPECT_EQ(std::count_if(d.begin(), d.end(), [](const ErMeasurement& m) { return m.upper_limit; }), 22);
  const std::string head =
      "id,projectile,target,channel,Estar_MeV,Elab_MeV,Ecm_MeV,sigma_pb,sigma_plus_pb,sigma_minus_pb,"
      "is_upper_limit,group,reference,source_read\n";
  struct Case {
    std::string body;
    const char* says;
  };
  const Case cases[] = {
      {"X1,48Ca,244Pu,4n,,,,1,1,1,0,hot,r,s\n", "no energy"},
      {"X1,48Ca,244Pu,4n,40,,,abc,1,1,0,hot,r,s\n", "not a number"},
      {"X1,48Ca,244Qq,4n,40,,,1,1,1,0,hot,r,s\n", "244Qq"},
      {"X1,48Ca,244Pu,4n,40,,,1,1\n", "fields"},
      {"X1,48Ca,244Pu,4n,40,,,0,1,1,0,hot,r,s\n", "above 0"},
  };
  for (const Case& c : cases) {
    try {
      parse_er_measurements(head + c.body, "mine.csv");
      ADD_FAILURE() << c.body;
    } catch (const InputError& e) {
      EXPECT_EQ(e.line(), 2u) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(parse_er_measurements("id,projectile\n", "h.csv"), InputError);
}

TEST(ErCommand, CsvJsonAndTextAgreeWithTheCore) {
  TempDir dir;
  const Result csv = run(dir, {"er", "48Ca+244Pu", "--estar", "35,40", "--channels", "3n,4n",
                               "--format", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  std::istringstream in(csv.out);
  std::string header, row;
  std::getline(in, header);
  EXPECT_EQ(header,
            "Ecm_MeV,Elab_MeV,Estar_MeV,sigma_cap_mb,P_CN,sigma_3n_pb,sigma_3n_lo_pb,sigma_3n_hi_pb,"
            "sigma_4n_pb,sigma_4n_lo_pb,sigma_4n_hi_pb");
  ErRequest q = request("48Ca+244Pu", EnergyFrame::Excitation, {35.0, 40.0});
  q.channels = {3, 4};
  const ErResult r = calculate_er(NuclideTable::builtin(), q);
  std::getline(in, row);
  std::vector<double> v;
  std::stringstream ss(row);
  for (std::string f; std::getline(ss, f, ',');) v.push_back(std::stod(f));
  ASSERT_EQ(v.size(), 11u);
  EXPECT_EQ(v[2], 35.0);
  EXPECT_EQ(v[5], r.points[0].sigma[0]);  // to the bit
  EXPECT_EQ(v[10], r.points[0].hi[1]);

  const Result js = run(dir, {"er", "48Ca+244Pu", "--estar", "35,40", "--channels", "3n,4n",
                              "--format", "json"});
  ASSERT_EQ(js.status, 0) << js.err;
  const auto j = nlohmann::json::parse(js.out);
  EXPECT_EQ(j["residues"]["sigma_4n_pb"][1].get<double>(), r.points[1].sigma[1]);
  EXPECT_EQ(j["er_model"]["fitted_to"]["sha256"], er_stored_fit().data_sha256);
  EXPECT_EQ(j["cascade"][0]["nuclide"], "292Fl");
  EXPECT_EQ(j["cascade"][0]["mass_source"], "FRDM(2012)");
  EXPECT_TRUE(j["maxima"]["3n"].contains("Elab_MeV"));

  const Result text = run(dir, {"er", "48Ca+244Pu", "--estar", "35,40"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("maxima over these energies"), std::string::npos);
  EXPECT_NE(text.out.find("291Fl"), std::string::npos);
}

TEST(ErCommand, BadInputIsOneLineAndExitTwo) {
  TempDir dir;
  const std::vector<std::vector<std::string>> cases = {
      {"er", "48Ca+244Pu", "--channels", "3x"},
      {"er", "16O+208Pb"},
      {"er", "48Ca+244Qq"},
      {"er", "48Ca+244Pu", "--estar", "abc"},
      {"er", "48Ca+244Pu", "--target-loss", "-1"},
      {"er", "48Ca+244Pu", "--format", "xml"},
  };
  for (const auto& args : cases) {
    const Result r = run(dir, args);
    EXPECT_EQ(r.status, 2) << args[1] << " " << (args.size() > 2 ? args[2] : "") << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
}

TEST(ErValidate, GroupsAgreeWithTheCoreAndOwnDataIsRead) {
  const ErValidation v = validate_er(NuclideTable::builtin(), er_training_set());
  ASSERT_EQ(v.groups.size(), 3u);
  int points = 0, limits = 0;
  for (const ErGroupSummary& g : v.groups) {
    points += g.points;
    limits += g.limits;
    EXPECT_GT(g.rms_log10, 0.0) << g.group;
    EXPECT_LE(g.inside, g.points);
  }
  EXPECT_EQ(points, v.total.points);
  EXPECT_EQ(limits, 22);
  EXPECT_EQ(points + limits + v.total.not_computed, 121);

  TempDir dir;
  const Result csv = run(dir, {"validate", "--er", "--format", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 122);
  const Result js = run(dir, {"validate", "--er", "--format", "json"});
  ASSERT_EQ(js.status, 0) << js.err;
  const auto j = nlohmann::json::parse(js.out);
  EXPECT_EQ(j["total"]["rms_log10"].get<double>(), v.total.rms_log10);
  EXPECT_EQ(j["total"]["inside_band"].get<int>(), v.total.inside);

  // A set of one's own in the same layout.
  {
    std::ofstream f(dir.path() + "/mine.csv");
    f << "id,projectile,target,channel,Estar_MeV,Elab_MeV,Ecm_MeV,sigma_pb,sigma_plus_pb,"
         "sigma_minus_pb,is_upper_limit,group,reference,source_read\n"
         "M1,48Ca,244Pu,4n,40,,,5,3,2,0,hot,me,here\n"
         "M2,48Ca,248Cm,4n,,245,,1,,,1,hot,me,here\n";
  }
  const Result own = run(dir, {"validate", "--er", "--er-data", "mine.csv", "--format", "json"});
  ASSERT_EQ(own.status, 0) << own.err;
  const auto o = nlohmann::json::parse(own.out);
  EXPECT_EQ(o["total"]["points"], 1);
  EXPECT_EQ(o["total"]["limits"], 1);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"validate", "--er-data", "mine.csv"},
        std::vector<std::string>{"validate", "--er", "--er-data", "absent.csv"},
        std::vector<std::string>{"validate", "--er", "--plots", "p"}}) {
    const Result r = run(dir, args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST(ErTarget, ThroughTheStackIsTheAverageWithTheComputedLossAndCountsEvents) {
  const auto& t = NuclideTable::builtin();
  ErRequest q = request("48Ca+244Pu", EnergyFrame::Lab, {245.0, 250.0});
  q.channels = {3, 4};
  q.stack = parse_target_stack("Ti:2um", "PuO2:0.5mg/cm2");
  q.beam_current_pua = 0.8;
  q.separator_efficiency = 0.4;
  const ErResult r = calculate_er(t, q);
  ASSERT_EQ(r.beam.size(), 2u);
  ASSERT_TRUE(r.events);
  // The same with the energies entering the target and each one's averaging.
  ErRequest same = request("48Ca+244Pu", EnergyFrame::Lab, {});
  same.channels = q.channels;
  for (const BeamInTarget& b : r.beam) {
    same.calc.energies.push_back(b.elab_enter);
    same.calc.averaging_per_energy.push_back(b.averaging);
    EXPECT_GT(b.backing_loss, 5.0);
    EXPECT_GT(b.averaging.target_loss, 2.0);
  }
  const ErResult s = calculate_er(t, same);
  for (std::size_t i = 0; i < 2; ++i) {
    for (std::size_t j = 0; j < 2; ++j) {
      EXPECT_EQ(r.points[i].sigma[j], s.points[i].sigma[j]);
      EXPECT_EQ(r.points[i].hi[j], s.points[i].hi[j]);
    }
    EXPECT_EQ(r.points[i].Estar_mid, s.points[i].Estar_mid);
  }
  // Events: sigma (cm2) x particles per second x atoms per cm2 x one day x efficiency,
  // the atoms of 0.5 mg/cm2 of PuO2 (244 u for Pu as the table of elements has it).
  const double atoms = 0.5e-3 * 6.02214076e23 / parse_material("PuO2").mass_u();
  EXPECT_DOUBLE_EQ(r.target_atoms, atoms);
  const double per_day = r.points[0].sigma[1] * 1e-36 * 0.8 / 1.602176634e-19 * 1e-6 * atoms * 86400.0 * 0.4;
  EXPECT_NEAR(r.points[0].events[1], per_day, 1e-12 * per_day);
}

TEST(ErTarget, OptimumIsTheLargestAveragedValueNearby) {
  const auto& t = NuclideTable::builtin();
  ErRequest q = request("48Ca+244Pu", EnergyFrame::Lab, {});
  q.channels = {4};
  q.stack = parse_target_stack("Ti:2um", "PuO2:0.5mg/cm2");
  q.beam_current_pua = 1.0;
  const std::vector<ErOptimum> opt = optimise_er(t, q);
  ASSERT_EQ(opt.size(), 1u);
  ASSERT_TRUE(opt[0].found);
  const double e = opt[0].elab_beam;
  // The search interpolates a tabulated excitation function; the averaged
  // cross section computed in full is still largest there, to within what
  // the interpolation moves it, 0.05 MeV either side as 0.5 MeV.
  q.calc.energies = {e - 0.5, e - 0.05, e, e + 0.05, e + 0.5};
  const ErResult r = calculate_er(t, q);
  const double best = r.points[2].sigma[0];
  EXPECT_EQ(best, opt[0].point.sigma[0]);
  for (std::size_t i : {0u, 1u, 3u, 4u}) EXPECT_GE(best, r.points[i].sigma[0] * (1.0 - 1e-6)) << i;
  EXPECT_GT(best, r.points[0].sigma[0]);
  EXPECT_GT(best, r.points[4].sigma[0]);
  EXPECT_GT(opt[0].point.events[0], 0.0);
  EXPECT_EQ(opt[0].beam.elab_beam, e);
}

TEST(ErTarget, BadRequestsAreRefused) {
  TempDir dir;
  const std::vector<std::vector<std::string>> cases = {
      {"er", "48Ca+244Pu", "--elab", "245", "--beam-current", "1"},
      {"er", "48Ca+244Pu", "--elab", "245", "--target", "PuO2:0.5mg/cm2", "--target-loss", "3"},
      {"er", "48Ca+244Pu", "--elab", "245", "--target", "PuO2:0.5mg/cm2", "--beam-current", "1",
       "--separator-efficiency", "1.5"},
      {"er", "48Ca+244Pu", "--elab", "245", "--target", "Au:0.5mg/cm2"},
      {"er", "48Ca+244Pu", "--estar", "40", "--target", "PuO2:0.5mg/cm2"},
      {"er", "48Ca+244Pu", "--elab", "245", "--optimise"},
      {"er", "48Ca+244Pu", "--elab", "245", "--backing", "Ti:-2um"},
      {"er", "48Ca+244Pu", "--elab", "100", "--backing", "Au:50mg/cm2"},
  };
  for (const auto& args : cases) {
    const Result r = run(dir, args);
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    EXPECT_EQ(r.status, 2) << shown << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << ": " << r.err;
  }
  const Result ok = run(dir, {"er", "48Ca+244Pu", "--backing", "Ti:2um", "--target", "PuO2:0.5mg/cm2",
                              "--beam-current", "1", "--channels", "4n", "--optimise", "--format", "csv"});
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out.substr(0, ok.out.find('\n')),
            "channel,Elab_beam_MeV,Elab_in_target_MeV,Elab_mid_MeV,Estar_mid_MeV,sigma_pb,sigma_lo_pb,"
            "sigma_hi_pb,events_per_day");
}

TEST(ErScan, MaximaPerReactionEqualTheResidueCalculation) {
  TempDir dir;
  const Result r = run(dir, {"scan", "48Ca+244Pu", "16O+208Pb", "--at-estar", "35", "--er", "--channels",
                             "3n,4n", "--format", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream in(r.out);
  std::string header, pu, pb;
  std::getline(in, header);
  std::getline(in, pu);
  std::getline(in, pb);
  auto fields = [](const std::string& line) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string x; std::getline(ss, x, ',');) f.push_back(x);
    if (!line.empty() && line.back() == ',') f.emplace_back();
    return f;
  };
  const auto h = fields(header), a = fields(pu), b = fields(pb);
  auto col = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(h.begin(), h.end(), name) - h.begin());
  };
  ASSERT_LT(col("Elab_max_4n_MeV"), h.size());
  EXPECT_EQ(col("sigma_max_3n_pb") + 5, col("sigma_max_4n_pb"));
  // The same maximum as hicap er finds on its default grid, its band at that energy.
  ErRequest q = request("48Ca+244Pu", EnergyFrame::ModelGrid, {});
  q.channels = {3, 4};
  const ErResult e = calculate_er(NuclideTable::builtin(), q);
  EXPECT_EQ(std::stod(a[col("sigma_max_4n_pb")]), e.maxima[1].sigma);
  EXPECT_EQ(std::stod(a[col("Estar_max_4n_MeV")]), e.maxima[1].Estar);
  EXPECT_EQ(std::stod(a[col("sigma_max_4n_hi_pb")]), e.maxima[1].hi);
  EXPECT_EQ(a[col("status")], "ok");
  // A compound nucleus outside the model: empty cells, and the status says why.
  EXPECT_EQ(b[col("sigma_max_3n_pb")], "");
  EXPECT_EQ(b[col("status")], "er_domain");

  const Result sorted = run(dir, {"scan", "48Ca+244Pu", "48Ca+248Cm", "--er", "--sort", "sigma_max_4n_pb:asc"});
  ASSERT_EQ(sorted.status, 0) << sorted.err;
  const Result bad = run(dir, {"scan", "48Ca+244Pu", "--channels", "3n"});
  EXPECT_EQ(bad.status, 2) << bad.err;
  const Result bad2 = run(dir, {"scan", "48Ca+244Pu", "--er", "--channels", "3p"});
  EXPECT_EQ(bad2.status, 2) << bad2.err;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"scan", "48Ca+244Pu", "--target", "PuO2:0.5mg/cm2", "--beam-current", "1"},
        std::vector<std::string>{"scan", "48Ca+244Pu", "--er", "--beam-current", "1"},
        std::vector<std::string>{"scan", "48Ca+244Pu", "--er", "--target", "PuO2:0.5mg/cm2", "--beam-current",
                                 "-1"}}) {
    const Result b = run(dir, args);
    EXPECT_EQ(b.status, 2) << b.err;
  }
}

TEST(ErScan, ThroughTheTargetEachChannelsBestBeamEnergyAsTheOptimiser) {
  TempDir dir;
  const Result r = run(dir, {"scan", "48Ca+244Pu", "--er", "--channels", "4n", "--backing", "Ti:2um", "--target",
                             "PuO2:0.5mg/cm2", "--beam-current", "0.7"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream in(r.out);
  std::string header, row;
  std::getline(in, header);
  std::getline(in, row);
  std::vector<std::string> h, v;
  std::stringstream hs(header), vs(row);
  for (std::string f; std::getline(hs, f, ',');) h.push_back(f);
  for (std::string f; std::getline(vs, f, ',');) v.push_back(f);
  ErRequest q = request("48Ca+244Pu", EnergyFrame::Lab, {});
  q.channels = {4};
  q.stack = parse_target_stack("Ti:2um", "PuO2:0.5mg/cm2");
  q.beam_current_pua = 0.7;
  const ErOptimum o = optimise_er(NuclideTable::builtin(), q)[0];
  auto at = [&](const char* name) {
    return std::stod(v[static_cast<std::size_t>(std::find(h.begin(), h.end(), name) - h.begin())]);
  };
  EXPECT_EQ(at("sigma_max_4n_pb"), o.point.sigma[0]);
  EXPECT_EQ(at("Elab_max_4n_MeV"), o.elab_beam);
  EXPECT_EQ(at("Estar_max_4n_MeV"), o.point.Estar_mid);
  EXPECT_EQ(at("events_max_4n_per_day"), o.point.events[0]);
}

TEST(ErScan, OneTargetLayerForEveryTargetWithAt) {
  // "@O2" is each reaction's target nuclide as its dioxide: the rows of a scan
  // over targets equal those of one scan per target with its own layer.
  TempDir dir;
  auto rows = [&](std::vector<std::string> args) {
    args.insert(args.end(), {"--er", "--channels", "4n", "--backing", "Ti:2um", "--beam-current", "1",
                             "--format", "csv"});
    const Result r = run(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::stringstream ss(r.out);
    for (std::string l; std::getline(ss, l);) lines.push_back(l);
    return lines;
  };
  const auto both = rows({"scan", "48Ca+244Pu", "48Ca+248Cm", "--target", "@O2:0.5mg/cm2"});
  const auto pu = rows({"scan", "48Ca+244Pu", "--target", "244PuO2:0.5mg/cm2"});
  const auto cm = rows({"scan", "48Ca+248Cm", "--target", "248CmO2:0.5mg/cm2"});
  ASSERT_EQ(both.size(), 3u);
  ASSERT_EQ(pu.size(), 2u);
  ASSERT_EQ(cm.size(), 2u);
  EXPECT_EQ(both[0], pu[0]);
  EXPECT_EQ(both[1], pu[1]);
  EXPECT_EQ(both[2], cm[1]);

  // The core: the layer made each reaction's, and never used as typed.
  const TargetStack any = parse_target_stack("Ti:2um", "@O2:0.5mg/cm2");
  const TargetStack cm248 = stack_for(any, parse_reaction("48Ca+248Cm"));
  EXPECT_EQ(cm248.target->material.formula, "248CmO2");
  EXPECT_EQ(cm248.target->material.mass_u(), parse_material("248CmO2").mass_u());
  EXPECT_EQ(cm248.target->thickness_mg_cm2, 0.5);
  EXPECT_TRUE(cm248.target->any_target.empty());
  EXPECT_THROW(beam_in_target(Ion{20, 48}, any, 245.0, Averaging{}), std::logic_error);
  // Refused in the user's own words.
  for (const char* bad : {"@O2", "@Xq2:0.5mg/cm2", "@O2:-1mg/cm2", "@:2um:0g/cm3", "@O2:1um", "@@:1mg/cm2"}) {
    try {
      parse_target_layer(bad);
      ADD_FAILURE() << bad << " accepted";
    } catch (const InputError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find('@'), std::string::npos) << what;
      EXPECT_EQ(what.find("238U"), std::string::npos) << what;
    }
  }
  // "@" only in a target layer: not a backing, not the stopping command's layer.
  EXPECT_THROW(parse_target_stack("@:2um", "PuO2:0.5mg/cm2"), InputError);
  EXPECT_THROW(parse_layer("@O2:0.5mg/cm2", true), InputError);
}

TEST(ErData, ExforResidueSubentriesReadBesideCaptureOnes) {
  std::ifstream in(std::string(HICAP_EXFOR_DIR) + "/X0001.x4");
  std::stringstream text;
  text << in.rdbuf();
  const auto er = read_er_measurements(text.str(), "X0001.x4");
  ASSERT_EQ(er.size(), 2u);
  EXPECT_EQ(er[0].x, 4);
  EXPECT_TRUE(er[0].has_Elab);
  EXPECT_EQ(er[0].Elab, 237.4);
  EXPECT_NEAR(er[1].sigma, 6.7, 1e-12);  // PB in the file, pb here
  EXPECT_NEAR(er[1].plus, 3.6, 1e-12);
  EXPECT_NEAR(er[1].minus, 2.5, 1e-12);
  EXPECT_EQ(er[0].source_read, "EXFOR X0001002");
  // Read for capture, the same file gives its fusion subentry only.
  const auto sets = parse_measured_all(text.str(), "X0001.x4");
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].exfor_subentry, "X0001003");
  EXPECT_EQ(sets[0].residue_neutrons, 0);
  // Neither layout: refused with the file named.
  EXPECT_THROW(read_er_measurements("Ecm sigma\n1 2\n", "x.txt"), InputError);
}

TEST(ErPlot, ChannelsAndMeasuredPointsInTheScript) {
  TempDir dir;
  const std::string x4 = std::string(HICAP_EXFOR_DIR) + "/X0001.x4";
  const Result r = run(dir, {"plot", "48Ca+244Pu", "--kind", "er", "--channels", "3n,4n", "--data", x4,
                             "--script", "fig"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream d(dir.path() + "/fig/data_4n.dat");
  std::string header, row;
  std::getline(d, header);
  std::getline(d, row);
  std::istringstream fields(row);
  double estar = 0, sigma = 0, low = 0, high = 0;
  fields >> estar >> sigma >> low >> high;
  EXPECT_EQ(sigma, 3.5);
  EXPECT_NEAR(low, 3.5 - 1.4, 1e-12);
  EXPECT_NEAR(high, 3.5 + 2.0, 1e-12);
  EXPECT_GT(estar, 30.0);
  std::ifstream gp(dir.path() + "/fig/plot.gp");
  std::stringstream script;
  script << gp.rdbuf();
  EXPECT_NE(script.str().find("model_3n.dat"), std::string::npos);
  EXPECT_NE(script.str().find("set logscale y"), std::string::npos);
  const std::vector<std::vector<std::string>> bad = {
      {"plot", "48Ca+244Pu", "48Ca+248Cm", "--kind", "er", "-o", "x.png"},
      {"plot", "48Ca+244Pu", "--channels", "3n", "-o", "x.png"},
      {"plot", "48Ca+248Cm", "--kind", "er", "--data", x4, "-o", "x.png"},
      {"plot", "48Ca+244Pu", "--kind", "er", "--x", "elab", "-o", "x.png"},
  };
  for (const auto& args : bad) {
    const Result b = run(dir, args);
    EXPECT_EQ(b.status, 2) << args[1] << " " << args[2] << ": " << b.err;
  }
}

TEST(ErPlot, ThroughTheLayersEachBeamEnergyAtItsMidTargetEstar) {
  TempDir dir;
  const Result r = run(dir, {"plot", "48Ca+244Pu", "--kind", "er", "--channels", "4n", "--backing", "Ti:2um",
                             "--target", "PuO2:0.5mg/cm2", "--script", "fig"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The curve is the calculation on the beam grid before the backing, each
  // point at its mid-target E*.
  ErRequest q = request("48Ca+244Pu", EnergyFrame::Lab, {});
  q.channels = {4};
  q.stack = parse_target_stack("Ti:2um", "PuO2:0.5mg/cm2");
  q.calc.energies = er_beam_energies(NuclideTable::builtin(), q, 1.0);
  const ErResult e = calculate_er(NuclideTable::builtin(), q);
  std::ifstream d(dir.path() + "/fig/model_4n.dat");
  std::string header;
  std::getline(d, header);
  EXPECT_EQ(header.rfind("# Estar_mid_MeV", 0), 0u) << header;
  std::size_t n = 0;
  for (double x, sigma, lo, hi; d >> x >> sigma >> lo >> hi; ++n) {
    ASSERT_LT(n, e.points.size());
    EXPECT_NEAR(x, e.points[n].Estar_mid, 1e-8 * x);
    if (e.points[n].sigma[0] > 1e-6) {
      EXPECT_NEAR(sigma, e.points[n].sigma[0], 1e-8 * sigma);
    }
  }
  EXPECT_EQ(n, e.points.size());
  // The grid spans the channel's E* range as it enters the target.
  EXPECT_LT(e.points.front().Estar, 27.0);
  EXPECT_GT(e.points.back().Estar, 45.0);
  std::ifstream gp(dir.path() + "/fig/plot.gp");
  std::stringstream script;
  script << gp.rdbuf();
  EXPECT_NE(script.str().find("E* in the middle of the target"), std::string::npos);
  const Result b = run(dir, {"plot", "48Ca+244Pu", "--kind", "barrier", "--target", "PuO2:0.5mg/cm2", "-o", "x.png"});
  EXPECT_EQ(b.status, 2) << b.err;
}
