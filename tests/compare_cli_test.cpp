// hicap compare, validate and plot, and the barrier distribution of calc's
// CSV, run as a user runs them.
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
      {"excitation", {"model band", "model σ", "measured: 48Ca_238U.txt", "(mb)", "(MeV)", "V</tspan>"}},
      {"barrier", {"model D(E)", "measured: 48Ca_238U.txt", "model, same energies", "D(E) (mb/MeV)"}},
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
  EXPECT_NE(gp.find("measured: a_touch pwned___x.txt"), std::string::npos) << gp;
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

// EXFOR files as they come: every cross section of the file, its reference and
// EXFOR origin in every format, and the options that choose among them.
TEST(Compare, ExforFilesWithoutOptions) {
  TempDir dir;
  const std::string d0639 = std::string(HICAP_EXFOR_DIR) + "/D0639003.x4";
  const Result t = hicap(dir, {"compare", d0639});
  ASSERT_EQ(t.status, 0) << t.err;
  for (const char* s : {"D0639003.x4 D0639003: 36S+64Ni", "   data: Montagnoli et al., PR/C 82 (2010) 064609\n",
                        "   EXFOR D0639003 (28-NI-64(16-S-36,FUS),,SIG,ER)\n",
                        "   note: error ERR-SYS 7 PER-CENT", "points 24,"}) {
    EXPECT_NE(t.out.find(s), std::string::npos) << s << "\n" << t.out;
  }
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
  std::string second = ca_pb.substr(ca_pb.find("SUBENT        F1297002"));
  second = second.substr(0, second.find("ENDENTRY"));
  second.replace(second.find("F1297002"), 8, "F1297003");
  dir.write("two.x4", ca_pb.substr(0, ca_pb.find("ENDENTRY")) + second + "ENDENTRY\n");
  const Result two = hicap(dir, {"compare", "two.x4", "--format", "csv"});
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_NE(two.out.find("\ntwo.x4 F1297002,48Ca+208Pb,"), std::string::npos) << two.out;
  EXPECT_NE(two.out.find("\ntwo.x4 F1297003,48Ca+208Pb,"), std::string::npos) << two.out;
  const Result picked = hicap(dir, {"compare", "two.x4", "--subentry", "F1297003", "--format", "csv"});
  ASSERT_EQ(picked.status, 0) << picked.err;
  EXPECT_EQ(picked.out.find("F1297002,"), std::string::npos);
  EXPECT_NE(picked.out.find("F1297003,"), std::string::npos);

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

}  // namespace
