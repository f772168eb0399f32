// hicap compare, validate and plot, and the barrier distribution of calc's
// CSV, run as a user runs them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tempdir.hpp"

namespace {

struct Result {
  int status;
  std::string out, err;
};

using Env = std::vector<std::pair<std::string, std::string>>;

// Runs hicap with the arguments in dir, with the environment changed as given.
Result hicap(const TempDir& dir, std::vector<std::string> args, const Env& env = {},
             const std::string& program = HICAP_BIN) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
    const int out = ::open(".out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(".err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("hicap"));
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : 1000, dir.read(".out"), dir.read(".err")};
}

std::vector<std::vector<std::string>> csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::size_t pos = 0;
    while (true) {
      const std::size_t c = line.find(',', pos);
      f.push_back(line.substr(pos, c == std::string::npos ? std::string::npos : c - pos));
      if (c == std::string::npos) break;
      pos = c + 1;
    }
    rows.push_back(f);
  }
  return rows;
}

std::string exp_file(const char* name) { return std::string(HICAP_REPO_DATA) + "/exp/" + name; }

bool have_gnuplot() { return std::system("command -v gnuplot >/dev/null 2>&1") == 0; }

// The bundled set is compiled in: the figures come out the same from any
// directory and from an installed copy of the program.
TEST(Validate, FiguresFromAnyDirectoryAndAfterInstall) {
  TempDir dir;
  const Result r = hicap(dir, {"validate", "--format", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = csv(r.out);
  ASSERT_EQ(rows.size(), 14u);  // header, 12 reactions, total
  EXPECT_EQ(rows[0][0], "reaction");
  const auto& t = rows.back();
  EXPECT_EQ(t[0], "total");
  EXPECT_EQ(t[3], "138");
  EXPECT_EQ(t[4], "71");
  EXPECT_NEAR(std::stod(t[5]), 0.385, 0.0005);
  const Result text = hicap(dir, {"validate"});
  ASSERT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("48Ca+244Pu"), std::string::npos);
  EXPECT_NE(text.out.find("138       71                   0.385"), std::string::npos) << text.out;

  const std::string prefix = dir.file("prefix");
  const std::string install = std::string("\"") + CMAKE_COMMAND + "\" --install \"" +
                              HICAP_BUILD_DIR + "\" --prefix \"" + prefix + "\" >/dev/null";
  ASSERT_EQ(std::system(install.c_str()), 0);
  const Result installed = hicap(dir, {"validate", "--format", "csv"}, {}, prefix + "/bin/hicap");
  ASSERT_EQ(installed.status, 0) << installed.err;
  EXPECT_EQ(installed.out, r.out);
}

TEST(Compare, LabEnergiesAndUnitsFromOptionsAndOneLineErrors) {
  TempDir dir;
  // 48Ca on 238U, lab energies, barn, percent errors, reaction from the option
  dir.write("run.txt", "# beam energies\n228.273 0.02 10\n240.288 0.3 15\n246 0.1 12\n");
  const Result r = hicap(dir, {"compare", "run.txt", "--energy", "lab", "--sigma-unit", "b",
                               "--error", "percent", "--reaction", "48Ca+238U", "--format", "csv",
                               "--barrier-distribution"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = csv(r.out);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0][2], "Ecm_MeV");
  EXPECT_EQ(rows[0][10], "D_exp_mb_per_MeV");
  EXPECT_EQ(rows[1][1], "48Ca+238U");
  EXPECT_NEAR(std::stod(rows[1][2]), 190.0, 0.001);  // the lab energy of Ecm 190 MeV
  EXPECT_NEAR(std::stod(rows[1][3]), 20.0, 1e-12);
  EXPECT_NEAR(std::stod(rows[1][4]), 2.0, 1e-12);
  EXPECT_EQ(rows[1][8], "1");                      // 20 mb against the model's 21.7 mb
  EXPECT_EQ(rows[3][8], "0");                      // 100 mb is far below the model
  EXPECT_EQ(rows[1][10], "");                      // no D at the ends
  EXPECT_NE(rows[2][10], "");
  EXPECT_EQ(rows[2].size(), 13u);

  dir.write("bad.txt", "# A1 Z1 A2 Z2: 48 20 238 92\n190 20 2\n200 1O0 10\n");
  const Result bad = hicap(dir, {"compare", "bad.txt"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "hicap: bad.txt:3:5: \"1O0\" is not a number\n");
  EXPECT_EQ(bad.out, "");
}

TEST(Compare, TextNamesEveryFigure) {
  TempDir dir;
  const Result r = hicap(dir, {"compare", exp_file("48Ca_238U.txt"), exp_file("48Ca_244Pu.txt")});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* s : {"48Ca+238U", "48Ca+244Pu", "inside the band 6", "inside the band 4",
                        "mean |log10(model/measured)| 0.155", "mean |log10(model/measured)| 0.044",
                        "all files: points 13, inside the band 10"}) {
    EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
  }
}

TEST(Calc, CsvHoldsTheModelBarrierDistribution) {
  TempDir dir;
  const Result r = hicap(dir, {"calc", "48Ca+238U", "--ecm", "185,190,200,199", "--format", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = csv(r.out);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0][8], "D_mb_per_MeV");
  EXPECT_EQ(rows[1][8], "");
  EXPECT_EQ(rows[3][8], "");  // 199 after 200: energies do not rise there
  EXPECT_EQ(rows[4][8], "");
  auto Es = [&](int i) { return std::stod(rows[i][0]) * std::stod(rows[i][3]); };
  const double by_hand = 2.0 * (Es(1) / (5.0 * 15.0) - Es(2) / (5.0 * 10.0) + Es(3) / (10.0 * 15.0));
  EXPECT_NEAR(std::stod(rows[2][8]), by_hand, 1e-9 * std::fabs(by_hand));
  // on the model's own grid D integrates to 10 pi RB^2 (RB 10.230 fm)
  const Result grid = hicap(dir, {"calc", "48Ca+238U", "--format", "csv"});
  double area = 0.0;
  for (const auto& row : csv(grid.out)) {
    if (row[0] != "Ecm_MeV" && !row[8].empty()) area += std::stod(row[8]) * 0.5;
  }
  EXPECT_NEAR(area, 10.0 * M_PI * 10.230 * 10.230, 3.0);
}

TEST(Plot, EachKindAsSvgHoldsItsSeries) {
  if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed (gnuplot-nox)";
  TempDir dir, tmp;
  struct Case {
    const char* kind;
    std::vector<std::string> expect;
  } cases[] = {
      {"excitation", {"band: σ/F", "48Ca+238U (V", "measured: K. Nishio et al., Phys. Rev. C 86",
                      "(mb)", "(MeV)", "V</tspan>"}},
      {"barrier", {"model D(E)", "measured: K. Nishio et al.", "model, same energies", "D(E) (mb/MeV)"}},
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
  for (std::size_t p = ex.find("<path"); p != std::string::npos; p = ex.find("<path", p + 1)) ++paths;
  EXPECT_GT(paths, 9u);
  // gnuplot ran in a private directory under TMPDIR, removed afterwards
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

// Several reactions on one frame: each its own colour, dash and band, V_B
// marks, data assigned by REACTION=FILE or by their reaction line, the key
// beside the frame, a ratio panel; a user's title without gnuplot's specials.
TEST(Plot, SeveralReactionsOnOneFrame) {
  TempDir dir;
  const std::string title = "SHE run `touch pwned` \"$HOME\" 2027";
  const Result r = hicap(dir, {"plot", "48Ca+238U", "48Ca+244Pu", "50Ti+249Cf", "--x", "estar",
                               "--data", "48Ca+238U=" + exp_file("48Ca_238U.txt") + "," + exp_file("48Ca_244Pu.txt"),
                               "--xrange", "20:60", "--yrange", "1e-3:1e4", "--title", title, "--ratio",
                               "-o", "she.png", "--script", "fig"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string gp = dir.read("fig/plot.gp");
  for (const char* want : {"model0.dat", "model1.dat", "model2.dat", "data0.dat", "data1.dat",
                           "set xrange [20:60]", "set yrange [0.001:10000]", "set multiplot",
                           "model / data", "E^* of the compound nucleus (MeV)", "48Ca+244Pu: ",
                           "set key at screen", "SHE run touch pwned HOME 2027", "dt 2", "dt 4"}) {
    EXPECT_NE(gp.find(want), std::string::npos) << want << "\n" << gp;
  }
  EXPECT_EQ(gp.find('`'), std::string::npos);
  EXPECT_EQ(gp.find('$'), std::string::npos);
  // Data whose reaction is not drawn, and a kind that draws one reaction.
  Result bad = hicap(dir, {"plot", "48Ca+238U", "50Ti+249Cf", "--data", exp_file("48Ca_244Pu.txt"),
                           "-o", "x.png"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("not drawn"), std::string::npos) << bad.err;
  bad = hicap(dir, {"plot", "48Ca+238U", "50Ti+249Cf", "--kind", "barrier", "-o", "x.png"});
  EXPECT_EQ(bad.status, 2);
  bad = hicap(dir, {"plot", "48Ca+238U", "--xrange", "60:20", "-o", "x.png"});
  EXPECT_EQ(bad.status, 2);
  if (have_gnuplot()) {
    const Result png = hicap(dir, {"plot", "48Ca+238U", "50Ti+249Cf", "--x", "ecm-over-vb", "-o", "two.png"});
    ASSERT_EQ(png.status, 0) << png.err;
    EXPECT_EQ(dir.read("two.png").substr(0, 4), "\x89PNG");
  }
}

TEST(Plot, MissingGnuplotIsOneLineAndNoFile) {
  TempDir dir;
  const Result r = hicap(dir, {"plot", "48Ca+238U", "-o", "x.png"}, {{"PATH", "/nonexistent"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "hicap: gnuplot is not installed (Debian package gnuplot-nox); --script DIR "
                   "writes the script and its data instead\n");
  EXPECT_FALSE(dir.exists("x.png"));
  const Result ext = hicap(dir, {"plot", "48Ca+238U", "-o", "x.gif"});
  EXPECT_EQ(ext.status, 2);
  EXPECT_EQ(ext.err, "hicap: the plot file x.gif must end in .svg, .png or .pdf\n");
}

// The script only holds what the program made: a file name with gnuplot's
// quoting and command characters reaches it cut down to harmless ones.
TEST(Plot, ScriptDirHoldsAnEditableScriptWithoutUserText) {
  TempDir dir;
  const std::string name = "a`touch pwned`\"$x.txt";
  dir.write(name, "# A1 Z1 A2 Z2: 48 20 238 92\n185 2.2 0.5\n190 19 3\n200 170 26\n");
  const Result r = hicap(dir, {"plot", "48Ca+238U", "--data", name, "--kind", "barrier", "-o",
                               "b.svg", "--script", "fig"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string gp = dir.read("fig/plot.gp");
  EXPECT_NE(gp.find("set output \"plot.svg\""), std::string::npos);
  EXPECT_NE(gp.find("measured: a_touch_pwned___x.txt"), std::string::npos) << gp;
  EXPECT_EQ(gp.find('`'), std::string::npos);
  EXPECT_EQ(gp.find('$'), std::string::npos);
  EXPECT_TRUE(dir.exists("fig/model.dat"));
  EXPECT_TRUE(dir.exists("fig/data0.dat"));
  EXPECT_FALSE(dir.exists("b.svg"));
  if (have_gnuplot()) {
    const std::string rerun = "cd \"" + dir.file("fig") + "\" && gnuplot plot.gp 2>/dev/null";
    EXPECT_EQ(std::system(rerun.c_str()), 0);
    EXPECT_NE(dir.read("fig/plot.svg").find("<svg"), std::string::npos);
    EXPECT_FALSE(dir.exists("fig/pwned"));
  }
}

}  // namespace
