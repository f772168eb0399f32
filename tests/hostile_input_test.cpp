// The command line against what an attacker or an accident gives it: files
// that are not what they claim, energies without a collision, labels with
// commas, sizes without a bound, control bytes, duplicates.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <hicap/reaction.hpp>

#include "command.hpp"

namespace {

// A CSV document read by RFC 4180: fields in double quotes may hold commas and
// doubled quotes.
std::vector<std::vector<std::string>> read_csv(const std::string& text) {
  // Starts with one empty row so the first field has a row to join. Each newline closes the
  // current row and opens a new one, so text ending in '\n' leaves an empty row at the end, which
  // the pop below removes. Example: "a,\"b,c\"\n" gives {{"a", "b,c"}}.
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  // quoted is true between an opening and a closing double quote; any records whether a single
  // character was read, so empty text yields no rows at all.
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes, two double quotes in a row stand for one literal quote, and the lookahead
      // skips the second. Example: "\"a\"\"b\"" reads as a"b.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().push_back(field);
      field.clear();
    } else if (c == '\n') {
      rows.back().push_back(field);
      field.clear();
      rows.emplace_back();
    } else {
      field += c;
    }
    any = true;
  }
  // Drops the row opened by a final newline, or the lone empty row of empty text. A row holding
  // one empty field is not empty and stays.
  if (!any || rows.back().empty()) rows.pop_back();
  return rows;
}

// Splits text at '\n' and drops the separators. A final newline adds no empty last line, and a
// last piece without a newline is kept. Example: "a\nb\n" and "a\nb" both give {"a", "b"}; "\n\n"
// gives {"", ""}; empty text gives nothing.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t e = text.find('\n', pos);
    // When no newline follows, e is npos and e - pos is huge; substr clamps the count and takes
    // the rest of the text.
    out.push_back(text.substr(pos, e - pos));
    if (e == std::string::npos) break;
    pos = e + 1;
  }
  return out;
}

// A measured file for 48Ca+208Pb with Ecm, sigma and error columns, used by the compare, plot and
// CSV tests below.
const char kMeasured[] =
    "# A1 Z1 A2 Z2: 48 20 208 82\n# columns: Ecm sigma error\n172 1 0.2\n175 10 1\n180 100 5\n"
    "185 300 10\n";

// ---------------------------------------------------------------- energies

// Scan points without a collision (E* below -Q, Ecm at or below zero): empty
// cells, a status naming them, a line on standard error, exit status 1; the
// other reactions and points complete.
TEST(Energies, ScanLeavesPointsWithoutACollisionEmpty) {
  TempDir dir;
  const Result r = run(dir, {"scan", "16O+16O", "48Ca+208Pb", "--at-estar", "5,30"});
  EXPECT_EQ(r.status, 1) << r.err;
  const auto rows = read_csv(r.out);
  // The header plus one row per reaction.
  ASSERT_EQ(rows.size(), 3u) << r.out;
  // Columns are counted back from the last one, status. For two points: n-1 is status, n-3..n-2
  // are the mass sources, n-7..n-4 are the estar30 block and n-11..n-8 are the estar5 block.
  const std::size_t n = rows[0].size();
  // Each point's four columns: sigma, the band's edges, the lab energy; then
  // the two mass-source columns and status.
  ASSERT_EQ(rows[0][n - 11], "sigma_estar5_mb");
  ASSERT_EQ(rows[0][n - 7], "sigma_estar30_mb");
  // 16O+16O: Q is about +16.5 MeV, so E* = 5 MeV means Ecm about -11.5 MeV
  for (std::size_t k = n - 11; k < n - 7; ++k) EXPECT_EQ(rows[1][k], "") << rows[0][k];
  // This range runs up to n-2, so it covers the estar30 block and both mass-source columns.
  for (std::size_t k = n - 7; k < n - 1; ++k) EXPECT_NE(rows[1][k], "") << rows[0][k];
  // 16O+16O is a light system; 48Ca+208Pb at E* = 5 MeV (Ecm 158.8 MeV) lies
  // deep below its barrier: computed, and said so.
  EXPECT_EQ(rows[1][n - 1], "no_energy:estar5|light_system");
  // Every cell of the 48Ca+208Pb row is filled, though its status flags the point.
  for (std::size_t k = n - 11; k < n - 1; ++k) EXPECT_NE(rows[2][k], "") << rows[0][k];
  EXPECT_EQ(rows[2][n - 1], "deep_below_barrier:estar5");
  EXPECT_EQ(r.err, "hicap: 16O+16O: no cross section at estar5 (the centre-of-mass energy "
                   "-11.541532999999998 MeV is not positive)\n");

  // Point labels write a minus sign as 'm', so -100 gives ecmm100 and 1e-320 gives ecm1em320. Here
  // 1e-320 is positive yet lands in no_energy beside -100 and 0, and only 180 gets a value.
  const Result j = run(dir, {"scan", "48Ca+208Pb", "--at-ecm", "-100,0,1e-320,180", "--format", "json"});
  EXPECT_EQ(j.status, 1);
  const auto doc = nlohmann::json::parse(j.out);
  const auto& row = doc["reactions"][0];
  EXPECT_EQ(row["status"], "no_energy:ecmm100;ecm0;ecm1em320");
  // JSON holds null where CSV leaves a cell empty.
  EXPECT_TRUE(row["sigma_cap_mb"]["sigma_ecmm100_mb"].is_null());
  EXPECT_TRUE(row["sigma_cap_mb"]["sigma_ecm0_mb"].is_null());
  EXPECT_TRUE(row["sigma_cap_mb"]["sigma_ecm1em320_mb"].is_null());
  EXPECT_GT(row["sigma_cap_mb"]["sigma_ecm180_mb"].get<double>(), 0.0);
}

// A reaction whose averaging or curve grid cannot be computed is its row's
// fault: empty cells, status error, a line naming it; the summary and the
// other rows (and their curves) are written, exit status 1.
TEST(Energies, ScanRowsThatCannotBeComputedLeaveTheOthers) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--at-estar", "35", "--target-loss", "60"},
       "hicap: 16O+16O: target loss: a beam of 36.9284 MeV (lab) cannot lose 60 MeV in the target\n"},
      {{"--at-estar", "35", "--curves", "c", "--curve-grid", "estar:5,30"},
       "hicap: 16O+16O: the centre-of-mass energy -11.541532999999998 MeV is not positive\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    // 16O+16O sits between two good reactions, so both neighbours must stay ok. The table goes to
    // s.csv, not to standard output.
    std::vector<std::string> args = {"scan", "48Ca+208Pb", "16O+16O", "48Ca+238U", "-o", "s.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = run(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.says);
    const auto rows = read_csv(dir.read("s.csv"));
    ASSERT_EQ(rows.size(), 4u);
    const std::size_t n = rows[0].size();
    EXPECT_EQ(rows[1][n - 1], "ok");
    EXPECT_EQ(rows[2][0], "16O+16O");
    EXPECT_EQ(rows[2][n - 1], "error");
    // In the error row, every cell from column 7 up to n-4 is empty; the leading columns and the
    // last three fall outside this range.
    for (std::size_t k = 7; k < n - 3; ++k) EXPECT_EQ(rows[2][k], "") << rows[0][k];
    EXPECT_EQ(rows[3][n - 1], "ok");
    // With one point, n-4 is the last column of that point's block.
    EXPECT_NE(rows[3][n - 4], "") << rows[0][n - 4];
  }
  // Only the second case asks for curves. 48Ca+238U's curve is written, while 16O+16O, whose grid
  // failed, gets no file.
  EXPECT_TRUE(std::filesystem::exists(dir.file("c/48Ca+238U.csv")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("c/16O+16O.csv")));
}

TEST(Energies, OneRuleForCalcCompareAndPlot) {
  TempDir dir;
  dir.write("estar.txt", "# A1 Z1 A2 Z2: 16 8 16 8\n# columns: Estar sigma error\n30 1 0.1\n5 1 0.1\n");
  dir.write("tiny.txt", "# A1 Z1 A2 Z2: 48 20 208 82\n# columns: Ecm sigma error\n1e-320 1 0.1\n");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"calc", "48Ca+208Pb", "--ecm", "0"}, "hicap: the centre-of-mass energy 0 MeV is not positive\n"},
      {{"calc", "48Ca+208Pb", "--kinematics", "classical", "--elab", "1e308"},
       "hicap: the centre-of-mass energy inf MeV is not finite\n"},
      {{"calc", "16O+16O", "--estar", "30,5"}, "hicap: the centre-of-mass energy -11.541532999999998 MeV is not positive\n"},
      {{"compare", "estar.txt"}, "hicap: estar.txt:4: the centre-of-mass energy -"},
      // So small that pi/k^2 overflows: the cross section came out NaN.
      {{"calc", "48Ca+208Pb", "--ecm", "1e-310"},
       "hicap: the centre-of-mass energy 1e-310 MeV is below 1e-300 MeV, where pi/k^2 overflows\n"},
      {{"calc", "48Ca+208Pb", "--ecm", "1e-305", "--target-loss", "1e-306"},
       "hicap: the centre-of-mass energy 1e-305 MeV is below 1e-300 MeV"},
      {{"calc", "48Ca+208Pb", "--elab", "1e-310"}, "hicap: the centre-of-mass energy 8.126336309298e-311 MeV is below"},
      {{"compare", "tiny.txt"}, "hicap: tiny.txt:3: the centre-of-mass energy 1e-320 MeV is below 1e-300 MeV"},
      {{"plot", "16O+16O", "--data", "estar.txt", "--script", "s"},
       "hicap: estar.txt:4: the centre-of-mass energy -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const Result r = run(dir, c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // Only the start of standard error is compared, so messages whose tails print a computed value
    // match by their fixed prefix.
    EXPECT_EQ(r.err.substr(0, std::string(c.message).size()), c.message) << r.err;
  }
}

TEST(Energies, AllowMissingRowsSaySoInTheirStatus) {
  TempDir dir;
  // The table has one record, for A=48 Z=20, so 208Pb and the 256No of the sum (A 48+208, Z 20+82)
  // are missing.
  dir.write("t.txt", "48 20 -44.224868 0 0\n");
  const Result r = run(dir, {"scan", "48Ca+208Pb", "--at-ecm", "180", "--table", "t.txt", "--allow-missing"});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto rows = read_csv(r.out);
  ASSERT_EQ(rows.size(), 2u);
  // rfind(prefix, 0) == 0 tests whether the status begins with the prefix.
  EXPECT_EQ(rows[1].back().rfind("mass_excess_0:208Pb;256No;", 0), 0u) << rows[1].back();
  // The second-to-last column, a mass-source column, is still filled.
  EXPECT_NE(rows[1][rows[1].size() - 2], "");
}

// ---------------------------------------------------------------- CSV

// Labels with commas (nuclides without a symbol) and file names with commas or
// quotes are quoted, so that every row has as many fields as the header.
TEST(Csv, FieldsWithCommasAreQuoted) {
  TempDir dir;
  // The name holds a comma and double quotes, so compare's first field needs quoting with doubled
  // quotes.
  dir.write("a,\"b\".txt", kMeasured);
  // Nuclides given by numbers with Z 120 and 150 get labels of the form (A=..,Z=..), which contain
  // a comma.
  const std::vector<std::vector<std::string>> commands = {
      {"scan", "296 120 48 20", "384 150 48 20", "--at-ecm", "200"},
      {"scan", "296 120 48 20", "--at-ecm", "200", "--allow-missing"},
      {"compare", "a,\"b\".txt", "--format", "csv"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[1]);
    const Result r = run(dir, args);
    const auto rows = read_csv(r.out);
    ASSERT_GE(rows.size(), 2u) << r.out << r.err;
    // Equal field counts hold only if each quoted label is read as a single field.
    for (const auto& row : rows) EXPECT_EQ(row.size(), rows[0].size()) << r.out;
  }
  const auto rows = read_csv(run(dir, commands[2]).out);
  EXPECT_EQ(rows[1][0], "a,\"b\".txt");
  const auto scan = read_csv(run(dir, commands[0]).out);
  // The expected label comes from the library's own reaction_label rather than from a literal.
  EXPECT_EQ(scan[1][0], hicap::reaction_label({296, 120, 48, 20}));
  EXPECT_EQ(scan[1].back().rfind("missing:", 0), 0u) << scan[1].back();
}

// ---------------------------------------------------------------- tables

TEST(Tables, ADirectoryOrAnEmptyFileIsNoTable) {
  TempDir dir;
  // Neither is a table: d is a directory, and empty.txt holds only blank lines.
  std::filesystem::create_directory(dir.file("d"));
  dir.write("empty.txt", "\n\n");
  for (const char* t : {"d", "empty.txt"}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"table", "info", "--table", t},
          std::vector<std::string>{"calc", "48Ca+208Pb", "--table", t}}) {
      SCOPED_TRACE(args[0] + " " + t);
      const Result r = run(dir, args);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      // "d" is the only name here that begins with 'd', which picks the expected message.
      EXPECT_EQ(r.err, std::string("hicap: ") + t +
                           (t[0] == 'd' ? ": is a directory, not a table file\n"
                                        : ": holds no records (A Z mass-excess beta2 beta4)\n"));
    }
  }
}

TEST(Tables, BuildRefusesToReplaceAFileWithoutForce) {
  TempDir dir;
  const std::string data = std::string(HICAP_REPO_DATA);
  const std::vector<std::string> build = {"table", "build", "--ame", data + "/ame2020-mass.mas20.txt",
                                          "--frdm", data + "/frdm2012_masses.csv", "-o", "t.txt"};
  // An existing t.txt must come through the refused build unchanged, as the read below checks.
  dir.write("t.txt", "mine\n");
  Result r = run(dir, build);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "hicap: t.txt exists; use --force to replace it\n");
  EXPECT_EQ(dir.read("t.txt"), "mine\n");
  std::vector<std::string> forced = build;
  forced.push_back("--force");
  r = run(dir, forced);
  EXPECT_EQ(r.status, 0) << r.err;
  // The forced build replaces the five-byte file with a full table.
  EXPECT_GT(dir.read("t.txt").size(), 100000u);
}

TEST(Tables, AByteOrderMarkStartsAScanListOrATableSource) {
  TempDir dir;
  // A UTF-8 byte order mark sits before the scan list's only reaction.
  dir.write("list.txt", "\xEF\xBB\xBF" "48Ca+208Pb\n");
  Result r = run(dir, {"scan", "-f", "list.txt", "--at-ecm", "180"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_csv(r.out).size(), 2u);
  dir.write("m.txt", std::string("\xEF\xBB\xBF") + kMeasured);
  r = run(dir, {"compare", "m.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string data = std::string(HICAP_REPO_DATA);
  // The FRDM source is copied with a mark in front, so table build must skip it; -o - writes the
  // table to standard output.
  std::ifstream in(data + "/frdm2012_masses.csv", std::ios::binary);
  std::stringstream frdm;
  frdm << in.rdbuf();
  dir.write("frdm.csv", "\xEF\xBB\xBF" + frdm.str());
  r = run(dir, {"table", "build", "--ame", data + "/ame2020-mass.mas20.txt", "--frdm", "frdm.csv", "-o", "-"});
  EXPECT_EQ(r.status, 0) << r.err;
}

// ---------------------------------------------------------------- sizes

TEST(Sizes, LmaxIsBounded) {
  TempDir dir;
  for (const char* cmd : {"calc", "scan"}) {
    // 11000000 is above the bound of 10000; the bound itself is accepted below.
    const Result r = run(dir, {cmd, "48Ca+208Pb", "--lmax", "11000000"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "hicap: --lmax: \"11000000\" is not auto or a whole number 0..10000\n");
  }
  EXPECT_EQ(run(dir, {"calc", "48Ca+208Pb", "--ecm", "180", "--lmax", "10000"}).status, 0);
}

// Numbers no nuclide has are labelled as numbers, without overflowing a
// conversion (the sanitizer build checks the arithmetic).
TEST(Sizes, LabelsOfAbsurdNumbers) {
  EXPECT_EQ(hicap::nuclide_label(48, 1e300), "(A=48,Z=1e+300)");
  EXPECT_EQ(hicap::nuclide_label(48, -3e9), "(A=48,Z=-3e+09)");
  EXPECT_EQ(hicap::nuclide_label(1e300, 20), "(A=1e+300,Z=20)");
  EXPECT_EQ(hicap::reaction_label({48, 20, 208, 5e9}), "48Ca+(A=208,Z=5e+09)");
}

#ifndef HICAP_SANITIZED
// Address space for the program's own needs but not for a thread stack each.
void limit_memory(rlim_t bytes) {
  // Soft and hard limits are set alike, so the process cannot raise the address-space cap again.
  const rlimit l{bytes, bytes};
  ::setrlimit(RLIMIT_AS, &l);
}

TEST(Sizes, ABarrierPlotOfAFarPointIsBounded) {
  TempDir dir;
  for (const char* far : {"1e7", "1e300"}) {
    SCOPED_TRACE(far);
    // Adds one point at Ecm 1e7 or 1e300 after kMeasured's points. The model file must still stay
    // under 2100 lines, under a 1 GiB cap (1u << 30).
    dir.write("far.txt", std::string(kMeasured) + far + " 1000 10\n");
    const Result r = run(dir, {"plot", "48Ca+208Pb", "--kind", "barrier", "--data", "far.txt", "--script", "s"},
                      {}, [] { limit_memory(1u << 30); });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("hicap: warning: 1 measured point above 10 VB"), std::string::npos) << r.err;
    EXPECT_LT(lines_of(dir.read("s/model.dat")).size(), 2100u);
  }
}

TEST(Sizes, ScanWithMoreThreadsThanMemoryCompletes) {
  TempDir dir;
  std::vector<std::string> args = {"scan", "--projectiles", "48Ca,50Ti,54Cr,16O,40Ar,58Fe,64Ni,86Kr",
                                    "--targets", "208Pb,238U,244Pu,248Cm,249Cf,209Bi,232Th,197Au",
                                    "--at-ecm-over-vb", "1"};
  // The output without -j is the reference that the 512-thread run must match byte for byte; 8
  // projectiles on 8 targets make 64 reactions.
  const std::string want = run(dir, args).out;
  args.push_back("-j");
  args.push_back("512");
  // 64 threads of 8 MB stacks would need 512 MB
  const Result r = run(dir, args, {}, [] { limit_memory(300u << 20); });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, want);
}

TEST(Sizes, AScanOfTooManyReactionsIsRefusedBeforeItIsBuilt) {
  TempDir dir;
  // 9980 projectiles on 9918 targets: 98,981,640 reactions, gigabytes before
  // the first row; refused at once, in the memory of a small run.
  const Result r = run(dir, {"scan", "--projectiles", "Ca:20-9999", "--targets", "Pb:82-9999"}, {},
                       [] { limit_memory(300u << 20); });
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "hicap: --projectiles, --targets: 9980 projectiles on 9918 targets are 98981640 reactions; "
            "a scan takes at most 10000000\n");
}
#endif

TEST(Sizes, BarrierDistributionsOfLargeSetsTakeLinearTime) {
  TempDir dir;
  // 200000 points from Ecm 170 upward in steps of 1e-4. to_string writes six decimals, so
  // consecutive energies stay distinct.
  std::string m = "# A1 Z1 A2 Z2: 48 20 208 82\n# columns: Ecm sigma error\n";
  for (int i = 0; i < 200000; ++i) {
    m += std::to_string(170.0 + i * 1e-4) + " " + std::to_string(1.0 + i * 1e-3) + " 0.1\n";
  }
  dir.write("big.txt", m);
  // Wall time covers the whole run, process start and file output included.
  const auto t0 = std::chrono::steady_clock::now();
  const Result r = run(dir, {"compare", "big.txt", "--barrier-distribution", "--format", "csv", "-o", "out.csv"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(r.status, 0) << r.err;
  // a quadratic match of the points takes minutes here
  EXPECT_LT(seconds, 30.0);
}

// ---------------------------------------------------------------- text

TEST(Text, ControlBytesFromFilesAndGnuplotAreShownEscaped) {
  TempDir dir;
  // The sigma field holds an escape byte. It starts at column 5, after the four characters of "180
  // ".
  dir.write("m.txt", "# A1 Z1 A2 Z2: 48 20 208 82\n180 1\x1b[31m 0.1\n");
  Result r = run(dir, {"compare", "m.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "hicap: m.txt:2:5: \"1\\x1b[31m\" is not a number\n");
  std::filesystem::create_directory(dir.file("bin"));
  dir.write("bin/gnuplot",
            "#!/bin/sh\n{ printf 'bad\\007\\033]0;title\\007 '; printf N | tr N '\\000'; echo end; } >&2\nexit 1\n");
  ::chmod(dir.file("bin/gnuplot").c_str(), 0755);
  r = run(dir, {"plot", "48Ca+208Pb", "-o", "p.png"}, {"PATH=" + dir.file("bin") + ":/usr/bin:/bin"});
  EXPECT_EQ(r.status, 1);
  // Each control byte, NUL included, appears as \x and two hex digits, and the line still ends
  // with one newline.
  EXPECT_EQ(r.err, "hicap: gnuplot failed: bad\\x07\\x1b]0;title\\x07 \\x00end\n");
}

TEST(Text, ReportRowsOfAnyLengthStayOnTheirLines) {
  TempDir dir;
  // Energies of 1e200 and 1e201 print with 200 or more digits, as the field check below expects.
  const Result r = run(dir, {"calc", "48Ca+208Pb", "--ecm", "1e200,1e201"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = lines_of(r.out);
  std::size_t head = 0;
  while (head < lines.size() && lines[head].find("Ecm/MeV   Elab/MeV") == std::string::npos) ++head;
  // The header needs two rows after it.
  ASSERT_LT(head + 2, lines.size()) << r.out;
  // two rows of nine numbers each, the first 200 digits and more wide
  for (std::size_t k = 1; k <= 2; ++k) {
    std::istringstream in(lines[head + k]);
    std::vector<std::string> fields;
    for (std::string f; in >> f;) fields.push_back(f);
    ASSERT_EQ(fields.size(), 9u) << lines[head + k];
    EXPECT_GT(fields[0].size(), 199u) << fields[0];
  }
  // The two rows are the last lines of the report.
  EXPECT_EQ(head + 3, lines.size());
}

TEST(Text, ThePlotScriptHintQuotesItsDirectory) {
  TempDir dir;
  struct Case {
    const char* dir;
    const char* shown;
  } cases[] = {{"plain", "plain"}, {"my dir", "'my dir'"}, {"it's $(x)", "'it'\\''s $(x)'"}};
  for (const Case& c : cases) {
    const Result r = run(dir, {"plot", "48Ca+208Pb", "--script", c.dir});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string("wrote ") + c.dir + "/plot.gp and its data; draw with: cd " + c.shown +
                         " && gnuplot plot.gp\n");
  }
}

// ---------------------------------------------------------------- duplicates

TEST(Duplicates, ScanPointsGivenTwiceAreRefusedBeforeComputing) {
  TempDir dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"scan", "48Ca+208Pb", "--at-estar", "30,30"},
        std::vector<std::string>{"scan", "48Ca+208Pb", "--at-ecm", "180,180.0", "--format", "json"},
        std::vector<std::string>{"scan", "48Ca+208Pb", "--at-ecm", "0,-0"}}) {
    const Result r = run(dir, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(" is given twice (points 1 and 2)"), std::string::npos) << r.err;
  }
}

}  // namespace
