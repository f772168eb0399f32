// hicap stopping run as a user runs it: its CSV and JSON against the core's
// numbers, its energy lists, its output file, and its one-line errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <hicap/stopping.hpp>
#include <hicap/target.hpp>

#include "command.hpp"

namespace {

// Cuts `s` at every `sep` and keeps empty pieces, so "a,,b" gives {"a", "", "b"}, a trailing
// separator leaves a final "" ("x\n" gives {"x", ""}), and an empty string gives {""}; the loop
// ends on the first search that finds no further separator.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t e = s.find(sep, pos);
    out.push_back(s.substr(pos, e == std::string::npos ? std::string::npos : e - pos));
    if (e == std::string::npos) return out;
    pos = e + 1;
  }
}

// A run that must be refused: exit status 2, nothing on standard output, and
// one line "hicap: ..." that says `says`.
struct Refusal {
  // The command line handed to `run`, without the program's name.
  std::vector<std::string> args;
  // A fragment that must appear somewhere in the error line, not the whole line.
  const char* says;
};
// Checks all four parts of a refusal, and `SCOPED_TRACE` tags any failure with the expected
// fragment so a failing case in a table can be told apart.
void expect_refused(const TempDir& dir, const Refusal& c) {
  SCOPED_TRACE(c.says);
  const Result o = run(dir, c.args);
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_EQ(o.out, "");
  // `rfind` from position 0 only matches at the start, so this is a prefix test.
  EXPECT_EQ(o.err.rfind("hicap: ", 0), 0u) << o.err;
  // Exactly one newline, and it is the last character: the error is a single terminated line. On
  // an empty `err` both sides are npos, so the prefix test above is what rejects that case.
  EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
  EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
}

// Requires the whole cell to parse as a number, so an empty cell or trailing text fails the test,
// which then goes on with 0.0. `from_chars` reads the shortest round-trip form back to the same
// double, which lets callers compare with `EXPECT_EQ` rather than a tolerance.
double to_double(const std::string& s) {
  double v = 0.0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  EXPECT_TRUE(r.ec == std::errc() && r.ptr == s.data() + s.size()) << "not a number: " << s;
  return v;
}

// Lines of a CSV text, split into cells (the header first).
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  // Because `split` keeps empty pieces, the trailing newline would otherwise add an empty row;
  // skipping empty lines drops it, so "h\n1,2\n" gives {{"h"}, {"1", "2"}}.
  std::vector<std::vector<std::string>> rows;
  EXPECT_TRUE(!text.empty() && text.back() == '\n');
  for (const std::string& line : split(text, '\n')) {
    if (!line.empty()) rows.push_back(split(line, ','));
  }
  return rows;
}

// Each target covers one pair of flags: `density` says whether a density is known (Au, or Ti with
// a thickness in um) so the keV/um column is filled, and `thick` says whether a thickness was
// given so the three passage columns appear.
TEST(StoppingCli, CsvColumnsAreTheCoresNumbersToTheLastBit) {
  TempDir dir;
  const hicap::Ion ion{20, 48};
  struct Case {
    std::string target;
    bool density, thick;
  };
  const Case cases[] = {{"Au", true, false}, {"UF4", false, false}, {"PuO2:0.5mg/cm2", false, true},
                        {"Ti:2um", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // The range 230:250:10 gives 230, 240 and 250 MeV, so with the header there are 4 rows.
    const Result o = run(dir, {"stopping", "48Ca", c.target, "--elab", "230:250:10", "--format", "csv"});
    ASSERT_EQ(o.status, 0) << o.err;
    const auto rows = csv_rows(o.out);
    std::string header =
        "Elab_MeV,MeV_per_u,dEdx_e_MeV_cm2_mg,dEdx_n_MeV_cm2_mg,dEdx_MeV_cm2_mg,dEdx_keV_um";
    if (c.thick) header += ",Elab_out_MeV,energy_loss_MeV,straggling_MeV";
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(o.out.substr(0, o.out.find('\n')), header);
    // The layer is parsed here only to get the material and thickness that the core functions
    // below are called with.
    const hicap::LayerSpec layer = hicap::parse_layer(c.target, false);
    for (std::size_t i = 1; i < rows.size(); ++i) {
      const auto& r = rows[i];
      ASSERT_EQ(r.size(), c.thick ? 9u : 6u);
      // Row i holds energy 230 + 10(i-1): row 1 is 230 MeV and row 3 is 250 MeV.
      const double e = 230.0 + 10.0 * static_cast<double>(i - 1);
      const hicap::Stopping s = hicap::stopping_power(ion, layer.material, e);
      EXPECT_EQ(to_double(r[0]), e);
      EXPECT_EQ(to_double(r[1]), e / 48.0);
      EXPECT_EQ(to_double(r[2]), s.electronic);
      EXPECT_EQ(to_double(r[3]), s.nuclear);
      EXPECT_EQ(to_double(r[4]), s.total());
      if (c.density) {
        // MeV cm2/mg times g/cm3 times 1000 mg/g gives MeV/cm, and one cm is 1e4 um while one MeV
        // is 1000 keV, so the overall factor is 1000 * 1000 / 1e4 = 100.
        EXPECT_EQ(to_double(r[5]), s.total() * layer.material.density_g_cm3 * 100.0);
      } else {
        EXPECT_EQ(r[5], "");
      }
      if (c.thick) {
        // Passage numbers are computed from the same entry energy as the row, and the out energy,
        // loss and straggling must match bit for bit.
        const hicap::Passage p = hicap::pass_layer(ion, layer, e);
        EXPECT_EQ(to_double(r[6]), p.e_out);
        EXPECT_EQ(to_double(r[7]), p.loss);
        EXPECT_EQ(to_double(r[8]), p.straggling);
      }
    }
  }
}

// For 48Ca, A = 48 turns 4 and 5 MeV/u into 192 and 240 MeV, so the two runs must print identical
// text.
TEST(StoppingCli, EnergiesPerNucleonAreLabEnergiesOverA) {
  TempDir dir;
  const Result a = run(dir, {"stopping", "48Ca", "Au", "--mev-per-u", "4,5", "--format", "csv"});
  const Result b = run(dir, {"stopping", "48Ca", "Au", "--elab", "192,240", "--format", "csv"});
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out, b.out);
  // The default: 2 to 10 MeV/u in steps of 1.
  const Result d = run(dir, {"stopping", "20Ne", "C", "--format", "csv"});
  // Nine energies from 2 to 10 plus the header make 10 rows; column 1 is MeV_per_u.
  const auto rows = csv_rows(d.out);
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(to_double(rows[1][1]), 2.0);
  EXPECT_EQ(to_double(rows[9][1]), 10.0);
}

// PuO2 is given only an areal thickness, so both its density and the keV/um value come out as JSON
// null rather than a number.
TEST(StoppingCli, JsonNamesTheModelAndItsReferences) {
  TempDir dir;
  const Result o = run(dir, {"stopping", "48Ca", "PuO2:0.45mg/cm2", "--elab", "245", "--format", "json"});
  ASSERT_EQ(o.status, 0) << o.err;
  const nlohmann::json j = nlohmann::json::parse(o.out);
  EXPECT_EQ(j["model"], hicap::stopping_model_name());
  EXPECT_EQ(j["references"].size(), hicap::stopping_references().size());
  EXPECT_EQ(j["ion"]["nuclide"], "48Ca");
  EXPECT_EQ(j["target"]["formula"], "PuO2");
  EXPECT_TRUE(j["target"]["density_g_cm3"].is_null());
  EXPECT_EQ(j["target"]["thickness_mg_cm2"], 0.45);
  // The loss is recomputed from the same layer and energy and compared exactly with the first
  // element of the JSON array.
  const hicap::Passage p = hicap::pass_layer({20, 48}, hicap::parse_layer("PuO2:0.45mg/cm2", true), 245.0);
  EXPECT_EQ(j["stopping"]["energy_loss_MeV"][0].get<double>(), p.loss);
  EXPECT_TRUE(j["stopping"]["dEdx_keV_um"][0].is_null());
}

// 2 um is 2e-4 cm; at a density of 4.54 g/cm3 that is 9.08e-4 g/cm2, which the text report prints
// as 0.908 mg/cm2.
TEST(StoppingCli, TextReportGivesUnitsAndTheLayer) {
  TempDir dir;
  const Result o = run(dir, {"stopping", "48Ca", "Ti:2um", "--elab", "245"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("0.908 mg/cm2"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("MeV/(mg/cm2)"), std::string::npos);
  EXPECT_NE(o.out.find("straggling"), std::string::npos);
}

// The cases cover an unknown element, bad formulas and thicknesses, a beam stopped inside the
// layer, conflicting energy options, an unknown format and a missing target.
TEST(StoppingCli, BadInputIsOneLineAndStatusTwo) {
  TempDir dir;
  const Refusal cases[] = {
      {{"stopping", "48Ca", "Xx"}, "unknown element \"Xx\""},
      {{"stopping", "48Ca", "Pu(O2"}, "is not a chemical formula"},
      {{"stopping", "48Ca", "Au:-0.5mg/cm2"}, "must be positive"},
      {{"stopping", "48Ca", "Au:5000mg/cm2"}, "above 1 g/cm2"},
      {{"stopping", "48Ca", "Au:2furlongs"}, "unknown thickness unit"},
      {{"stopping", "48Ca", "PuO2:2um"}, "needs a density"},
      {{"stopping", "48Ca", "Au:50mg/cm2", "--elab", "245"}, "stops inside the layer"},
      {{"stopping", "48Xx", "Au"}, "unknown element"},
      {{"stopping", "48Ca", "Au", "--elab", "-3"}, "must be positive"},
      {{"stopping", "48Ca", "Au", "--elab", "200", "--mev-per-u", "5"}, "excludes"},
      {{"stopping", "48Ca", "Au", "--format", "xml"}, "xml"},
      {{"stopping", "48Ca"}, "target"},
  };
  // Each case gets every check in `expect_refused`, including the "hicap: " prefix.
  for (const Refusal& c : cases) expect_refused(dir, c);
}

// A successful run with `-o` writes only to the file. The second run fails because the beam stops
// in 50 mg/cm2, and the file must still hold the earlier contents, neither truncated nor partly
// overwritten.
TEST(StoppingCli, OutputFileIsWholeOrUntouched) {
  TempDir dir;
  Result o = run(dir, {"stopping", "48Ca", "Au:0.5mg/cm2", "--format", "csv", "-o", "au.csv"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  const std::string good = dir.read("au.csv");
  EXPECT_EQ(good, run(dir, {"stopping", "48Ca", "Au:0.5mg/cm2", "--format", "csv"}).out);
  o = run(dir, {"stopping", "48Ca", "Au:50mg/cm2", "--format", "csv", "-o", "au.csv"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(dir.read("au.csv"), good);
}

}  // namespace

namespace {

// Through a backing into a target, calc averages with the computed loss and
// spread: the same cross sections as the run told that loss and spread at the
// energy entering the target.
TEST(CalcThroughTarget, EqualsTheRunGivenTheComputedLossAndSpread) {
  // The beam goes first through Ti and then into PuO2, at two beam energies, so every array under
  // target_stack has one entry per energy.
  TempDir dir;
  const Result o = run(dir, {"calc", "48Ca+244Pu", "--elab", "245,250", "--backing", "Ti:2um",
                                  "--target", "PuO2:0.5mg/cm2", "--beam-spread", "0.4", "--format", "json"});
  ASSERT_EQ(o.status, 0) << o.err;
  const nlohmann::json j = nlohmann::json::parse(o.out);
  const nlohmann::json& st = j["target_stack"];
  ASSERT_EQ(st["Elab_in_target_MeV"].size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const double e_in = st["Elab_in_target_MeV"][i], loss = st["target_loss_MeV"][i],
                 spread = st["spread_in_target_MeV"][i], beam = st["Elab_beam_MeV"][i];
    // What the stack did: the backing's loss, the spread in quadrature, the target's loss.
    EXPECT_EQ(beam, i == 0 ? 245.0 : 250.0);
    EXPECT_GT(st["backing_loss_MeV"][i].get<double>(), 5.0);
    EXPECT_GT(spread, 0.4);
    EXPECT_GT(loss, 3.0);
    // Wrapping the doubles in JSON and calling `dump()` prints them in round-trip form, so the
    // second run receives exactly the same entry energy, loss and spread.
    const nlohmann::json num_e = e_in, num_l = loss, num_s = spread;
    const Result r = run(dir, {"calc", "48Ca+244Pu", "--elab", num_e.dump(), "--target-loss", num_l.dump(),
                                    "--beam-spread", num_s.dump(), "--format", "json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json k = nlohmann::json::parse(r.out);
    for (const char* col : {"sigma_cap_mb", "sigma_hi_mb", "sigma_lo_mb", "sigma_T_mb", "Ecm_mid_MeV",
                            "Estar_mid_MeV", "Elab_mid_MeV"}) {
      EXPECT_EQ(j["excitation_function"][col][i].get<double>(), k["excitation_function"][col][0].get<double>())
          << col;
    }
    // The mid energy is the entry energy minus half the target loss; with an entry energy of 238
    // MeV and a loss of 4 MeV that is 236 MeV. The 1e-9 tolerance covers rounding in that
    // subtraction.
    EXPECT_NEAR(j["excitation_function"]["Elab_mid_MeV"][i].get<double>(), e_in - loss / 2, 1e-9);
  }
}

// One energy gives one data row. The five stack columns are read from the end of the row, so the
// test does not depend on how many columns come before them.
TEST(CalcThroughTarget, TextAndCsvReportTheEnergiesAndLosses) {
  TempDir dir;
  Result o = run(dir, {"calc", "48Ca+244Pu", "--elab", "245", "--backing", "Ti:2um", "--target",
                            "PuO2:0.5mg/cm2", "--format", "csv"});
  ASSERT_EQ(o.status, 0) << o.err;
  const auto rows = csv_rows(o.out);
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[0].size(), rows[1].size());
  const std::vector<std::string> tail(rows[0].end() - 5, rows[0].end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Elab_beam_MeV", "backing_loss_MeV", "spread_in_target_MeV",
                                            "target_loss_MeV", "target_straggling_MeV"}));
  const hicap::Passage ti = hicap::pass_layer({20, 48}, hicap::parse_layer("Ti:2um", true), 245.0);
  // The target's passage starts at the energy that leaves the backing, as the stack feeds one
  // layer into the next.
  const hicap::Passage pu = hicap::pass_layer({20, 48}, hicap::parse_layer("PuO2:0.5mg/cm2", true), ti.e_out);
  const std::size_t n = rows[1].size();
  EXPECT_EQ(to_double(rows[1][n - 5]), 245.0);
  // The backing loss is the beam energy minus the energy leaving Ti.
  EXPECT_EQ(to_double(rows[1][n - 4]), 245.0 - ti.e_out);
  EXPECT_EQ(to_double(rows[1][n - 3]), ti.sd_out);  // no beam spread: the backing's straggling alone
  EXPECT_EQ(to_double(rows[1][n - 2]), pu.loss);
  o = run(dir, {"calc", "48Ca+244Pu", "--elab", "245", "--backing", "Ti:2um", "--target", "PuO2:0.5mg/cm2"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("beam through the backing and the target"), std::string::npos);
  EXPECT_NE(o.out.find("Elab_mid"), std::string::npos);
}

// These are the same checks as `expect_refused`, except the "hicap: " prefix.
TEST(CalcThroughTarget, BadCombinationsAreOneLineAndStatusTwo) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"calc", "48Ca+244Pu", "--elab", "245", "--target", "PuO2:0.5mg/cm2", "--target-loss", "4"},
       "not both"},
      {{"calc", "48Ca+244Pu", "--target", "PuO2:0.5mg/cm2"}, "--elab"},
      {{"calc", "48Ca+244Pu", "--ecm", "200", "--target", "PuO2:0.5mg/cm2"}, "--elab"},
      {{"calc", "48Ca+244Pu", "--elab", "245", "--target", "UO2:0.5mg/cm2"}, "holds no Pu"},
      {{"calc", "48Ca+244Pu", "--elab", "245", "--backing", "Ti:2um,Au:50mg/cm2", "--target", "PuO2:0.5mg/cm2"},
       "stops inside"},
      {{"calc", "48Ca+244Pu", "--elab", "245", "--backing", "Ti", "--target", "PuO2:0.5mg/cm2"},
       "needs a thickness"},
      {{"calc", "48Ca+244Pu", "--elab", "245", "--target", "PuO2:-1mg/cm2"}, "must be positive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const Result o = run(dir, c.args);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
  }
}

}  // namespace

namespace {

// `%.17g` prints enough significant digits for any double to parse back to the same value, while
// whole numbers stay short: 245.0 prints as "245" and 0.0 as "0". Forty chars hold the longest
// such text.
std::string exact(double x) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", x);
  return text;
}

// The layers as the command line takes them.
std::vector<std::string> layer_args(const std::string& backing, const std::string& target) {
  // An empty string leaves its option out of the command line altogether.
  std::vector<std::string> a;
  if (!backing.empty()) a.insert(a.end(), {"--backing", backing});
  if (!target.empty()) a.insert(a.end(), {"--target", target});
  return a;
}

hicap::TargetStack stack_of(const std::string& backing, const std::string& target) {
  // The backing string is a comma-separated list of layers, parsed in order, and empty pieces are
  // skipped, so "" gives no backing and a missing target leaves `s.target` at its default.
  hicap::TargetStack s;
  for (const std::string& l : split(backing, ','))
    if (!l.empty()) s.backing.push_back(hicap::parse_layer(l, true));
  if (!target.empty()) s.target = hicap::parse_layer(target, true);
  return s;
}

struct StackCase {
  std::string backing, target;
  double spread;
};
// The four stacks are: a backing and target with no beam spread; two backing layers with a target
// density given explicitly; a target alone; and a backing alone.
const StackCase kStacks[] = {
    {"Ti:2um", "PuO2:0.5mg/cm2", 0.0},
    {"Ti:2um,C:0.02mg/cm2", "PuO2:0.45mg/cm2:11.5g/cm3", 0.4},
    {"", "PuO2:0.5mg/cm2", 0.3},
    {"Ti:1.5um", "", 0.0},  // a backing alone: its straggling is the spread, no target loss
};

// Through the layers each reaction's row holds the numbers of the scan told
// the energy entering the target, its loss there and the spread entering it.
TEST(ScanThroughTarget, EqualsTheScanGivenTheComputedLossAndSpread) {
  TempDir dir;
  for (const StackCase& c : kStacks) {
    SCOPED_TRACE(c.backing + " | " + c.target);
    std::vector<std::string> args = {"scan", "48Ca+244Pu", "48Ca+242Pu", "--at-elab", "245",
                                     "--beam-spread", exact(c.spread)};
    for (const std::string& a : layer_args(c.backing, c.target)) args.push_back(a);
    const Result through = run(dir, args);
    ASSERT_EQ(through.status, 0) << through.err;
    // The expected entry energy, target loss and spread come from the core for the same stack at
    // 245 MeV.
    const hicap::BeamInTarget b =
        hicap::beam_in_target({20, 48}, stack_of(c.backing, c.target), 245.0, {0.0, c.spread});
    // The spread stays positive even when `c.spread` is 0, because layer straggling adds to it. In
    // the first case that straggling comes from the Ti backing alone.
    ASSERT_GT(b.averaging.beam_spread, 0.0);
    // A target loss appears exactly when a target layer is given, as the backing-only case shows.
    EXPECT_EQ(b.averaging.target_loss > 0.0, !c.target.empty());
    const Result given = run(dir, {"scan", "48Ca+244Pu", "48Ca+242Pu", "--at-elab", exact(b.elab_enter),
                                        "--target-loss", exact(b.averaging.target_loss), "--beam-spread",
                                        exact(b.averaging.beam_spread)});
    ASSERT_EQ(given.status, 0) << given.err;
    const auto t = csv_rows(through.out), g = csv_rows(given.out);
    // Two reactions plus the header make three rows.
    ASSERT_EQ(t.size(), 3u);
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(t[0].size(), g[0].size());
    EXPECT_NE(std::find(t[0].begin(), t[0].end(), "Estar_mid_elab245_MeV"), t[0].end());
    for (std::size_t r = 1; r < 3; ++r) EXPECT_EQ(t[r], g[r]);  // every cell, to the last digit
  }
}

// These are refused because the layers apply only to a laboratory energy: --at-estar and an estar
// curve grid are rejected, as are both --target and --target-loss at once, and a target without a
// thickness.
TEST(ScanThroughTarget, BadCombinationsAreOneLineAndStatusTwo) {
  TempDir dir;
  const Refusal cases[] = {
      {{"scan", "48Ca+244Pu", "--at-estar", "35", "--target", "PuO2:0.5mg/cm2"}, "estar35 is not one"},
      {{"scan", "48Ca+244Pu", "--at-elab", "245", "--target", "PuO2:0.5mg/cm2", "--target-loss", "4"},
       "not both"},
      {{"scan", "48Ca+244Pu", "--at-elab", "245", "--target", "PuO2"}, "needs a thickness"},
      {{"scan", "48Ca+244Pu", "--at-elab", "245", "--target", "PuO2:0.5mg/cm2", "--curves", "c",
        "--curve-grid", "estar:30,35"},
       "laboratory grid"},
  };
  for (const Refusal& c : cases) expect_refused(dir, c);
}

// A reaction the layers do not fit (a target layer without its target
// element, a beam that stops in the backing) is that reaction's fault: its
// row is empty with status error, a line on standard error names it, the
// others complete, exit status 1.
TEST(ScanThroughTarget, AReactionTheLayersDoNotFitIsItsRowsError) {
  // Here `computed` is the number of rows expected to finish with status ok, and the error row is
  // expected last.
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    const char* says;
    std::size_t computed;
  } cases[] = {
      {{"scan", "48Ca+244Pu", "48Ca+208Pb", "--at-elab", "245", "--target", "PuO2:0.5mg/cm2"},
       "hicap: 48Ca+208Pb: the target layer PuO2 holds no Pb, the target of 48Ca+208Pb\n", 1},
      {{"scan", "48Ca+244Pu", "--at-elab", "245", "--backing", "Au:50mg/cm2"},
       "hicap: 48Ca+244Pu: 48Ca of 245 MeV stops inside the layer of 50 mg/cm2 of Au\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const Result o = run(dir, c.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, c.says);
    const auto rows = csv_rows(o.out);
    // The expected row count is the header, plus `computed` rows with status ok, plus one row with
    // status error.
    ASSERT_EQ(rows.size(), c.computed + 1 + 1) << o.out;
    for (std::size_t i = 1; i <= c.computed; ++i) EXPECT_EQ(rows[i].back(), "ok");
    EXPECT_EQ(rows.back().back(), "error");
    EXPECT_EQ(rows.back()[7], "") << "VB of a row not computed";
  }
}

}  // namespace

namespace {

// The first curve point of `hicap plot --script`: x, sigma, its band's edges.
std::vector<std::string> first_curve_point(const TempDir& dir, const std::string& script) {
  // The script directory holds model0.dat, whose first line is a header and whose second is the
  // first curve point, split on spaces; if the file is too short, the guard returns {""} so the
  // size assertions fail instead of reading past the end.
  const std::vector<std::string> lines = split(dir.read(script + "/model0.dat"), '\n');
  EXPECT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("# x sigma_cap_mb", 0), 0u);
  return split(lines.size() > 1 ? lines[1] : "", ' ');
}

// Through the layers the plotted curve at the beam's energy x is the curve of
// the plot told the energy entering the target, its loss there and the spread
// entering it, at that entering energy.
TEST(PlotThroughTarget, EqualsThePlotGivenTheComputedLossAndSpread) {
  TempDir dir;
  int k = 0;
  for (const StackCase& c : kStacks) {
    SCOPED_TRACE(c.backing + " | " + c.target);
    // Each stack gets its own pair of fresh script directories (a0 and b0, a1 and b1, and so on),
    // so no run reads another run's files.
    const std::string a = "a" + std::to_string(k), b = "b" + std::to_string(k);
    ++k;
    std::vector<std::string> args = {"plot", "48Ca+244Pu", "--x", "elab", "--xrange", "245:260",
                                     "--beam-spread", exact(c.spread), "--script", a};
    for (const std::string& s : layer_args(c.backing, c.target)) args.push_back(s);
    Result o = run(dir, args);
    ASSERT_EQ(o.status, 0) << o.err;
    const hicap::BeamInTarget beam =
        hicap::beam_in_target({20, 48}, stack_of(c.backing, c.target), 245.0, {0.0, c.spread});
    // The range starts at the computed entry energy and is 15 MeV wide, like 245:260, so both
    // first points are taken at corresponding energies.
    o = run(dir, {"plot", "48Ca+244Pu", "--x", "elab", "--xrange",
                      exact(beam.elab_enter) + ":" + exact(beam.elab_enter + 15.0), "--target-loss",
                      exact(beam.averaging.target_loss), "--beam-spread", exact(beam.averaging.beam_spread),
                      "--script", b});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> through = first_curve_point(dir, a), given = first_curve_point(dir, b);
    ASSERT_EQ(through.size(), 4u);
    ASSERT_EQ(given.size(), 4u);
    // The x column of the run through the layers is the beam energy itself, printed as "245". Only
    // sigma and its band edges are compared with the second run, since the two x values differ.
    EXPECT_EQ(through[0], "245");
    EXPECT_EQ(std::vector<std::string>(through.begin() + 1, through.end()),
              std::vector<std::string>(given.begin() + 1, given.end()));
  }
  // The averaged curve lies below the sharp one on the rise (it reaches back
  // to lower energies, where the cross section falls steeply).
  Result o = run(dir, {"plot", "48Ca+244Pu", "--x", "elab", "--xrange", "226:240", "--script", "sharp"});
  ASSERT_EQ(o.status, 0) << o.err;
  // A 6 MeV target loss averages over lower energies, so its first sigma must be below the value
  // at the same energy without averaging.
  o = run(dir, {"plot", "48Ca+244Pu", "--x", "elab", "--xrange", "226:240", "--target-loss", "6",
                    "--script", "wide"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_LT(to_double(first_curve_point(dir, "wide")[1]), to_double(first_curve_point(dir, "sharp")[1]));
}

// The cases cover layers without --x elab, a target lacking a reaction's target element, a layer
// combined with --target-loss, averaging outside --kind excitation, layers together with --data, a
// backing over 1 mm, and a negative beam spread.
TEST(PlotThroughTarget, BadCombinationsAreOneLineAndStatusTwo) {
  TempDir dir;
  const Refusal cases[] = {
      {{"plot", "48Ca+244Pu", "--target", "PuO2:0.5mg/cm2", "-o", "p.png"}, "--x elab"},
      {{"plot", "48Ca+244Pu", "48Ca+208Pb", "--x", "elab", "--target", "PuO2:0.5mg/cm2", "-o", "p.png"},
       "holds no Pb"},
      {{"plot", "48Ca+244Pu", "--x", "elab", "--target", "PuO2:0.5mg/cm2", "--target-loss", "4", "-o", "p.png"},
       "not both"},
      {{"plot", "48Ca+244Pu", "--kind", "barrier", "--target-loss", "4", "-o", "p.png"}, "--kind excitation"},
      {{"plot", "48Ca+244Pu", "--x", "elab", "--target", "PuO2:0.5mg/cm2", "--data", "x.txt", "-o", "p.png"},
       "--data with"},
      {{"plot", "48Ca+244Pu", "--x", "elab", "--backing", "Ti:2mm", "-o", "p.png"}, "more than 1 mm"},
      {{"plot", "48Ca+244Pu", "--beam-spread", "-1", "-o", "p.png"}, "beam"},
  };
  for (const Refusal& c : cases) expect_refused(dir, c);
}

}  // namespace
