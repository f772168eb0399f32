// Reading measured excitation functions, the model against them, and barrier
// distributions.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <hicap/model.hpp>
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

// Both texts must give the same points in millibarn. In the CSV, 1.350E-04 b is 0.135 mb, and its
// 40 percent error is 0.054 mb. Likewise 2.217E-03 b is 2.217 mb, and 25 percent of that is
// 0.55425 mb.
TEST(MeasuredReader, CommentedColumnsAndCsvGiveTheSamePoints) {
  const auto a = parse_measured(kCommented, "a.txt");
  const auto b = parse_measured(
      "# A1 Z1 A2 Z2: 48 20 238 92\n"
      "Ecm (MeV), sigma [b], dsigma_percent\n"
      "180.0, 1.350E-04, 40\n"
      "185.0, 2.217E-03, 25\n",
      "b.csv");
  // Loops over pointers so the same expectations run on both sets without copying either one.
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

// Options describe only columns without names. Here 500 µb reads as 0.5 mb and its 10 percent as
// 0.05 mb. The comma-separated second line gives 2.5 mb and 4 percent, or 0.1 mb, so blanks and
// commas both work within one text.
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
  // The E* column name alone selects excitation energies, overriding the default kind. The text
  // column "note" is skipped. The microbarn suffix turns 7 and 1 into 0.007 and 0.001 mb.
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
  // One refused input: the text, the options it is read with, and the start its error message must
  // have.
  struct Case {
    std::string text;
    MeasuredOptions options;
    const char* what;
  } cases[] = {
      {head + "180 1.3x 0.1\n", {}, "f.txt:2:5: \"1.3x\" is not a number"},
      {head + "180 1.3 0.1\n185 2.0\n", {}, "f.txt:3: expected 3 columns, found 2"},
      {head + "Ecm,sigma,dsigma\n180,,0.1\n", {}, "f.txt:3:5: empty value"},
      {head + "180 -1 0.1\n", {}, "f.txt:2:5: cross section must be positive"},
      {head + "180 0 0\n", {}, "f.txt:2:5: cross section must be positive (0 only with an error, for an upper limit)"},
      {head + "180 0\n", {}, "f.txt:2:5: cross section must be positive (0 only with an error"},
      {head + "180 <0 0.1\n", {}, "f.txt:2:6: cross section must be positive"},
      {head + "180 1 -0.1\n", {}, "f.txt:2:7: error must not be negative"},
      {head + "Ecm dEcm sigma\n180 -1 2\n", {}, "f.txt:3:5: energy error must not be negative"},
      {head + "Elab_MeV dEcm_MeV sigma\n240 1 1\n", {}, "f.txt:2: column \"dEcm_MeV\" is not an error of the energies of column \"Elab_MeV\""},
      {head + "Ecm_MeV_per_u sigma\n", {}, "f.txt:2:1: column \"Ecm_MeV_per_u\": MeV per nucleon only for laboratory energies"},
      {head + "Ecm sigma limit\n180 1 maybe\n", {}, "f.txt:3:7: \"maybe\" does not say whether the point is an upper limit"},
      {head + "180 inf 0.1\n", {}, "f.txt:2:5: \"inf\" is not finite"},
      {head + "Ecm_keV sigma dsigma\n", {}, "f.txt:2:1: column \"Ecm_keV\": unknown unit \"kev\""},
      {head + "Ecm note\n180 x\n", {}, "f.txt:2: no column of cross sections (names such as Ecm_MeV, sigma_mb, dsigma_mb)"},
      {head + "Ecm sigma err dsigma\n180 1 1 1\n", {}, "f.txt:2: two columns hold the same quantity: \"err\" and \"dsigma\""},
      {head + "Ecm_MeV sigma dsigma\n180 1 0.1\n", lab, "f.txt:2: the energy option contradicts column \"Ecm_MeV\""},
      {head + "180 1 0.1\n", other, "f.txt:1: names the reaction 48Ca+238U, not 48Ca+208Pb"},
      {"# A1 Z1 A2 Z2: 48 20 2 92\n180 1 0.1\n", {}, "f.txt:1:16: "},
      {"180 1 0.1\n", {}, "f.txt: no reaction: name it in a line \"# A1 Z1 A2 Z2: 48 20 208 82\" or as an option"},
      {head + "# nothing\n", {}, "f.txt: no measured points"},
      // every line that names the reaction names the same one
      {head + "# A1 Z1 A2 Z2: 48 20 208 82\n180 1 0.1\n", {},
       "f.txt:2:16: names the reaction 48Ca+208Pb, but line 1 named 48Ca+238U"},
      {head + "# reaction: 48Ca+208Pb\n180 1 0.1\n", {},
       "f.txt:2:13: names the reaction 48Ca+208Pb, but line 1 named 48Ca+238U"},
      {"# reaction: 48Ca+208Pb\n" + head + "180 1 0.1\n", {},
       "f.txt:2:16: names the reaction 48Ca+238U, but line 1 named 48Ca+208Pb"},
      {"# reaction: 48Ca+208Pb\n# reaction: 50Ti+208Pb\n180 1 0.1\n", {},
       "f.txt:2:13: names the reaction 50Ti+208Pb, but line 1 named 48Ca+208Pb"},
  };
  // Every case must throw InputError. A case that parses without throwing is reported as a
  // failure, together with its text.
  for (const auto& c : cases) {
    try {
      parse_measured(c.text, "f.txt", c.options);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const InputError& e) {
      // Only a prefix of the message is compared. An entry may therefore give just the start of
      // it, as "f.txt:1:16: " does, and leave the rest of the reason unchecked.
      EXPECT_EQ(std::string(e.what()).substr(0, std::string(c.what).size()), c.what) << c.text;
    }
  }
}

// Each text must give one point at 180 MeV for 48Ca+238U, whether it opens with a byte order mark
// or repeats the reaction. Repeated names pass when they agree with each other and with the
// option, even with extra words after a comma.
TEST(MeasuredReader, AByteOrderMarkAndRepeatedAgreeingNamesAreRead) {
  for (const std::string text :
       {"\xEF\xBB\xBF# A1 Z1 A2 Z2: 48 20 238 92\n180 1 0.1\n",
        "\xEF\xBB\xBF" "Ecm,sigma,dsigma\n180,1,0.1\n",
        "# reaction: 48Ca+238U, capture\n# A1 Z1 A2 Z2: 48 20 238 92\n# reaction: 48Ca + 238U\n"
        "# A1 Z1 A2 Z2: 48 20 238 92\n180 1 0.1\n"}) {
    MeasuredOptions o;
    o.reaction = hicap::parse_reaction("48Ca+238U");
    const auto set = parse_measured(text, "f.txt", o);
    ASSERT_EQ(set.points.size(), 1u) << text;
    EXPECT_EQ(set.points[0].energy, 180.0);
    EXPECT_EQ(set.reaction.A2, 238);
  }
}

// Excitation or laboratory energies that put a point at or below zero in the
// centre of mass are refused with the point's line, as calc refuses them.
// Sets read together of which one holds an earlier one's points (the file
// given twice, or the data under another name) are named: a fit would count
// the points twice.
TEST(MeasuredReader, RepeatedSetsAreNamedOnce) {
  // Sets a and renamed hold identical points under different sources. other_error differs only in
  // one error, and other_reaction only in the target mass, so neither counts as a repeat.
  const hicap::MeasuredSet a = parse_measured(kCommented, "a.txt");
  hicap::MeasuredSet renamed = parse_measured(kCommented, "copy.txt");
  hicap::MeasuredSet other_error = renamed;
  other_error.points[1].error *= 1.5;
  hicap::MeasuredSet other_reaction = renamed;
  other_reaction.reaction.A2 = 236;
  const std::vector<hicap::MeasuredSet> sets = {a, other_error, a, renamed, other_reaction};
  // In {a, other_error, a, renamed, other_reaction} the repeats are indices 2 and 3. Both are tied
  // to index 0, the first holder of those points, not the nearest one. Notes number sets from 1,
  // so index 2 appears as "set 3".
  const std::vector<hicap::RepeatedSet> r = hicap::repeated_sets(sets);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].index, 2u);
  EXPECT_EQ(r[0].earlier, 0u);
  EXPECT_EQ(r[0].note, "a.txt (set 3) holds the same 2 points as a.txt (set 1): they count twice");
  EXPECT_EQ(r[1].index, 3u);
  EXPECT_EQ(r[1].earlier, 0u);
  EXPECT_EQ(r[1].note, "copy.txt (set 4) holds the same 2 points as a.txt (set 1): they count twice");
  // When no two sets hold the same points, the result is empty.
  EXPECT_TRUE(hicap::repeated_sets(std::vector<hicap::MeasuredSet>{a, other_error, other_reaction}).empty());
}

TEST(Comparison, PointsWithoutACentreOfMassEnergyAreRefused) {
  // 16O+16O: Q is about +16.5 MeV, E* = 5 MeV lies below the collision
  const hicap::Model m = hicap::evaluate(hicap::NuclideTable::builtin(), hicap::parse_reaction("16O+16O"));
  MeasuredOptions estar;
  estar.energy = EnergyKind::Excitation;
  const auto set = parse_measured("# A1 Z1 A2 Z2: 16 8 16 8\n30 1 0.1\n5 1 0.1\n", "f.txt", estar);
  try {
    hicap::compare(m, set, hicap::kDefaultKinematics);
    ADD_FAILURE() << "compared";
  } catch (const InputError& e) {
    EXPECT_EQ(e.line(), 3u);
    // rfind with position 0 tests that the reason begins with the given text.
    EXPECT_EQ(e.reason().rfind("the centre-of-mass energy -", 0), 0u) << e.what();
    EXPECT_NE(e.reason().find(" MeV is not positive"), std::string::npos) << e.what();
  }
}

TEST(BarrierDistribution, ListsOfOtherLengthsAreRefused) {
  // sigma must have as many entries as E, and error must have either none or as many. Each of the
  // four pairs breaks one of these rules.
  const std::vector<double> E{1, 2, 3, 4};
  for (const auto& [sigma, error] : std::vector<std::pair<std::vector<double>, std::vector<double>>>{
           {{1, 2}, {}}, {{1, 2, 3, 4, 5}, {}}, {{1, 2, 3, 4}, {1}}, {{1, 2, 3, 4}, {1, 1, 1, 1, 1}}}) {
    EXPECT_THROW(hicap::barrier_distribution(E, sigma, error), InputError) << sigma.size() << " " << error.size();
  }
  // Four energies give two D values, one at each interior point.
  EXPECT_EQ(hicap::barrier_distribution(E, {1, 4, 9, 16}, {1, 1, 1, 1}).size(), 2u);
}

TEST(MeasuredReader, DataAsTheyComeWithoutErrorsLimitsEnergyErrorsAndReference) {
  // Blank-separated: no error in the third column of line 5, "<" for a limit,
  // 0 with an error for another; energy errors; a reference comment.
  const auto a = parse_measured(
      "# A1 Z1 A2 Z2: 48 20 238 92\n"
      "# reference: Nishio et al., PRC 86 (2012) 034608\n"
      "# columns: Ecm_MeV dEcm_MeV sigma_mb dsigma_mb\n"
      "180 0.5 1.5 0.2\n"
      "185 0.5 2.5 -\n"
      "186 0 <0.05 -\n"
      "187 0 0 0.01\n"
      "188 0 3 0\n",
      "a.txt");
  // The reference is taken from its comment line exactly as written.
  EXPECT_EQ(a.reference, "Nishio et al., PRC 86 (2012) 034608");
  ASSERT_EQ(a.points.size(), 5u);
  EXPECT_EQ(a.points[0].energy_error, 0.5);
  EXPECT_FALSE(a.points[0].upper_limit);
  // A "-" in the error column gives NaN for both error and error_plus.
  EXPECT_TRUE(std::isnan(a.points[1].error));
  EXPECT_TRUE(std::isnan(a.points[1].error_plus));
  EXPECT_TRUE(a.points[2].upper_limit);
  EXPECT_EQ(a.points[2].sigma, 0.05);
  EXPECT_TRUE(a.points[3].upper_limit);
  EXPECT_EQ(a.points[3].sigma, 0.01);
  EXPECT_TRUE(std::isnan(a.points[3].error));
  // An error of exactly 0 is kept as 0, not turned into NaN. The notes still leave it out of chi2
  // and fits, like a missing error.
  EXPECT_EQ(a.points[4].error, 0.0);
  const std::vector<std::string> notes = {
      "cross sections of 0 with an error read as upper limits at the error (line 7)",
      "2 upper limits, left out of chi2 and fits (line 6, 7)",
      "1 point without an error, compared but left out of chi2 and fits (line 5)",
      "1 point with an error of 0, compared but left out of chi2 and fits (line 8)"};
  // Notes come in a fixed order and name the lines of the points they describe.
  EXPECT_EQ(a.notes, notes);

  // CSV: energies per nucleon, a limit column, a reference column, no errors at all.
  const auto b = parse_measured(
      "# A1 Z1 A2 Z2: 48 20 238 92\n"
      "Elab_MeV_per_u,dElab (MeV/u),sigma_mb,limit,reference\n"
      "4.5,0.01,2.0,no,Nishio 2012\n"
      "4.6,,0.5,yes,Nishio 2012\n"
      "4.7,0.02,3.0,,Other 2020\n",
      "b.csv");
  // Per-nucleon laboratory energies and their errors are multiplied by A1 = 48. So 4.5 MeV/u
  // becomes 216 MeV and 0.01 MeV/u becomes 0.48 MeV. An empty energy-error cell reads as 0, and an
  // empty limit cell as no limit.
  EXPECT_EQ(b.energy, EnergyKind::Lab);
  EXPECT_EQ(b.points[0].energy, 4.5 * 48);
  EXPECT_EQ(b.points[0].energy_error, 0.01 * 48);
  EXPECT_EQ(b.points[1].energy_error, 0.0);
  EXPECT_TRUE(b.points[1].upper_limit);
  EXPECT_FALSE(b.points[2].upper_limit);
  // With no error column, every point's error is NaN.
  for (const auto& p : b.points) EXPECT_TRUE(std::isnan(p.error));
  // Reference cells are joined with "; " in the order they appear, each distinct value once.
  EXPECT_EQ(b.reference, "Nishio 2012; Other 2020");
  EXPECT_EQ(b.notes.front(), "laboratory energies per nucleon multiplied by the projectile's A = 48");

  // Two unnamed columns: energy and cross section.
  const auto c = parse_measured("# A1 Z1 A2 Z2: 48 20 238 92\n180 1.5\n185 2.5\n", "c.txt");
  EXPECT_TRUE(std::isnan(c.points[1].error));
  EXPECT_EQ(c.points[1].sigma, 2.5);
}

TEST(MeasuredReader, ComparisonCountsLimitsAndLeavesPointsWithoutErrorsOutOfChi2) {
  const hicap::Model m =
      hicap::evaluate(hicap::NuclideTable::builtin(), hicap::parse_reaction("48Ca+238U"));
  const double s200 = hicap::capture_at(m.excitation, 200.0).sigma_cap;
  const double s170 = hicap::capture_at(m.excitation, 170.0).sigma_cap;
  // Prints with 17 significant digits, so each value written into the text reads back as nearly
  // the same double the model produced.
  auto num = [](double x) {
    std::ostringstream o;
    o.precision(17);
    o << x;
    return o.str();
  };
  // Pull is (model - measured) / error, so the first line gives (s200 - 1.1 s200) / (0.1 s200) =
  // -1. A limit of 100 × s170 lies above the model at 170 MeV. The limit s170 / 100 lies far below
  // it.
  const std::string text = "# A1 Z1 A2 Z2: 48 20 238 92\n"
                           "# columns: Ecm_MeV dEcm_MeV sigma_mb dsigma_mb\n" +
                           num(200.0) + " 0 " + num(s200 * 1.1) + " " +
                           num(s200 * 0.1) + "\n" +  // pull -1
                           "205 0 100 -\n"                     // no error
                           "170 0 <" + num(s170 * 100) + " -\n"  // a limit the model keeps
                           "171 0 <" + num(s170 / 100) + " -\n";  // one it exceeds
  const hicap::Comparison c = hicap::compare(m, parse_measured(text, "l.txt"), hicap::kDefaultKinematics);
  ASSERT_EQ(c.points.size(), 4u);
  // Only the first point enters chi2: the second has no error, and the last two are limits.
  EXPECT_EQ(c.in_chi2, 1u);
  EXPECT_EQ(c.limits, 2u);
  EXPECT_EQ(c.limits_consistent, 1u);
  EXPECT_TRUE(c.points[2].consistent);
  EXPECT_FALSE(c.points[3].consistent);
  // The limit the model keeps is still not counted as inside the band.
  EXPECT_FALSE(c.points[2].inside);
  EXPECT_TRUE(std::isnan(c.points[1].pull));
  // A tolerance of 0 demands equality. With one point in chi2, chi2 per point is that point's pull
  // squared.
  EXPECT_NEAR(c.chi2_per_point, c.points[0].pull * c.points[0].pull, 0.0);
  EXPECT_NEAR(c.points[0].pull, -1.0, 1e-5);
  // mean |log10| over the two points that are values, not limits
  EXPECT_DOUBLE_EQ(c.mean_abs_log10, (std::fabs(std::log10(c.points[0].ratio)) +
                                      std::fabs(std::log10(c.points[1].ratio))) / 2.0);
  // total adds the counts of the comparisons it is given, so passing the same comparison twice
  // doubles in_chi2 and limits_consistent.
  const hicap::ComparisonTotal t = hicap::total({c, c});
  EXPECT_EQ(t.in_chi2, 2u);
  EXPECT_EQ(t.limits_consistent, 2u);
  // D(E) leaves the limits out: two values give no interior point.
  EXPECT_TRUE(hicap::barrier_distributions(c).measured.empty());
}

TEST(MeasuredEnergies, EnergyErrorsCarriedToTheCentreOfMass) {
  const hicap::Model m =
      hicap::evaluate(hicap::NuclideTable::builtin(), hicap::parse_reaction("48Ca+238U"));
  // LabFrame supplies the masses M1 and M2 used in the expected errors below.
  const hicap::LabFrame lab(m.lookup, hicap::Kinematics::classical);
  const auto set = parse_measured(
      "# A1 Z1 A2 Z2: 48 20 238 92\n# columns: Elab_MeV dElab_MeV sigma_mb dsigma_mb\n240 1.2 1 0.1\n",
      "e.txt");
  // classical: the conversion is linear, so the error scales by M2 / (M1 + M2)
  const hicap::Comparison c = hicap::compare(m, set, hicap::Kinematics::classical);
  // Classically Ecm = Elab M2 / (M1 + M2), so the 1.2 MeV error scales by the same factor.
  EXPECT_NEAR(c.points[0].Ecm_error, 1.2 * lab.M2 / (lab.M1 + lab.M2), 1e-12);
  // relativistic: dEcm/dElab = M2 / sqrt(s) at Elab, to second order in the error
  const hicap::Comparison r = hicap::compare(m, set, hicap::Kinematics::relativistic);
  // This is sqrt(s) for a 240 MeV projectile on a target at rest. Since it exceeds M1 + M2, the
  // relativistic error must come out smaller than the classical one.
  const double root_s = std::sqrt((lab.M1 + lab.M2) * (lab.M1 + lab.M2) + 2.0 * lab.M2 * 240.0);
  EXPECT_NEAR(r.points[0].Ecm_error, 1.2 * lab.M2 / root_s, 1e-9);
  EXPECT_LT(r.points[0].Ecm_error, c.points[0].Ecm_error);
  // Excitation and centre-of-mass energies differ by a constant, so an E* error of 0.3 MeV passes
  // through unchanged.
  EXPECT_NEAR(hicap::centre_of_mass_energy_error(10.0, 0.3, EnergyKind::Excitation, m,
                                                 hicap::kDefaultKinematics),
              0.3, 1e-12);
}

// Searches the bundled files by exact name and returns nullptr when none matches.
const hicap::BundledFile* bundled(std::string_view name) {
  for (const auto& f : hicap::bundled_measured()) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// The numbers after "original <Kind>_MeV values, ...: " in a bundled header.
std::vector<double> original_energies(std::string_view text) {
  // Reads the numbers on the rest of the line after the key, stopping at the first token that is
  // not a number.
  constexpr std::string_view key = "in the order of the data lines of this block: ";
  const auto at = text.find(key) + key.size();
  std::istringstream in(std::string(text.substr(at, text.find('\n', at) - at)));
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// The bundled files converted laboratory energies classically and excitation
// energies with AME2020 masses (and FRDM(2012) for the compound nucleus); the
// built-in table holds the same values, so the classical conversion must give
// their centre-of-mass energies.
TEST(MeasuredEnergies, LabAndExcitationEnergiesMatchTheBundledConversions) {
  // Each case names a bundled file and the energy kind of the original values in its header.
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
    // Expects one original value per data line, in the same order as the parsed points.
    ASSERT_EQ(original.size(), set.points.size()) << c.file;
    for (std::size_t i = 0; i < original.size(); ++i) {
      // the files give Ecm to 1 keV (3 decimals) or 0.1 MeV
      EXPECT_NEAR(hicap::centre_of_mass_energy(original[i], c.kind, model, hicap::Kinematics::classical),
                  set.points[i].energy, 0.051) << c.file << " " << original[i];
    }
  }
  const auto model = hicap::evaluate(hicap::NuclideTable::builtin(), hicap::parse_reaction("48Ca+244Pu"));
  // Q for 48Ca+244Pu with the built-in table, held to within 5e-7 MeV.
  EXPECT_NEAR(model.energetics.Q, -160.538847, 5e-7);
  // A 206 MeV laboratory energy must convert classically to 206 × 0.812634 MeV, within a relative
  // 5e-7.
  EXPECT_NEAR(hicap::centre_of_mass_energy(206.0, EnergyKind::Lab,
                                           hicap::evaluate(hicap::NuclideTable::builtin(),
                                                           hicap::parse_reaction("48Ca+208Pb")),
                                           hicap::Kinematics::classical),
              206.0 * 0.812634, 206.0 * 5e-7);
}

// The 48Ca+238U model with the built-in table, shared by the comparison and barrier tests below.
hicap::Model ca_u() {
  return hicap::evaluate(hicap::NuclideTable::builtin(), hicap::parse_reaction("48Ca+238U"));
}

// Builds a set without the parser. Each row gives energy, cross section and error, and the fourth
// member of each point is 0. The energy kind stays at its default unless the caller sets it.
hicap::MeasuredSet at(const hicap::Model& m, std::vector<std::array<double, 3>> rows) {
  hicap::MeasuredSet s;
  s.source = "fixture";
  s.reaction = m.reaction;
  for (const auto& r : rows) s.points.push_back({r[0], r[1], r[2], 0});
  return s;
}

// Three points at 185, 200 and 215 MeV. The first sits exactly on the lower band edge, the second
// a relative 1e-9 above the upper edge, and the third at ten times the model.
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
                {E3, p3.sigma_cap * 10.0, p3.sigma_cap}}),
      hicap::kDefaultKinematics);
  ASSERT_EQ(c.points.size(), 3u);
  // The lower edge itself counts as inside, while 1e-9 beyond the upper edge is already outside.
  EXPECT_TRUE(c.points[0].inside);
  EXPECT_FALSE(c.points[1].inside);
  EXPECT_FALSE(c.points[2].inside);
  EXPECT_EQ(c.inside, 1u);
  EXPECT_EQ(c.points[0].sigma_model, p1.sigma_cap);
  EXPECT_EQ(c.points[0].band, p1.band);
  // ratio is model over measured, 1/10 here. The pull (model - measured) / error is (1 - 10) / 1 =
  // -9.
  EXPECT_NEAR(c.points[2].ratio, 0.1, 1e-15);
  EXPECT_NEAR(c.points[2].pull, -9.0, 1e-12);
  // A measured value of model/band with error 0.25 × model gives the pull (1 - 1/band) / 0.25.
  const double pull0 = (1.0 - 1.0 / p1.band) / 0.25;
  EXPECT_NEAR(c.points[0].pull, pull0, 1e-12);
  // |log10 ratio| is log10(band) for the first point, log10(band (1 + 1e-9)) for the second, and 1
  // for the third.
  EXPECT_NEAR(c.mean_abs_log10,
              (std::log10(p1.band) + std::log10(p2.band * (1 + 1e-9)) + 1.0) / 3.0, 1e-12);
  // The second point's error equals the model value, so its pull is 1 - band (1 + 1e-9). The third
  // point contributes 81.
  EXPECT_NEAR(c.chi2_per_point,
              (pull0 * pull0 + std::pow((1.0 - p2.band * (1 + 1e-9)), 2) + 81.0) / 3.0, 1e-9);
}

TEST(Comparison, LabEnergiesAreComparedAtTheirCentreOfMassEnergy) {
  const auto m = ca_u();
  auto s = at(m, {{240.0, 100.0, 10.0}});
  s.energy = EnergyKind::Lab;
  const auto c = hicap::compare(m, s, hicap::Kinematics::relativistic);
  const double Ecm = hicap::centre_of_mass_energy(240.0, EnergyKind::Lab, m, hicap::Kinematics::relativistic);
  EXPECT_EQ(c.kinematics, hicap::Kinematics::relativistic);
  // 240 MeV in the laboratory must come out near 240 × 238 / 286, about 199.7 MeV, in the centre
  // of mass.
  EXPECT_NEAR(Ecm, 240.0 * 238.0 / 286.0, 0.05);
  EXPECT_EQ(c.points[0].Ecm, Ecm);
  // The model is evaluated at the converted energy, not at the laboratory value.
  EXPECT_EQ(c.points[0].sigma_model, hicap::evaluate_at(m.excitation, Ecm, -1).sigma_cap);
}

TEST(BarrierDistribution, ExactForQuadraticsOnUnequalStepsWithPropagatedErrors) {
  // E sigma = 3 E^2 - 5 E + 7, so D = 6 everywhere, whatever the steps
  const std::vector<double> E = {10.0, 10.5, 12.0, 12.2, 15.0};
  std::vector<double> sigma, err = {0.0, 0.0, 0.1, 0.0, 0.0};
  for (double e : E) sigma.push_back((3.0 * e * e - 5.0 * e + 7.0) / e);
  // Five energies give three D values, centred at 10.5, 12.0 and 12.2.
  const auto d = hicap::barrier_distribution(E, sigma, err);
  ASSERT_EQ(d.size(), 3u);
  for (const auto& p : d) EXPECT_NEAR(p.D, 6.0, 1e-9) << p.Ecm;
  EXPECT_EQ(d[0].Ecm, 10.5);
  // the one error, at 12.0: it enters every D whose three points hold it
  const auto c0 = hicap::second_difference(10.0, 10.5, 12.0);
  const auto c1 = hicap::second_difference(10.5, 12.0, 12.2);
  const auto c2 = hicap::second_difference(12.0, 12.2, 15.0);
  // The 0.1 mb error at 12.0 becomes 1.2 in E sigma. It enters each D with the coefficient of that
  // point's position in the triple. The middle coefficient is negative, hence the minus sign for
  // d[1].
  EXPECT_NEAR(d[0].error, c0.c_plus * 12.0 * 0.1, 1e-12);
  EXPECT_NEAR(d[1].error, -c1.c_mid * 12.0 * 0.1, 1e-12);
  EXPECT_NEAR(d[2].error, c2.c_minus * 12.0 * 0.1, 1e-12);
  // For the triple 10.5, 12.0, 12.2 the steps are 1.5 and 0.2, summing to 1.7. The outer
  // coefficients are therefore 2/(1.5 × 1.7) and 2/(0.2 × 1.7).
  EXPECT_NEAR(c1.c_minus, 2.0 / (1.5 * 1.7), 1e-15);
  EXPECT_NEAR(c1.c_plus, 2.0 / (0.2 * 1.7), 1e-12);
  // unsorted input is taken in order of energy; equal energies give no D there
  const auto u = hicap::barrier_distribution({12.0, 10.0, 10.5, 10.5, 15.0},
                                             {sigma[2], sigma[0], sigma[1], sigma[1], sigma[4]});
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].Ecm, 12.0);
  // Two points have no interior point, so they give no D.
  EXPECT_TRUE(hicap::barrier_distribution({1.0, 2.0}, {1.0, 1.0}).empty());
}

// For a Gaussian distribution of barriers, d^2(E sigma)/dE^2 is that Gaussian
// times 10 pi RB^2: its peak is at VB, its height 10 pi RB^2 / (sqrt(2 pi) W)
// and its area 10 pi RB^2.
TEST(BarrierDistribution, ModelCurveIsTheGaussianOfBarriers) {
  const auto m = ca_u();
  // The grid from VB - 15 to VB + 15 in 0.1 MeV steps has 301 energies. D exists at the 299
  // interior ones.
  const auto d = hicap::model_barrier_distribution(m.excitation, m.excitation.VB - 15.0, m.excitation.VB + 15.0, 0.1);
  ASSERT_EQ(d.size(), 299u);
  const double area0 = 10.0 * M_PI * m.excitation.RB * m.excitation.RB;
  const double height = area0 / (std::sqrt(2.0 * M_PI) * m.excitation.W);
  double area = 0.0, peak = 0.0, peak_E = 0.0;
  for (const auto& p : d) {
    // The area is a rectangle sum over the grid step and must match within 0.1 percent.
    area += p.D * 0.1;
    if (p.D > peak) {
      peak = p.D;
      peak_E = p.Ecm;
    }
    const double x = (p.Ecm - m.excitation.VB) / m.excitation.W;
    // Each D must match the Gaussian to within 0.2 percent of its peak height.
    EXPECT_NEAR(p.D, height * std::exp(-0.5 * x * x), 2e-3 * height) << p.Ecm;
  }
  // The peak must lie within half a grid step of VB.
  EXPECT_NEAR(peak_E, m.excitation.VB, 0.051);
  EXPECT_NEAR(area, area0, 1e-3 * area0);
}

TEST(BarrierDistribution, ModelAndDataOnTheSameEnergies) {
  const auto m = ca_u();
  const auto c = hicap::compare(m, hicap::parse_measured(bundled("48Ca_238U.txt")->text, "u"), hicap::kDefaultKinematics);
  const auto d = hicap::barrier_distributions(c);
  // D is found at 7 interior points of the bundled 48Ca+238U comparison, at the energies of points
  // 1 to 7. The model curve uses the same energies and carries no error.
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
  // d.measured[1] is centred at 190 MeV. Its steps are 5 and 10, summing to 15, so the weights on
  // E sigma are 2/(5 × 15), -2/(5 × 10) and 2/(10 × 15).
  EXPECT_NEAR(d.measured[1].D, by_hand, 1e-9);
}

// The model against the twelve bundled measurements with the built-in table,
// evaluated exactly at each measured energy: points inside the band and mean
// |log10(model/measured)| per reaction and over all 138 points. A change of the
// physics that moves these shows here.
TEST(Validation, BundledSetWithTheBuiltinTable) {
  // For each bundled file: the number of points inside the band, and the mean
  // |log10(model/measured)| to within 0.0005. The inside counts add up to the 71 checked in the
  // total below.
  const std::map<std::string, std::pair<std::size_t, double>> expected = {
      {"16O_144Sm.txt", {6, 0.182}},  {"16O_208Pb.txt", {6, 0.913}},
      {"28Si_28Si.txt", {9, 0.754}},  {"28Si_90Zr.txt", {4, 0.338}},
      {"36S_208Pb.txt", {7, 0.122}},  {"40Ca_40Ca.txt", {8, 0.210}},
      {"48Ca_208Pb.txt", {1, 0.323}}, {"48Ca_238U.txt", {6, 0.155}},
      {"48Ca_244Pu.txt", {4, 0.044}}, {"48Ca_248Cm.txt", {3, 0.143}},
      {"48Ca_48Ca.txt", {15, 0.388}}, {"64Ni_238U.txt", {2, 0.277}},
  };
  const std::vector<hicap::ModelComparison> v = hicap::validate_bundled();
  ASSERT_EQ(v.size(), expected.size());
  std::vector<hicap::Comparison> all;
  for (const hicap::ModelComparison& c : v) {
    all.push_back(c.comparison);
    const std::string& name = c.comparison.source;
    const auto& e = expected.at(name);
    EXPECT_EQ(c.comparison.inside, e.first) << name;
    EXPECT_NEAR(c.comparison.mean_abs_log10, e.second, 0.0005) << name;
    // Each model must be for the same reaction as its data, and its barrier must equal a fresh
    // evaluation with the built-in table.
    EXPECT_EQ(c.model.reaction.A2, c.measured.reaction.A2) << name;
    EXPECT_EQ(c.model.barrier.VB,
              hicap::evaluate(hicap::NuclideTable::builtin(), c.measured.reaction).barrier.VB) << name;
  }
  const auto t = hicap::total(all);
  EXPECT_EQ(t.points, 138u);
  EXPECT_EQ(t.inside, 71u);
  EXPECT_NEAR(t.mean_abs_log10, 0.385, 0.0005);
}

TEST(Comparison, MissingNuclidesRefusedUnlessAllowed) {
  // The target 300U makes the compound nucleus 348Cn, which the built-in table lacks. The single
  // point is at 200 with cross section 20 and error 2.
  const std::string text = "# A1 Z1 A2 Z2: 48 20 300 92\n200 20 2\n";
  try {
    // With Missing::error the failed lookup throws. The message names the reaction, the table and
    // the missing compound nucleus, and appends the given hint in parentheses.
    hicap::compare_text(hicap::NuclideTable::builtin(), text, "u300.txt", {}, hicap::kDefaultKinematics, hicap::Missing::error,
                        "say so to compute with 0");
    ADD_FAILURE() << "a reaction the table lacks was compared";
  } catch (const hicap::InputError& e) {
    EXPECT_STREQ(e.what(), "48Ca+300U: not in the table built-in: compound nucleus 348Cn "
                           "(say so to compute with 0)");
  }
  // With Missing::as_zero the comparison goes ahead. The lookup reports that not all nuclides were
  // found, yet the model still gives a positive cross section.
  const auto c = hicap::compare_text(hicap::NuclideTable::builtin(), text, "u300.txt", {}, hicap::kDefaultKinematics,
                                     hicap::Missing::as_zero);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_FALSE(c[0].model.lookup.all_found());
  EXPECT_GT(c[0].comparison.points[0].sigma_model, 0.0);
}

}  // namespace
