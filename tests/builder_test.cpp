// The nuclide-table builder: decimal conversion, the two layouts on small
// tables, faults in the sources, the published tables rebuilt byte for byte,
// and the built-in table made at build time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <hicap/builder.hpp>
#include <hicap/error.hpp>
#include <hicap/table.hpp>

#include "builtin_data.hpp"
#include "decimal.hpp"
#include "text/sha256.hpp"

namespace {

using hicap::build_table;
using hicap::BuiltTable;
using hicap::InputError;
using hicap::Layout;
using hicap::detail::rescale_decimal;

// Opens in binary mode so that "\r\n" line ends reach the builder untouched and byte-for-byte
// comparisons see the file as stored. A file that cannot be opened leaves the stream failed, and
// the result is an empty string rather than an exception.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Concatenates `s` with itself `times` times, and gives an empty string for zero. It spells out a
// padded table: repeat("MEMMMTEMTT", 1000) is the 10,000 source letters of ten nuclides cycled a
// thousand times.
std::string repeat(std::string_view s, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += s;
  return out;
}

// Empty when equal; else the first line where `got` and `want` part, so that a
// failure on a 10,000-record table shows one record and not the whole text.
std::string first_difference(std::string_view got, std::string_view want) {
  // `line` counts from 1 and `start` is the offset where the current line begins. While the texts
  // agree, that offset is the same in both, so one index serves both strings.
  std::size_t line = 1, start = 0, i = 0;
  for (; i < got.size() && i < want.size() && got[i] == want[i]; ++i)
    if (got[i] == '\n') ++line, start = i + 1;
  // Both texts ended at the same place, so they are equal. If only one ended, it is a prefix of
  // the other, and the report falls through to show the line where they part.
  if (i == got.size() && i == want.size()) return "";
  auto rest = [&](std::string_view s) {
    // Cuts from the line start up to the next '\n'. On a last line without one, find gives npos
    // and the oversized length makes substr stop at the end of the string.
    return std::string(s.substr(start, s.find('\n', start) - start));
  };
  return "line " + std::to_string(line) + ": got '" + rest(got) + "', want '" + rest(want) + "'";
}

std::size_t lines_of(std::string_view text) {
  // Counts only line ends, so a final line without '\n' is not counted. Built tables end every
  // record with '\n', so this is their record count.
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// ---- decimal conversion ------------------------------------------------------

TEST(Decimal, RescalesAndRoundsHalfToEven) {
  // `shift` divides by 10^shift and `decimals` is the number of places kept. For example, "0.0015"
  // with shift 3 is 0.0000015, exactly halfway between 0.000001 and 0.000002, and goes to the even
  // 0.000002. "0.0025" likewise goes to 0.000002, not 0.000003.
  struct Case {
    const char* text;
    int shift, decimals;
    const char* want;
  } cases[] = {
      // keV to MeV, 6 decimals
      {"8071.31806", 3, 6, "8.071318"},
      {"-4737.00217", 3, 6, "-4.737002"},
      {"25323.19", 3, 6, "25.323190"},
      {"28667", 3, 6, "28.667000"},
      {"199320.0", 3, 6, "199.320000"},
      // exactly half: to the even neighbour; beside it: to the nearer one
      {"0.0005", 3, 6, "0.000000"},
      {"0.0015", 3, 6, "0.000002"},
      {"0.0025", 3, 6, "0.000002"},
      {"0.00050001", 3, 6, "0.000001"},
      {"0.00049999", 3, 6, "0.000000"},
      {"0.1234565", 0, 6, "0.123456"},
      {"0.1234575", 0, 6, "0.123458"},
      {"-0.1234575", 0, 6, "-0.123458"},
      {"9999.9995", 3, 6, "10.000000"},
      // more digits than a double holds
      {"12345678901234567890.123", 3, 6, "12345678901234567.890123"},
      // copied values padded to their places; the sign of a zero kept
      {"352.48", 0, 6, "352.480000"},
      {"0.01", 0, 3, "0.010"},
      {"0.0", 0, 3, "0.000"},
      {"-0.0", 0, 3, "-0.000"},
      {"-0.0004", 3, 6, "-0.000000"},
      // other spellings of a decimal number
      {".5", 0, 3, "0.500"},
      {"5.", 0, 3, "5.000"},
      {"+007.25", 0, 3, "7.250"},
      {"1.3e-05", 0, 6, "0.000013"},
      {"1.5E+2", 3, 6, "0.150000"},
      {"2.5e-6", 0, 6, "0.000002"},
  };
  // ASSERT stops at the first text refused, since dereferencing an empty optional would be
  // undefined.
  for (const Case& c : cases) {
    const auto got = rescale_decimal(c.text, c.shift, c.decimals);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.want) << c.text << " /10^" << c.shift << " to " << c.decimals;
  }
}

TEST(Decimal, RefusesWhatIsNotADecimalNumber) {
  // Each spelling must come back empty, and none may be read partly. That covers a lone sign or
  // point, two points, a bare exponent, inner, leading or trailing spaces, nan, inf, hex, an
  // exponent too large, and a fractional exponent.
  for (const char* text : {"", "-", "+", ".", "-.", "1.2.3", "1e", "1e+", "e5", "abc", "1,5",
                           "1 5", " 1", "1 ", "nan", "inf", "1#", "0x10", "1e999", "--1", "1e5.0"})
    EXPECT_FALSE(rescale_decimal(text, 3, 6).has_value()) << '"' << text << '"';
}

// ---- small tables ------------------------------------------------------------

// AME2020 lines as published (14F is 13F moved by one neutron: an estimate
// without an FRDM(2012) entry at Z >= 8). The header keeps the lines that
// matter to the reader: the column titles and the units.
const std::string kMasTitles =
    "1    a0dsskgw                                 A T O M I C   M A S S   A D J U S T M E N T\n"
    "N-Z    N    Z   A  EL    O     MASS EXCESS           BINDING ENERGY/A        BETA-DECAY "
    "ENERGY               ATOMIC MASS\n";
const std::string kMasHeader =
    kMasTitles +
    "                                   (keV)                  (keV)                    (keV)  "
    "                      (micro-u)\n";
// mass.mas20 is fixed-width, so each value is found by its column. These lines must keep every
// space as published.
const std::string kMasN =
    "0  1    1    0    1  n         8071.31806     0.00044       0.0        0.0     B-    "
    "782.3470     0.0004    1 008664.91590     0.00047\n";
// Used as the base that li4_with edits in place. Its mass excess begins at the 31st character
// (index 30).
const std::string kMasLi4 =
    "  -2    1    3    4 Li   -p   25323.190     212.132      1153.7603    53.0330  B-      *     "
    "               4 027185.561     227.733\n";
// A '#' marks an estimated value. 13F and 14F carry the same numbers, so which one a table takes
// shows up only in the A column and the source letters.
const std::string kMasRest =
    "  -3    0    3    3 Li  -pp   28667#       2000#        -2267#       667#      B-      *      "
    "              3 030775#       2147#\n"
    "  -4    4    8   12 O   -pp   32013.335      12.000      4881.9755     1.0000  B-      *     "
    "              12 034367.726      12.882\n"
    "  -5    4    9   13 F     x   42030#        500#         4297#        38#      B-      *     "
    "              13 045121#        537#\n"
    "  -4    5    9   14 F     x   42030#        500#         4297#        38#      B-      *     "
    "              13 045121#        537#\n"
    "   0    8    8   16 O         -4737.00217     0.00030    7976.2072     0.0002  B- -15412.1840 "
    "    5.3642   15 994914.61926     0.00032\n"
    "  -1    8    9   17 F          1951.701       0.248      7542.3284     0.0146  B- -14548.7507 "
    "    0.4323   17 002095.237       0.266";  // the published file ends without a line end
// Lists 4Li before 3Li, while the CSV form lists 3Li first. Both forms give the same table, so the
// output order comes from sorting and not from the input.
const std::string kMas = kMasHeader + kMasN + kMasLi4 + kMasRest;

// 23 columns. The "_estimated" columns hold True or False and mark which values are estimates, the
// CSV counterpart of '#'.
const std::string kAmeCsvHeader =
    "NZ,N,Z,A,Element,Origin,Mass_excess_keV,Mass_excess_unc_keV,Binding_energy_per_A_keV,"
    "Binding_energy_per_A_unc_keV,Beta_type,Beta_decay_energy_keV,Beta_decay_energy_unc_keV,"
    "Atomic_mass_micro_u,Atomic_mass_unc_micro_u,Mass_excess_keV_estimated,"
    "Mass_excess_unc_keV_estimated,Binding_energy_per_A_keV_estimated,"
    "Binding_energy_per_A_unc_keV_estimated,Beta_decay_energy_keV_estimated,"
    "Beta_decay_energy_unc_keV_estimated,Atomic_mass_micro_u_estimated,"
    "Atomic_mass_unc_micro_u_estimated\n";
// The neutron row alone is reused as the whole AME2020 input in the padding test.
const std::string kAmeCsvN =
    "1,1,0,1,n,,8071.31806,0.00044,0.0,0.0,B-,782.347,0.0004,1008664.9159,0.00047,False,False,"
    "False,False,False,False,False,False\n";
// The same nuclides and values as kMas in the CSV form, with every line ending in '\n'.
const std::string kAmeCsv =
    kAmeCsvHeader + kAmeCsvN +
    "-3,0,3,3,Li,-pp,28667.0,2000.0,-2267.0,667.0,B-,,,3030775.0,2147.0,True,True,True,True,"
    "False,False,True,True\n"
    "-2,1,3,4,Li,-p,25323.19,212.132,1153.7603,53.033,B-,,,4027185.561,227.733,False,False,False,"
    "False,False,False,False,False\n"
    "-4,4,8,12,O,-pp,32013.335,12.0,4881.9755,1.0,B-,,,12034367.726,12.882,False,False,False,"
    "False,False,False,False,False\n"
    "-5,4,9,13,F,x,42030.0,500.0,4297.0,38.0,B-,,,13045121.0,537.0,True,True,True,True,False,"
    "False,True,True\n"
    "-4,5,9,14,F,x,42030.0,500.0,4297.0,38.0,B-,,,13045121.0,537.0,True,True,True,True,False,"
    "False,True,True\n"
    "0,8,8,16,O,,-4737.00217,0.0003,7976.2072,0.0002,B-,-15412.184,5.3642,15994914.61926,"
    "0.00032,False,False,False,False,False,False,False,False\n"
    "-1,8,9,17,F,,1951.701,0.248,7542.3284,0.0146,B-,-14548.7507,0.4323,17002095.237,0.266,"
    "False,False,False,False,False,False,False,False\n";

// FRDM(2012) rows: 16O, 17F and 18F as published (18F with its trailing
// columns in place, the others shifted); 13F and 18Ne made up, 18Ne with a
// negative zero beta4.
const std::string kFrdmHeader =
    "Z,N,A,eps2,eps3,eps4,eps6,beta2,beta3,beta4,beta6,E_s+p,E_mic,E_bind,M_th,M_exp,sigma_exp,"
    "E_mic_FL,M_th_FL\n";
// 19 fields. The 15th, M_th = -5.15, is the mass that appears in the FRDM(2012) block of a
// two-block table. beta2 = -0.01 and beta4 = -0.122 become the deformations even where the
// measured mass is used.
const std::string kFrdmO16 =
    "8,8,16,-0.03,0.2,0.12,-0.02,-0.01,-0.258,-0.122,0.047,-0.62,2.42,128.03,-5.15,-4.74,0.0,2.4,"
    "-3.66\n";
// The 13F and 18Ne rows end in two empty fields, which still makes 19, so empty trailing columns
// are accepted.
const std::string kFrdm =
    kFrdmHeader + kFrdmO16 +
    "9,8,17,0.05,0.0,-0.12,-0.02,0.061,0.0,0.152,0.035,1.24,3.14,129.22,0.95,1.95,0.0,3.11,2.01\n"
    "9,4,13,0.1,0.0,0.0,0.0,0.108,0.0,0.003,0.0,1.5,2.5,80.5,43.56,2.4,44.1,,\n"
    "9,9,18,0.16,0.0,-0.12,-0.02,0.18,0.0,0.165,0.054,2.93,6.08,136.73,1.51,0.87,0.001,5.93,0.85\n"
    "10,8,18,0.0,0.0,0.0,0.0,0.0,0.0,-0.0,0.0,1.0,2.0,130.0,5.5,5.3,4.2,,\n";

// Pairs a label for failure messages with one AME2020 text. Every small-table test runs over both
// entries of kAmeForms and must get the same table from each.
struct AmeForm {
  const char* label;
  const std::string* text;
};
const AmeForm kAmeForms[] = {{"mass.mas20", &kMas}, {"AME CSV", &kAmeCsv}};

TEST(BuildSmall, BestTakesMeasuredThenFrdmThenEstimateAndPadsWithTheTail) {
  // Records are "A Z mass beta2 beta4", sorted by Z and then A. 3Li and 14F take the AME2020
  // estimate because FRDM(2012) has no row for them. 13F takes FRDM(2012)'s 43.56 over the
  // estimate 42.03.
  const std::string nuclides =
      "1 0 8.071318 0.000 0.000\n"
      "3 3 28.667000 0.000 0.000\n"
      "4 3 25.323190 0.000 0.000\n"
      "12 8 32.013335 0.000 0.000\n"
      "16 8 -4.737002 -0.010 -0.122\n"
      "13 9 43.560000 0.108 0.003\n"
      "14 9 42.030000 0.000 0.000\n"
      "17 9 1.951701 0.061 0.152\n"
      "18 9 1.510000 0.180 0.165\n"
      "18 10 5.500000 0.000 -0.000\n";
  // Ten nuclides: the copies are the whole list, over and over.
  for (const AmeForm& form : kAmeForms) {
    // Estimates are left out here, so FRDM(2012) wins over an AME2020 estimate wherever it has a
    // row.
    const BuiltTable t = build_table(*form.text, "ame", kFrdm, "frdm", Layout::Best);
    EXPECT_EQ(first_difference(t.text, repeat(nuclides, 1000)), "") << form.label;
    // M is measured, E an AME2020 estimate and T FRDM(2012). The copies keep the letters of the
    // records they repeat.
    EXPECT_EQ(t.mass_sources, repeat("MEMMMTEMTT", 1000)) << form.label;
    // 0 means no deformation was found. 16O and 17F have measured masses but FRDM(2012)
    // deformations, so they read F.
    EXPECT_EQ(t.deformation_sources, repeat("0000FF0FFF", 1000)) << form.label;
  }
}

TEST(BuildSmall, TwoBlockPutsMeasuredFirstThenFrdmWithTheLightest) {
  // 12O (Z = 8) is measured but has no FRDM(2012) row, and 14F is only an estimate, so neither
  // appears in the second block. 16O appears there with FRDM(2012)'s -5.15 instead of the measured
  // -4.737002. No padding: thirteen records in all.
  const std::string want =
      // measured AME2020
      "1 0 8.071318 0.000 0.000\n"
      "4 3 25.323190 0.000 0.000\n"
      "12 8 32.013335 0.000 0.000\n"
      "16 8 -4.737002 -0.010 -0.122\n"
      "17 9 1.951701 0.061 0.152\n"
      // FRDM(2012), and AME2020 below Z = 8
      "1 0 8.071318 0.000 0.000\n"
      "3 3 28.667000 0.000 0.000\n"
      "4 3 25.323190 0.000 0.000\n"
      "16 8 -5.150000 -0.010 -0.122\n"
      "13 9 43.560000 0.108 0.003\n"
      "17 9 0.950000 0.061 0.152\n"
      "18 9 1.510000 0.180 0.165\n"
      "18 10 5.500000 0.000 -0.000\n";
  for (const AmeForm& form : kAmeForms) {
    const BuiltTable t = build_table(*form.text, "ame", kFrdm, "frdm", Layout::TwoBlock);
    EXPECT_EQ(t.text, want) << form.label;
    EXPECT_EQ(t.mass_sources, "MMMMM" "MEMTTTTT") << form.label;
    EXPECT_EQ(t.deformation_sources, "000FF" "000FFFFF") << form.label;
  }
}

// With Ame an AME2020 estimate comes before FRDM(2012) (13F here), keeping
// the FRDM(2012) deformations; FRDM(2012) still fills what AME2020 lacks
// (18F, 18Ne). In the two-block layout the estimates take the place of the
// FRDM(2012) values in the second block, and those FRDM(2012) lacks (14F) join it.
TEST(BuildSmall, AmeEstimatesComeBeforeFrdm) {
  // With Ame, 13F takes the estimate 42.030000 but keeps FRDM(2012)'s 0.108 and 0.003. 14F is
  // unchanged, since it had no FRDM(2012) row.
  const std::string best =
      "1 0 8.071318 0.000 0.000\n"
      "3 3 28.667000 0.000 0.000\n"
      "4 3 25.323190 0.000 0.000\n"
      "12 8 32.013335 0.000 0.000\n"
      "16 8 -4.737002 -0.010 -0.122\n"
      "13 9 42.030000 0.108 0.003\n"
      "14 9 42.030000 0.000 0.000\n"
      "17 9 1.951701 0.061 0.152\n"
      "18 9 1.510000 0.180 0.165\n"
      "18 10 5.500000 0.000 -0.000\n";
  // 13F's estimate replaces its FRDM(2012) mass in the second block, and 14F joins that block with
  // no deformation. The block grows to nine records.
  const std::string two_block =
      "1 0 8.071318 0.000 0.000\n"
      "4 3 25.323190 0.000 0.000\n"
      "12 8 32.013335 0.000 0.000\n"
      "16 8 -4.737002 -0.010 -0.122\n"
      "17 9 1.951701 0.061 0.152\n"
      "1 0 8.071318 0.000 0.000\n"
      "3 3 28.667000 0.000 0.000\n"
      "4 3 25.323190 0.000 0.000\n"
      "16 8 -5.150000 -0.010 -0.122\n"
      "13 9 42.030000 0.108 0.003\n"
      "14 9 42.030000 0.000 0.000\n"
      "17 9 0.950000 0.061 0.152\n"
      "18 9 1.510000 0.180 0.165\n"
      "18 10 5.500000 0.000 -0.000\n";
  // Holds the expected text and both source strings for one layout.
  struct Case {
    Layout layout;
    std::string text, mass_sources, deformation_sources;
  } cases[] = {
      {Layout::Best, repeat(best, 1000), repeat("MEMMMEEMTT", 1000), repeat("0000FF0FFF", 1000)},
      {Layout::TwoBlock, two_block, "MMMMM" "MEMTEETTT", "000FF" "000FF0FFF"},
  };
  for (const AmeForm& form : kAmeForms) {
    for (const Case& c : cases) {
      const BuiltTable t =
          build_table(*form.text, "ame", kFrdm, "frdm", c.layout, hicap::Estimates::Ame);
      EXPECT_EQ(first_difference(t.text, c.text), "") << form.label;
      EXPECT_EQ(t.mass_sources, c.mass_sources) << form.label;
      EXPECT_EQ(t.deformation_sources, c.deformation_sources) << form.label;
    }
  }
}

TEST(Estimates, NamesAndParse) {
  // The names are the exact words that parse_estimates accepts.
  EXPECT_STREQ(hicap::estimates_name(hicap::Estimates::Frdm), "frdm");
  EXPECT_STREQ(hicap::estimates_name(hicap::Estimates::Ame), "ame");
  EXPECT_EQ(hicap::parse_estimates("ame", "--estimates"), hicap::Estimates::Ame);
  EXPECT_EQ(hicap::parse_estimates("frdm", "--estimates"), hicap::Estimates::Frdm);
  // The match is exact: a different case, a trailing space or a longer name is refused.
  for (const char* bad : {"", "AME", "frdm ", "ame2020"}) {
    try {
      hicap::parse_estimates(bad, "--estimates");
      ADD_FAILURE() << "accepted \"" << bad << "\"";
    } catch (const InputError& e) {
      // The message quotes the option name it was given and the refused text.
      EXPECT_EQ(std::string(e.what()), "--estimates: \"" + std::string(bad) + "\" is not frdm or ame");
    }
  }
}

TEST(BuildSmall, ReadsCrlfLineEndsAndBlankLines) {
  // Replaces every '\n', the last one included, so each line of the result ends in "\r\n".
  auto crlf = [](const std::string& s) {
    std::string out;
    for (char c : s) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  // The reference is the table built from the plain '\n' texts.
  const std::string want = build_table(kAmeCsv, "ame", kFrdm, "frdm", Layout::TwoBlock).text;
  EXPECT_EQ(build_table(crlf(kAmeCsv) + "\r\n", "ame", crlf(kFrdm), "frdm", Layout::TwoBlock).text,
            want);
  // kMas ends without a line end, so the first "\r\n" ends its last line and the second adds a
  // blank line.
  const std::string mas = crlf(kMas) + "\r\n\r\n";
  // A trailing blank line in the FRDM(2012) text must not count as a row.
  EXPECT_EQ(build_table(mas, "ame", kFrdm + "\n", "frdm", Layout::TwoBlock).text, want);
}

TEST(BuildSmall, PadsWithTheLastRecordsInZThenAOrder) {
  // 9,990 nuclides written heaviest first: the copies are of the last after sorting.
  std::string frdm = kFrdmHeader;
  // Collects the expected records, which end up in ascending order.
  std::vector<std::string> sorted;
  // z runs from 8 to 107 and n = z + i % 100, so A = 2z + i % 100. For example, i = 0 gives "16 8"
  // and i = 9989 gives "304 107". Within one z, A grows with i, so ascending i is Z-then-A order.
  for (int i = 9989; i >= 0; --i) {
    const int z = 8 + i / 100, n = z + i % 100;
    // 19 fields, with beta2 = 0.2 as the 8th, beta4 = -0.0 as the 10th and M_th = 1.5 as the 15th.
    // Each record prints as "1.500000 0.200 -0.000", keeping the sign of the zero.
    frdm += std::to_string(z) + ',' + std::to_string(n) + ',' + std::to_string(z + n) +
            ",0,0,0,0,0.2,0,-0.0,0,0,0,0,1.5,,,,\n";
    // The loop runs from the largest i down and inserts at the front, so `sorted` ends in
    // ascending i.
    sorted.insert(sorted.begin(),
                  std::to_string(z + n) + ' ' + std::to_string(z) + " 1.500000 0.200 -0.000\n");
  }
  // AME2020 gives only the neutron, first in Z order: 9,991 nuclides and nine copies.
  std::string want = "1 0 8.071318 0.000 0.000\n";
  for (const std::string& r : sorted) want += r;
  // The nine copies are the last nine sorted records, which brings 9,991 records up to 10,000.
  for (std::size_t i = sorted.size() - 9; i < sorted.size(); ++i) want += sorted[i];
  const BuiltTable t = build_table(kAmeCsvHeader + kAmeCsvN, "ame", frdm, "frdm", Layout::Best);
  EXPECT_EQ(first_difference(t.text, want), "");
  // One measured neutron, then FRDM(2012) for the rest, the copies included.
  EXPECT_EQ(t.mass_sources, "M" + std::string(9999, 'T'));
  EXPECT_EQ(t.deformation_sources, "0" + std::string(9999, 'F'));
}

// ---- faults in the sources ---------------------------------------------------

TEST(BuildFaults, NameTheFileLineColumnAndReason) {
  // Says which of the two sources a case corrupts.
  enum Which { Ame, Frdm };
  const std::string li4 = kMasLi4;
  // Overwrites the 0-based position `pos` onward with `with`, keeping the line's length. For
  // example, li4_with(30, "25323.1x0") corrupts the mass in place, and the fault is reported at
  // column 31.
  auto li4_with = [&](std::size_t pos, std::string_view with) {
    std::string s = li4;
    s.replace(pos, with.size(), with);
    return s;
  };
  struct Case {
    const char* what;
    Which which;
    std::string text;
    std::size_t line, column;
    const char* reason;  // the start of it
  } cases[] = {
      // mass.mas20: three header lines, the neutron on line 4, the fault on line 5
      {"mass not a number", Ame, kMasHeader + kMasN + li4_with(30, "25323.1x0"), 5, 31,
       "mass excess: not a number: '25323.1x0'"},
      {"mass not calculable", Ame, kMasHeader + kMasN + li4_with(30, "*        "), 5, 31,
       "mass excess: '*', not calculable"},
      {"mass missing", Ame, kMasHeader + kMasN + li4_with(30, "         "), 5, 29,
       "mass excess: no value"},
      {"line too short", Ame, kMasHeader + kMasN + li4.substr(0, 35) + "\n", 5, 36,
       "line too short"},
      {"Z not a number", Ame, kMasHeader + kMasN + li4_with(13, "x"), 5, 14,
       "Z: not a count of nucleons: 'x'"},
      {"N + Z not A", Ame, kMasHeader + kMasN + li4_with(18, "5"), 5, 0, "N + Z is not A"},
      {"N-Z not N - Z", Ame, kMasHeader + kMasN + li4_with(3, "1"), 5, 2,
       "N-Z is -1, N - Z is -2"},
      {"same nuclide twice", Ame, kMasHeader + kMasN + li4 + li4, 6, 0,
       "nuclide A=4 Z=3 given again (first on line 5)"},
      {"no column titles", Ame, kMasN + li4, 0, 0, "not an AME2020 mass table"},
      {"no units line", Ame, kMasTitles + kMasN, 3, 0,
       "expected the line of units"},
      {"no nuclides after the units", Ame, kMasHeader + "\n", 3, 0,
       "a header and no nuclides after it"},
      {"columns shifted into the gap before the mass", Ame, kMasHeader + kMasN + li4_with(27, "1"),
       5, 28, "column 28 is not blank: the columns are shifted"},
      {"mass running on past its columns", Ame, kMasHeader + kMasN + li4_with(42, "7"), 5, 43,
       "column 43 is not blank: the columns are shifted"},
      // AME2020 CSV: the header on line 1, the neutron on line 2, the fault on line 3
      {"CSV row cut short", Ame, kAmeCsvHeader + kAmeCsvN + "-2,1,3,4,Li,-p,25323.19,212.1\n", 3,
       0, "missing column 'Mass_excess_keV_estimated' (field 16; the line has 8)"},
      {"CSV estimate flag", Ame,
       kAmeCsvHeader + kAmeCsvN + "-2,1,3,4,Li,-p,25323.19,1,1,1,B-,,,1,1,Maybe,,,,,,,\n", 3, 40,
       "Mass_excess_keV_estimated: neither True nor False: 'Maybe'"},
      {"CSV mass empty", Ame,
       kAmeCsvHeader + kAmeCsvN + "-2,1,3,4,Li,-p,,1,1,1,B-,,,1,1,False,,,,,,,\n", 3, 16,
       "Mass_excess_keV: no value"},
      {"CSV mass not a number", Ame,
       kAmeCsvHeader + kAmeCsvN + "-2,1,3,4,Li,-p,25323#19,1,1,1,B-,,,1,1,False,,,,,,,\n", 3, 16,
       "Mass_excess_keV: not a number: '25323#19'"},
      {"CSV header lacks a column", Ame, "N,Z,A,Mass_excess_keV\n1,0,1,8071.3\n", 1, 0,
       "no column 'Mass_excess_keV_estimated' in the header"},
      {"CSV header and no rows", Ame, kAmeCsvHeader + "\n", 1, 0,
       "a header and no nuclides after it"},
      {"CSV row with a comma too many", Ame,
       kAmeCsvHeader + kAmeCsvN + "-2,1,3,4,Li,-p,25323.19,212.132,1,1,B-,,,1,1,False,False,False,"
       "False,False,False,False,False,extra\n", 3, 0, "the line has 24 fields, the header 23"},
      // FRDM(2012): the header on line 1, 16O on line 2, the fault on line 3
      {"beta2 not a number", Frdm, kFrdmHeader + kFrdmO16 + "9,8,17,0,0,0,0,0.0.1,0,0,0,0,0,0,1\n",
       3, 16, "beta2: not a number: '0.0.1'"},
      {"row cut short", Frdm, kFrdmHeader + kFrdmO16 + "9,8,17,0,0,0,0,0.1,0,0,0,0,0,0\n", 3, 0,
       "missing column 'M_th' (field 15; the line has 14)"},
      {"N + Z beyond the integers", Frdm,
       kFrdmHeader + kFrdmO16 + "2147483647,1,17,0,0,0,0,0,0,0,0,0,0,0,1,0,0,0,0\n", 3, 0,
       "N + Z is not A (Z=2147483647 N=1 A=17)"},
      {"A not a whole number", Frdm, kFrdmHeader + kFrdmO16 + "9,8,17.0,0,0,0,0,0,0,0,0,0,0,0,1\n",
       3, 5, "A: not a count of nucleons: '17.0'"},
      {"same nuclide twice", Frdm, kFrdmHeader + "\n" + kFrdmO16 + kFrdmO16, 4, 0,
       "nuclide A=16 Z=8 given again (first on line 3)"},
      {"header lacks M_th", Frdm, "Z,N,A,beta2,beta4\n8,8,16,0,0\n", 1, 0,
       "no column 'M_th' in the header"},
      {"empty", Frdm, "\n\n", 0, 0, "no header line"},
      {"header and no rows", Frdm, kFrdmHeader, 1, 0, "a header and no nuclides after it"},
      // the last line cut inside M_th: 0.95 would be read as 0.9
      {"last line cut short", Frdm,
       kFrdmHeader + kFrdmO16 + "9,8,17,0.05,0.0,-0.12,-0.02,0.061,0.0,0.152,0.035,1.24,3.14,129.22,0.9",
       3, 0, "the line has 15 fields, the header 19"},
      {"columns shifted by a comma", Frdm,
       kFrdmHeader + kFrdmO16 + "9,8,17,0.05,0.0,-0.12,-0.02,0.061,0.0,0.152,0.035,1.24,3.14,129.22,"
       "0.95,1.95,0.0,3.11,2,01\n", 3, 0, "the line has 20 fields, the header 19"},
  };
  // Each case corrupts one source and gives the other its intact text. The error must therefore
  // name the file that was corrupted.
  for (const Case& c : cases) {
    const std::string& ame = c.which == Ame ? c.text : kAmeCsv;
    const std::string& frdm = c.which == Frdm ? c.text : kFrdm;
    // The source name reported must be the one passed to build_table for that text.
    const char* name = c.which == Ame ? "ame.txt" : "frdm.csv";
    try {
      build_table(ame, "ame.txt", frdm, "frdm.csv", Layout::Best);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const InputError& e) {
      EXPECT_EQ(e.source(), name) << c.what;
      EXPECT_EQ(e.line(), c.line) << c.what << ": " << e.what();
      EXPECT_EQ(e.column(), c.column) << c.what << ": " << e.what();
      // Only the start of the reason is fixed, so cases may leave out any detail that follows it.
      EXPECT_EQ(e.reason().substr(0, std::strlen(c.reason)), c.reason) << c.what;
    }
  }
}

TEST(BuildFaults, WhatIsOneLineWithThePlace) {
  try {
    build_table(kAmeCsv, "ame.csv", kFrdmHeader + "8,8,16,0,0,0,0,x,0,0,0,0,0,0,1\n", "frdm.csv",
                Layout::TwoBlock);
    FAIL() << "no error";
  } catch (const InputError& e) {
    EXPECT_STREQ(e.what(), "frdm.csv:2:16: beta2: not a number: 'x'");
  }
}

// ---- the published tables ----------------------------------------------------

const std::string kShared = HICAP_SHARED_DATA;

// All five files are needed for the rebuild test, which skips otherwise. The last test needs only
// the Best table.
bool have_shared() {
  return std::filesystem::exists(kShared + "/nuclides-best.txt") &&
         std::filesystem::exists(kShared + "/nuclides-two-block.txt") &&
         std::filesystem::exists(kShared + "/ame2020-mass.mas20.txt") &&
         std::filesystem::exists(kShared + "/ame2020_masses.csv") &&
         std::filesystem::exists(kShared + "/frdm2012_masses.csv");
}

TEST(BuildPublished, RebuildsBothTablesByteForByteFromEitherAmeForm) {
  if (!have_shared()) GTEST_SKIP() << "no shared data at " << kShared;
  const std::string frdm = read_file(kShared + "/frdm2012_masses.csv");
  const std::string best = read_file(kShared + "/nuclides-best.txt");
  const std::string two = read_file(kShared + "/nuclides-two-block.txt");
  // Each AME2020 form must rebuild both published layouts.
  for (const char* ame_file : {"ame2020-mass.mas20.txt", "ame2020_masses.csv"}) {
    const std::string ame = read_file(kShared + "/" + ame_file);
    const BuiltTable b = build_table(ame, ame_file, frdm, "frdm2012_masses.csv", Layout::Best);
    EXPECT_EQ(first_difference(b.text, best), "") << ame_file << ": Best vs nuclides-best.txt";
    const BuiltTable t = build_table(ame, ame_file, frdm, "frdm2012_masses.csv", Layout::TwoBlock);
    EXPECT_EQ(first_difference(t.text, two), "")
        << ame_file << ": TwoBlock vs nuclides-two-block.txt";

    // Best: 9,420 nuclides (2,550 measured, 6,861 FRDM(2012), 9 estimates;
    // 102 without deformations), then 580 copies.
    ASSERT_EQ(b.mass_sources.size(), 10000u);
    // The Best table is always 10,000 records: distinct nuclides first, then copies.
    ASSERT_EQ(b.deformation_sources.size(), 10000u);
    // The first 9,420 records are the distinct nuclides, counted below as 2,550 + 6,861 + 9 =
    // 9,420.
    const std::string_view m(b.mass_sources.data(), 9420), d(b.deformation_sources.data(), 9420);
    EXPECT_EQ(std::count(m.begin(), m.end(), 'M'), 2550) << ame_file;
    EXPECT_EQ(std::count(m.begin(), m.end(), 'T'), 6861) << ame_file;
    EXPECT_EQ(std::count(m.begin(), m.end(), 'E'), 9) << ame_file;
    EXPECT_EQ(std::count(d.begin(), d.end(), '0'), 102) << ame_file;
    // The 580 copies repeat records 8,840 to 9,419, the last 580 distinct ones, in order.
    EXPECT_EQ(b.mass_sources.substr(9420), b.mass_sources.substr(9420 - 580, 580));

    // TwoBlock: 2,550 measured, then the 9,318 FRDM(2012) nuclides and 87 light ones.
    ASSERT_EQ(t.mass_sources.size(), 11955u);
    EXPECT_EQ(t.mass_sources.substr(0, 2550), std::string(2550, 'M'));
    // Looks only at the second block, past the 2,550 measured records.
    const std::string_view theory(t.mass_sources.data() + 2550, 9405);
    EXPECT_EQ(std::count(theory.begin(), theory.end(), 'T'), 9318) << ame_file;
    // One line per record, so the text and its source letters cannot drift apart.
    EXPECT_EQ(lines_of(t.text), t.mass_sources.size());
    EXPECT_EQ(t.deformation_sources.size(), t.mass_sources.size());
  }
}

// ---- the built-in table ------------------------------------------------------

// Both compiled-in variants are the Best layout of the repository's data with
// their choice of estimates; the default one is the table it always was.
TEST(Builtin, IsTheBestLayoutOfTheRepositoryData) {
  using namespace hicap::detail;
  // The same inputs the build used to make the compiled-in tables.
  const std::string data = HICAP_REPO_DATA;
  const std::string ame = read_file(data + "/ame2020-mass.mas20.txt");
  const std::string frdm = read_file(data + "/frdm2012_masses.csv");
  // Pairs each choice of estimates with the table compiled in for it.
  const struct {
    hicap::Estimates estimates;
    const BuiltinTableData* compiled;
  } variants[] = {{hicap::Estimates::Frdm, &kBuiltinFrdm}, {hicap::Estimates::Ame, &kBuiltinAme}};
  for (const auto& v : variants) {
    SCOPED_TRACE(hicap::estimates_name(v.estimates));
    const BuiltinTableData& b = *v.compiled;
    // The compiled text is taken by its stored size.
    const std::string_view text(b.text, b.size);
    EXPECT_EQ(text, hicap::builtin_table_text(v.estimates));
    // The text must have no embedded NUL and must end with a NUL just at `size`, so it can also be
    // read as a C string.
    EXPECT_EQ(std::strlen(b.text), b.size);
    // One source letter per record line.
    EXPECT_EQ(std::strlen(b.mass_sources), lines_of(text));
    EXPECT_EQ(std::strlen(b.deformation_sources), lines_of(text));
    // Rebuilds at test time. The compiled data must equal what the builder gives now.
    const BuiltTable t = build_table(ame, "ame", frdm, "frdm", Layout::Best, v.estimates);
    EXPECT_EQ(first_difference(text, t.text), "");
    EXPECT_EQ(b.mass_sources, t.mass_sources);
    EXPECT_EQ(b.deformation_sources, t.deformation_sources);
  }
  // The default of builtin_table_text is the FRDM(2012) variant.
  EXPECT_EQ(hicap::builtin_table_text(), hicap::builtin_table_text(hicap::Estimates::Frdm));
  // Fixes the digest of the default table, so any change to its text fails here.
  EXPECT_STREQ(kBuiltinFrdm.sha256, "28f9018ef7fef844e3a9c1a4b15cd6f00688baecefceb564e4e6450ee18bec87");
  // The variants differ, so their digests must too.
  EXPECT_STRNE(kBuiltinAme.sha256, kBuiltinFrdm.sha256);
}

// The build writes the parsed tables and their digests as data; they must be
// what reading and hashing the text at run time gives, bit for bit.
TEST(Builtin, CompiledInDataIsTheTextParsedAndHashed) {
  const struct {
    hicap::Estimates estimates;
    const char* name;
  } variants[] = {{hicap::Estimates::Frdm, "built-in"},
                  {hicap::Estimates::Ame, "built-in, AME2020 estimates"}};
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    const hicap::NuclideTable& b = hicap::NuclideTable::builtin(v.estimates);
    // Each call for one variant returns the same object.
    EXPECT_EQ(&b, &hicap::NuclideTable::builtin(v.estimates));  // one object
    const std::string_view text = hicap::builtin_table_text(v.estimates);
    // The stored digest must equal hashing the text now.
    EXPECT_EQ(b.sha256(), hicap::sha256_hex(text));
    EXPECT_EQ(b.name(), v.name);
    EXPECT_TRUE(b.is_builtin());
    EXPECT_EQ(b.estimates(), v.estimates);
    // Built only for its source letters, which the text itself does not carry.
    const hicap::BuiltTable built = build_table(read_file(std::string(HICAP_REPO_DATA) + "/ame2020-mass.mas20.txt"), "ame",
                                                read_file(std::string(HICAP_REPO_DATA) + "/frdm2012_masses.csv"), "frdm",
                                                Layout::Best, v.estimates);

    const hicap::NuclideTable p = hicap::NuclideTable::from_text(text, "parsed");
    // A table parsed from text cannot tell which estimates produced it, so it reports none.
    EXPECT_EQ(p.estimates(), std::nullopt);
    ASSERT_EQ(b.size(), p.size());
    ASSERT_EQ(b.size(), lines_of(text));
    for (std::size_t i = 0; i < b.size(); ++i) {
      // Records compare as bytes, so even a negative zero beta4 must match the parsed one.
      ASSERT_EQ(std::memcmp(&b.record(i), &p.record(i), sizeof(hicap::Nuclide)), 0) << "record " << i;
      // Each letter is cast straight to the enum, so the enum's values are the letters themselves.
      ASSERT_EQ(b.mass_source(i), static_cast<hicap::MassSource>(built.mass_sources[i]));
      ASSERT_EQ(b.deformation_source(i),
                static_cast<hicap::DeformationSource>(built.deformation_sources[i]));
    }
    // record() throws past the end, while mass_source() returns Unknown there.
    EXPECT_THROW(b.record(b.size()), std::out_of_range);
    EXPECT_EQ(b.mass_source(b.size()), hicap::MassSource::Unknown);
    // The binding-energy grids must also be identical as bytes.
    EXPECT_EQ(std::memcmp(&hicap::detail::binding_grid(b), &hicap::detail::binding_grid(p),
                          sizeof(hicap::detail::Grid)),
              0);
    std::size_t found = 0;
    // The ranges reach one below zero and past the table on both axes, so misses must agree too
    // (both -1).
    for (int a = -1; a <= 520; ++a) {
      for (int z = -1; z <= 165; ++z) {
        ASSERT_EQ(b.index_of(a, z), p.index_of(a, z)) << a << " " << z;
        found += b.index_of(a, z) >= 0;
      }
    }
    EXPECT_GT(found, 9000u);
    // A non-whole mass number finds nothing.
    EXPECT_EQ(b.index_of(208.5, 82), -1);
  }
}

// The two variants hold the same nuclides in the same places; they differ
// only where AME2020 has an estimate and FRDM(2012) a value, as for 291Mc
// (the compound nucleus of 48Ca+243Am).
TEST(Builtin, VariantsDifferOnlyWhereAme2020Estimates) {
  using hicap::MassSource;
  const hicap::NuclideTable& f = hicap::NuclideTable::builtin();
  const hicap::NuclideTable& a = hicap::NuclideTable::builtin(hicap::Estimates::Ame);
  ASSERT_EQ(f.size(), a.size());
  std::size_t changed = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const hicap::Nuclide &x = f.record(i), &y = a.record(i);
    // Mass numbers, charges and deformations agree in every record, padding copies included.
    ASSERT_TRUE(x.A == y.A && x.Z == y.Z && x.beta2 == y.beta2 && x.beta4 == y.beta4) << i;
    ASSERT_EQ(f.deformation_source(i), a.deformation_source(i)) << i;
    // Where the two variants name the same source, the masses must be equal.
    if (f.mass_source(i) == a.mass_source(i)) {
      ASSERT_EQ(x.mass_excess, y.mass_excess) << i;
    } else {
      // The only change allowed is an FRDM(2012) mass replaced by an AME2020 estimate.
      ASSERT_EQ(f.mass_source(i), MassSource::Frdm) << i;
      ASSERT_EQ(a.mass_source(i), MassSource::AmeEstimated) << i;
      ++changed;
    }
  }
  // Counts each copy again, so the padding adds to this total.
  EXPECT_GT(changed, 1000u);  // with the padding's copies
  // A = 291, Z = 115 must be at the same index in both variants.
  const std::ptrdiff_t mc = f.index_of(291, 115);
  ASSERT_GE(mc, 0);
  EXPECT_EQ(a.index_of(291, 115), mc);
  const std::size_t i = static_cast<std::size_t>(mc);
  // Exact equality holds because both sides come from the same decimal text.
  EXPECT_EQ(f.record(i).mass_excess, 178.36);
  EXPECT_EQ(f.mass_source(i), MassSource::Frdm);
  EXPECT_EQ(a.record(i).mass_excess, 184.18);
  EXPECT_EQ(a.mass_source(i), MassSource::AmeEstimated);
}

TEST(Builtin, EqualsThePublishedBestTable) {
  if (!std::filesystem::exists(kShared + "/nuclides-best.txt"))
    GTEST_SKIP() << "no shared data at " << kShared;
  const std::string best = read_file(kShared + "/nuclides-best.txt");
  // The default built-in text must equal the published Best table.
  EXPECT_EQ(first_difference(hicap::builtin_table_text(), best), "");
}

}  // namespace
