// Cross sections read from EXFOR exchange files: real subentries with their
// traps, two bundled sets written back in the exchange layout, and faults.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <hicap/error.hpp>
#include <hicap/measured.hpp>
#include <hicap/model.hpp>
#include <hicap/table.hpp>

namespace {

using hicap::EnergyKind;
using hicap::InputError;
using hicap::MeasuredOptions;
using hicap::MeasuredSet;
using hicap::parse_measured;
using hicap::parse_measured_all;

// Tests the reader of EXFOR exchange files through parse_measured, which must yield exactly one
// data set, and parse_measured_all, which yields every readable subentry. Real subentries are
// loaded from HICAP_EXFOR_DIR with fixture and read. Synthetic subentries are built from entry,
// row and data, so each test controls every record and column. Faults are checked by the exact
// InputError message that fault returns, which carries the file name, the record line and, where
// one is given, the column. The written-back tests compare exchange-layout copies of two bundled
// sets with the bundled files point by point.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(HICAP_EXFOR_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Passes the fixture's own name as the file name, so notes and messages begin with it, as in
// "D0639003.x4:43: ...".
MeasuredSet read(const std::string& name, const MeasuredOptions& o = {}) {
  return parse_measured(fixture(name), name, o);
}

// The message of the InputError the text gives, or "" when it reads.
std::string fault(const std::string& text, const MeasuredOptions& o = {}) {
  // parse_measured_all is used rather than parse_measured, so a file holding several subentries is
  // not a fault by itself. Only InputError is caught; any other exception escapes and fails the
  // test.
  try {
    parse_measured_all(text, "t.x4", o);
  } catch (const InputError& e) {
    return e.what();
  }
  return "";
}

// Exact EXPECT_EQ on doubles is sound here because mass and charge numbers are whole.
void expect_reaction(const MeasuredSet& s, double A1, double Z1, double A2, double Z2) {
  EXPECT_EQ(s.reaction.A1, A1);
  EXPECT_EQ(s.reaction.Z1, Z1);
  EXPECT_EQ(s.reaction.A2, A2);
  EXPECT_EQ(s.reaction.Z2, Z2);
}

// Matches any substring of any note, so a test can name only the telling part of a longer note.
bool has_note(const MeasuredSet& s, const std::string& part) {
  for (const std::string& n : s.notes) {
    if (n.find(part) != std::string::npos) return true;
  }
  return false;
}

// The subentry has two pointers. With no option the reader takes pointer 1, the cross section, and
// notes that pointer 2 is an S-factor. Choosing pointer 2 explicitly is refused, and an absent
// pointer gets a message listing the pointers that exist.
TEST(ExforSamples, TwoReactionsByPointerTheSFactorRefused) {
  const MeasuredSet s = read("D0639003.x4");
  expect_reaction(s, 36, 16, 64, 28);
  EXPECT_EQ(s.energy, EnergyKind::CentreOfMass);
  ASSERT_EQ(s.points.size(), 24u);
  EXPECT_EQ(s.points.front().energy, 51.63);
  EXPECT_EQ(s.points.front().sigma, 0.0028);
  EXPECT_EQ(s.points.front().error, 0.0013);
  EXPECT_EQ(s.points.back().energy, 82.86);
  EXPECT_EQ(s.points.back().sigma, 788.9);
  EXPECT_EQ(s.points.back().error, 35.9);
  // A symmetric error gives error_minus and error_plus the same value as error.
  EXPECT_EQ(s.points.back().error_minus, 35.9);
  EXPECT_EQ(s.points.back().error_plus, 35.9);
  EXPECT_EQ(s.points.front().line, 59u);
  EXPECT_EQ(s.exfor_subentry, "D0639003");
  EXPECT_EQ(s.exfor_reaction, "(28-NI-64(16-S-36,FUS),,SIG,ER)");
  EXPECT_EQ(s.reference, "Montagnoli et al., PR/C 82 (2010) 064609");
  // ERR-SYS of COMMON: kept apart, not added to the statistical errors
  ASSERT_EQ(s.systematic.size(), 1u);
  EXPECT_EQ(s.systematic[0].name, "ERR-SYS");
  EXPECT_EQ(s.systematic[0].value, 7.0);
  EXPECT_TRUE(s.systematic[0].percent);
  EXPECT_TRUE(has_note(s, "ERR-S (statistical)"));
  EXPECT_TRUE(has_note(s, "pointer 2 (28-NI-64(16-S-36,FUS),,SIG,ER,SFC) is an S-factor"));

  MeasuredOptions o;
  o.pointer = "1";
  EXPECT_EQ(read("D0639003.x4", o).points.size(), 24u);
  o.pointer = "2";
  try {
    read("D0639003.x4", o);
    ADD_FAILURE() << "the S-factor was read";
  } catch (const InputError& e) {
    EXPECT_STREQ(e.what(),
                 "D0639003.x4:43: D0639003 pointer 2: (28-NI-64(16-S-36,FUS),,SIG,ER,SFC) is an "
                 "S-factor (SFC), not a cross section");
  }
  o.pointer = "3";
  EXPECT_NE(std::string(fault(fixture("D0639003.x4"), o)).find("no reaction with pointer 3 (pointers: 1, 2)"),
            std::string::npos);
}

// The first point is an upper limit with no error. The second has a 27 percent error made
// absolute: 0.00022 x 27 / 100 = 0.0000594. Rows without an error read as NaN, never zero.
TEST(ExforSamples, UpperLimitPercentErrorAndPointsWithoutErrors) {
  const MeasuredSet s = read("A0738002.x4");
  expect_reaction(s, 16, 8, 208, 82);
  EXPECT_EQ(s.energy, EnergyKind::Lab);
  EXPECT_EQ(s.exfor_text, "fig 2");  // EXFOR says fusion; the values are evaporation residues
  EXPECT_EQ(s.reference, "Yeremin et al., NIM/B 126 (1997) 329");
  ASSERT_EQ(s.points.size(), 7u);
  EXPECT_EQ(s.points[0].energy, 70.07);
  EXPECT_TRUE(s.points[0].upper_limit);
  EXPECT_EQ(s.points[0].sigma, 0.0000064);
  EXPECT_TRUE(std::isnan(s.points[0].error));
  EXPECT_FALSE(s.points[1].upper_limit);
  EXPECT_EQ(s.points[1].sigma, 0.00022);
  EXPECT_EQ(s.points[1].error, 0.00022 * (27.0 / 100.0));
  for (std::size_t i = 2; i < 7; ++i) {
    EXPECT_FALSE(s.points[i].upper_limit);
    EXPECT_TRUE(std::isnan(s.points[i].error)) << i;
    EXPECT_TRUE(std::isnan(s.points[i].error_minus)) << i;
  }
  EXPECT_EQ(s.points[6].energy, 86.42);
  EXPECT_EQ(s.points[6].sigma, 1.69);
  ASSERT_EQ(s.systematic.size(), 1u);  // ERR-DIG 6 % of COMMON, not added
  EXPECT_EQ(s.systematic[0].name, "ERR-DIG");
  EXPECT_EQ(s.systematic[0].value, 6.0);
  EXPECT_TRUE(has_note(s, "not read: EN-ERR-DIG"));
}

// The first point comes out as an upper limit of 50, the second as a value with its row's own 10
// percent: 526 x 0.1 = 52.6.
TEST(ExforSamples, ZeroWithAnErrorAboveItIsAnUpperLimit) {
  const MeasuredSet s = read("C0320014.x4");
  expect_reaction(s, 58, 28, 238, 92);
  EXPECT_EQ(s.energy, EnergyKind::Lab);
  EXPECT_EQ(s.reference, "Gavron et al., PR/C 30 (1984) 1550");
  ASSERT_EQ(s.points.size(), 2u);
  EXPECT_EQ(s.points[0].energy, 352.0);
  EXPECT_TRUE(s.points[0].upper_limit);
  EXPECT_EQ(s.points[0].sigma, 50.0);
  EXPECT_EQ(s.points[1].energy, 875.0);
  EXPECT_FALSE(s.points[1].upper_limit);
  EXPECT_EQ(s.points[1].sigma, 526.0);
  EXPECT_EQ(s.points[1].error, 526.0 * (10.0 / 100.0));  // the 10 % of the row, not the BIB's default
  EXPECT_EQ(s.points[1].error_plus, s.points[1].error);
}

// The energy of the only point is taken from the COMMON of subentry O0955001, as the note states,
// and the error is read as total.
TEST(ExforSamples, WrappedRecordsAndTheEnergyOfSubentry001) {
  const MeasuredSet s = read("O0955002.x4");
  expect_reaction(s, 238, 92, 208, 82);
  EXPECT_EQ(s.energy, EnergyKind::Lab);
  ASSERT_EQ(s.points.size(), 1u);
  EXPECT_EQ(s.points[0].energy, 178500.0);
  EXPECT_DOUBLE_EQ(s.points[0].sigma, 3540.0);
  EXPECT_DOUBLE_EQ(s.points[0].error, 210.0);
  EXPECT_EQ(s.points[0].line, 86u);
  EXPECT_TRUE(has_note(s, "EN from the COMMON of subentry O0955001"));
  EXPECT_TRUE(has_note(s, "ERR-T (total)"));

  // Setting value selects another data column together with its own error column.
  MeasuredOptions o;
  o.value = "MISC1";  // the charge-loss cross section, with MISC1-ERR
  const MeasuredSet m = read("O0955002.x4", o);
  EXPECT_DOUBLE_EQ(m.points[0].sigma, 9150.0);
  EXPECT_DOUBLE_EQ(m.points[0].error, 1000.0);
  // value is cleared before pointer is set, so the following fault comes from the pointer alone:
  // pointer 2 names a NON reaction, which is refused.
  o.value.clear();
  o.pointer = "2";
  EXPECT_NE(fault(fixture("O0955002.x4"), o).find("is not of fusion (FUS) or fission (F) but NON"),
            std::string::npos);
}

// The note shows the energy is per projectile nucleon and is multiplied by the projectile mass 56,
// so 2800 MeV comes from 50 per nucleon and 5600 from 100.
TEST(ExforSamples, EnergyPerProjectileNucleon) {
  const MeasuredSet s = read("C2414004.x4");
  expect_reaction(s, 56, 26, 197, 79);
  ASSERT_EQ(s.points.size(), 2u);
  EXPECT_EQ(s.energy, EnergyKind::Lab);
  EXPECT_EQ(s.points[0].energy, 2800.0);
  EXPECT_EQ(s.points[0].sigma, 165.0);
  EXPECT_EQ(s.points[0].error, 35.0);
  EXPECT_EQ(s.points[1].energy, 5600.0);
  EXPECT_EQ(s.points[1].error, 40.0);
  EXPECT_TRUE(has_note(s, "laboratory energy = 56 x value"));
}

// A bundled set written back in the exchange layout reads back to its numbers.
TEST(ExforWrittenBack, CentreOfMassAndLaboratoryEnergies) {
  // The two bundled sets are picked by name. Their order from bundled_measured is not assumed, so
  // the lead and uranium sets are told apart by target mass 208.
  std::vector<MeasuredSet> bundled;
  for (const hicap::BundledFile& f : hicap::bundled_measured()) {
    if (f.name == "48Ca_238U.txt" || f.name == "48Ca_208Pb.txt") {
      bundled.push_back(parse_measured(f.text, std::string(f.name)));
    }
  }
  ASSERT_EQ(bundled.size(), 2u);
  const MeasuredSet& ca_pb = bundled[0].reaction.A2 == 208 ? bundled[0] : bundled[1];
  const MeasuredSet& ca_u = bundled[0].reaction.A2 == 208 ? bundled[1] : bundled[0];

  // The centre-of-mass copy must equal the bundled 48Ca+238U set exactly, so the exchange layout
  // has to keep every digit.
  const MeasuredSet cm = read("E2411003.x4");
  EXPECT_EQ(cm.energy, EnergyKind::CentreOfMass);
  expect_reaction(cm, 48, 20, 238, 92);
  ASSERT_EQ(cm.points.size(), ca_u.points.size());
  for (std::size_t i = 0; i < cm.points.size(); ++i) {
    EXPECT_EQ(cm.points[i].energy, ca_u.points[i].energy) << i;
    EXPECT_EQ(cm.points[i].sigma, ca_u.points[i].sigma) << i;
    EXPECT_EQ(cm.points[i].error, ca_u.points[i].error) << i;
  }

  const MeasuredSet lab = read("F1297002.x4");
  EXPECT_EQ(lab.energy, EnergyKind::Lab);
  expect_reaction(lab, 48, 20, 208, 82);
  EXPECT_EQ(lab.reference, "NP/A 802 (2008) 45");
  const double elab[] = {206, 211, 220, 225, 232, 242};  // the header's original Elab_MeV
  // The model built from the built-in nuclide table supplies the masses that centre_of_mass_energy
  // needs to convert laboratory energies.
  const hicap::Model m = hicap::evaluate(hicap::NuclideTable::builtin(), lab.reaction);
  ASSERT_EQ(lab.points.size(), ca_pb.points.size());
  // Tolerance 0.0005 MeV is half of the bundled file's 1 keV rounding. The extra 1e-9 absorbs
  // floating-point error exactly at that bound.
  for (std::size_t i = 0; i < lab.points.size(); ++i) {
    EXPECT_EQ(lab.points[i].energy, elab[i]) << i;
    EXPECT_EQ(lab.points[i].sigma, ca_pb.points[i].sigma) << i;
    EXPECT_EQ(lab.points[i].error, ca_pb.points[i].error) << i;
    // the bundled file gives Ecm to 1 keV, converted classically
    EXPECT_NEAR(hicap::centre_of_mass_energy(lab.points[i].energy, lab.energy, m, hicap::Kinematics::classical),
                ca_pb.points[i].energy, 0.0005 + 1e-9)
        << i;
  }
}

// A one-subentry file around a BIB (REACTION and what follows) and the
// records from COMMON to ENDDATA; records of fields built with `row`.
std::string entry(const std::string& bib, const std::string& tables) {
  // Subentry 001 holds only an AUTHOR record, which becomes the reference "Author et al." of
  // subentry 002. NOCOMMON is added only when tables does not already start with a COMMON section.
  return "ENTRY            T0001\n"
         "SUBENT        T0001001\n"
         "BIB                  1          1\n"
         "AUTHOR     (A.Author,B.Other)\n"
         "ENDBIB               1\n"
         "NOCOMMON             0          0\n"
         "ENDSUBENT            4\n"
         "SUBENT        T0001002\n"
         "BIB                  1          1\n" +
         bib + "ENDBIB               1\n" + (tables.rfind("COMMON", 0) == 0 ? "" : "NOCOMMON\n") +
         tables + "ENDSUBENT\nENDENTRY\n";
}
// Each field is left-justified in the 11-column EXFOR width, and trailing blanks are trimmed. So
// row({"200.", "", ""}) is just "200.", and blank fields inside a row keep their columns. The
// 16-byte buffer limits a field to 15 characters.
std::string row(const std::vector<std::string>& fields) {
  std::string s;
  for (const std::string& f : fields) {
    char b[16];
    std::snprintf(b, sizeof b, "%-11s", f.c_str());
    s += b;
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s + "\n";
}
// The declared field and row counts are written in fixed 11-column fields. The reader checks them
// against the records that follow, up to ENDDATA.
std::string data(std::size_t fields, std::size_t rows, const std::string& body) {
  char b[40];
  std::snprintf(b, sizeof b, "DATA      %11zu%11zu\n", fields, rows);
  return std::string(b) + body + "ENDDATA\n";
}
// The target comes first and the projectile inside the parentheses, so this reads as A1 48, Z1 20,
// A2 208, Z2 82.
const std::string kFus = "REACTION   (82-PB-208(20-CA-48,FUS),,SIG)\n";

TEST(ExforReader, FieldsUnitsAndErrors) {
  struct Case {
    const char* what;
    std::string text;
    double energy, sigma, error_minus, error_plus;
    EnergyKind kind;
  };
  const double nan = std::nan("");
  // Worked values. 200000 keV is 200 MeV. 4.35-06 MUB is 4.35e-9 mb, with a 1e-9 mb error. EN-MIN
  // 200 and EN-MAX 210 give 205. -DATA-ERR of -2 becomes 2 below, so error is max(2, 3) = 3. 0.4 B
  // is 400 mb. A COMMON 10 percent of 50 mb is 5.
  const std::vector<Case> cases = {
      {"exponent without E, blanks before it; KEV; MUB",
       entry(kFus, data(3, 1, row({"EN", "DATA", "DATA-ERR"}) + row({"KEV", "MUB", "MUB"}) +
                                  row({"200000.", "  4.35  -06", "1.0-6"}))),
       200.0, 4.35e-6 * 1e-3, 1e-9, 1e-9, EnergyKind::Lab},
      {"EN-MIN and EN-MAX: the middle; +DATA-ERR and -DATA-ERR",
       entry(kFus, data(5, 1,
                        row({"EN-MIN", "EN-MAX", "DATA", "+DATA-ERR", "-DATA-ERR"}) +
                            row({"MEV", "MEV", "MB", "MB", "MB"}) + row({"200.", "210.", "12.", "3.", "-2."}))),
       205.0, 12.0, 2.0, 3.0, EnergyKind::Lab},
      {"a blank field is no value, never a shift: DATA-ERR blank",
       entry(kFus, data(3, 1, row({"EN-CM", "DATA-ERR", "DATA"}) + row({"MEV", "MB", "B"}) +
                                  row({"170.", "", "0.4"}))),
       170.0, 400.0, nan, nan, EnergyKind::CentreOfMass},
      {"DATA-ERR in the COMMON applies to every point",
       entry(kFus, "COMMON               1          3\nDATA-ERR\nPER-CENT\n10.\nENDCOMMON\n" +
                       data(2, 1, row({"EN", "DATA"}) + row({"MEV", "MB"}) + row({"200.", "50."}))),
       200.0, 50.0, 5.0, 5.0, EnergyKind::Lab},
  };
  // the compound nucleus as the product is fusion as a whole; another product is not
  const std::string cn = entry("REACTION   (92-U-238(28-NI-64,FUS)120-*-302,,SIG,,MSC)\n",
                               data(2, 1, row({"EN-CM", "DATA"}) + row({"MEV", "MB"}) + row({"260.", "1."})));
  // The product 120-*-302 is the compound nucleus of 238U and 64Ni (92 + 28 = 120, 238 + 64 =
  // 302), so it is accepted. Mass 299 names another product and is refused.
  EXPECT_EQ(parse_measured(cn, "t.x4").reaction.A1, 64);
  std::string er = cn;
  er.replace(er.find("120-*-302"), 9, "120-*-299");
  EXPECT_EQ(fault(er), "t.x4:10: T0001002: (92-U-238(28-NI-64,FUS)120-*-299,,SIG,,MSC) is the production of "
                       "120-*-299, not fusion or fission as a whole");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MeasuredSet s = parse_measured(c.text, "t.x4");
    ASSERT_EQ(s.points.size(), 1u);
    EXPECT_EQ(s.energy, c.kind);
    EXPECT_DOUBLE_EQ(s.points[0].energy, c.energy);
    EXPECT_DOUBLE_EQ(s.points[0].sigma, c.sigma);
    // When no error is expected, only error is checked, as NaN; the two sides are not checked.
    if (std::isnan(c.error_plus)) {
      EXPECT_TRUE(std::isnan(s.points[0].error));
    } else {
      EXPECT_DOUBLE_EQ(s.points[0].error_minus, c.error_minus);
      EXPECT_DOUBLE_EQ(s.points[0].error_plus, c.error_plus);
      EXPECT_DOUBLE_EQ(s.points[0].error, std::max(c.error_minus, c.error_plus));
    }
    // Each case takes its reference from the AUTHOR of subentry 001: the first author's surname
    // followed by "et al.".
    EXPECT_EQ(s.reference, "Author et al.");
  }
}

TEST(ExforReader, SubentriesOfOneFile) {
  const std::string two = fixture("F1297002.x4");
  // the same entry with a second subentry of another reaction and the first
  // one again under another number
  std::string text = two.substr(0, two.find("ENDENTRY"));
  // The copy starts at subentry 002 and stops before ENDENTRY. Only the first occurrence of the
  // subentry number and of the target is replaced. text then holds 001, 002 and the copy under one
  // ENDENTRY.
  std::string third = two.substr(two.find("SUBENT        F1297002"));
  third = third.substr(0, third.find("ENDENTRY"));
  third.replace(third.find("F1297002"), 8, "F1297003");
  third.replace(third.find("82-PB-208"), 9, "92-U-238");
  text += third + "ENDENTRY\n";
  // Two sets result, not three, because subentry 001 yields none. Its AUTHOR still gives the
  // reference of F1297003.
  const std::vector<MeasuredSet> all = parse_measured_all(text, "t.x4");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].exfor_subentry, "F1297002");
  EXPECT_EQ(all[1].exfor_subentry, "F1297003");
  EXPECT_EQ(all[1].reaction.A2, 238);
  EXPECT_EQ(all[1].reference, "NP/A 802 (2008) 45");  // from subentry 001
  // An empty message means parse_measured_all accepts the several sets; parse_measured below
  // refuses the same text.
  EXPECT_EQ(fault(text).size(), 0u);
  try {
    parse_measured(text, "t.x4");
    ADD_FAILURE() << "two sets read as one";
  } catch (const InputError& e) {
    EXPECT_STREQ(e.what(), "t.x4: holds 2 data sets (subentries F1297002, F1297003): choose one by its subentry");
  }
  MeasuredOptions o;
  o.subentry = "F1297003";
  EXPECT_EQ(parse_measured(text, "t.x4", o).reaction.A2, 238);
  o.subentry = "F1297009";
  EXPECT_EQ(fault(text, o), "t.x4: no subentry F1297009 (subentries: F1297001, F1297002, F1297003)");

  // a superseded subentry is read only by its name
  std::string sup = text;
  // STATUS SPSDD marks F1297003 as superseded by F1297002. parse_measured_all then skips it, while
  // an explicit subentry option still reads it and notes why.
  sup.insert(sup.find("REACTION   (92-U-238"), "STATUS     (SPSDD,F1297002)\n");
  ASSERT_EQ(parse_measured_all(sup, "t.x4").size(), 1u);
  o.subentry = "F1297003";
  EXPECT_TRUE(has_note(parse_measured(sup, "t.x4", o), "superseded by F1297002"));
}

TEST(ExforReader, FortyThousandSubentriesReadInLinearTime) {
  // 80 entries of 500 one-point subentries each; each entry's subentry 001
  // names its own first author, which every subentry of the entry takes.
  auto author = [](int e) { return std::string("Au") + char('a' + e % 26) + char('a' + e / 26); };
  const std::string points = data(3, 1, row({"EN-CM", "DATA", "DATA-ERR"}) + row({"MEV", "MB", "MB"}) +
                                            row({"180.", "1.", "0.1"}));
  std::string text;
  char id[16];
  for (int e = 0; e < 80; ++e) {
    std::snprintf(id, sizeof id, "T%04d", e);
    text += std::string("ENTRY            ") + id + "\nSUBENT        " + id + "001\nBIB\nAUTHOR     (A." +
            author(e) + ",B.Other)\nENDBIB\nNOCOMMON\nENDSUBENT\n";
    for (int s = 2; s < 502; ++s) {
      std::snprintf(id, sizeof id, "T%04d%03d", e, s);
      text += std::string("SUBENT        ") + id + "\nBIB\n" + kFus + "ENDBIB\nNOCOMMON\n" + points + "ENDSUBENT\n";
    }
    text += "ENDENTRY\n";
  }
  // Only parsing is timed, not the building of the text.
  const auto t0 = std::chrono::steady_clock::now();
  const std::vector<MeasuredSet> all = parse_measured_all(text, "t.x4");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // a search of all earlier subentries for each one's 001 took 15.7 s in an optimised build
  EXPECT_LT(seconds, 4.0);
  ASSERT_EQ(all.size(), 40000u);
  // These indices are the first and last subentries of entry 0, the first of entry 1 and the last
  // of all. Index i maps to entry i / 500 and subentry i % 500 + 2, so 499 gives T0000501 and 500
  // gives T0001002.
  for (const std::size_t i : {std::size_t{0}, std::size_t{499}, std::size_t{500}, std::size_t{39999}}) {
    const int e = static_cast<int>(i / 500);
    std::snprintf(id, sizeof id, "T%04d%03d", e, static_cast<int>(i % 500) + 2);
    EXPECT_EQ(all[i].exfor_subentry, id);
    EXPECT_EQ(all[i].reference, author(e) + " et al.") << i;
    ASSERT_EQ(all[i].points.size(), 1u);
  }
}

// Columns in the messages are where the field starts. With 11-column fields, the second field
// starts at column 12 and the third at 23. Eight fields wrap at six per record, so that case's row
// of six values is incomplete. The overflow cases exceed a double after conversion: 1.E307 GeV is
// 1e310 MeV, and 1.E308 b is 1e311 mb.
TEST(ExforReader, FaultsNameTheRecordTheFieldAndWhy) {
  const std::string heads = row({"EN", "DATA", "DATA-ERR"}) + row({"MEV", "MB", "MB"});
  const std::string ok_row = row({"200.", "12.", "1."});
  // Lines: the REACTION record is line 10, DATA line 13, its first row line 16.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {entry(kFus, data(3, 1, heads + row({"200.", "1.3x", "1."}))), "t.x4:16:12: DATA: \"1.3x\" is not a number"},
      {entry(kFus, data(3, 1, heads + row({"200.", "1 3", "1."}))),
       "t.x4:16:12: DATA: \"1 3\" has blanks inside the number"},
      {entry(kFus, data(3, 2, heads + ok_row)), "t.x4:13:23: DATA says 2 rows, 1 follow"},
      {entry(kFus, data(8, 1, row({"EN", "DATA", "DATA-ERR", "A", "B", "C"}) + row({"D", "E"}) +
                                  row({"MEV", "MB", "MB", "MB", "MB", "MB"}) + row({"MB", "MB"}) +
                                  row({"200.", "12.", "1.", "1.", "1.", "1."}))),
       "t.x4:18: DATA: a row of 8 fields takes 2 records; the last row is incomplete"},
      {entry(kFus, "DATA                 3          1\n" + heads + ok_row),
       "t.x4:17:1: ENDSUBENT inside the DATA section of subentry T0001002 (no ENDDATA before it)"},
      {entry(kFus, data(3, 1, heads + ok_row)).substr(0, entry(kFus, data(3, 1, heads + ok_row)).find("ENDDATA")),
       "t.x4:16: the file ends inside the DATA section of subentry T0001002 (no ENDDATA)"},
      {entry(kFus, data(3, 1, row({"EN", "DATA", "DATA-ERR"}) + row({"MEV", "MB/SR", "MB"}) + ok_row)),
       "t.x4:15:12: DATA in \"MB/SR\" is not a cross section: \"MB/SR\" is not an area (B, MB, MUB, NB or PB)"},
      {entry(kFus, data(3, 1, row({"EN", "DATA", "DATA-ERR"}) + row({"MEV", "NO-DIM", "MB"}) + ok_row)),
       "t.x4:15:12: DATA in \"NO-DIM\" is not a cross section: \"NO-DIM\" is a number without dimension "
       "(B, MB, MUB, NB or PB)"},
      {entry(kFus, data(3, 1, row({"EN", "DATA", "DATA-ERR"}) + row({"MB", "MB", "MB"}) + ok_row)),
       "t.x4:15:1: EN in \"MB\" is not an energy (EV, KEV, MEV, GEV, or per nucleon MEV/A)"},
      {entry(kFus, data(2, 1, row({"DATA", "DATA-ERR"}) + row({"MB", "MB"}) + row({"12.", "1."}))),
       "t.x4:8: subentry T0001002: no energy (EN-CM, EN, or EN-MIN and EN-MAX) in DATA or COMMON"},
      {entry("REACTION   (82-PB-208(20-CA-48,FUS),,DA)\n", data(3, 1, heads + ok_row)),
       "t.x4:10: T0001002: (82-PB-208(20-CA-48,FUS),,DA) is not a cross section (SIG) but DA"},
      {entry("REACTION   (92-U-238(N,F),,SIG)\n", data(3, 1, heads + ok_row)),
       "t.x4:10: T0001002: (92-U-238(N,F),,SIG) is not a reaction of two nuclei: N is not a nucleus "
       "(Z-SYMBOL-A)"},
      {entry("REACTION   (82-PB-0(20-CA-48,FUS),,SIG)\n", data(3, 1, heads + ok_row)),
       "t.x4:10: T0001002: (82-PB-0(20-CA-48,FUS),,SIG) is not a reaction of two nuclei: 82-PB-0 is a "
       "natural element, not one isotope"},
      {entry("REACTION   ((82-PB-208(20-CA-48,FUS),,SIG)//\n"
             "           (82-PB-206(20-CA-48,FUS),,SIG))\n",
             data(3, 1, heads + ok_row)),
       "t.x4:10: T0001002: ((82-PB-208(20-CA-48,FUS),,SIG)//(82-PB-206(20-CA-48,FUS),,SIG)) is a ratio of "
       "two reactions, not a cross section"},
      {entry("REACTION   (82-PB-208(20-CA-48,FUS),,SIG\n", data(3, 1, heads + ok_row)),
       "t.x4:10: REACTION: the code's parentheses do not close"},
      {entry("REACTION  1(92-U-238(20-CA-48,F),,SIG) capture cross section\n"
             "          2(92-U-238(20-CA-48,F),,SIG)\n"
             "           sequential fission\n",
             data(3, 1, heads + ok_row)),
       "t.x4:10:11: subentry T0001002 holds several cross sections (1: (92-U-238(20-CA-48,F),,SIG) capture "
       "cross section; 2: (92-U-238(20-CA-48,F),,SIG) sequential fission): choose one by its pointer"},
      {entry(kFus, data(3, 1, heads + "200.\t12.  1.\n")),
       "t.x4:16:5: a tab in a record of fixed 11-column fields (DATA)"},
      {entry(kFus, data(3, 1, heads + row({"200.", "", ""}))), "t.x4:8: subentry T0001002: no point with a value"},
      // Numbers that overflow in MeV or mb are refused, not carried as infinities.
      {entry(kFus, data(3, 1, row({"EN", "DATA", "DATA-ERR"}) + row({"GEV", "MB", "MB"}) +
                                  row({"1.E307", "12.", "1."}))),
       "t.x4:16:1: EN: the value is too large"},
      {entry(kFus, data(3, 1, row({"EN", "DATA", "DATA-ERR"}) + row({"MEV", "B", "B"}) +
                                  row({"200.", "1.E308", "1."}))),
       "t.x4:16:12: DATA: the value is too large"},
      {entry(kFus, data(3, 1, row({"EN", "DATA", "DATA-ERR"}) + row({"MEV", "B", "B"}) +
                                  row({"200.", "1.", "1.E308"}))),
       "t.x4:16:23: DATA-ERR: the value is too large"},
      {"ENTRY            T0001\nSUBENT        T0001001\nBIB\nREACTION   (82-PB-208(20-CA-48,FUS),,SIG)\n"
       "ENDBIB\nNOCOMMON\nNODATA\nENDSUBENT\n",
       "t.x4: no subentry with a REACTION and DATA"},
  };
  // Each text is read with parse_measured_all, and only the first fault raised is compared.
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(fault(text), message) << text;
  }
  // Options are tested against an otherwise valid subentry, and o is reset each time so that only
  // one option differs.
  MeasuredOptions o;
  o.pointer = "12";
  EXPECT_EQ(fault(entry(kFus, data(3, 1, heads + ok_row)), o),
            "option: a pointer is one character (column 11), not \"12\"");
  o = {};
  o.reaction = hicap::parse_reaction("48Ca+238U");
  EXPECT_EQ(fault(entry(kFus, data(3, 1, heads + ok_row)), o),
            "t.x4:10:12: subentry T0001002 is the reaction 48Ca+208Pb, not 48Ca+238U");
  o = {};
  // The heading EN reads as laboratory energy, so asking for centre of mass is a contradiction
  // rather than a conversion.
  o.energy = EnergyKind::CentreOfMass;
  EXPECT_EQ(fault(entry(kFus, data(3, 1, heads + ok_row)), o),
            "t.x4:14:1: the energy option contradicts the heading EN");
}

TEST(ExforReader, OtherTextsAreReadAsBefore) {
  // "ENTRY" as a word of a column layout is not an EXFOR file
  const MeasuredSet s = parse_measured("# A1 Z1 A2 Z2: 48 20 208 82\n# ENTRY 1\n170 12 1\n", "t.txt");
  EXPECT_EQ(s.points.size(), 1u);
  EXPECT_TRUE(s.exfor_subentry.empty());
}

}  // namespace
