// hicap compare, validate, plot and fit, and the barrier distribution of
// calc's CSV, run as a user runs them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <hicap/fit.hpp>
#include <hicap/measured.hpp>
#include <hicap/model.hpp>
#include <hicap/table.hpp>
#include <hicap/text.hpp>

#include "tempdir.hpp"

namespace {

// Status is the exit code when the child exited normally and 1000 for any other end, such as a
// signal, so a crash never matches the 0, 1 or 2 the tests expect. Out and err hold the whole text
// the run wrote to standard output and error.
struct Result {
  int status;
  std::string out, err;
};

using Env = std::vector<std::pair<std::string, std::string>>;

// Runs hicap with the arguments in dir, with the environment changed as given.
Result hicap(const TempDir& dir, std::vector<std::string> args, const Env& env = {},
             const std::string& program = HICAP_BIN) {
  // The child becomes the program and the parent blocks in waitpid, so every call is synchronous.
  // Standard input is inherited from the test process, not redirected.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Changing into the scratch directory makes relative names such as run.txt, -o x.png and
    // --script fig land there. If chdir fails, the child exits with 127, which the caller sees as
    // status 127.
    if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
    // O_TRUNC empties .out and .err on every call, so a Result never holds text from an earlier
    // run in the same directory. They are read only after waitpid returns, when the child has
    // closed them.
    const int out = ::open(".out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(".err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // Overwrite is 1, so an entry such as PATH replaces the inherited value. This happens only in
    // the forked child, so the test process's own environment stays as it was.
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    // argv[0] is always "hicap", also when program points at an installed copy elsewhere, so both
    // runs in the install test get the same argument vector.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("hicap"));
    // args is taken by value, so a.data() yields writable char pointers, and they stay valid until
    // execv replaces the process.
    for (auto& a : args) argv.push_back(a.data());
    // execv needs the argument vector to end with a null pointer.
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  // st stays 0 only if waitpid fails, which would read as exit status 0.
  int st = 0;
  ::waitpid(pid, &st, 0);
  // The files are read after the child has ended, so the output is complete; a failed exec appears
  // as status 127 with empty output.
  return {WIFEXITED(st) ? WEXITSTATUS(st) : 1000, dir.read(".out"), dir.read(".err")};
}

// Splits on every comma with no quoting, so a quoted field holding a comma would become two
// fields. Empty fields are kept: "a,,b" gives {"a", "", "b"}, which is how the empty D cells are
// seen. getline does not yield an empty row for a final newline.
std::vector<std::vector<std::string>> csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::size_t pos = 0;
    while (true) {
      const std::size_t c = line.find(',', pos);
      // For "1,2": pos 0 finds c 1 and takes "1"; pos 2 finds npos and takes the rest, "2". A line
      // without a comma becomes one field.
      f.push_back(line.substr(pos, c == std::string::npos ? std::string::npos : c - pos));
      if (c == std::string::npos) break;
      pos = c + 1;
    }
    rows.push_back(f);
  }
  return rows;
}

// Bundled measured sets live under HICAP_REPO_DATA/exp, so the paths work from any scratch
// directory.
std::string exp_file(const char* name) { return std::string(HICAP_REPO_DATA) + "/exp/" + name; }

// command -v exits 0 only when gnuplot is found on PATH; the shell's redirections silence both
// outputs.
bool have_gnuplot() { return std::system("command -v gnuplot >/dev/null 2>&1") == 0; }

// The bundled set is compiled in: the figures come out the same from any
// directory and from an installed copy of the program.
TEST(Validate, FiguresFromAnyDirectoryAndAfterInstall) {
  // This runs in an empty scratch directory, so no data file in the working directory can supply
  // the figures.
  TempDir dir;
  const Result r = hicap(dir, {"validate", "--format", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = csv(r.out);
  // There are 14 rows: the header, one per reaction, and the total.
  ASSERT_EQ(rows.size(), 14u);  // header, 12 reactions, total
  EXPECT_EQ(rows[0][0], "reaction");
  const auto& t = rows.back();
  EXPECT_EQ(t[0], "total");
  // Columns 3 and 4 of the total row are counts compared as exact text; column 5 is a fraction
  // compared within 0.0005.
  EXPECT_EQ(t[3], "138");
  EXPECT_EQ(t[4], "71");
  EXPECT_NEAR(std::stod(t[5]), 0.385, 0.0005);
  const Result text = hicap(dir, {"validate"});
  ASSERT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("48Ca+244Pu"), std::string::npos);
  // Matching the column spacing literally checks the text table's alignment as well as its
  // numbers.
  EXPECT_NE(text.out.find("138       71                   0.385"), std::string::npos) << text.out;

  // The install prefix is inside the scratch directory, so it disappears with it. The paths are
  // quoted for the shell, since they may contain spaces.
  const std::string prefix = dir.file("prefix");
  const std::string install = std::string("\"") + CMAKE_COMMAND + "\" --install \"" +
                              HICAP_BUILD_DIR + "\" --prefix \"" + prefix + "\" >/dev/null";
  ASSERT_EQ(std::system(install.c_str()), 0);
  // The installed binary runs from the same scratch directory; output equal byte for byte to the
  // build tree's shows that nothing is read from the source tree at run time.
  const Result installed = hicap(dir, {"validate", "--format", "csv"}, {}, prefix + "/bin/hicap");
  ASSERT_EQ(installed.status, 0) << installed.err;
  EXPECT_EQ(installed.out, r.out);
}

TEST(Compare, LabEnergiesAndUnitsFromOptionsAndOneLineErrors) {
  TempDir dir;
  // 48Ca on 238U, lab energies (converted classically), barn, percent errors,
  // reaction from the option
  dir.write("run.txt", "# beam energies\n228.273 0.02 10\n240.288 0.3 15\n246 0.1 12\n");
  // The file itself names no reaction, so --reaction supplies it. Lab energies, barn, percent
  // errors and classical kinematics are all chosen by options.
  const Result r = hicap(dir, {"compare", "run.txt", "--energy", "lab", "--sigma-unit", "b",
                               "--error", "percent", "--reaction", "48Ca+238U", "--format", "csv",
                               "--barrier-distribution", "--kinematics", "classical"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = csv(r.out);
  // Three data lines give three rows after the header; the comment line is skipped.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0][2], "Ecm_MeV");
  EXPECT_EQ(rows[0][10], "D_exp_mb_per_MeV");
  EXPECT_EQ(rows[1][1], "48Ca+238U");
  // 228.273 MeV in the lab converts classically to Ecm 190 MeV for 48Ca on 238U, within 1 keV.
  EXPECT_NEAR(std::stod(rows[1][2]), 190.0, 0.001);  // the lab energy of Ecm 190 MeV
  // The value 0.02 b becomes 20 mb, and 10 percent of it becomes 2 mb, up to rounding.
  EXPECT_NEAR(std::stod(rows[1][3]), 20.0, 1e-12);
  EXPECT_NEAR(std::stod(rows[1][4]), 2.0, 1e-12);
  // Column 8 is a 0/1 flag for lying inside the model's band.
  EXPECT_EQ(rows[1][8], "1");                      // 20 mb against the model's 21.7 mb
  EXPECT_EQ(rows[3][8], "0");                      // 100 mb is far below the model
  // The measured D needs a point on each side, so the first and last rows have an empty cell while
  // the middle one is filled.
  EXPECT_EQ(rows[1][10], "");                      // no D at the ends
  EXPECT_NE(rows[2][10], "");
  // All 18 columns are written even where some cells are empty.
  EXPECT_EQ(rows[2].size(), 18u);
  EXPECT_EQ(rows[0][13], "D_model_exact_mb_per_MeV");
  EXPECT_NE(rows[1][13], "");  // the analytic D at every point, the ends too
  EXPECT_EQ(rows[0][14], "dEcm_MeV");
  EXPECT_EQ(rows[0][17], "in_chi2");

  dir.write("bad.txt", "# A1 Z1 A2 Z2: 48 20 238 92\n190 20 2\n200 1O0 10\n");
  const Result bad = hicap(dir, {"compare", "bad.txt"});
  // Bad input gives status 2, one line on standard error and nothing on standard output.
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "hicap: bad.txt:3:5: \"1O0\" is not a number\n");
  EXPECT_EQ(bad.out, "");
}

TEST(Compare, TextNamesEveryFigure) {
  TempDir dir;
  // Two bundled files in one run: the text must give figures per file and one summary line for all
  // files.
  const Result r = hicap(dir, {"compare", exp_file("48Ca_238U.txt"), exp_file("48Ca_244Pu.txt")});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* s : {"48Ca+238U", "48Ca+244Pu", "inside the band 6", "inside the band 4",
                        "mean |log10(model/measured)| 0.155", "mean |log10(model/measured)| 0.044",
                        "all files: points 13, inside the band 10",
                        "   masses (least measured: FRDM(2012))\n",
                        "     compound nucleus  286Cn         161.41 MeV  FRDM(2012)\n",
                        "     target + 2n       240U       52.715497 MeV  AME2020 measured\n"}) {
    EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
  }
}

// Measured energies outside the model's domain are warned of on standard error
// and in the JSON's warnings of the file (the exit status stays 0); a set inside
// it gives no warning.
TEST(Compare, EnergiesOutsideTheDomainAreWarnedOf) {
  TempDir dir;
  // A set inside the domain must leave standard error empty.
  Result r = hicap(dir, {"compare", exp_file("48Ca_238U.txt")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The 16O+208Pb set lies below 0.93 VB. The run still exits 0 and warns.
  r = hicap(dir, {"compare", exp_file("16O_208Pb.txt"), "--format", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The same text, with the file path first, must appear both on standard error, after "hicap:
  // warning: ", and as the only entry in the file's JSON warnings.
  const std::string w = exp_file("16O_208Pb.txt") +
                        ": Ecm 63.144-67.787 MeV lies deep below the barrier (below 0.93 VB = 69.1432 MeV): "
                        "there the model has been seen to miss measured fusion by factors of 10 and more "
                        "(fusion hindrance)";
  EXPECT_EQ(r.err, "hicap: warning: " + w + "\n");
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["files"][0]["warnings"], nlohmann::json::array({w}));
}

TEST(Calc, CsvHoldsTheModelBarrierDistribution) {
  TempDir dir;
  // The energies are out of order (200 before 199), so the analytic D must not depend on
  // neighbouring rows.
  const Result r = hicap(dir, {"calc", "48Ca+238U", "--ecm", "185,190,200,199", "--format", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = csv(r.out);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0][8], "D_mb_per_MeV");
  // The analytic Gaussian at every energy, first and last and out of order too.
  const auto barrier = csv(hicap(dir, {"scan", "48Ca+238U"}).out);
  ASSERT_EQ(barrier[0][7], "VB_MeV");
  const double VB = std::stod(barrier[1][7]), RB = std::stod(barrier[1][8]),
               W = std::stod(barrier[1][9]);
  for (int i = 1; i <= 4; ++i) {
    const double E = std::stod(rows[i][0]);
    // D is 10 pi RB^2 times a normalised Gaussian of width W about VB; the factor 10 turns fm^2
    // into mb.
    const double gauss = 10.0 * M_PI * RB * RB / (std::sqrt(2.0 * M_PI) * W) *
                         std::exp(-(E - VB) * (E - VB) / (2.0 * W * W));
    // The relative tolerance of 1e-6 allows only for the rounding of the printed numbers.
    EXPECT_NEAR(std::stod(rows[i][8]), gauss, 1e-6 * gauss) << E;
  }
  // It is d2(E sigma)/dE2: fine three-point differences of E sigma agree.
  const auto fine = csv(hicap(dir, {"calc", "48Ca+238U", "--ecm", "189.95,190,190.05", "--format", "csv"}).out);
  // Es(i) is Ecm times sigma (column 3) of row i, which is the quantity whose second derivative D
  // is.
  auto Es = [&](int i) { return std::stod(fine[i][0]) * std::stod(fine[i][3]); };
  // Central second difference with step h = 0.05 MeV: (f(E-h) - 2 f(E) + f(E+h)) / h^2, taken at
  // 190 MeV.
  const double by_hand = (Es(1) - 2.0 * Es(2) + Es(3)) / (0.05 * 0.05);
  // fine[2] is the middle row at 190 MeV, where the difference is centred.
  EXPECT_NEAR(std::stod(fine[2][8]), by_hand, 1e-4 * std::fabs(by_hand));
  // on the model's own grid D integrates to 10 pi RB^2 (RB 10.230 fm)
  const Result grid = hicap(dir, {"calc", "48Ca+238U", "--format", "csv"});
  // Without --ecm, calc uses the model's own grid. Summing D times 0.5 takes that grid's step to
  // be 0.5 MeV.
  double area = 0.0;
  for (const auto& row : csv(grid.out)) {
    // The header row and rows with an empty D are skipped; std::stod would throw on either.
    if (row[0] != "Ecm_MeV" && !row[8].empty()) area += std::stod(row[8]) * 0.5;
  }
  // 10 pi times 10.230^2 is about 3287.8 mb. The tolerance of 3 covers the rectangle sum and the
  // cut-off tails.
  EXPECT_NEAR(area, 10.0 * M_PI * 10.230 * 10.230, 3.0);
}

TEST(Plot, EachKindAsSvgHoldsItsSeries) {
  // These cases need gnuplot to render SVG, so the test is skipped without it rather than failed.
  if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed (gnuplot-nox)";
  // tmp serves as TMPDIR so the test can check afterwards that gnuplot's working directory was
  // removed.
  TempDir dir, tmp;
  struct Case {
    const char* kind;
    std::vector<std::string> expect;
  } cases[] = {
      {"excitation", {"model band: σ/F", "48Ca+238U (V", "measured: Nishio et al., PRC 86 (2012) 034608",
                      "(mb)", "(MeV)", "V</tspan>"}},
      {"barrier", {"model D(E)", "measured: Nishio et al., PRC 86 (2012) 034608", "model, same energies", "D(E) (mb/MeV)"}},
      {"partial-waves", {"mean L", "<image", "L (ħ)", "T(L, E)"}},
  };
  for (const auto& c : cases) {
    const std::string out = std::string(c.kind) + ".svg";
    const Result r = hicap(dir, {"plot", "48Ca+238U", "--data", exp_file("48Ca_238U.txt"),
                                 "--kind", c.kind, "-o", out},
                           {{"TMPDIR", tmp.path()}});
    ASSERT_EQ(r.status, 0) << c.kind << ": " << r.err;
    const std::string svg = dir.read(out);
    EXPECT_NE(svg.find("<svg"), std::string::npos) << c.kind;
    EXPECT_NE(svg.find("<path"), std::string::npos) << c.kind;
    for (const auto& e : c.expect) EXPECT_NE(svg.find(e), std::string::npos) << c.kind << ": " << e;
  }
  // measured points with error bars: one path per bar at least
  const std::string ex = dir.read("excitation.svg");
  std::size_t paths = 0;
  // Each "<path" occurrence counts once; searching again from p + 1 finds the next one.
  for (std::size_t p = ex.find("<path"); p != std::string::npos; p = ex.find("<path", p + 1)) ++paths;
  // The bundled set has 9 points, so more than 9 paths means the error bars were drawn and not
  // only the curves.
  EXPECT_GT(paths, 9u);
  // gnuplot ran in a private directory under TMPDIR, removed afterwards
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

// Several reactions on one frame: each its own colour, dash and band, V_B
// marks, data assigned by REACTION=FILE or by their reaction line, the key
// beside the frame, a ratio panel; a user's title without gnuplot's specials.
TEST(Plot, SeveralReactionsOnOneFrame) {
  TempDir dir;
  // The title holds backticks, double quotes and $, which gnuplot would treat as command
  // substitution, string ends and variables.
  const std::string title = "SHE run `touch pwned` \"$HOME\" 2027";
  // Three reactions on one frame against E*. The first file is tied to 48Ca+238U by REACTION=FILE,
  // and the second is matched to 48Ca+244Pu by its own reaction line.
  const Result r = hicap(dir, {"plot", "48Ca+238U", "48Ca+244Pu", "50Ti+249Cf", "--x", "estar",
                               "--data", "48Ca+238U=" + exp_file("48Ca_238U.txt") + "," + exp_file("48Ca_244Pu.txt"),
                               "--xrange", "20:60", "--yrange", "1e-3:1e4", "--title", title, "--ratio",
                               "-o", "she.png", "--script", "fig"});
  ASSERT_EQ(r.status, 0) << r.err;
  // --script fig writes the script and its data into fig, so these checks do not need gnuplot.
  const std::string gp = dir.read("fig/plot.gp");
  // The expected strings include the title with the backticks, quotes and $ removed, and dash
  // types 2 and 4 that set the reactions apart.
  for (const char* want : {"model0.dat", "model1.dat", "model2.dat", "data0.dat", "data1.dat",
                           "set xrange [20:60]", "set yrange [0.001:10000]", "set multiplot",
                           "model / data", "E^* of the compound nucleus (MeV)", "48Ca+244Pu: ",
                           "set key at screen", "SHE run touch pwned HOME 2027", "dt 2", "dt 4"}) {
    EXPECT_NE(gp.find(want), std::string::npos) << want << "\n" << gp;
  }
  // The check covers the whole script, not just the title line, so no other user text may bring
  // these characters in.
  EXPECT_EQ(gp.find('`'), std::string::npos);
  EXPECT_EQ(gp.find('$'), std::string::npos);
  // Data whose reaction is not drawn, and a kind that draws one reaction.
  Result bad = hicap(dir, {"plot", "48Ca+238U", "50Ti+249Cf", "--data", exp_file("48Ca_244Pu.txt"),
                           "-o", "x.png"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("not drawn"), std::string::npos) << bad.err;
  // The barrier kind draws one reaction, so two reactions are refused.
  bad = hicap(dir, {"plot", "48Ca+238U", "50Ti+249Cf", "--kind", "barrier", "-o", "x.png"});
  EXPECT_EQ(bad.status, 2);
  // A reversed x range is refused before any plotting.
  bad = hicap(dir, {"plot", "48Ca+238U", "--xrange", "60:20", "-o", "x.png"});
  EXPECT_EQ(bad.status, 2);
  if (have_gnuplot()) {
    const Result png = hicap(dir, {"plot", "48Ca+238U", "50Ti+249Cf", "--x", "ecm-over-vb", "-o", "two.png"});
    ASSERT_EQ(png.status, 0) << png.err;
    // PNG files start with the bytes 0x89 'P' 'N' 'G'.
    EXPECT_EQ(dir.read("two.png").substr(0, 4), "\x89PNG");
  }
}

// A title is cut between characters, and what is not UTF-8 in it becomes
// U+FFFD: an SVG with half a character or a Latin-1 byte is no XML.
TEST(Plot, TitlesAreCutBetweenCharactersAsUtf8) {
  TempDir dir;
  // a119 plus the two-byte é makes 121 bytes. fffd is the UTF-8 encoding of U+FFFD.
  const std::string a119(119, 'a'), fffd = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {a119 + "\xC3\xA9", a119},                           // 121 bytes: the é would cross the limit
      {"Fus\xE9" "e \xE0 Dubna", "Fus" + fffd + "e " + fffd + " Dubna"},  // Latin-1
      {"x\xC0\xAF \xED\xA0\x80 \xEF\xBF\xBE \xC3", "x" + fffd + fffd + " " + fffd + fffd + fffd + " " + fffd +
                                                       fffd + fffd + " " + fffd},  // overlong, surrogate, U+FFFE, cut
      {"\xCE\xB1 \xF0\x9F\x98\x80 ok", "\xCE\xB1 \xF0\x9F\x98\x80 ok"},
  };
  for (const auto& [title, shown] : cases) {
    const Result r = hicap(dir, {"plot", "48Ca+238U", "--title", title, "-o", "t.svg", "--script", "fig"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string gp = dir.read("fig/plot.gp");
    // The title must appear as a complete set title line with noenhanced; a failure prints the
    // title through hicap::printable.
    EXPECT_NE(gp.find("set title \"" + shown + "\" noenhanced\n"), std::string::npos) << hicap::printable(title);
  }
  if (have_gnuplot()) {
    const Result svg = hicap(dir, {"plot", "48Ca+238U", "--title", a119 + "\xC3\xA9", "-o", "t.svg"});
    ASSERT_EQ(svg.status, 0) << svg.err;
    const std::string text = dir.read("t.svg");
    // The SVG equals its own UTF-8 validation only if it contained nothing invalid.
    EXPECT_EQ(hicap::valid_utf8(text), text);
    // The 119 a's are followed directly by markup, so the title ended before the é.
    EXPECT_NE(text.find(a119 + "<"), std::string::npos);
  }
}

TEST(Plot, MissingGnuplotIsOneLineAndNoFile) {
  TempDir dir;
  // PATH=/nonexistent keeps gnuplot from being found. The result is status 1, a single line naming
  // --script as the alternative, and no output file.
  const Result r = hicap(dir, {"plot", "48Ca+238U", "-o", "x.png"}, {{"PATH", "/nonexistent"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "hicap: gnuplot is not installed (Debian package gnuplot-nox); --script DIR "
                   "writes the script and its data instead\n");
  EXPECT_FALSE(dir.exists("x.png"));
  // An unsupported extension gives status 2, with the normal PATH.
  const Result ext = hicap(dir, {"plot", "48Ca+238U", "-o", "x.gif"});
  EXPECT_EQ(ext.status, 2);
  EXPECT_EQ(ext.err, "hicap: the plot file x.gif must end in .svg, .png or .pdf\n");
}

// The script only holds what the program made: a file name with gnuplot's
// quoting and command characters reaches it cut down to harmless ones.
// Every figure names the table its numbers come from: the built-in one with
// its estimate set, a file by its name (cut to harmless characters), and user
// masses when they replaced some; so do fit's and validate's figures.
TEST(Plot, FiguresNameTheirTable) {
  TempDir dir;
  // The table file name holds a backtick, which must reach the script only as an underscore.
  ASSERT_EQ(hicap(dir, {"table", "write", "-o", "my`table.txt"}).status, 0);
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"plot", "48Ca+238U"}, "\"masses: table built-in\""},
      {{"plot", "48Ca+238U", "--estimates", "ame"}, "\"masses: table built-in, AME2020 estimates\""},
      {{"plot", "48Ca+244Pu", "--kind", "er"}, "\"masses: table built-in\""},
      {{"plot", "48Ca+238U", "--kind", "barrier", "--mass", "238U=47.3"}, "\"masses: table built-in with user masses\""},
      {{"plot", "48Ca+238U", "--table", "my`table.txt"}, "\"masses: table my_table.txt\""},
      {{"fit", exp_file("48Ca_238U.txt"), "--plot", "x.svg"}, "\"masses: table built-in\""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // Only plot takes --script, so plot cases need no gnuplot; fit's case renders through gnuplot.
    if (args[0] == "plot") args.insert(args.end(), {"--script", "fig"});
    const Result r = hicap(dir, args);
    // The last argument names the case in any failure message.
    SCOPED_TRACE(args.back());
    // fit with --plot exits 1 when gnuplot is missing and 0 otherwise; every plot case must exit
    // 0.
    ASSERT_EQ(r.status, args[0] == "fit" && !have_gnuplot() ? 1 : 0) << r.err;
    // fit writes no script here, so its label is checked only in x.svg, when gnuplot is present.
    if (args[0] != "plot") continue;
    EXPECT_NE(dir.read("fig/plot.gp").find(std::string("set label ") + c.says), std::string::npos)
        << dir.read("fig/plot.gp");
  }
  if (have_gnuplot()) {
    EXPECT_NE(dir.read("x.svg").find("masses: table built-in"), std::string::npos);
  }
}

TEST(Plot, ScriptDirHoldsAnEditableScriptWithoutUserText) {
  TempDir dir;
  // The file name holds a backtick command, a double quote and $x.
  const std::string name = "a`touch pwned`\"$x.txt";
  dir.write(name, "# A1 Z1 A2 Z2: 48 20 238 92\n185 2.2 0.5\n190 19 3\n200 170 26\n");
  const Result r = hicap(dir, {"plot", "48Ca+238U", "--data", name, "--kind", "barrier", "-o",
                               "b.svg", "--script", "fig"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string gp = dir.read("fig/plot.gp");
  // The script writes plot.svg beside itself rather than the -o name, so it can be run again from
  // fig.
  EXPECT_NE(gp.find("set output \"plot.svg\""), std::string::npos);
  // The backtick, quote and $ each became an underscore: "a`touch pwned`\"$x.txt" shows as
  // "a_touch pwned___x.txt".
  EXPECT_NE(gp.find("measured: a_touch pwned___x.txt"), std::string::npos) << gp;
  EXPECT_EQ(gp.find('`'), std::string::npos);
  EXPECT_EQ(gp.find('$'), std::string::npos);
  EXPECT_TRUE(dir.exists("fig/model.dat"));
  EXPECT_TRUE(dir.exists("fig/data0.dat"));
  // With --script no figure is made.
  EXPECT_FALSE(dir.exists("b.svg"));
  if (have_gnuplot()) {
    // The script runs again inside fig; gnuplot's messages are discarded and only its exit status
    // is checked.
    const std::string rerun = "cd \"" + dir.file("fig") + "\" && gnuplot plot.gp 2>/dev/null";
    EXPECT_EQ(std::system(rerun.c_str()), 0);
    EXPECT_NE(dir.read("fig/plot.svg").find("<svg"), std::string::npos);
    // No file named pwned shows that the name's backtick command did not run.
    EXPECT_FALSE(dir.exists("fig/pwned"));
  }
}

// EXFOR files as they come: every cross section of the file, its reference and
// EXFOR origin in every format, and the options that choose among them.
TEST(Compare, ExforFilesWithoutOptions) {
  TempDir dir;
  // HICAP_EXFOR_DIR holds EXFOR files read as they come, with no options about units or columns.
  const std::string d0639 = std::string(HICAP_EXFOR_DIR) + "/D0639003.x4";
  const Result t = hicap(dir, {"compare", d0639});
  // The text must give the reference, the subentry, the EXFOR reaction, the systematic error note
  // and the point count.
  ASSERT_EQ(t.status, 0) << t.err;
  for (const char* s : {"Montagnoli et al., PR/C 82 (2010) 064609 [", "D0639003.x4 D0639003]: 36S+64Ni",
                        "   EXFOR D0639003 (28-NI-64(16-S-36,FUS),,SIG,ER)\n",
                        "  note: error ERR-SYS 7 PER-CENT", "points 24,"}) {
    EXPECT_NE(t.out.find(s), std::string::npos) << s << "\n" << t.out;
  }
  // In JSON the same facts appear as fields: reference, exfor subentry, reaction and text,
  // systematic errors and points.
  const Result a = hicap(dir, {"compare", std::string(HICAP_EXFOR_DIR) + "/A0738002.x4", "--format", "json"});
  ASSERT_EQ(a.status, 0) << a.err;
  const nlohmann::json f = nlohmann::json::parse(a.out)["files"][0];
  EXPECT_EQ(f["reference"], "Yeremin et al., NIM/B 126 (1997) 329");
  EXPECT_EQ(f["exfor"]["subentry"], "A0738002");
  EXPECT_EQ(f["exfor"]["reaction"], "(82-PB-208(8-O-16,FUS),,SIG)");
  EXPECT_EQ(f["exfor"]["text"], "fig 2");
  EXPECT_EQ(f["systematic_errors"][0]["name"], "ERR-DIG");
  EXPECT_EQ(f["systematic_errors"][0]["unit"], "percent");
  EXPECT_EQ(f["points"].size(), 7u);

  // two subentries of one file: two sets; --subentry picks one
  std::string ca_pb;
  {
    std::ifstream in(std::string(HICAP_EXFOR_DIR) + "/F1297002.x4");
    std::stringstream ss;
    ss << in.rdbuf();
    ca_pb = ss.str();
  }
  // The copy runs from subentry F1297002's SUBENT line up to ENDENTRY.
  std::string second = ca_pb.substr(ca_pb.find("SUBENT        F1297002"));
  second = second.substr(0, second.find("ENDENTRY"));
  // Only the first occurrence, on the SUBENT line, is renamed, so the copy reads as a second
  // subentry F1297003 with the same data.
  second.replace(second.find("F1297002"), 8, "F1297003");
  // The file is the original up to ENDENTRY, then the renamed copy, then one ENDENTRY.
  dir.write("two.x4", ca_pb.substr(0, ca_pb.find("ENDENTRY")) + second + "ENDENTRY\n");
  const Result two = hicap(dir, {"compare", "two.x4", "--format", "csv"});
  ASSERT_EQ(two.status, 0) << two.err;
  // Each set's CSV rows start with the file name and its subentry, so each subentry is reported as
  // its own set.
  EXPECT_NE(two.out.find("\ntwo.x4 F1297002,48Ca+208Pb,"), std::string::npos) << two.out;
  EXPECT_NE(two.out.find("\ntwo.x4 F1297003,48Ca+208Pb,"), std::string::npos) << two.out;
  // --subentry keeps only the named set.
  const Result picked = hicap(dir, {"compare", "two.x4", "--subentry", "F1297003", "--format", "csv"});
  ASSERT_EQ(picked.status, 0) << picked.err;
  EXPECT_EQ(picked.out.find("F1297002,"), std::string::npos);
  EXPECT_NE(picked.out.find("F1297003,"), std::string::npos);

  // fit takes the same files: every set of the file enters the one fit
  const Result one = hicap(dir, {"fit", "two.x4", "--subentry", "F1297003", "--format", "json"});
  const Result both = hicap(dir, {"fit", "two.x4", "--format", "json"});
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(both.status, 0) << both.err;
  // Both subentries hold the same points, so the fit over the whole file uses exactly twice as
  // many as the fit over one.
  EXPECT_EQ(nlohmann::json::parse(both.out)["points_used"].get<int>(),
            2 * nlohmann::json::parse(one.out)["points_used"].get<int>());
  const Result fd = hicap(dir, {"fit", d0639});
  ASSERT_EQ(fd.status, 0) << fd.err;
  EXPECT_NE(fd.out.find("fit of 36S+64Ni to " + d0639 + " (Montagnoli et al., PR/C 82 (2010) 064609)"),
            std::string::npos)
      << fd.out;

  const Result sfc = hicap(dir, {"compare", d0639, "--pointer", "2"});
  EXPECT_EQ(sfc.status, 2);
  EXPECT_EQ(sfc.err, "hicap: " + d0639 + ":43: D0639003 pointer 2: (28-NI-64(16-S-36,FUS),,SIG,ER,SFC) is an "
                     "S-factor (SFC), not a cross section\n");
  EXPECT_EQ(sfc.out, "");

  // plot --data takes the same file; its legend is the reference
  const Result p = hicap(dir, {"plot", "36S+64Ni", "--data", d0639, "-o", "p.svg", "--script", "fig"});
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_NE(dir.read("fig/plot.gp").find("measured: Montagnoli et al., PR/C 82 (2010) 064609 [D0639003]"),
            std::string::npos)
      << dir.read("fig/plot.gp");
}

// Measured data as they come: points without errors, upper limits, energy
// errors and a reference, in compare's text, JSON and the figure's script.
TEST(Compare, PointsWithoutErrorsAndUpperLimitsAreComparedButNotInChi2) {
  TempDir dir;
  // The lines are numbered 1 to 3 for the header, then 4 to 8 for data: 185 with errors, 190 with
  // "-" for no error, 200, and two upper limits at 170 and 175.
  dir.write("d.txt",
            "# A1 Z1 A2 Z2: 48 20 238 92\n"
            "# reference: Test `touch pwned` \"$x, PRC 1 (2000) 1\n"
            "# columns: Ecm_MeV dEcm_MeV sigma_mb dsigma_mb\n"
            "185 0.5 2.2 0.5\n190 0.5 19 -\n200 0 170 26\n170 0 <1e-6 -\n175 0 <10 -\n");
  const Result t = hicap(dir, {"compare", "d.txt"});
  ASSERT_EQ(t.status, 0) << t.err;
  for (const char* s : {"note: 2 upper limits, left out of chi2 and fits (line 7, 8)",
                        "note: 1 point without an error", "dEcm/MeV", "<1e-06", "lim no", "lim ok",
                        "(2 in chi2), upper limits 2 (1 consistent with the model)"}) {
    EXPECT_NE(t.out.find(s), std::string::npos) << s << "\n" << t.out;
  }
  const Result j = hicap(dir, {"compare", "d.txt", "--format", "json"});
  ASSERT_EQ(j.status, 0) << j.err;
  const auto doc = nlohmann::json::parse(j.out);
  const auto& f = doc["files"][0];
  // JSON keeps the reference exactly as written, backtick, quote and $ included.
  EXPECT_EQ(f["reference"], "Test `touch pwned` \"$x, PRC 1 (2000) 1");
  EXPECT_EQ(f["summary"]["points_in_chi2"], 2);
  EXPECT_EQ(f["summary"]["upper_limits_consistent"], 1);
  // points are in file order: index 1 is the 190 point without an error, index 3 the <1e-6 limit.
  EXPECT_TRUE(f["points"][1]["error_mb"].is_null());
  EXPECT_TRUE(f["points"][1]["pull"].is_null());
  EXPECT_EQ(f["points"][3]["upper_limit"], true);
  EXPECT_EQ(f["points"][3]["consistent"], false);
  EXPECT_EQ(f["points"][0]["Ecm_error_MeV"], 0.5);
  const Result p = hicap(dir, {"plot", "48Ca+238U", "--data", "d.txt", "-o", "x.svg", "--script", "fig"});
  ASSERT_EQ(p.status, 0) << p.err;
  const std::string gp = dir.read("fig/plot.gp");
  // The gnuplot script gets the reference with each backtick, quote and $ turned into an
  // underscore.
  EXPECT_NE(gp.find("measured: Test _touch pwned_ __x, PRC 1 (2000) 1"), std::string::npos) << gp;
  EXPECT_NE(gp.find("with xyerrorbars"), std::string::npos);
  // Upper limits go to their own file and are drawn as vectors from the limit down by the value in
  // column 3.
  EXPECT_NE(gp.find("data0_limits.dat\" using 1:2:(0):3 with vectors"), std::string::npos);
  // The point without an error goes to a separate file.
  EXPECT_NE(dir.read("fig/data0_noerror.dat").find("190 19"), std::string::npos);
  // The columns are E, sigma, E-dE, E+dE, sigma-dsigma, sigma+dsigma: 185 +/- 0.5 gives 184.5 and
  // 185.5, and 2.2 +/- 0.5 gives 1.7 and 2.7.
  EXPECT_NE(dir.read("fig/data0.dat").find("185 2.2 184.5 185.5 1.7 2.7"), std::string::npos)
      << dir.read("fig/data0.dat");
}

// Data made by the model's own formula at known VB, W, RB: the command line
// fits them back, with the numbers of the core's fit to the bit.
TEST(Fit, SyntheticDataFittedBackFromTheCommandLine) {
  TempDir dir;
  const hicap::Model m =
      hicap::evaluate(hicap::NuclideTable::builtin(), hicap::parse_reaction("36S+208Pb"));
  // The true parameters are moved away from the model's, so a fit that stayed at its start would
  // miss them.
  const double VB = m.excitation.VB * 0.985, W = m.excitation.W * 0.7, RB = m.excitation.RB * 0.95;
  // The last argument is the reduced mass number A1 A2 / (A1 + A2) for 36S on 208Pb.
  const hicap::ExcitationSetup s = hicap::setup_for(VB, RB, W, 36.0 * 208.0 / 244.0);
  std::ostringstream text;
  // Seventeen significant digits make each double survive the trip through text exactly.
  text.precision(17);
  text << "# A1 Z1 A2 Z2: 36 16 208 82\n# columns: Ecm_MeV sigma_mb dsigma_mb\n";
  // E runs from VB-6 up to VB+19 in steps of 1, giving 26 points.
  for (double E = VB - 6.0; E < VB + 20.0; E += 1.0) {
    const double sigma = hicap::capture_at(s, E).sigma_cap;
    // Each point gets an 8 percent error.
    text << E << " " << sigma << " " << 0.08 * sigma << "\n";
  }
  dir.write("syn.txt", text.str());
  const Result r = hicap(dir, {"fit", "syn.txt", "--free", "VB,W,RB", "--format", "json",
                               "--curve", "c.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_NEAR(j["parameters"]["VB"]["value"].get<double>(), VB, 1e-6 * VB);
  EXPECT_NEAR(j["parameters"]["W"]["value"].get<double>(), W, 1e-6 * W);
  EXPECT_NEAR(j["parameters"]["RB"]["value"].get<double>(), RB, 1e-6 * RB);
  // The data are exact model values, so chi2 is essentially 0.
  EXPECT_LT(j["chi2"].get<double>(), 1e-10);
  EXPECT_EQ(j["free"], nlohmann::json({"VB", "W", "RB"}));
  // 26 points minus 3 free parameters.
  EXPECT_EQ(j["ndf"], 26 - 3);
  EXPECT_EQ(j["points_used"], 26);
  // model.RB is the unfitted model's value, reported beside the fit.
  EXPECT_EQ(j["model"]["RB"].get<double>(), m.excitation.RB);
  const hicap::MeasuredSet set = hicap::parse_measured(text.str(), "syn.txt");
  hicap::FitOptions o;
  o.free = {hicap::FitParameter::VB, hicap::FitParameter::W, hicap::FitParameter::RB};
  // The same file, parsed and fitted through the library with the same free set, must give the
  // command line's numbers with exact equality.
  const hicap::FitResult core = hicap::fit(m, {set}, o);
  for (std::size_t k = 0; k < hicap::kFitParameters; ++k) {
    const char* name = hicap::fit_parameter_name(static_cast<hicap::FitParameter>(k));
    EXPECT_EQ(j["parameters"][name]["value"].get<double>(), core.value[k]) << name;
    EXPECT_EQ(j["parameters"][name]["error"].get<double>(), core.error[k]) << name;
    EXPECT_EQ(j["parameters"][name]["free"], true);
  }
  // correlation[1] is compared with the JSON's row 0, column 1.
  EXPECT_EQ(j["correlation"][0][1].get<double>(), core.correlation[1]);
  const auto rows = csv(dir.read("c.csv"));
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Ecm_MeV", "sigma_fit_mb", "sigma_fit_lo_mb",
                                               "sigma_fit_hi_mb", "sigma_model_mb"}));
  ASSERT_GT(rows.size(), 10u);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const double E = std::stod(rows[i][0]);
    // Each row of the curve file must match fit_curve and the unfitted model at its energy
    // exactly.
    const hicap::FitCurvePoint c = hicap::fit_curve(core, E);
    EXPECT_EQ(std::stod(rows[i][1]), c.sigma);
    EXPECT_EQ(std::stod(rows[i][2]), c.lo);
    EXPECT_EQ(std::stod(rows[i][3]), c.hi);
    EXPECT_EQ(std::stod(rows[i][4]), hicap::capture_at(m.excitation, E).sigma_cap);
  }
}

TEST(Fit, BundledSetToTheBarrierRegionAndTheTextReport) {
  TempDir dir;
  // With --ecm-max 210.1, 5 of the 9 points remain. VB and W are free by default, so ndf is 5 - 2
  // = 3.
  const Result r = hicap(dir, {"fit", exp_file("48Ca_238U.txt"), "--ecm-max", "210.1"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* s : {"fit of 48Ca+238U to", "(Nishio et al., PRC 86 (2012) 034608)",
                        "VB/MeV", "W/MeV", "RB/fm", "fixed at the model's", "correlation",
                        "ndf 3", "points used 5 of 9", "Ecm above 210.1 MeV"}) {
    EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
  }
  // Holding W at 4 leaves only VB free, so ndf is 5 - 1 = 4 and W has a null error.
  const Result fixed = hicap(dir, {"fit", exp_file("48Ca_238U.txt"), "--ecm-max", "210.1",
                                   "--fix", "W=4", "--format", "json"});
  ASSERT_EQ(fixed.status, 0) << fixed.err;
  const auto j = nlohmann::json::parse(fixed.out);
  EXPECT_EQ(j["free"], nlohmann::json({"VB"}));
  EXPECT_EQ(j["parameters"]["W"]["value"], 4.0);
  EXPECT_TRUE(j["parameters"]["W"]["error"].is_null());
  EXPECT_EQ(j["ndf"], 4);

  // Over the whole range (chi2/ndf 23.5) the curve's band is the scaled one by
  // default, the covariance's own with --band unscaled: sqrt(chi2/ndf) apart.
  const Result wide = hicap(dir, {"fit", exp_file("48Ca_238U.txt"), "--format", "json", "--curve", "s.csv"});
  ASSERT_EQ(wide.status, 0) << wide.err;
  EXPECT_NE(wide.err.find("hicap: warning: chi2/ndf = 23.52"), std::string::npos) << wide.err;
  ASSERT_EQ(hicap(dir, {"fit", exp_file("48Ca_238U.txt"), "--curve", "u.csv", "--band", "unscaled"}).status, 0);
  const double scale = std::sqrt(nlohmann::json::parse(wide.out)["chi2_per_ndf"].get<double>());
  // Reads the first data row of a curve CSV and returns column 3 minus column 1, the upper band
  // edge minus the fit.
  auto half_width = [&](const std::string& file) {  // sigma_fit_hi - sigma_fit of the first row
    const std::string text = dir.read(file);
    const std::string row = text.substr(text.find('\n') + 1, text.find('\n', text.find('\n') + 1));
    std::vector<double> v;
    for (std::size_t a = 0, b; a < row.size(); a = b + 1) {
      b = std::min(row.find(',', a), row.size());
      v.push_back(std::stod(row.substr(a, b - a)));
    }
    return v.at(3) - v.at(1);
  };
  // The default band must be wider than the unscaled one by sqrt(chi2/ndf).
  EXPECT_NEAR(half_width("s.csv"), scale * half_width("u.csv"), 1e-9 * half_width("s.csv"));
  // An unknown --band value is refused with status 2.
  EXPECT_EQ(hicap(dir, {"fit", exp_file("48Ca_238U.txt"), "--band", "wide"}).status, 2);
}

// Errors that dwarf the cross sections give parameter errors of the same
// size: they are printed in a form that keeps the row of the table short.
TEST(Fit, VastErrorsKeepTheTableRowsShort) {
  TempDir dir;
  // Errors near 1e150 to 5e151 dwarf the cross sections, so the fitted parameter errors are of
  // that size too.
  dir.write("vast.txt", "# A1 Z1 A2 Z2: 48 20 238 92\n185 2.2 2e150\n190 19 3e150\n200 170 2e151\n210 340 5e151\n");
  const Result r = hicap(dir, {"fit", "vast.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"VB/MeV", "W/MeV"}) {
    // Each parameter row is found where its name starts a line.
    const std::size_t at = r.out.find(std::string("\n") + name);
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string row = r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
    // The row stays under 80 characters and uses exponent notation.
    EXPECT_LT(row.size(), 80u) << row;
    EXPECT_NE(row.find("e+1"), std::string::npos) << row;  // 1e+149, 1e+150
  }
}

// The same file given three times: the fit is made as asked, with a note
// on standard error for each copy (and in compare's JSON warnings).
TEST(Fit, AFileGivenTwiceIsNoted) {
  TempDir dir;
  const std::string f = exp_file("48Ca_238U.txt");
  // Up to 210.1 MeV, where the fit itself warns of nothing.
  const Result once = hicap(dir, {"fit", f, "--ecm-max", "210.1"});
  const Result thrice = hicap(dir, {"fit", f, f, f, "--ecm-max", "210.1"});
  ASSERT_EQ(thrice.status, 0) << thrice.err;
  EXPECT_EQ(once.err, "");
  // The note names the copy, its set number, the first set and the point count, 9 here.
  const std::string note = "hicap: warning: " + f + " (set 2) holds the same 9 points as " + f +
                           " (set 1): they count twice\n";
  EXPECT_EQ(thrice.err.substr(0, note.size()), note) << thrice.err;
  // Exactly two lines, for sets 2 and 3, and nothing else on standard error.
  EXPECT_EQ(std::count(thrice.err.begin(), thrice.err.end(), '\n'), 2) << thrice.err;
  const Result compared = hicap(dir, {"compare", f, f, "--format", "json"});
  ASSERT_EQ(compared.status, 0) << compared.err;
  const auto j = nlohmann::json::parse(compared.out);
  // In compare the first copy carries no warning and the second carries exactly one.
  EXPECT_TRUE(j["files"][0]["warnings"].empty()) << j["files"][0]["warnings"];
  ASSERT_EQ(j["files"][1]["warnings"].size(), 1u) << j["files"][1]["warnings"];
  EXPECT_NE(j["files"][1]["warnings"][0].get<std::string>().find("(set 2) holds the same 9 points"),
            std::string::npos);
  EXPECT_NE(compared.err.find("(set 2) holds the same 9 points"), std::string::npos) << compared.err;
}

TEST(Fit, BadDataAndOptionsAreOneLineWithoutAResult) {
  TempDir dir;
  const std::string head = "# A1 Z1 A2 Z2: 48 20 238 92\n";
  // Upper limits and zero errors are left out of the fit, so limits.txt and zero.txt end with 0
  // points.
  dir.write("limits.txt", head + "185 <2.2\n190 <19\n200 <170\n");
  dir.write("one.txt", head + "190 19 3\n");
  dir.write("zero.txt", head + "185 2.2 0\n190 19 0\n200 170 0\n210 300 0\n");
  dir.write("nan.txt", head + "185 2.2 0.5\n190 nan 3\n");
  dir.write("ok.txt", head + "185 2.2 0.5\n190 19 3\n200 170 26\n210 340 50\n");
  // pb.txt names another reaction than ok.txt, the first file, whose reaction governs the fit.
  dir.write("pb.txt", "# A1 Z1 A2 Z2: 48 20 208 82\n185 2.2 0.5\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"fit", "limits.txt"}, 1, "hicap: too few points: 0 in the fit for 2 free parameters (needs at least 3)\n"},
      {{"fit", "one.txt"}, 1, "hicap: too few points: 1 in the fit for 2 free parameters (needs at least 3)\n"},
      {{"fit", "zero.txt"}, 1, "hicap: too few points: 0 in the fit for 2 free parameters (needs at least 3)\n"},
      {{"fit", "nan.txt"}, 2, "hicap: nan.txt:3:5: \"nan\" is not finite\n"},
      {{"fit", "ok.txt", "pb.txt"}, 2, "hicap: pb.txt: names the reaction 48Ca+208Pb, not 48Ca+238U\n"},
      {{"fit", "ok.txt", "--free", "VB,X"}, 2, "hicap: option: unknown parameter \"X\" (VB, W or RB)\n"},
      {{"fit", "ok.txt", "--fix", "RB"}, 2, "hicap: option: --fix takes NAME=VALUE, e.g. RB=10.5, not \"RB\"\n"},
      {{"fit", "ok.txt", "--fix", "RB=-2"}, 2, "hicap: option: RB must be positive, not -2\n"},
      {{"fit", "ok.txt", "--fix", "RB=1e308"}, 2,
       "hicap: option: RB = 1e+308 fm with W = 4.30578 MeV puts the capture cross section beyond the range of "
       "numbers (10 pi RB^2 W is not finite)\n"},
      {{"fit", "ok.txt", "--free", "VB,W", "--fix", "W=3"}, 2, "hicap: option: W is both free and fixed\n"},
      {{"fit", "ok.txt", "--ecm-min", "300"}, 1, "hicap: too few points: 0 in the fit for 2 free parameters (needs at least 3)\n"},
  };
  // Each case gives its status (1 for too few points, 2 for bad input or options), one exact line
  // on standard error and nothing on standard output.
  for (const auto& c : cases) {
    const Result r = hicap(dir, c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
    EXPECT_EQ(r.out, "") << c.args[1];
  }
}

TEST(Fit, PlotDrawsTheFitWithItsBand) {
  TempDir dir;
  // --plot draws the fit, and -o writes the text report to fit.txt.
  const Result r = hicap(dir, {"fit", exp_file("36S_208Pb.txt"), "--free", "VB,W,RB", "--plot",
                               "fit.svg", "-o", "fit.txt"});
  // Without gnuplot the run must fail with status 1 before the test is skipped.
  if (!have_gnuplot()) {
    EXPECT_EQ(r.status, 1);
    GTEST_SKIP() << "gnuplot is not installed (gnuplot-nox)";
  }
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = dir.read("fit.svg");
  // The figure holds the fit's band, the model band and the measured legend.
  for (const char* s : {"fit 68 % band", "model band", "measured: Khuyagbaatar"}) {
    EXPECT_NE(svg.find(s), std::string::npos) << s;
  }
  EXPECT_NE(dir.read("fit.txt").find("RB/fm"), std::string::npos);
}

}  // namespace
