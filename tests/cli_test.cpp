// End-to-end tests of the command line: hicap calc, scan and table, run as a
// user runs them, their output checked against the core's own numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <hicap/averaging.hpp>
#include <hicap/model.hpp>
#include <hicap/reaction.hpp>
#include <hicap/table.hpp>

#include "program.hpp"

namespace {

// Runs `hicap args...` in dir with nothing on standard input (and standard
// output closed when asked).
Outcome run_cli(const TempDir& dir, const std::vector<std::string>& args, bool close_stdout = false) {
  // The child process moves into the temporary directory first, so relative names such as t.txt,
  // out.csv or curves/ resolve there. Any failure before execv ends the child with 127, which the
  // parent reports as an ordinary exit status rather than as a crash.
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
    // Opening with O_TRUNC leaves an empty file on standard input, so any read of stdin sees end
    // of file at once. The three redirection files live in the test directory, so directory
    // listings later in this file must skip every name that begins with ".std".
    int in = ::open(".stdin-empty", O_RDWR | O_CREAT | O_TRUNC, 0644);
    int out = ::open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // Closing descriptor 1 after dup2 starts the program with no standard output at all; this is
    // the case ClosedStandardOutputIsAFailure relies on.
    if (close_stdout) ::close(1);
    // argv[0] is always "hicap", and the list ends with the null pointer that execv requires. The
    // const_cast only satisfies execv's char* signature; the pointers stay valid because the
    // caller's strings live until the exec replaces the process image.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("hicap"));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(HICAP_BIN, argv.data());
    ::_exit(127);
  }
  // A normal exit yields the program's own status. A death by signal maps to 1000 plus the signal
  // number, so a segmentation fault (signal 11) reads as 1011 and can never be mistaken for the
  // statuses 0, 1 or 2 that the tests expect.
  int st = 0;
  ::waitpid(pid, &st, 0);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st), dir.read(".stdout"),
          dir.read(".stderr")};
}

// from_chars ignores the locale, and the check on r.ptr demands that the whole cell be consumed,
// so "1.5 " or an empty cell fails the test. On failure v keeps its initial 0.0. The exact
// EXPECT_EQ comparisons elsewhere hold only if the program prints each double with enough digits
// to round-trip.
double to_double(const std::string& s) {
  double v = 0.0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  EXPECT_TRUE(r.ec == std::errc() && r.ptr == s.data() + s.size()) << "not a number: " << s;
  return v;
}

// Empty fields are kept: "a,,b" gives {"a","","b"}, "" gives {""}, and a trailing separator gives
// a trailing empty string ("x\n" gives {"x",""}). Scan tests rely on this to see an empty VB_MeV
// cell.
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

// A CSV document: the header's names and the rows' cells. Fails the test on a
// carriage return, a comment line or a ragged row.
struct Csv {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> rows;
  // Looks the column up by a linear search over the header. An unknown name records a failure and
  // returns 0, so the caller reads the first column instead of stopping the test.
  std::size_t col(const std::string& name) const {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    ADD_FAILURE() << "no column " << name;
    return 0;
  }
  // Converts the cell with to_double, so a cell that is not a whole number string also fails the
  // test.
  double at(std::size_t row, const std::string& name) const { return to_double(rows[row][col(name)]); }
};

// Checks three rules on the whole text before splitting it: no carriage return anywhere, no '#'
// anywhere (so no comment lines), and a final newline. The last rule matters because the split
// would otherwise treat the final line as a dangling field.
Csv parse_csv(const std::string& text) {
  Csv c;
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find('#'), std::string::npos);
  EXPECT_TRUE(!text.empty() && text.back() == '\n');
  std::vector<std::string> lines = split(text, '\n');
  // A well-formed text ends in '\n', so split yields one empty string after the last line;
  // dropping it keeps that empty string out of the rows.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty()) return c;
  c.names = split(lines[0], ',');
  for (std::size_t i = 1; i < lines.size(); ++i) {
    c.rows.push_back(split(lines[i], ','));
    // Every data row must be exactly as wide as the header. The reported row number counts from 1
    // for the first row after the header.
    EXPECT_EQ(c.rows.back().size(), c.names.size()) << "row " << i;
  }
  return c;
}

// A failure is one line "hicap: ..." on standard error and nothing on standard output.
void expect_one_line_error(const Outcome& o, int status) {
  // The streamed error text is shown on a status mismatch, so the reason for an unexpected status
  // appears in the log.
  EXPECT_EQ(o.status, status) << o.err;
  EXPECT_EQ(o.out, "");
  // This must stop the helper on empty output. With an empty string, size() - 1 wraps to the same
  // value as npos, and the one-line check below would then pass.
  ASSERT_FALSE(o.err.empty());
  // rfind with position 0 only matches at the start, so this is a starts-with test. The next check
  // requires that the first newline be the last character, which allows exactly one line.
  EXPECT_EQ(o.err.rfind("hicap: ", 0), 0u) << o.err;
  EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
}

// Joins the compile-time directory HICAP_SHARED_DATA with a file name. Only
// BuildReproducesTheSharedTables uses this, and it skips when the data is absent.
std::string shared(const char* name) { return std::string(HICAP_SHARED_DATA) + "/" + name; }

std::string slurp(const std::string& path) {
  // Binary mode keeps line ends byte for byte, so the comparisons with program output are exact.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A reference to the core's built-in table. The tests compute their expected numbers from it in
// process, the same table the program uses when no --table is given.
const hicap::NuclideTable& builtin() { return hicap::NuclideTable::builtin(); }

// ---------------------------------------------------------------- calc

TEST(Calc, CsvIsTheCoresExcitationFunctionToTheLastBit) {
  // The expected values come from the same core calls the program makes, and EXPECT_EQ on doubles
  // demands identical bits, not closeness.
  TempDir dir;
  const Outcome o = run_cli(dir, {"calc", "48Ca+208Pb", "--format", "csv"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  const Csv c = parse_csv(o.out);
  EXPECT_EQ(c.names, (std::vector<std::string>{"Ecm_MeV", "Elab_MeV", "Estar_MeV", "sigma_cap_mb",
                                               "sigma_hi_mb", "sigma_lo_mb", "sigma_T_mb",
                                               "mean_L_hbar", "D_mb_per_MeV"}));
  const hicap::Model m = hicap::evaluate(builtin(), hicap::parse_reaction("48Ca+208Pb"));
  // With no energy option, the program's rows follow the core's default grid, so the row count
  // must match the grid length exactly.
  const std::vector<double> e = hicap::model_energies(m.excitation);
  ASSERT_EQ(c.rows.size(), e.size());
  // Guards against a nearly empty grid, under which the per-row loop would pass with hardly
  // anything checked.
  ASSERT_GT(e.size(), 10u);
  for (std::size_t i = 0; i < e.size(); ++i) {
    const hicap::Point p = hicap::evaluate_converged(m.excitation, e[i]);
    EXPECT_EQ(c.at(i, "Ecm_MeV"), e[i]) << i;
    EXPECT_EQ(c.at(i, "D_mb_per_MeV"), hicap::barrier_distribution_at(m.excitation, e[i])) << i;
    EXPECT_EQ(c.at(i, "sigma_cap_mb"), p.sigma_cap) << i;
    // The band is a multiplicative factor. With sigma_cap 100 mb and band 2, the CSV must show 200
    // mb as the upper edge and 50 mb as the lower.
    EXPECT_EQ(c.at(i, "sigma_hi_mb"), p.sigma_cap * p.band) << i;
    EXPECT_EQ(c.at(i, "sigma_lo_mb"), p.sigma_cap / p.band) << i;
    EXPECT_EQ(c.at(i, "sigma_T_mb"), p.sigma_T) << i;
    EXPECT_EQ(c.at(i, "mean_L_hbar"), p.mean_L) << i;
    // E* is Ecm plus Q. With the Q of -165.41 MeV quoted for 48Ca+243Am further down, an Ecm of
    // 200 MeV would give an E* of 34.59 MeV.
    EXPECT_EQ(c.at(i, "Estar_MeV"), e[i] + m.energetics.Q) << i;
  }
}

TEST(Calc, TextReportNamesTheTableAndGivesUnits) {
  TempDir dir;
  // The same small table text is written for the program and parsed in process, so both sides hash
  // and evaluate identical bytes.
  dir.write("t.txt", ca_pb_table());
  const hicap::NuclideTable t = hicap::NuclideTable::from_text(ca_pb_table(), "t.txt");
  const hicap::Model m = hicap::evaluate(t, hicap::parse_reaction("48Ca+208Pb"));

  Outcome o = run_cli(dir, {"calc", "ca48+pb208", "--table", "t.txt", "--ecm", "180"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The report must name the table file and its SHA-256 digest as the core computes it from the
  // text.
  EXPECT_NE(o.out.find("t.txt (SHA-256 " + t.sha256() + ")"), std::string::npos) << o.out;
  char vb[64];
  // Formats VB with the report's own fixed-width "%12.4f MeV" field, so the search matches the
  // exact printed form and not merely the number.
  std::snprintf(vb, sizeof vb, "%12.4f MeV", m.barrier.VB);
  EXPECT_NE(o.out.find(vb), std::string::npos) << o.out;
  for (const char* unit : {"RB", " fm ", "Ecm/MeV", "sigma_cap/mb", "Q "}) {
    EXPECT_NE(o.out.find(unit), std::string::npos) << unit;
  }
  // The four-number form A1 Z1 A2 Z2 with no --table must fall back to the built-in table and say
  // so.
  o = run_cli(dir, {"calc", "48", "20", "208", "82", "--ecm", "180"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("built-in (AME2020"), std::string::npos) << o.out;
}

TEST(Calc, JsonCarriesMetadataBarrierAndPartialWaves) {
  TempDir dir;
  const Outcome o = run_cli(dir, {"calc", "48Ca+249Cf", "--ecm", "200,210", "--lmax", "150",
                                  "--partial-waves", "--format", "json"});
  ASSERT_EQ(o.status, 0) << o.err;
  const nlohmann::json j = nlohmann::json::parse(o.out);
  EXPECT_EQ(j["table"]["sha256"], builtin().sha256());
  EXPECT_EQ(j["table"]["builtin"], true);
  EXPECT_FALSE(j["hicap"]["version"].get<std::string>().empty());
  // The JSON echoes the command line. Its last element is the final argument given, here "json".
  EXPECT_EQ(j["hicap"]["command"].back(), "json");
  EXPECT_EQ(j["units"]["cross_section"], "mb");
  EXPECT_EQ(j["reaction"]["compound_nucleus"]["label"], "297Og");
  EXPECT_TRUE(j["missing"].empty());

  const hicap::Model m = hicap::evaluate(builtin(), hicap::parse_reaction("48Ca+249Cf"));
  EXPECT_EQ(j["barrier"]["VB_MeV"].get<double>(), m.barrier.VB);
  EXPECT_EQ(j["energetics"]["Q_MeV"].get<double>(), m.energetics.Q);
  const auto& T = j["transmission"]["T"];
  ASSERT_EQ(T.size(), 2u);
  const double E[2] = {200, 210};
  for (int i = 0; i < 2; ++i) {
    // The vector holds lmax + 1 = 151 slots, one transmission per L from 0 to 150, which
    // evaluate_at fills in for the comparison below.
    std::vector<double> t(151);
    const hicap::Point p = hicap::evaluate_at(m.excitation, E[i], 150, t);
    EXPECT_EQ(j["excitation_function"]["sigma_T_mb"][i].get<double>(), p.sigma_T);
    ASSERT_EQ(T[i].size(), 151u);
    // Each partial-wave transmission in the JSON must equal the core's value bit for bit, for both
    // energies.
    for (int l = 0; l <= 150; ++l) EXPECT_EQ(T[i][l].get<double>(), t[l]) << i << " " << l;
  }
}

// The eleven nuclides whose masses enter the model, with the mass excess and
// its source, in the text and JSON reports; A and Z in JSON are integers.
TEST(Calc, NamesTheSourceOfEveryMass) {
  TempDir dir;
  Outcome o = run_cli(dir, {"calc", "48Ca+243Am", "--ecm", "200"});
  ASSERT_EQ(o.status, 0) << o.err;
  for (const char* line : {
           "masses (mass excess; source; least measured: FRDM(2012))\n",
           "  projectile        48Ca      -44.224868 MeV  AME2020 measured\n",
           "  compound nucleus  291Mc         178.36 MeV  FRDM(2012)\n",
           "  target + 4n       247Am           66.6 MeV  FRDM(2012)\n",
           "  target - 2n       241Am      52.934335 MeV  AME2020 measured\n",
           // the partners' neighbours two protons away, read by the barrier's curvature
           "  target - 2p       241Np      54.315115 MeV  AME2020 measured\n"}) {
    // Each expected line includes its leading spaces, column alignment and newline, so any change
    // to the report's layout fails here.
    EXPECT_NE(o.out.find(line), std::string::npos) << line << o.out;
  }
  o = run_cli(dir, {"calc", "21N+208Pb", "--ecm", "100", "--format", "json"});
  ASSERT_EQ(o.status, 0) << o.err;
  const nlohmann::json j = nlohmann::json::parse(o.out);
  // is_number_integer, together with dump() giving "229" rather than "229.0", proves that A is
  // written as an integer. 21 + 208 = 229.
  EXPECT_TRUE(j["reaction"]["compound_nucleus"]["A"].is_number_integer());
  EXPECT_EQ(j["reaction"]["compound_nucleus"]["A"].dump(), "229");
  // Of the fifteen entries, index 11 is the projectile minus two protons. 21N has Z 7, so that is
  // 19B with Z 5. Index 14, the last, is 210Po, which is 208Pb plus two protons.
  ASSERT_EQ(j["masses"].size(), 15u);  // the eleven, then the four neighbours two protons away
  EXPECT_EQ(j["masses"][11]["role"], "projectile - 2p");
  EXPECT_EQ(j["masses"][11]["nuclide"], "19B");
  EXPECT_EQ(j["masses"][14]["nuclide"], "210Po");
  const nlohmann::json& p4 = j["masses"][5];
  EXPECT_EQ(p4["role"], "projectile + 4n");
  EXPECT_EQ(p4["nuclide"], "25N");
  // Dumping A and Z as text shows they are integers: 25N is 21N plus four neutrons, with Z still
  // 7.
  EXPECT_EQ(p4["A"].dump() + " " + p4["Z"].dump(), "25 7");
  // Exact equality means the printed mass excess parses to the same double as the literal 55.983.
  EXPECT_EQ(p4["mass_excess_MeV"].get<double>(), 55.983);
  EXPECT_EQ(p4["source"], "AME2020 estimate");
  EXPECT_EQ(j["masses"][2]["source"], "AME2020 measured");
  // The least-measured source summarises every mass the model reads, so a single estimated
  // neighbour is enough to lower it.
  EXPECT_EQ(j["mass_source_least"], "AME2020 estimate");

  // A nuclide outside the table: no mass excess, and the source says so.
  o = run_cli(dir, {"calc", "48Ca+300Pb", "--ecm", "200", "--format", "json", "--allow-missing"});
  ASSERT_EQ(o.status, 0) << o.err;
  const nlohmann::json k = nlohmann::json::parse(o.out);
  EXPECT_TRUE(k["masses"][1]["mass_excess_MeV"].is_null());
  EXPECT_EQ(k["masses"][1]["source"], "missing");
  EXPECT_EQ(k["mass_source_least"], "missing");
}

TEST(Scan, IntegerNuclidesAndMassSourceColumns) {
  TempDir dir;
  // The built-in text is written to a file. Read back through --table, its rows carry the source
  // "table file", because a file does not record where its masses came from.
  dir.write("t.txt", std::string(hicap::builtin_table_text()));
  const Outcome o = run_cli(dir, {"scan", "48Ca+243Am", "21N+208Pb", "--at-estar", "30"});
  ASSERT_EQ(o.status, 0) << o.err;
  const Csv c = parse_csv(o.out);
  ASSERT_EQ(c.rows.size(), 2u);
  // The first seven cells are the label, then A1 Z1 A2 Z2, then the compound nucleus: 48 + 243 =
  // 291 and 20 + 95 = 115. The comparison is on the text, which shows they are printed as
  // integers.
  const std::vector<std::string> want0 = {"48Ca+243Am", "48", "20", "243", "95", "291", "115"};
  EXPECT_EQ(std::vector<std::string>(c.rows[0].begin(), c.rows[0].begin() + 7), want0);
  EXPECT_EQ(c.rows[0][c.col("mass_source_CN")], "FRDM(2012)");
  EXPECT_EQ(c.rows[0][c.col("mass_source_least")], "FRDM(2012)");
  EXPECT_EQ(c.rows[1][c.col("A_CN")], "229");
  EXPECT_EQ(c.rows[1][c.col("mass_source_CN")], "AME2020 measured");
  EXPECT_EQ(c.rows[1][c.col("mass_source_least")], "AME2020 estimate");
  // mass_source_CN sits third from the end of the header, ahead of two trailing columns.
  EXPECT_EQ(c.names[c.names.size() - 3], "mass_source_CN");

  const Outcome f = run_cli(dir, {"scan", "48Ca+243Am", "--table", "t.txt", "--format", "json"});
  ASSERT_EQ(f.status, 0) << f.err;
  const nlohmann::json j = nlohmann::json::parse(f.out);
  EXPECT_EQ(j["reactions"][0]["mass_source_CN"], "table file");
  EXPECT_EQ(j["reactions"][0]["mass_source_least"], "table file");
  EXPECT_EQ(j["reactions"][0]["reaction"]["target"]["Z"].dump(), "95");
}

TEST(Calc, PartialWaveSumConvergesByDefaultAndAFixedOneWarns) {
  TempDir dir;
  // 48Ca+249Bk at 280 MeV: L = 100 is still fully open.
  Outcome o = run_cli(dir, {"calc", "48Ca+249Bk", "--ecm", "280", "--format", "csv"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  const Csv full = parse_csv(o.out);
  const hicap::Model m = hicap::evaluate(builtin(), hicap::parse_reaction("48Ca+249Bk"));
  std::vector<double> T;
  // evaluate_converged extends the sum until a wave closes and fills T with every L it used, hence
  // lmax + 1 entries. The T_last of exactly 0.0 shows the sum stopped on a wave that is fully
  // closed.
  const hicap::Point p = hicap::evaluate_converged(m.excitation, 280.0, &T);
  EXPECT_GT(p.lmax, 100);
  EXPECT_EQ(p.T_last, 0.0);
  EXPECT_EQ(T.size(), static_cast<std::size_t>(p.lmax) + 1);
  EXPECT_EQ(full.at(0, "sigma_T_mb"), p.sigma_T);
  // With the sum converged, sigma_T must agree with sigma_cap to one part in ten thousand.
  EXPECT_NEAR(p.sigma_T / full.at(0, "sigma_cap_mb"), 1.0, 1e-4);
  // The converged sum is any longer fixed sum, bit for bit.
  EXPECT_EQ(hicap::evaluate_at(m.excitation, 280.0, p.lmax + 50).sigma_T, p.sigma_T);

  // A fixed lmax of 100, where T is still 1, is still carried out with status 0, but a warning
  // names the cut. The CSV then equals the core's fixed-L sum.
  o = run_cli(dir, {"calc", "48Ca+249Bk", "--ecm", "280", "--lmax", "100", "--format", "csv"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("hicap: warning: --lmax 100 cuts the partial-wave sum where T(100) = 1"),
            std::string::npos) << o.err;
  EXPECT_EQ(parse_csv(o.out).at(0, "sigma_T_mb"), hicap::evaluate_at(m.excitation, 280.0, 100).sigma_T);

  // A negative value, a non-number, a value above the accepted range and a fraction are all usage
  // errors with status 2, and each message names --lmax.
  for (const char* bad : {"-1", "x", "10001", "1.5"}) {
    o = run_cli(dir, {"calc", "48Ca+249Bk", "--lmax", bad});
    EXPECT_EQ(o.status, 2) << bad;
    EXPECT_NE(o.err.find("--lmax"), std::string::npos) << o.err;
  }
}

TEST(Calc, SpinDistributionSumsToSigmaT) {
  TempDir dir;
  const Outcome o = run_cli(dir, {"calc", "48Ca+208Pb", "--ecm", "200", "--partial-waves",
                                  "--format", "csv"});
  ASSERT_EQ(o.status, 0) << o.err;
  const Csv c = parse_csv(o.out);
  EXPECT_EQ(c.names.back(), "sigma_L_mb");
  double sum = 0.0;
  for (std::size_t i = 0; i < c.rows.size(); ++i) sum += c.at(i, "sigma_L_mb");
  // The partial cross sections must add up to sigma_T within 1e-12 of the sum, and the last row
  // must be the first wave with T exactly 0.
  EXPECT_NEAR(sum, c.at(0, "sigma_T_mb"), 1e-12 * sum);
  EXPECT_EQ(c.at(c.rows.size() - 1, "T"), 0.0);  // the first closed wave ends the sum
}

// --spin-distribution: for each energy a '#' line naming the reaction and the
// energy, then "L sigma_L" lines that are the CSV's sigma_L to the last bit, up
// to the last open wave, summing to sigma_T; refused under averaging.
TEST(Calc, SpinDistributionFileHasABlockPerEnergy) {
  TempDir dir;
  const Outcome o = run_cli(dir, {"calc", "48Ca+238U", "--estar", "30,40", "--format", "csv",
                                  "--spin-distribution", "spin.txt"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The main CSV stays as it is without the side file: its last column is D_mb_per_MeV, with no
  // partial-wave columns.
  EXPECT_EQ(parse_csv(o.out).names.back(), "D_mb_per_MeV");  // the main output as without the file
  // A second run with --partial-waves gives, per energy and L, the sigma_L the file's lines are
  // checked against.
  const Outcome w = run_cli(dir, {"calc", "48Ca+238U", "--estar", "30,40", "--format", "csv",
                                  "--partial-waves"});
  ASSERT_EQ(w.status, 0) << w.err;
  const Csv c = parse_csv(w.out);
  const std::string text = dir.read("spin.txt");
  EXPECT_NE(text.find("# reaction 48Ca+238U -> 286Cn\n"), std::string::npos) << text;
  EXPECT_NE(text.find("L (hbar)  sigma_L (mb)"), std::string::npos) << text;
  EXPECT_NE(text.find("\n# kinematics relativistic ("), std::string::npos) << text;  // of the Elab given
  // Skips the file's header up to the first blank line, then splits on two blank lines ("\n\n\n"),
  // keeping each block's final newline. For example, "A\nB\n\n\nC\n" gives {"A\nB\n", "C\n"}.
  const std::vector<std::string> blocks = [&] {
    std::vector<std::string> b;
    const std::string body = text.substr(text.find("\n\n") + 2);
    for (std::size_t pos = 0;;) {
      const std::size_t e = body.find("\n\n\n", pos);
      b.push_back(body.substr(pos, e == std::string::npos ? std::string::npos : e + 1 - pos));
      if (e == std::string::npos) return b;
      pos = e + 3;
    }
  }();
  ASSERT_EQ(blocks.size(), 2u) << text;
  std::size_t row = 0;  // the CSV's row of this energy and L
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    std::vector<std::string> lines = split(blocks[i], '\n');
    // Removes the empty string that the block's final newline leaves after split.
    lines.pop_back();
    const double estar = c.at(row, "Estar_MeV");
    EXPECT_EQ(lines[0].rfind("# 48Ca+238U Ecm ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" E* " + std::string(i == 0 ? "30" : "40")), std::string::npos) << lines[0];
    double sum = 0.0;
    // lines[0] is the block's '#' header. Line l + 1 must read "l sigma_L", and row moves through
    // the CSV in step, so the CSV's rows for one energy are matched in order of L.
    for (std::size_t l = 0; l + 1 < lines.size(); ++l, ++row) {
      const std::vector<std::string> f = split(lines[l + 1], ' ');
      ASSERT_EQ(f.size(), 2u) << lines[l + 1];
      EXPECT_EQ(f[0], std::to_string(l));
      EXPECT_EQ(c.at(row, "L_hbar"), static_cast<double>(l));
      EXPECT_EQ(c.at(row, "Estar_MeV"), estar);
      EXPECT_EQ(to_double(f[1]), c.at(row, "sigma_L_mb"));
      sum += to_double(f[1]);
    }
    // The block ends at the last open wave, so its final sigma_L is positive.
    EXPECT_GT(to_double(split(lines.back(), ' ')[1]), 0.0);  // the last open wave
    // row - 1 is the last row read for this energy; every row of one energy carries the same
    // sigma_T.
    EXPECT_NEAR(sum, c.at(row - 1, "sigma_T_mb"), 1e-12 * sum);
    // The CSV also lists the closed waves of this energy. They must be exactly zero and are
    // skipped, so that row reaches the next energy before the next block.
    while (row < c.rows.size() && c.at(row, "Estar_MeV") == estar) {
      EXPECT_EQ(c.at(row, "sigma_L_mb"), 0.0);  // closed waves are left out of the block
      ++row;
    }
  }
  // Every CSV row must belong to a block or be a skipped closed wave.
  EXPECT_EQ(row, c.rows.size());

  // Averaging over a target loss conflicts with the file's sharp energies. The run must fail with
  // status 2 and must not create the file.
  const Outcome a = run_cli(dir, {"calc", "48Ca+238U", "--estar", "30", "--target-loss", "4",
                                  "--spin-distribution", "averaged.txt"});
  EXPECT_EQ(a.status, 2);
  EXPECT_NE(a.err.find("hicap: --spin-distribution is written for sharp energies only"), std::string::npos)
      << a.err;
  EXPECT_FALSE(dir.exists("averaged.txt"));
}

TEST(Calc, SystematicSymbolsBeyondOganesson) {
  EXPECT_EQ(hicap::nuclide_label(302, 120), "302Ubn");
  EXPECT_EQ(hicap::nuclide_label(299, 119), "299Uue");
  EXPECT_EQ(hicap::nuclide_label(330, 130), "330Utn");
  // Symbols are read regardless of case, and the mass number may also follow the symbol after a
  // hyphen.
  EXPECT_EQ(hicap::parse_nuclide("302ubn").Z, 120);
  EXPECT_EQ(hicap::parse_nuclide("Ube-320").Z, 129);
  TempDir dir;
  const Outcome o = run_cli(dir, {"table", "show", "302Ubn"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("302Ubn (A 302, Z 120"), std::string::npos) << o.out;
}

TEST(Calc, PartialWavesInCsvAreLongRows) {
  TempDir dir;
  const Outcome o = run_cli(dir, {"calc", "48Ca+208Pb", "--ecm", "190,195", "--lmax", "3",
                                  "--partial-waves", "--format", "csv"});
  ASSERT_EQ(o.status, 0) << o.err;
  const Csv c = parse_csv(o.out);
  // Long rows hold one row per energy and L: two energies times L 0 to 3 gives eight. Row 5 is
  // therefore the second energy, 195 MeV, at L = 1.
  ASSERT_EQ(c.rows.size(), 8u);
  EXPECT_EQ(c.names[c.names.size() - 2], "T");
  EXPECT_EQ(c.names.back(), "sigma_L_mb");
  EXPECT_EQ(c.at(5, "Ecm_MeV"), 195.0);
  EXPECT_EQ(c.at(5, "L_hbar"), 1.0);
}

TEST(Calc, EcmElabAndEstarDescribeTheSameEnergies) {
  TempDir dir;
  Outcome o = run_cli(dir, {"calc", "48Ca+208Pb", "--ecm", "100:100.3:0.1", "--format", "csv"});
  ASSERT_EQ(o.status, 0) << o.err;
  const Csv range = parse_csv(o.out);
  // 100:100.3:0.1 gives 100, 100.1, 100.2 and 100.3, so the end point on the grid is kept despite
  // rounding in the step.
  ASSERT_EQ(range.rows.size(), 4u) << "the end of a range on the grid is included";
  // Row 3 must equal 100 + 3 * 0.1 exactly, so the grid value is start plus index times step, not
  // a running sum.
  EXPECT_EQ(range.at(3, "Ecm_MeV"), 100.0 + 3 * 0.1);

  o = run_cli(dir, {"calc", "48Ca+208Pb", "--ecm", "185,190.5,200", "--format", "csv"});
  ASSERT_EQ(o.status, 0) << o.err;
  const Csv ecm = parse_csv(o.out);
  ASSERT_EQ(ecm.rows.size(), 3u);
  std::string elab, estar;
  for (std::size_t i = 0; i < 3; ++i) {
    // The printed Elab and E* cells are gathered as text, comma-joined, so the same strings can be
    // fed back as --elab and --estar.
    elab += (i ? "," : "") + ecm.rows[i][ecm.col("Elab_MeV")];
    estar += (i ? "," : "") + ecm.rows[i][ecm.col("Estar_MeV")];
  }
  // Elab = ((Ecm + M1 + M2)^2 - M1^2 - M2^2) / (2 M2) - M1 with atomic masses
  // from the table (relativistic kinematics, the default).
  const hicap::Model m = hicap::evaluate(builtin(), hicap::parse_reaction("48Ca+208Pb"));
  // An atomic mass is A times 931.49410242 MeV plus the table's mass excess.
  const double M1 = 48 * 931.49410242 + m.lookup.me.ME1, M2 = 208 * 931.49410242 + m.lookup.me.ME2;
  const double s = (190.5 + M1 + M2) * (190.5 + M1 + M2);
  // The invariant mass squared s yields the projectile's lab kinetic energy. For 48Ca on 208Pb at
  // an Ecm of 190.5 MeV, the classical ratio 256/208 already gives about 234.5 MeV, and the
  // relativistic value differs from it only slightly.
  EXPECT_NEAR(ecm.at(1, "Elab_MeV"), (s - M1 * M1 - M2 * M2) / (2 * M2) - M1, 1e-8);
  for (const char* opt : {"--elab", "--estar"}) {
    // The character at index 3 is 'l' only for "--elab" ("--estar" has 's' there), which chooses
    // the matching list of printed energies.
    o = run_cli(dir, {"calc", "48Ca+208Pb", opt, opt[3] == 'l' ? elab : estar, "--format", "csv"});
    ASSERT_EQ(o.status, 0) << o.err;
    const Csv back = parse_csv(o.out);
    ASSERT_EQ(back.rows.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      // Feeding the printed lab or E* energies back must recover the same Ecm and cross section to
      // nine digits.
      EXPECT_NEAR(back.at(i, "Ecm_MeV"), ecm.at(i, "Ecm_MeV"), 1e-9) << opt;
      EXPECT_NEAR(back.at(i, "sigma_cap_mb"), ecm.at(i, "sigma_cap_mb"), 1e-9 * ecm.at(i, "sigma_cap_mb"));
    }
  }
}

// Averaging over the target and the beam: zero widths print what a sharp
// energy prints; widths add the mid-target energies, the core's averaged
// numbers, and a line and a JSON object that say which averaging it was.
TEST(Calc, TargetAndBeamAveraging) {
  TempDir dir;
  const std::vector<std::string> base = {"calc", "48Ca+248Cm", "--estar", "30,35", "--format", "csv"};
  // Appends the extra options to the common E* 30,35 CSV run, records a failure on a non-zero
  // status, and returns standard output.
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> a = base;
    a.insert(a.end(), extra.begin(), extra.end());
    const Outcome o = run_cli(dir, a);
    EXPECT_EQ(o.status, 0) << o.err;
    return o.out;
  };
  const std::string sharp = with({});
  // Zero widths must give output byte-identical to the sharp run.
  EXPECT_EQ(with({"--target-loss", "0", "--beam-spread", "0"}), sharp);

  const Csv avg = parse_csv(with({"--target-loss", "4", "--beam-spread", "1"}));
  ASSERT_EQ(avg.rows.size(), 2u);
  const hicap::Model m = hicap::evaluate(builtin(), hicap::parse_reaction("48Ca+248Cm"));
  // The in-process average for E* 35 is taken at Ecm = 35 - Q with the same widths and the default
  // kinematics.
  const hicap::AveragedPoint p = hicap::average_at(m, 35.0 - m.energetics.Q, {4.0, 1.0}, hicap::kDefaultKinematics, 100);
  // The E* column echoes the nominal 35, while the mid-target columns carry the shifted energies.
  EXPECT_EQ(avg.at(1, "Estar_MeV"), 35.0);
  EXPECT_EQ(avg.at(1, "Elab_mid_MeV"), p.Elab_mid);
  EXPECT_EQ(avg.at(1, "Estar_mid_MeV"), p.Estar_mid);
  EXPECT_EQ(avg.at(1, "sigma_cap_mb"), p.sigma_cap);
  EXPECT_EQ(avg.at(1, "sigma_hi_mb"), p.sigma_hi);
  EXPECT_EQ(avg.at(1, "mean_L_hbar"), p.mean_L);
  // At this energy, averaging lowers the capture cross section below the sharp value.
  EXPECT_LT(p.sigma_cap, parse_csv(sharp).at(1, "sigma_cap_mb"));

  Outcome o = run_cli(dir, {"calc", "48Ca+248Cm", "--estar", "35", "--target-loss", "4"});
  EXPECT_NE(o.out.find("\naveraging          target loss 4 MeV (uniform over Elab - 4 .. Elab"),
            std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Elab_mid/MeV"), std::string::npos);
  o = run_cli(dir, {"calc", "48Ca+248Cm", "--estar", "35"});
  EXPECT_NE(o.out.find("\naveraging          none (sharp beam energy)\n"), std::string::npos);
  o = run_cli(dir, {"calc", "48Ca+248Cm", "--estar", "35", "--beam-spread", "1.5", "--format", "json"});
  const nlohmann::json j = nlohmann::json::parse(o.out);
  EXPECT_EQ(j["averaging"]["applied"], true);
  EXPECT_EQ(j["averaging"]["beam_spread_MeV"], 1.5);
  EXPECT_EQ(j["averaging"]["target_loss_MeV"], 0.0);
  // With beam spread alone and no target loss, the mid-target Ecm equals the nominal Ecm.
  EXPECT_EQ(j["excitation_function"]["Ecm_mid_MeV"][0], j["excitation_function"]["Ecm_MeV"][0]);

  // A negative loss, a NaN spread and a loss of 400 MeV are each refused as a one-line usage
  // error.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--target-loss", "-1"}, {"--beam-spread", "nan"},
        {"--target-loss", "400"}}) {
    std::vector<std::string> a = {"calc", "48Ca+248Cm", "--estar", "35"};
    a.insert(a.end(), bad.begin(), bad.end());
    o = run_cli(dir, a);
    SCOPED_TRACE(bad[1]);
    expect_one_line_error(o, 2);
  }
}

TEST(Calc, BadInputIsOneLineAndStatusTwo) {
  TempDir dir;
  dir.write("t.txt", ca_pb_table());
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // Each case pairs the arguments with a fragment the message must contain, such as A and Z
  // swapped, a range written with "-" or "..", an unparsable number, two conflicting energy
  // options, an unreadable table, or an unknown command.
  const Case cases[] = {
      {{"calc", "48Ca-208Pb"}, "is not a reaction"},
      {{"calc", "20 48 208 82"}, "swapped"},
      {{"calc", "48Xx+208Pb"}, "unknown element"},
      {{"calc", "0 0 208 82"}, "positive whole number"},
      {{"calc", "48Ca+209Pb", "--table", "t.txt"}, "target 209Pb"},
      {{"calc", "48Ca+208Pb", "--table", "t.txt", "--ecm", "1:x:1"}, "\"x\" is not a number"},
      {{"calc", "48Ca+208Pb", "--ecm", "-5"}, "not positive"},
      {{"calc", "48Ca+208Pb", "--estar", "30-50"}, "\"30-50\" looks like a range: write 30:50:STEP"},
      {{"calc", "48Ca+208Pb", "--ecm", "180,185..190"}, "\"185..190\" looks like a range: write 185:190:STEP"},
      {{"calc", "48Ca+208Pb", "--ecm", "1e-5-3"}, "\"1e-5-3\" looks like a range: write 1e-5:3:STEP"},
      {{"calc", "48Ca+208Pb", "--ecm", "1e-x"}, "\"1e-x\" is not a number"},
      {{"calc", "48Ca+208Pb", "--ecm", "190", "--estar", "30"}, "excludes"},
      {{"calc", "48Ca+208Pb", "--table", "nonesuch.txt"}, "nonesuch.txt"},
      {{"calc", "48Ca+208Pb", "--format", "xml"}, "xml"},
      {{"calc"}, "reaction"},
      {{"frobnicate"}, "frobnicate"},
  };
  for (const Case& c : cases) {
    const Outcome o = run_cli(dir, c.args);
    // The trace names the case by its last argument, enough to tell the cases apart in a failure
    // report.
    SCOPED_TRACE(c.args.back());
    expect_one_line_error(o, 2);
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
  }
}

// An energy given in the lab or as E* is printed as given (215, not its round
// trip through Ecm, 214.99999999999997), in calc and scan, sharp and averaged;
// the averaged mid-target lab energy follows from it.
TEST(Calc, EnergiesAreEchoedAsGiven) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    const char* column;
    std::string value;
  } cases[] = {
      {{"calc", "48Ca+208Pb", "--elab", "210,215,220", "--format", "csv"}, "Elab_MeV", "215"},
      {{"calc", "48Ca+208Pb", "--elab", "215", "--target-loss", "4", "--format", "csv"}, "Elab_mid_MeV", "213"},
      {{"calc", "48Ca+208Pb", "--estar", "30,33.1", "--format", "csv"}, "Estar_MeV", "33.1"},
      {{"scan", "48Ca+208Pb", "--at-elab", "215"}, "Elab_elab215_MeV", "215"},
  };
  for (const Case& c : cases) {
    const Outcome o = run_cli(dir, c.args);
    SCOPED_TRACE(c.args[3]);
    ASSERT_EQ(o.status, 0) << o.err;
    const Csv t = parse_csv(o.out);
    bool found = false;
    // Cells are compared as text, so "215" must be printed as given rather than as a round-tripped
    // value such as 214.99999999999997.
    for (std::size_t r = 0; r < t.rows.size(); ++r) found = found || t.rows[r][t.col(c.column)] == c.value;
    EXPECT_TRUE(found) << o.out;
  }
}

// --mass-spread: at each Ecm, Q, E* and sigma_cap under both estimate sets,
// each equal to the run with --estimates ame or frdm at that Ecm (sharp and
// averaged, with user masses in both); refused for a table read from a file.
TEST(Calc, MassSpreadIsTheTwoEstimateSetsRuns) {
  TempDir dir;
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--target-loss", "4"},
        std::vector<std::string>{"--mass", "243Am=57.3"}}) {
    // Each option set (none, averaging, a user mass) is checked, and at every E* row the two
    // estimate columns must equal separate single runs.
    std::vector<std::string> args = {"calc", "48Ca+243Am", "--estar", "30,35,40", "--format", "csv", "--mass-spread"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome o = run_cli(dir, args);
    ASSERT_EQ(o.status, 0) << o.err;
    const Csv t = parse_csv(o.out);
    ASSERT_EQ(t.rows.size(), 3u);
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
      // The printed Ecm string is reused as the single run's --ecm, so both runs start from the
      // same text.
      const std::string ecm = t.rows[i][t.col("Ecm_MeV")];
      for (const char* set : {"ame", "frdm"}) {
        std::vector<std::string> one = {"calc", "48Ca+243Am", "--ecm", ecm, "--format", "csv", "--estimates", set};
        one.insert(one.end(), extra.begin(), extra.end());
        const Outcome r = run_cli(dir, one);
        ASSERT_EQ(r.status, 0) << r.err;
        const Csv single = parse_csv(r.out);
        SCOPED_TRACE(std::string(set) + " at Ecm " + ecm);
        // The comparison is between printed cells, so the two paths must format the same doubles
        // identically.
        EXPECT_EQ(t.rows[i][t.col(std::string("sigma_cap_") + set + "_mb")], single.rows[0][single.col("sigma_cap_mb")]);
        EXPECT_EQ(t.rows[i][t.col(std::string("Estar_") + set + "_MeV")], single.rows[0][single.col("Estar_MeV")]);
      }
    }
  }
  dir.write("t.txt", ca_pb_table());
  // The spread needs the built-in estimate variants, so a table read from a file is refused with
  // status 2.
  const Outcome bad = run_cli(dir, {"calc", "48Ca+208Pb", "--table", "t.txt", "--ecm", "180", "--mass-spread"});
  expect_one_line_error(bad, 2);
  EXPECT_NE(bad.err.find("not a table read from a file"), std::string::npos) << bad.err;
}

// --kinematics: one conversion of laboratory energies in calc, scan and
// compare, named where laboratory energies appear; classical is
// Elab M2/(M1+M2) to the bit; a bad value is a one-line error.
TEST(Kinematics, OneConversionInCalcScanAndCompare) {
  TempDir dir;
  // The measured-data file gives the reaction in a header line and one laboratory point at 240
  // MeV, for compare and fit.
  dir.write("lab.txt", "# A1 Z1 A2 Z2: 48 20 238 92\n# columns: Elab_MeV sigma_mb dsigma_mb\n240 100 10\n");
  const hicap::Model m = hicap::evaluate(builtin(), hicap::parse_reaction("48Ca+238U"));
  for (const hicap::Kinematics k : {hicap::Kinematics::relativistic, hicap::Kinematics::classical}) {
    const std::string name = hicap::kinematics_name(k);
    SCOPED_TRACE(name);
    // The expected Ecm comes from the core's lab frame for each kinematics, and calc, scan and
    // compare must all reproduce it exactly.
    const double Ecm = hicap::LabFrame(m.lookup, k).ecm(240.0);
    Outcome o = run_cli(dir, {"calc", "48Ca+238U", "--elab", "240", "--kinematics", name, "--format", "csv"});
    ASSERT_EQ(o.status, 0) << o.err;
    const Csv calc = parse_csv(o.out);
    EXPECT_EQ(calc.at(0, "Ecm_MeV"), Ecm);
    o = run_cli(dir, {"calc", "48Ca+238U", "--elab", "240", "--kinematics", name, "--format", "json"});
    EXPECT_EQ(nlohmann::json::parse(o.out)["kinematics"], name);
    o = run_cli(dir, {"calc", "48Ca+238U", "--elab", "240", "--kinematics", name});
    EXPECT_NE(o.out.find("\nkinematics         " + name + " ("), std::string::npos) << o.out;

    o = run_cli(dir, {"scan", "48Ca+238U", "--at-elab", "240", "--kinematics", name});
    ASSERT_EQ(o.status, 0) << o.err;
    // scan's cross section at the lab energy must equal calc's at the same lab energy, bit for
    // bit.
    EXPECT_EQ(parse_csv(o.out).at(0, "sigma_elab240_mb"), calc.at(0, "sigma_cap_mb"));
    o = run_cli(dir, {"scan", "48Ca+238U", "--at-elab", "240", "--kinematics", name, "--format", "json"});
    const nlohmann::json sj = nlohmann::json::parse(o.out);
    EXPECT_EQ(sj["kinematics"], name);
    EXPECT_EQ(sj["points"][0]["kind"], "elab");

    o = run_cli(dir, {"compare", "lab.txt", "--kinematics", name, "--format", "json"});
    ASSERT_EQ(o.status, 0) << o.err;
    const nlohmann::json cj = nlohmann::json::parse(o.out);
    EXPECT_EQ(cj["files"][0]["points"][0]["Ecm_MeV"], Ecm);
    EXPECT_EQ(cj["files"][0]["kinematics"], name);
    o = run_cli(dir, {"compare", "lab.txt", "--kinematics", name});
    EXPECT_NE(o.out.find("laboratory energies, to Ecm by " + name), std::string::npos) << o.out;
  }
  // The default is relativistic.
  EXPECT_EQ(run_cli(dir, {"calc", "48Ca+238U", "--elab", "240", "--format", "csv"}).out,
            run_cli(dir, {"calc", "48Ca+238U", "--elab", "240", "--format", "csv", "--kinematics",
                          "relativistic"}).out);
  // classical: today's conversion to the bit
  const hicap::LabFrame cls(m.lookup, hicap::Kinematics::classical);
  const Csv c = parse_csv(run_cli(dir, {"calc", "48Ca+238U", "--kinematics", "classical", "--ecm",
                                        "190.5", "--format", "csv"}).out);
  // Classical kinematics is Elab = Ecm (M1 + M2) / M2, with the frame's own masses, to the last
  // bit.
  EXPECT_EQ(c.at(0, "Elab_MeV"), 190.5 * (cls.M1 + cls.M2) / cls.M2);

  // The same bad value gets the same exact message from each of the four commands that take
  // --kinematics.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"calc", "48Ca+238U", "--elab", "240", "--kinematics", "newtonian"},
        std::vector<std::string>{"scan", "48Ca+238U", "--at-elab", "240", "--kinematics", "newtonian"},
        std::vector<std::string>{"compare", "lab.txt", "--kinematics", "newtonian"},
        std::vector<std::string>{"fit", "lab.txt", "--kinematics", "newtonian"}}) {
    SCOPED_TRACE(args[0]);
    const Outcome o = run_cli(dir, args);
    expect_one_line_error(o, 2);
    EXPECT_EQ(o.err, "hicap: --kinematics: \"newtonian\" is not relativistic or classical\n");
  }
}

TEST(Calc, MissingNuclidesAreNamedAndAllowedOnRequest) {
  TempDir dir;
  dir.write("t.txt", ca_pb_table());
  // 40Ca+208Pb: the projectile and its neighbours are not in the small table.
  Outcome o = run_cli(dir, {"calc", "40Ca+208Pb", "--table", "t.txt"});
  expect_one_line_error(o, 2);
  // The error names each missing nuclide with its role, including a neighbour such as the
  // projectile minus four neutrons.
  for (const char* n : {"projectile 40Ca", "compound nucleus 248No", "projectile - 4n 36Ca"}) {
    EXPECT_NE(o.err.find(n), std::string::npos) << n << " in " << o.err;
  }
  o = run_cli(dir, {"calc", "40Ca+208Pb", "--table", "t.txt", "--allow-missing", "--ecm", "190",
                    "--format", "json"});
  ASSERT_EQ(o.status, 0) << o.err;
  const nlohmann::json j = nlohmann::json::parse(o.out);
  const std::size_t missing = j["missing"].size();
  EXPECT_GE(missing, 3u);
  // One warning line per missing nuclide.
  EXPECT_EQ(static_cast<std::size_t>(std::count(o.err.begin(), o.err.end(), '\n')), missing) << o.err;
  EXPECT_NE(o.err.find("warning: projectile 40Ca"), std::string::npos) << o.err;
}

TEST(Calc, OutputFileIsWholeOrUntouched) {
  TempDir dir;
  // With -o, nothing reaches standard output, and the file holds the same bytes a plain run
  // prints.
  Outcome o = run_cli(dir, {"calc", "48Ca+208Pb", "--format", "csv", "-o", "out.csv"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  const std::string good = dir.read("out.csv");
  EXPECT_EQ(good, run_cli(dir, {"calc", "48Ca+208Pb", "--format", "csv"}).out);

  // A failing run given an existing -o file leaves that file exactly as it was.
  o = run_cli(dir, {"calc", "48Ca+208Pb", "--ecm", "0", "-o", "out.csv"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(dir.read("out.csv"), good);
  // An unwritable output path is an I/O failure (status 1), not a usage error (status 2).
  o = run_cli(dir, {"calc", "48Ca+208Pb", "-o", "no/such/dir/out.csv"});
  expect_one_line_error(o, 1);
  // No temporary file left behind.
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    // Names starting with ".std" are the redirection files. Only out.csv may remain, so no
    // leftover temporary file is allowed.
    if (e.path().filename().string().rfind(".std", 0) != 0) ++files;
  }
  EXPECT_EQ(files, 1u);
}

TEST(Cli, VersionAndHelp) {
  TempDir dir;
  Outcome o = run_cli(dir, {"--version"});
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(o.out.rfind("hicap ", 0), 0u);
  EXPECT_NE(o.out.find("AME2020"), std::string::npos);
  EXPECT_NE(o.out.find("FRDM(2012)"), std::string::npos);
  // Each subcommand's --help exits 0 and names itself as "hicap <command>".
  for (const char* cmd : {"calc", "scan", "table"}) {
    o = run_cli(dir, {cmd, "--help"});
    EXPECT_EQ(o.status, 0) << cmd;
    EXPECT_NE(o.out.find("hicap " + std::string(cmd)), std::string::npos) << cmd << o.out;
  }
}

// ---------------------------------------------------------------- scan

TEST(Scan, RowsInInputOrderAndTheSameForAnyJobs) {
  TempDir dir;
  const std::vector<std::string> args = {"scan", "--projectiles", "48Ca,50Ti,54Cr,64Ni",
                                         "--targets", "238U,244Pu,248Cm,249Cf,208Pb",
                                         "--at-estar", "30,35,40", "--at-ecm-over-vb", "1.05"};
  // The same scan runs with one and with two jobs, and the outputs must match byte for byte, so
  // parallel work must not reorder the rows.
  std::vector<std::string> a1 = args, a2 = args;
  a1.insert(a1.end(), {"-j", "1"});
  a2.insert(a2.end(), {"-j", "2"});
  const Outcome o1 = run_cli(dir, a1), o2 = run_cli(dir, a2);
  ASSERT_EQ(o1.status, 0) << o1.err;
  ASSERT_EQ(o2.status, 0) << o2.err;
  EXPECT_EQ(o1.out, o2.out);
  // Standard error is a file here, not a terminal, so no progress output may appear.
  EXPECT_EQ(o1.err, "") << "no progress bar when standard error is not a terminal";
  const Csv c = parse_csv(o1.out);
  // Four projectiles times five targets gives 20 rows, projectile-major: row 4 is 48Ca with the
  // fifth target, row 5 begins 50Ti, row 6 is 50Ti+244Pu, and row 19 is 64Ni+208Pb.
  ASSERT_EQ(c.rows.size(), 20u);
  EXPECT_EQ(c.names.front(), "reaction");
  // In column names the point 1.05 becomes "1p05". The last point's four columns come just before
  // three trailing columns.
  EXPECT_EQ(c.names[c.names.size() - 7], "sigma_ecm_over_vb1p05_mb");
  EXPECT_EQ(c.names[c.names.size() - 6], "sigma_ecm_over_vb1p05_hi_mb");
  EXPECT_EQ(c.names[c.names.size() - 5], "sigma_ecm_over_vb1p05_lo_mb");
  EXPECT_EQ(c.names[c.names.size() - 4], "Elab_ecm_over_vb1p05_MeV");
  EXPECT_EQ(c.rows[0][0], "48Ca+238U");
  EXPECT_EQ(c.rows[4][0], "48Ca+208Pb");
  EXPECT_EQ(c.rows[5][0], "50Ti+238U");
  EXPECT_EQ(c.rows[19][0], "64Ni+208Pb");
  // The summary's numbers are the core's.
  const hicap::Model m = hicap::evaluate(builtin(), hicap::parse_reaction("50Ti+244Pu"));
  EXPECT_EQ(c.at(6, "VB_MeV"), m.barrier.VB);
  EXPECT_EQ(c.at(6, "sigma_estar35_mb"),
            hicap::capture_at(m.excitation, 35.0 - m.energetics.Q).sigma_cap);
  EXPECT_EQ(c.at(6, "sigma_ecm_over_vb1p05_mb"),
            hicap::capture_at(m.excitation, 1.05 * m.barrier.VB).sigma_cap);
  const hicap::CapturePoint p = hicap::capture_at(m.excitation, 35.0 - m.energetics.Q);
  // F_err is a multiplicative band, the same rule as calc's hi and lo columns.
  EXPECT_EQ(c.at(6, "sigma_estar35_hi_mb"), p.sigma_cap * p.F_err);
  EXPECT_EQ(c.at(6, "sigma_estar35_lo_mb"), p.sigma_cap / p.F_err);
  EXPECT_EQ(c.at(6, "Elab_estar35_MeV"), hicap::LabFrame(m.lookup, hicap::kDefaultKinematics).elab(35.0 - m.energetics.Q));
  // The last cell of a successful row is "ok".
  EXPECT_EQ(c.rows[6].back(), "ok");
}

// A scan as a proposal is planned: sets by element and mass number, averaging,
// the best rows, excitation functions on a chosen grid.
TEST(Scan, SetsSortTopAndCurveGrid) {
  TempDir dir;
  Outcome o = run_cli(dir, {"scan", "--projectiles", "Ca:46-48,Ti:50", "--targets", "Cf:249-251,Bk",
                            "--at-estar", "35", "--target-loss", "4", "--sort", "sigma_estar35_mb",
                            "--top", "5", "--format", "json", "-v", "--curves", "c",
                            "--curve-grid", "estar:20:60:1"});
  ASSERT_EQ(o.status, 0) << o.err;
  // With -v, each set's expansion is echoed on stderr: Ca:46-48 becomes the three calcium
  // isotopes.
  EXPECT_NE(o.err.find("hicap: projectiles Ca:46-48 -> 46Ca 47Ca 48Ca\n"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("hicap: targets Bk -> 243Bk "), std::string::npos) << o.err;
  const nlohmann::json j = nlohmann::json::parse(o.out);
  EXPECT_EQ(j["sets"]["projectiles"][1]["item"], "Ti:50");
  EXPECT_EQ(j["sets"]["projectiles"][1]["nuclides"], nlohmann::json::array({"50Ti"}));
  EXPECT_EQ(j["sets"]["targets"][0]["nuclides"].size(), 3u);
  const std::size_t bk = j["sets"]["targets"][1]["nuclides"].size();
  // The projectiles are 46Ca, 47Ca, 48Ca and 50Ti, four in all. The targets are the three Cf
  // isotopes plus the Bk isotopes the table holds, which gives 4 * (3 + bk) reactions before --top
  // trims them.
  EXPECT_EQ(j["reactions_total"], 4 * (3 + bk));
  ASSERT_EQ(j["reactions"].size(), 5u);
  EXPECT_EQ(j["averaging"]["applied"], true);
  // Starting from 1e300, each row's sigma must be no larger than the previous one, which checks
  // the descending sort.
  double last = 1e300;
  for (const nlohmann::json& r : j["reactions"]) {
    const double s = r["at_points"]["sigma_estar35_mb"];
    EXPECT_LE(s, last);
    // Under averaging, the upper band edge must lie above the central value and the lower edge
    // below it.
    EXPECT_GT(r["at_points"]["sigma_estar35_hi_mb"], s);
    EXPECT_LT(r["at_points"]["sigma_estar35_lo_mb"], s);
    last = s;
  }
  // The curve on the chosen grid is calc's averaged excitation function there.
  const std::string first = j["reactions"][0]["reaction"]["label"];
  // The curve file must be byte-identical to calc run with the same grid and averaging.
  EXPECT_EQ(dir.read("c/" + first + ".csv"),
            run_cli(dir, {"calc", first, "--estar", "20:60:1", "--target-loss", "4", "--format", "csv"}).out);
  const std::string curve = dir.read("c/48Ca+249Cf.csv");
  // The grid runs from E* 20 to 60 in steps of 1, which is 41 points, plus a header: 42 newlines.
  EXPECT_EQ(std::count(curve.begin(), curve.end(), '\n'), 42) << "a header and E* = 20 ... 60";

  // CSV: the best two by the lower edge of the band, smallest first.
  o = run_cli(dir, {"scan", "--projectiles", "48Ca,50Ti", "--targets", "249Cf", "--at-estar", "35",
                    "--sort", "sigma_estar35_lo_mb:asc", "--top", "1"});
  ASSERT_EQ(o.status, 0) << o.err;
  const Csv c = parse_csv(o.out);
  ASSERT_EQ(c.rows.size(), 1u);
  EXPECT_EQ(c.rows[0][0], "50Ti+249Cf");

  dir.write("t.txt", ca_pb_table());
  // A range running downwards, element sets against a table that does not record its sources, a
  // sort key naming an absent column (the error suggests the real one), --curve-grid without
  // --curves, and a grid kind other than estar are each refused.
  const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
      {{"--projectiles", "Ca:48-40", "--targets", "208Pb"}, "backwards"},
      {{"--projectiles", "Ca", "--targets", "208Pb", "--table", "t.txt"}, "does not record"},
      {{"48Ca+208Pb", "--at-estar", "35", "--sort", "sigma_estar30_mb"}, "sigma_estar35_mb"},
      {{"48Ca+208Pb", "--curve-grid", "estar:20:60:1"}, "--curves"},
      {{"48Ca+208Pb", "--curves", "c", "--curve-grid", "mev:20:60:1"}, "estar:"},
      {{"48Ca+208Pb", "--top", "-1"}, "hicap: --top: give a number of rows, 0 or more, not -1\n"},
  };
  for (const auto& [args, says] : bad) {
    std::vector<std::string> a = {"scan"};
    a.insert(a.end(), args.begin(), args.end());
    o = run_cli(dir, a);
    SCOPED_TRACE(says);
    expect_one_line_error(o, 2);
    EXPECT_NE(o.err.find(says), std::string::npos) << o.err;
  }
}

TEST(Scan, AFailingReactionGetsItsStatusAndTheOthersComplete) {
  TempDir dir;
  // The list file allows comment lines, blank lines, trailing comments and the four-number form,
  // giving three reactions.
  dir.write("list.txt", "# heavy-ion pairs\n48Ca+208Pb\n\n48Ca+300Pb   # beyond the table\n50 22 208 82\n");
  Outcome o = run_cli(dir, {"scan", "-f", "list.txt", "--at-ecm", "200", "-j", "2"});
  // One reaction failing makes the whole run status 1 with exactly one stderr line, while the
  // other rows complete.
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  EXPECT_NE(o.err.find("48Ca+300Pb"), std::string::npos) << o.err;
  Csv c = parse_csv(o.out);
  ASSERT_EQ(c.rows.size(), 3u);
  EXPECT_EQ(c.rows[0].back(), "ok");
  // The failing row's status names the missing nuclides: 300Pb and the compound nucleus 348No (48
  // + 300, Z 20 + 82 = 102).
  EXPECT_EQ(c.rows[1].back().rfind("missing:300Pb;348No", 0), 0u) << c.rows[1].back();
  EXPECT_EQ(c.rows[1][c.col("VB_MeV")], "");
  EXPECT_EQ(c.rows[2][0], "50Ti+208Pb");
  EXPECT_EQ(c.rows[2].back(), "ok");
  EXPECT_GT(c.at(2, "sigma_ecm200_mb"), 0.0);

  o = run_cli(dir, {"scan", "-f", "list.txt", "--allow-missing"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("warning"), std::string::npos);
  c = parse_csv(o.out);
  // With --allow-missing, the same row gets a barrier, and the missing masses turn into warnings.
  EXPECT_NE(c.rows[1][c.col("VB_MeV")], "");

  dir.write("bad.txt", "48Ca+208Pb\n48Ca+pb\n");
  o = run_cli(dir, {"scan", "-f", "bad.txt"});
  expect_one_line_error(o, 2);
  // A malformed line in a list file is reported as "file:line:" with status 2.
  EXPECT_EQ(o.err.rfind("hicap: bad.txt:2: ", 0), 0u) << o.err;
}

TEST(Scan, CurvesAreTheExcitationFunctionsOfCalc) {
  TempDir dir;
  const Outcome o = run_cli(dir, {"scan", "48Ca+208Pb", "ti50+cf249", "--curves", "curves",
                                  "--format", "json", "-o", "summary.json"});
  ASSERT_EQ(o.status, 0) << o.err;
  const nlohmann::json j = nlohmann::json::parse(dir.read("summary.json"));
  // Written row by row, the document is the one a whole dump gives.
  EXPECT_EQ(dir.read("summary.json"), j.dump(1) + "\n");
  ASSERT_EQ(j["reactions"].size(), 2u);
  EXPECT_EQ(j["reactions"][1]["reaction"]["label"], "50Ti+249Cf");
  EXPECT_EQ(j["reactions"][1]["status"], "ok");
  EXPECT_EQ(j["table"]["sha256"], builtin().sha256());
  for (const char* r : {"48Ca+208Pb", "50Ti+249Cf"}) {
    ASSERT_TRUE(dir.exists(std::string("curves/") + r + ".csv")) << r;
    // Each curve must be byte-identical to calc's default CSV for that reaction.
    EXPECT_EQ(dir.read(std::string("curves/") + r + ".csv"),
              run_cli(dir, {"calc", r, "--format", "csv"}).out)
        << r;
  }
}

TEST(Scan, AFailureWhileStreamingLeavesNoSummary) {
  TempDir dir;
  dir.write("summary.csv", "old summary\n");
  // The second reaction's curve cannot be written: a directory holds its name.
  std::filesystem::create_directories(std::filesystem::path(dir.path()) / "curves" / "50Ti+249Cf.csv");
  const Outcome o = run_cli(dir, {"scan", "48Ca+208Pb", "ti50+cf249", "54Cr+208Pb", "--curves",
                                  "curves", "-o", "summary.csv"});
  expect_one_line_error(o, 1);
  EXPECT_NE(o.err.find("curves/50Ti+249Cf.csv"), std::string::npos) << o.err;
  // The first curve is already on disk, the third is never written, and the old summary is
  // untouched.
  EXPECT_TRUE(dir.exists("curves/48Ca+208Pb.csv"));
  EXPECT_FALSE(dir.exists("curves/54Cr+208Pb.csv"));
  EXPECT_EQ(dir.read("summary.csv"), "old summary\n");
  // Only the summary, the curves directory and the redirection files may remain, so no temporary
  // file may be left behind.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "summary.csv" || name == "curves" || name == ".stdout" || name == ".stderr" ||
                name == ".stdin-empty")
        << "left behind: " << name;
  }
}

// ---------------------------------------------------------------- table

TEST(Table, WriteStoresTheBuiltInTableForTheClassicProgram) {
  TempDir dir;
  Outcome o = run_cli(dir, {"table", "write"});
  ASSERT_EQ(o.status, 0) << o.err;
  // table write stores the built-in text under MQ7_Beta4.txt in the current directory, and a
  // run_in with "48 20 208 82" must then succeed and print "VB, RB, W".
  EXPECT_EQ(dir.read("MQ7_Beta4.txt"), std::string(hicap::builtin_table_text()));
  const Outcome classic = run_in(dir, "48 20 208 82\n");
  EXPECT_EQ(classic.status, 0) << classic.err;
  EXPECT_NE(classic.out.find("VB, RB, W"), std::string::npos);

  dir.write("MQ7_Beta4.txt", "mine\n");
  // An existing non-empty file is refused with status 1, and the message points to --force.
  o = run_cli(dir, {"table", "write"});
  expect_one_line_error(o, 1);
  EXPECT_NE(o.err.find("--force"), std::string::npos);
  EXPECT_EQ(dir.read("MQ7_Beta4.txt"), "mine\n");
  o = run_cli(dir, {"table", "write", "--force"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(dir.read("MQ7_Beta4.txt"), std::string(hicap::builtin_table_text()));
  // -o writes to another name.
  o = run_cli(dir, {"table", "write", "-o", "copy.txt"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(dir.read("copy.txt"), std::string(hicap::builtin_table_text()));
}

TEST(Table, WriteReplacesTheEmptyTableAClassicRunLeftButNoOtherFile) {
  TempDir dir;
  // The classic program in a directory without its table fails and leaves
  // empty files behind; the one command that mends it must not refuse.
  const Outcome classic = run_in(dir, "48 20 208 82\n");
  // A failed run_in leaves an empty MQ7_Beta4.txt, which table write must overwrite without
  // --force.
  EXPECT_NE(classic.status, 0);
  ASSERT_TRUE(dir.exists("MQ7_Beta4.txt"));
  ASSERT_EQ(dir.read("MQ7_Beta4.txt"), "");
  Outcome o = run_cli(dir, {"table", "write"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(dir.read("MQ7_Beta4.txt"), std::string(hicap::builtin_table_text()));
  EXPECT_EQ(run_in(dir, "48 20 208 82\n").status, 0);

  // One byte is data: refused as before.
  dir.write("MQ7_Beta4.txt", "\n");
  o = run_cli(dir, {"table", "write"});
  expect_one_line_error(o, 1);
  EXPECT_EQ(dir.read("MQ7_Beta4.txt"), "\n");
}

TEST(Table, ShowGivesValuesAndTheirSources) {
  TempDir dir;
  // The nuclides of 48Ca + 249Cf: projectile, target and compound nucleus 297Og.
  Outcome o = run_cli(dir, {"table", "show", "48Ca", "cf249", "297 118", "999Lv"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string& s = o.out;
  const std::size_t ca = s.find("48Ca"), cf = s.find("249Cf"), lv = s.find("297Og");
  ASSERT_TRUE(ca != std::string::npos && cf != std::string::npos && lv != std::string::npos) << s;
  EXPECT_NE(s.find("mass excess -44.224868 MeV   source: AME2020 measured"), std::string::npos) << s;
  // Searching from each nuclide's first position ties each value to that nuclide's section of the
  // output.
  EXPECT_NE(s.find("mass excess 69.722733 MeV   source: AME2020 measured", cf), std::string::npos) << s;
  EXPECT_NE(s.find("source: FRDM(2012)\n", lv), std::string::npos) << s;
  EXPECT_NE(s.find("beta2 0.25   beta4 0.039   source: FRDM(2012)", cf), std::string::npos) << s;
  EXPECT_NE(s.find("999Lv: not in the table"), std::string::npos) << s;

  dir.write("t.txt", ca_pb_table());
  o = run_cli(dir, {"table", "show", "pb208", "--table", "t.txt"});
  ASSERT_EQ(o.status, 0) << o.err;
  // A table read from a file gives "table file" as the source.
  EXPECT_NE(o.out.find("-21.748519 MeV   source: table file\n"),
            std::string::npos) << o.out;

  // "82 208" puts the larger number second, so it cannot be read as A then Z, and the command
  // fails with status 2.
  o = run_cli(dir, {"table", "show", "82 208"});
  expect_one_line_error(o, 2);
}

// Results asked for on a closed standard output are a failure, and no file
// (here the -o file of a second command) takes the place of the stream.
TEST(Calc, ClosedStandardOutputIsAFailure) {
  TempDir dir;
  Outcome o = run_cli(dir, {"calc", "48Ca+208Pb", "--format", "csv"}, true);
  // Output asked for on a closed stream is status 1 with this exact message.
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "hicap: cannot write standard output: it is closed\n");
  // With -o, standard output is not used, so closing it does not matter.
  o = run_cli(dir, {"calc", "48Ca+208Pb", "--format", "csv", "-o", "out.csv"}, true);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(dir.read("out.csv").rfind("Ecm_MeV,", 0), 0u);
}

TEST(Table, InfoNamesTheTable) {
  TempDir dir;
  Outcome o = run_cli(dir, {"table", "info"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The report gives the record count and the digest of the built-in table.
  EXPECT_NE(o.out.find("records  " + std::to_string(builtin().size())), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("SHA-256  " + builtin().sha256()), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Chin. Phys. C 45"), std::string::npos) << o.out;

  dir.write("t.txt", ca_pb_table());
  o = run_cli(dir, {"table", "info", "--table", "t.txt"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("table    t.txt"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find(hicap::NuclideTable::from_text(ca_pb_table(), "t").sha256()),
            std::string::npos);
  // A file's info must not mention AME2020, since a file does not record its sources.
  EXPECT_EQ(o.out.find("AME2020"), std::string::npos);
}

TEST(Table, BuildReproducesTheSharedTables) {
  // Skips when the shared source data is not present.
  if (!std::filesystem::exists(shared("nuclides-best.txt"))) GTEST_SKIP() << "no shared data here";
  TempDir dir;
  const std::string ame = shared("ame2020-mass.mas20.txt"), frdm = shared("frdm2012_masses.csv");
  Outcome o = run_cli(dir, {"table", "build", "--ame", ame, "--frdm", frdm});
  ASSERT_EQ(o.status, 0) << o.err;
  // Built to standard output, the table must match the shared reference byte for byte, in both
  // layouts.
  EXPECT_EQ(o.out, slurp(shared("nuclides-best.txt")));
  o = run_cli(dir, {"table", "build", "--ame", ame, "--frdm", frdm, "--layout", "two-block",
                    "-o", "two.txt"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(dir.read("two.txt"), slurp(shared("nuclides-two-block.txt")));
}

TEST(Table, BuildRejectsAMalformedSourceAndWritesNothing) {
  TempDir dir;
  dir.write("frdm.csv",
            "Z,N,A,eps2,eps3,eps4,eps6,beta2,beta3,beta4,beta6,E_s+p,E_mic,E_bind,M_th,M_exp,"
            "sigma_exp,E_mic_FL,M_th_FL\n"
            "8,8,16,-0.03,0.2,0.12,-0.02,-0.01,-0.258,-0.122,0.047,-0.62,2.42,128.03,-5.15,-4.74,0.0,2.4,-3.66\n"
            "8,9,17,0.05,0.01,-0.12,-0.02,zero,-0.014,0.152,0.035,1.82,3.74,132.45,-1.49,-0.81,0.0,3.71,-0.04\n");
  dir.write("ame.csv",
            "NZ,N,Z,A,Element,Origin,Mass_excess_keV,Mass_excess_unc_keV,Binding_energy_per_A_keV,"
            "Binding_energy_per_A_unc_keV,Beta_type,Beta_decay_energy_keV,Beta_decay_energy_unc_keV,"
            "Atomic_mass_micro_u,Atomic_mass_unc_micro_u,Mass_excess_keV_estimated,"
            "Mass_excess_unc_keV_estimated,Binding_energy_per_A_keV_estimated,"
            "Binding_energy_per_A_unc_keV_estimated,Beta_decay_energy_keV_estimated,"
            "Beta_decay_energy_unc_keV_estimated,Atomic_mass_micro_u_estimated,"
            "Atomic_mass_unc_micro_u_estimated\n"
            "1,1,0,1,n,,8071.31806,0.00044,0.0,0.0,B-,782.347,0.0004,1008664.9159,0.00047,False,"
            "False,False,False,False,False,False,False\n");
  dir.write("out.txt", "an older table\n");
  const Outcome o = run_cli(dir, {"table", "build", "--ame", "ame.csv", "--frdm", "frdm.csv",
                                  "-o", "out.txt"});
  expect_one_line_error(o, 2);
  // The error names the file and line, and the existing -o file keeps its old content.
  EXPECT_EQ(o.err.rfind("hicap: frdm.csv:3", 0), 0u) << o.err;
  EXPECT_EQ(dir.read("out.txt"), "an older table\n");
}

// ---------------------------------------------------------------- --estimates

// --estimates ame: AME2020's own estimates fill the nuclides without a measured
// mass. 48Ca+243Am: the compound nucleus 291Mc has FRDM(2012) 178.36 MeV and
// the AME2020 estimate 184.180 MeV, which moves Q from -165.41 to -171.23 MeV.
TEST(Estimates, AmeEstimatesMoveTheQOf48Ca243Am) {
  TempDir dir;
  struct Case {
    std::vector<std::string> extra;
    const char* table;
    const char* q;
    const char* cn;
  } cases[] = {
      {{}, "table              built-in (AME2020", "  Q             -165.4099 MeV",
       "  compound nucleus  291Mc         178.36 MeV  FRDM(2012)\n"},
      {{"--estimates", "frdm"}, "table              built-in (AME2020",
       "  Q             -165.4099 MeV", "  compound nucleus  291Mc         178.36 MeV  FRDM(2012)\n"},
      {{"--estimates", "ame"}, "table              built-in, AME2020 estimates (AME2020",
       "  Q             -171.2299 MeV",
       "  compound nucleus  291Mc         184.18 MeV  AME2020 estimate\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"calc", "48Ca+243Am", "--ecm", "200"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Outcome o = run_cli(dir, args);
    SCOPED_TRACE(c.q);
    ASSERT_EQ(o.status, 0) << o.err;
    for (const char* line : {c.table, c.q, c.cn}) {
      EXPECT_NE(o.out.find(line), std::string::npos) << line << "\n" << o.out;
    }
  }
  // The in-process model uses the AME-estimates variant of the built-in table, so its Q and digest
  // are what the JSON must show.
  const hicap::NuclideTable& ame = hicap::NuclideTable::builtin(hicap::Estimates::Ame);
  const hicap::Model m = hicap::evaluate(ame, hicap::parse_reaction("48Ca+243Am"));
  Outcome o = run_cli(dir, {"calc", "48Ca+243Am", "--ecm", "200", "--estimates", "ame",
                            "--format", "json"});
  ASSERT_EQ(o.status, 0) << o.err;
  const nlohmann::json j = nlohmann::json::parse(o.out);
  EXPECT_EQ(j["table"]["name"], "built-in, AME2020 estimates");
  EXPECT_EQ(j["table"]["sha256"], ame.sha256());
  EXPECT_EQ(j["energetics"]["Q_MeV"].get<double>(), m.energetics.Q);
  // Index 2 of the masses is the compound nucleus, 291Mc, here with its AME2020 estimate.
  EXPECT_EQ(j["masses"][2]["mass_excess_MeV"].get<double>(), 184.18);
  EXPECT_EQ(j["masses"][2]["source"], "AME2020 estimate");

  o = run_cli(dir, {"scan", "48Ca+243Am", "--at-estar", "30", "--estimates", "ame"});
  ASSERT_EQ(o.status, 0) << o.err;
  const Csv c = parse_csv(o.out);
  ASSERT_EQ(c.rows.size(), 1u);
  EXPECT_EQ(c.rows[0][c.col("mass_source_CN")], "AME2020 estimate");

  o = run_cli(dir, {"table", "show", "291Mc", "--estimates", "ame"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("mass excess 184.18 MeV   source: AME2020 estimate\n"), std::string::npos)
      << o.out;
  o = run_cli(dir, {"table", "info", "--estimates", "ame"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("table    built-in, AME2020 estimates\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("SHA-256  " + ame.sha256()), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("masses (--estimates ame): AME2020 where measured, else the AME2020 "
                       "estimate, else FRDM(2012) M_th"),
            std::string::npos)
      << o.out;
}

// The default is the table as it always was: `table write` stores the same
// text (its digest is fixed), and every command gives the same bytes with
// --estimates frdm and with that file. A table written with --estimates ame
// and read back with --table gives the numbers of --estimates ame.
TEST(Estimates, DefaultUnchangedAndAWrittenVariantReadsBackTheSame) {
  TempDir dir;
  ASSERT_EQ(run_cli(dir, {"table", "write", "-o", "frdm.txt"}).status, 0);
  ASSERT_EQ(run_cli(dir, {"table", "write", "--estimates", "ame", "-o", "ame.txt"}).status, 0);
  // The default table's digest is pinned to a fixed value, so any change to the default text fails
  // here.
  EXPECT_EQ(hicap::NuclideTable::load(dir.path() + "/frdm.txt").sha256(),
            "28f9018ef7fef844e3a9c1a4b15cd6f00688baecefceb564e4e6450ee18bec87");
  EXPECT_EQ(dir.read("ame.txt"),
            std::string(hicap::builtin_table_text(hicap::Estimates::Ame)));
  EXPECT_EQ(hicap::NuclideTable::load(dir.path() + "/ame.txt").sha256(),
            hicap::NuclideTable::builtin(hicap::Estimates::Ame).sha256());
  // The two variants must differ as text.
  EXPECT_NE(dir.read("ame.txt"), dir.read("frdm.txt"));

  // Appends the options to the command, records a failure on a non-zero status, and returns
  // standard output.
  auto out = [&](std::vector<std::string> args, const std::vector<std::string>& extra) {
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome o = run_cli(dir, args);
    EXPECT_EQ(o.status, 0) << o.err;
    return o.out;
  };
  // (48Ca+249Cf: every mass the model uses is measured, the variants agree.)
  for (const char* r : {"48Ca+243Am", "48Ca+249Cf"}) {
    SCOPED_TRACE(r);
    const std::vector<std::string> calc = {"calc", r, "--format", "csv"};
    const std::string plain = out(calc, {});
    // EXPECT_TRUE on the comparison avoids dumping two whole outputs into a failure message.
    EXPECT_TRUE(out(calc, {"--estimates", "frdm"}) == plain);
    EXPECT_TRUE(out(calc, {"--table", "frdm.txt"}) == plain);
    const std::string ame = out(calc, {"--estimates", "ame"});
    // Only 48Ca+243Am changes under AME estimates. For 48Ca+249Cf every mass is measured, so both
    // variants agree.
    EXPECT_EQ(ame != plain, r == std::string("48Ca+243Am"));
    EXPECT_TRUE(out(calc, {"--table", "ame.txt"}) == ame);
  }
  // The scan names the sources, which a table file does not record.
  const std::vector<std::string> scan = {"scan", "48Ca+243Am", "48Ca+249Cf", "--at-estar", "30,40"};
  EXPECT_TRUE(out(scan, {"--estimates", "frdm"}) == out(scan, {}));
  // The scan's source columns differ with AME estimates even though it reads the same built-in
  // table.
  EXPECT_TRUE(out(scan, {"--estimates", "ame"}) != out(scan, {}));
  const Outcome d = run_cli(dir, {"calc", "48Ca+243Am"});
  const Outcome f = run_cli(dir, {"calc", "48Ca+243Am", "--estimates", "frdm"});
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(d.out, f.out);

  // The variant built from the sources is the one compiled in.
  const std::string data = HICAP_REPO_DATA;
  const Outcome b = run_cli(dir, {"table", "build", "--ame", data + "/ame2020-mass.mas20.txt",
                                  "--frdm", data + "/frdm2012_masses.csv", "--estimates", "ame"});
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(b.out, dir.read("ame.txt"));
}

// A bad value, and --estimates with --table (a file's masses are what they
// are), are one line naming the option and status 2, on every command that
// takes it; nothing is written.
TEST(Estimates, BadValueOrATableFileIsOneLineAndStatusTwo) {
  TempDir dir;
  dir.write("t.txt", ca_pb_table());
  dir.write("m.txt", "# A1 Z1 A2 Z2: 48 20 208 82\n# columns: Ecm_MeV sigma_mb dsigma_mb\n"
                     "180 10 1\n185 50 5\n190 100 10\n");
  // Every command that takes --estimates is checked, plot among them, whose -o file must not
  // appear.
  const std::vector<std::vector<std::string>> commands = {
      {"calc", "48Ca+208Pb"},
      {"scan", "48Ca+208Pb", "--at-estar", "30"},
      {"compare", "m.txt"},
      {"plot", "48Ca+208Pb", "-o", "p.png"},
      {"fit", "m.txt"},
      {"table", "show", "208Pb"},
      {"table", "info"},
  };
  for (const std::vector<std::string>& cmd : commands) {
    // "AME" is refused because the value is matched with its exact case. --estimates together with
    // --table is refused in either order.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"--estimates", "AME"},
          std::vector<std::string>{"--estimates", "ame", "--table", "t.txt"},
          std::vector<std::string>{"--table", "t.txt", "--estimates", "frdm"}}) {
      std::vector<std::string> args = cmd;
      args.insert(args.end(), extra.begin(), extra.end());
      const Outcome o = run_cli(dir, args);
      SCOPED_TRACE(cmd.front() + " " + extra[1] + " " + extra.back());
      expect_one_line_error(o, 2);
      EXPECT_EQ(o.err.rfind("hicap: --estimates: ", 0), 0u) << o.err;
      // A bad value must be named as not frdm or ame. A conflict must name the --table file.
      EXPECT_NE(o.err.find(extra[1] == "AME" ? "\"AME\" is not frdm or ame" : "--table t.txt"),
                std::string::npos)
          << o.err;
    }
  }
  // For these three commands only the bad value is tried, and each must give exactly this message.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"validate", "--estimates", "x"},
           {"table", "write", "-o", "w.txt", "--estimates", "x"},
           {"table", "build", "--ame", "a", "--frdm", "f", "-o", "w.txt", "--estimates", "x"}}) {
    const Outcome o = run_cli(dir, args);
    SCOPED_TRACE(args.front());
    expect_one_line_error(o, 2);
    EXPECT_EQ(o.err, "hicap: --estimates: \"x\" is not frdm or ame\n");
  }
  EXPECT_FALSE(dir.exists("p.png"));
  EXPECT_FALSE(dir.exists("w.txt"));
}

// hicap data: the bundled measured sets listed, found as files (here the
// source tree's, the build not being installed) and written out byte for byte;
// an unknown name and an existing file are refused.
TEST(Data, BundledSetsAreListedFoundAndWritten) {
  TempDir dir;
  Outcome o = run_cli(dir, {"data", "list"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The expected list is every .txt file in the source tree's data/exp directory.
  const std::vector<std::filesystem::path> shipped = [] {
    std::vector<std::filesystem::path> v;
    for (const auto& e : std::filesystem::directory_iterator(std::string(HICAP_REPO_DATA) + "/exp")) {
      if (e.path().extension() == ".txt") v.push_back(e.path());
    }
    return v;
  }();
  ASSERT_FALSE(shipped.empty());
  // One output line per set, plus one more line, the header.
  EXPECT_EQ(static_cast<std::size_t>(std::count(o.out.begin(), o.out.end(), '\n')), shipped.size() + 1) << o.out;
  EXPECT_NE(o.out.find("48Ca_238U.txt      48Ca+238U         9  Nishio et al., PRC 86 (2012) 034608\n"),
            std::string::npos)
      << o.out;
  for (const std::filesystem::path& p : shipped) {
    const std::string name = p.filename().string();
    SCOPED_TRACE(name);
    o = run_cli(dir, {"data", "path", name});
    ASSERT_EQ(o.status, 0) << o.err;
    // data path prints the path and a newline. The newline is stripped, and the path must equal
    // the normalised file path.
    EXPECT_EQ(std::filesystem::path(o.out.substr(0, o.out.size() - 1)), p.lexically_normal());
    // The name may be given without ".txt". The file written must be byte-identical to the bundled
    // one.
    o = run_cli(dir, {"data", "write", name.substr(0, name.size() - 4)});  // .txt left off
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(dir.read(name), slurp(p.string()));
  }
  // The loop has already written this file, so writing it again without --force is status 1.
  o = run_cli(dir, {"data", "write", "48Ca_238U.txt"});
  expect_one_line_error(o, 1);
  EXPECT_NE(o.err.find("exists; use --force"), std::string::npos) << o.err;
  for (const char* sub : {"path", "write"}) {
    // An unknown set is a usage error (status 2) with the same exact message from both path and
    // write.
    o = run_cli(dir, {"data", sub, "48Ca_999U.txt"});
    expect_one_line_error(o, 2);
    EXPECT_EQ(o.err, "hicap: data: no measured set named \"48Ca_999U.txt\" comes with hicap; hicap data list names them\n");
  }
}

}  // namespace
