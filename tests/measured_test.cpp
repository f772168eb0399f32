// Reading measured excitation functions, the model against them, and barrier
// distributions.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <hicap/compare.hpp>
#include <hicap/error.hpp>
#include <hicap/measured.hpp>
#include <hicap/model.hpp>
#include <hicap/table.hpp>

namespace {

using hicap::EnergyKind;
using hicap::InputError;
using hicap::MeasuredOptions;
using hicap::parse_measured;

const char kCommented[] =
    "# reaction: 48Ca + 238U\n"
    "# A1 Z1 A2 Z2: 48 20 238 92\n"
    "# columns: Ecm_MeV sigma_mb dsigma_mb\n"
    "180.0 1.350E-01 5.400E-02\n"
    "\n"
    "# second block\n"
    "185.0\t2.217E+00   5.54250E-01\r\n";

TEST(MeasuredReader, CommentedColumnsAndCsvGiveTheSamePoints) {
  const auto a = parse_measured(kCommented, "a.txt");
  const auto b = parse_measured(
      "# A1 Z1 A2 Z2: 48 20 238 92\n"
      "Ecm (MeV), sigma [b], dsigma_percent\n"
      "180.0, 1.350E-04, 40\n"
      "185.0, 2.217E-03, 25\n",
      "b.csv");
  for (const auto* s : {&a, &b}) {
    EXPECT_EQ(s->reaction.A1, 48);
    EXPECT_EQ(s->reaction.Z1, 20);
    EXPECT_EQ(s->reaction.A2, 238);
    EXPECT_EQ(s->reaction.Z2, 92);
    EXPECT_EQ(s->energy, EnergyKind::CentreOfMass);
    ASSERT_EQ(s->points.size(), 2u);
    EXPECT_EQ(s->points[0].energy, 180.0);
    EXPECT_NEAR(s->points[0].sigma, 0.135, 1e-15);
    EXPECT_NEAR(s->points[0].error, 0.054, 1e-15);
    EXPECT_NEAR(s->points[1].sigma, 2.217, 1e-12);
    EXPECT_NEAR(s->points[1].error, 0.55425, 1e-12);
  }
  EXPECT_EQ(a.points[1].line, 7u);
  EXPECT_EQ(b.points[1].line, 4u);
}

TEST(MeasuredReader, OptionsSayWhatUnnamedColumnsHold) {
  MeasuredOptions o;
  o.energy = EnergyKind::Lab;
  o.sigma_unit = hicap::SigmaUnit::Microbarn;
  o.error = hicap::ErrorKind::Percent;
  o.reaction = hicap::parse_reaction("48Ca+208Pb");
  const auto s = parse_measured("206 500 10\n211,2500,4\n", "plain", o);
  EXPECT_EQ(s.energy, EnergyKind::Lab);
  EXPECT_EQ(s.reaction.A2, 208);
  ASSERT_EQ(s.points.size(), 2u);
  EXPECT_EQ(s.points[0].energy, 206.0);
  EXPECT_NEAR(s.points[0].sigma, 0.5, 1e-15);
  EXPECT_NEAR(s.points[0].error, 0.05, 1e-15);
  EXPECT_NEAR(s.points[1].error, 0.1, 1e-15);
  // A column name says it itself; extra columns are skipped.
  MeasuredOptions named;
  named.reaction = hicap::parse_reaction("48Ca+244Pu");
  const auto n = parse_measured("E*_MeV,note,sigma_ub,dsigma_ub\n30,x,7,1\n", "n", named);
  EXPECT_EQ(n.energy, EnergyKind::Excitation);
  EXPECT_NEAR(n.points[0].sigma, 0.007, 1e-18);
  EXPECT_NEAR(n.points[0].error, 0.001, 1e-18);
}

TEST(MeasuredReader, FaultsNameTheLineAndWhy) {
  const std::string head = "# A1 Z1 A2 Z2: 48 20 238 92\n";
  MeasuredOptions lab;
  lab.energy = EnergyKind::Lab;
  MeasuredOptions other;
  other.reaction = hicap::parse_reaction("48Ca+208Pb");
  struct Case {
    std::string text;
    MeasuredOptions options;
    const char* what;
  } cases[] = {
      {head + "180 1.3x 0.1\n", {}, "f.txt:2:5: \"1.3x\" is not a number"},
      {head + "180 1.3 0.1\n185 2.0\n", {}, "f.txt:3: expected 3 columns, found 2"},
      {head + "Ecm,sigma,dsigma\n180,,0.1\n", {}, "f.txt:3:5: empty value"},
      {head + "180 0 0.1\n", {}, "f.txt:2:5: cross section must be positive"},
      {head + "180 1 -0.1\n", {}, "f.txt:2:7: error must be positive"},
      {head + "180 inf 0.1\n", {}, "f.txt:2:5: \"inf\" is not finite"},
      {head + "Ecm_keV sigma dsigma\n", {}, "f.txt:2:1: column \"Ecm_keV\": unknown unit \"kev\""},
      {head + "Ecm sigma note\n180 1 x\n", {}, "f.txt:2: no column of errors (names such as Ecm_MeV, sigma_mb, dsigma_mb)"},
      {head + "Ecm sigma err dsigma\n180 1 1 1\n", {}, "f.txt:2: two columns hold the same quantity: \"err\" and \"dsigma\""},
      {head + "Ecm_MeV sigma dsigma\n180 1 0.1\n", lab, "f.txt:2: the energy option contradicts column \"Ecm_MeV\""},
      {head + "180 1 0.1\n", other, "f.txt:1: names the reaction 48Ca+238U, not 48Ca+208Pb"},
      {"# A1 Z1 A2 Z2: 48 20 2 92\n180 1 0.1\n", {}, "f.txt:1:16: "},
      {"180 1 0.1\n", {}, "f.txt: no reaction: name it in a line \"# A1 Z1 A2 Z2: 48 20 208 82\" or as an option"},
      {head + "# nothing\n", {}, "f.txt: no measured points"},
  };
  for (const auto& c : cases) {
    try {
      parse_measured(c.text, "f.txt", c.options);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const InputError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, std::string(c.what).size()), c.what) << c.text;
    }
  }
}

const hicap::BundledFile* bundled(std::string_view name) {
  for (const auto& f : hicap::bundled_measured()) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// The numbers after "original <Kind>_MeV values, ...: " in a bundled header.
std::vector<double> original_energies(std::string_view text) {
  constexpr std::string_view key = "in the order of the data lines of this block: ";
  const auto at = text.find(key) + key.size();
  std::istringstream in(std::string(text.substr(at, text.find('\n', at) - at)));
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// The bundled files converted laboratory and excitation energies with AME2020
// masses (and FRDM(2012) for the compound nucleus); the built-in table holds the
// same values, so its conversion must give their centre-of-mass energies.
TEST(MeasuredEnergies, LabAndExcitationEnergiesMatchTheBundledConversions) {
  struct Case {
    const char* file;
    EnergyKind kind;
  } cases[] = {{"48Ca_208Pb.txt", EnergyKind::Lab},
               {"16O_144Sm.txt", EnergyKind::Lab},
               {"48Ca_244Pu.txt", EnergyKind::Excitation},
               {"48Ca_248Cm.txt", EnergyKind::Excitation}};
  for (const auto& c : cases) {
    const auto* f = bundled(c.file);
    ASSERT_NE(f, nullptr) << c.file;
    const auto set = parse_measured(f->text, c.file);
    const auto model = hicap::evaluate(hicap::NuclideTable::builtin(), set.reaction);
    const auto original = original_energies(f->text);
    ASSERT_EQ(original.size(), set.points.size()) << c.file;
    for (std::size_t i = 0; i < original.size(); ++i) {
      // the files give Ecm to 1 keV (3 decimals) or 0.1 MeV
      EXPECT_NEAR(hicap::centre_of_mass_energy(original[i], c.kind, model),
                  set.points[i].energy, 0.051) << c.file << " " << original[i];
    }
  }
  const auto model = hicap::evaluate(hicap::NuclideTable::builtin(), hicap::parse_reaction("48Ca+244Pu"));
  EXPECT_NEAR(model.energetics.Q, -160.538847, 5e-7);
  EXPECT_NEAR(hicap::centre_of_mass_energy(206.0, EnergyKind::Lab,
                                           hicap::evaluate(hicap::NuclideTable::builtin(),
                                                           hicap::parse_reaction("48Ca+208Pb"))),
              206.0 * 0.812634, 206.0 * 5e-7);
}

hicap::Model ca_u() {
  return hicap::evaluate(hicap::NuclideTable::builtin(), hicap::parse_reaction("48Ca+238U"));
}

hicap::MeasuredSet at(const hicap::Model& m, std::vector<std::array<double, 3>> rows) {
  hicap::MeasuredSet s;
  s.source = "fixture";
  s.reaction = m.reaction;
  for (const auto& r : rows) s.points.push_back({r[0], r[1], r[2], 0});
  return s;
}

TEST(Comparison, BandEdgesRatiosAndPulls) {
  const auto m = ca_u();
  const double E1 = 185.0, E2 = 200.0, E3 = 215.0;
  const auto p1 = hicap::evaluate_at(m.excitation, E1, -1);
  const auto p2 = hicap::evaluate_at(m.excitation, E2, -1);
  const auto p3 = hicap::evaluate_at(m.excitation, E3, -1);
  ASSERT_GT(p1.band, 1.5);  // well below the barrier the band is wide
  // at the lower edge, just beyond the upper edge, ten times the model
  const auto c = hicap::compare(
      m, at(m, {{E1, p1.sigma_cap / p1.band, 0.25 * p1.sigma_cap},
                {E2, p2.sigma_cap * p2.band * (1 + 1e-9), p2.sigma_cap},
                {E3, p3.sigma_cap * 10.0, p3.sigma_cap}}));
  ASSERT_EQ(c.points.size(), 3u);
  EXPECT_TRUE(c.points[0].inside);
  EXPECT_FALSE(c.points[1].inside);
  EXPECT_FALSE(c.points[2].inside);
  EXPECT_EQ(c.inside, 1u);
  EXPECT_EQ(c.points[0].sigma_model, p1.sigma_cap);
  EXPECT_EQ(c.points[0].band, p1.band);
  EXPECT_NEAR(c.points[2].ratio, 0.1, 1e-15);
  EXPECT_NEAR(c.points[2].pull, -9.0, 1e-12);
  const double pull0 = (1.0 - 1.0 / p1.band) / 0.25;
  EXPECT_NEAR(c.points[0].pull, pull0, 1e-12);
  EXPECT_NEAR(c.mean_abs_log10,
              (std::log10(p1.band) + std::log10(p2.band * (1 + 1e-9)) + 1.0) / 3.0, 1e-12);
  EXPECT_NEAR(c.chi2_per_point,
              (pull0 * pull0 + std::pow((1.0 - p2.band * (1 + 1e-9)), 2) + 81.0) / 3.0, 1e-9);
}

TEST(Comparison, LabEnergiesAreComparedAtTheirCentreOfMassEnergy) {
  const auto m = ca_u();
  auto s = at(m, {{240.0, 100.0, 10.0}});
  s.energy = EnergyKind::Lab;
  const auto c = hicap::compare(m, s);
  const double Ecm = hicap::centre_of_mass_energy(240.0, EnergyKind::Lab, m);
  EXPECT_NEAR(Ecm, 240.0 * 238.0 / 286.0, 0.05);
  EXPECT_EQ(c.points[0].Ecm, Ecm);
  EXPECT_EQ(c.points[0].sigma_model, hicap::evaluate_at(m.excitation, Ecm, -1).sigma_cap);
}

TEST(BarrierDistribution, ExactForQuadraticsOnUnequalStepsWithPropagatedErrors) {
  // E sigma = 3 E^2 - 5 E + 7, so D = 6 everywhere, whatever the steps
  const std::vector<double> E = {10.0, 10.5, 12.0, 12.2, 15.0};
  std::vector<double> sigma, err = {0.0, 0.0, 0.1, 0.0, 0.0};
  for (double e : E) sigma.push_back((3.0 * e * e - 5.0 * e + 7.0) / e);
  const auto d = hicap::barrier_distribution(E, sigma, err);
  ASSERT_EQ(d.size(), 3u);
  for (const auto& p : d) EXPECT_NEAR(p.D, 6.0, 1e-9) << p.Ecm;
  EXPECT_EQ(d[0].Ecm, 10.5);
  // the one error, at 12.0: it enters every D whose three points hold it
  const auto c0 = hicap::second_difference(10.0, 10.5, 12.0);
  const auto c1 = hicap::second_difference(10.5, 12.0, 12.2);
  const auto c2 = hicap::second_difference(12.0, 12.2, 15.0);
  EXPECT_NEAR(d[0].error, c0.c_plus * 12.0 * 0.1, 1e-12);
  EXPECT_NEAR(d[1].error, -c1.c_mid * 12.0 * 0.1, 1e-12);
  EXPECT_NEAR(d[2].error, c2.c_minus * 12.0 * 0.1, 1e-12);
  EXPECT_NEAR(c1.c_minus, 2.0 / (1.5 * 1.7), 1e-15);
  EXPECT_NEAR(c1.c_plus, 2.0 / (0.2 * 1.7), 1e-12);
  // unsorted input is taken in order of energy; equal energies give no D there
  const auto u = hicap::barrier_distribution({12.0, 10.0, 10.5, 10.5, 15.0},
                                             {sigma[2], sigma[0], sigma[1], sigma[1], sigma[4]});
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].Ecm, 12.0);
  EXPECT_TRUE(hicap::barrier_distribution({1.0, 2.0}, {1.0, 1.0}).empty());
}

// For a Gaussian distribution of barriers, d^2(E sigma)/dE^2 is that Gaussian
// times 10 pi RB^2: its peak is at VB, its height 10 pi RB^2 / (sqrt(2 pi) W)
// and its area 10 pi RB^2.
TEST(BarrierDistribution, ModelCurveIsTheGaussianOfBarriers) {
  const auto m = ca_u();
  const auto d = hicap::model_barrier_distribution(m.excitation, m.excitation.VB - 15.0, m.excitation.VB + 15.0, 0.1);
  ASSERT_EQ(d.size(), 299u);
  const double area0 = 10.0 * M_PI * m.excitation.RB * m.excitation.RB;
  const double height = area0 / (std::sqrt(2.0 * M_PI) * m.excitation.W);
  double area = 0.0, peak = 0.0, peak_E = 0.0;
  for (const auto& p : d) {
    area += p.D * 0.1;
    if (p.D > peak) {
      peak = p.D;
      peak_E = p.Ecm;
    }
    const double x = (p.Ecm - m.excitation.VB) / m.excitation.W;
    EXPECT_NEAR(p.D, height * std::exp(-0.5 * x * x), 2e-3 * height) << p.Ecm;
  }
  EXPECT_NEAR(peak_E, m.excitation.VB, 0.051);
  EXPECT_NEAR(area, area0, 1e-3 * area0);
}

TEST(BarrierDistribution, ModelAndDataOnTheSameEnergies) {
  const auto m = ca_u();
  const auto c = hicap::compare(m, hicap::parse_measured(bundled("48Ca_238U.txt")->text, "u"));
  const auto d = hicap::barrier_distributions(c);
  ASSERT_EQ(d.measured.size(), 7u);
  ASSERT_EQ(d.model.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(d.measured[i].Ecm, c.points[i + 1].Ecm);
    EXPECT_EQ(d.model[i].Ecm, c.points[i + 1].Ecm);
    EXPECT_GT(d.measured[i].error, 0.0);
    EXPECT_EQ(d.model[i].error, 0.0);
  }
  // 185, 190, 200 MeV: (200*172.4)/150 - (190*19.46)/50 + (185*2.217)/75 ... by hand
  const double by_hand = 2.0 * (185.0 * 2.217 / (5.0 * 15.0) - 190.0 * 19.46 / (5.0 * 10.0) +
                                200.0 * 172.4 / (10.0 * 15.0));
  EXPECT_NEAR(d.measured[1].D, by_hand, 1e-9);
}

// The model against the twelve bundled measurements with the built-in table,
// evaluated exactly at each measured energy: points inside the band and mean
// |log10(model/measured)| per reaction and over all 138 points. A change of the
// physics that moves these shows here.
TEST(Validation, BundledSetWithTheBuiltinTable) {
  const std::map<std::string, std::pair<std::size_t, double>> expected = {
      {"16O_144Sm.txt", {6, 0.182}},  {"16O_208Pb.txt", {6, 0.913}},
      {"28Si_28Si.txt", {9, 0.754}},  {"28Si_90Zr.txt", {4, 0.338}},
      {"36S_208Pb.txt", {7, 0.122}},  {"40Ca_40Ca.txt", {8, 0.210}},
      {"48Ca_208Pb.txt", {1, 0.323}}, {"48Ca_238U.txt", {6, 0.155}},
      {"48Ca_244Pu.txt", {4, 0.044}}, {"48Ca_248Cm.txt", {3, 0.143}},
      {"48Ca_48Ca.txt", {15, 0.388}}, {"64Ni_238U.txt", {2, 0.277}},
  };
  ASSERT_EQ(hicap::bundled_measured().size(), expected.size());
  std::vector<hicap::Comparison> all;
  for (const auto& f : hicap::bundled_measured()) {
    const auto set = parse_measured(f.text, std::string(f.name));
    all.push_back(hicap::compare(hicap::evaluate(hicap::NuclideTable::builtin(), set.reaction), set));
    const auto& e = expected.at(std::string(f.name));
    EXPECT_EQ(all.back().inside, e.first) << f.name;
    EXPECT_NEAR(all.back().mean_abs_log10, e.second, 0.0005) << f.name;
  }
  const auto t = hicap::total(all);
  EXPECT_EQ(t.points, 138u);
  EXPECT_EQ(t.inside, 71u);
  EXPECT_NEAR(t.mean_abs_log10, 0.385, 0.0005);
}

}  // namespace
