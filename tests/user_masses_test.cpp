// Masses given by the user for one run (--mass, --mass-file, with_masses): the
// model sees them everywhere it reads masses, the outputs say so, and a bad
// value is refused where it was given.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <ios>
#include <istream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <hicap/error.hpp>
#include <hicap/model.hpp>
#include <hicap/nuclide_set.hpp>
#include <hicap/reaction.hpp>
#include <hicap/table.hpp>

#include "command.hpp"
#include "detail/grid.hpp"
#include "text/lines.hpp"

namespace {

using hicap::NuclideTable;
using hicap::UserMass;

const NuclideTable& builtin() { return NuclideTable::builtin(); }

// The built-in table's text (or the given one) with the mass excess of one
// record replaced, as a user would edit the file `hicap table write` leaves.
std::string edited_builtin(int A, int Z, const std::string& mass_excess,
                           std::string text = std::string(hicap::builtin_table_text())) {
  const std::size_t i = static_cast<std::size_t>(builtin().index_of(A, Z));
  std::size_t pos = 0;
  for (std::size_t k = 0; k < i; ++k) pos = text.find('\n', pos) + 1;
  const std::size_t end = text.find('\n', pos);
  std::string line = text.substr(pos, end - pos);
  // Fields: A Z mass-excess beta2 beta4, blank separated.
  std::size_t f = 0;
  for (int k = 0; k < 2; ++k) {
    f = line.find_first_not_of(' ', f);
    f = line.find(' ', f);
  }
  f = line.find_first_not_of(' ', f);
  const std::size_t g = line.find(' ', f);
  line.replace(f, g - f, mass_excess);
  text.replace(pos, end - pos, line);
  return text;
}

TEST(UserMass, AssignmentsAndTheirErrors) {
  for (const char* text : {"291Mc=184.18", "mc291 = 184.18", "Mc-291=+184.18", "291 115=184.18"}) {
    const UserMass m = hicap::parse_user_mass(text, "--mass");
    EXPECT_EQ(m.A, 291) << text;
    EXPECT_EQ(m.Z, 115) << text;
    EXPECT_EQ(m.mass_excess, 184.18) << text;
    EXPECT_EQ(m.source, "--mass");
  }
  EXPECT_EQ(hicap::user_mass_text(hicap::parse_user_mass("291Mc=184.180", "--mass")), "291Mc=184.18");
  // The assignment shown (text and JSON) is one --mass reads back as the same
  // mass, for a charge number with or without an element symbol.
  for (const char* text : {"291Mc=184.18", "400 150=5", "300 119=-0.1", "1 1=7.28897"}) {
    const UserMass m = hicap::parse_user_mass(text, "--mass");
    const UserMass back = hicap::parse_user_mass(hicap::user_mass_text(m), "--mass");
    EXPECT_EQ(back.A, m.A) << hicap::user_mass_text(m);
    EXPECT_EQ(back.Z, m.Z) << hicap::user_mass_text(m);
    EXPECT_EQ(back.mass_excess, m.mass_excess) << hicap::user_mass_text(m);
  }
  EXPECT_EQ(hicap::user_mass_text(hicap::parse_user_mass("400 150=5", "--mass")), "400 150=5");
  struct Case {
    const char* text;
    const char* says;
  } cases[] = {
      {"291Mc", "write NUCLIDE=MASS_EXCESS"},
      {"291Mc:184.18", "write NUCLIDE=MASS_EXCESS"},
      {"291Xx=184.18", "unknown element symbol \"Xx\""},
      {"291 300=184.18", "Z = 300 is larger than A = 291"},
      {"Mc=184.18", "not a nuclide"},
      {"=184.18", "not a nuclide"},
      {"291Mc=", "\"\" is not a number"},
      {"291Mc=abc", "\"abc\" is not a number"},
      {"291Mc=184.18x", "\"184.18x\" is not a number"},
      {"291Mc=inf", "\"inf\" is not a finite number"},
      {"291Mc=nan", "\"nan\" is not a finite number"},
      {"291Mc=1e999", "\"1e999\" is not a finite number"},
  };
  for (const Case& c : cases) {
    try {
      hicap::parse_user_mass(c.text, "--mass");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const hicap::InputError& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind("--mass: \"" + std::string(c.text) + "\"", 0), 0u) << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << what;
      EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
  }
}

TEST(UserMass, MassFileLinesAndTheirErrors) {
  const std::vector<UserMass> ms = hicap::parse_mass_file(
      "\xEF\xBB\xBF# A Z mass excess (MeV)\n"
      "291 115 184.18   # a guess\r\n"
      "\n"
      "  290,115,\t180.5\n"
      "   # nothing\n"
      "4 2 2.42491",
      "my.masses");
  ASSERT_EQ(ms.size(), 3u);
  EXPECT_EQ(ms[0].A, 291);
  EXPECT_EQ(ms[0].mass_excess, 184.18);
  EXPECT_EQ(ms[0].line, 2u);
  EXPECT_EQ(ms[1].Z, 115);
  EXPECT_EQ(ms[1].mass_excess, 180.5);
  EXPECT_EQ(ms[1].line, 4u);
  EXPECT_EQ(ms[1].column, 3u);
  EXPECT_EQ(ms[2].mass_excess, 2.42491);
  EXPECT_EQ(ms[2].source, "my.masses");
  EXPECT_TRUE(hicap::parse_mass_file("# only a comment\n\n", "m").empty());

  struct Case {
    const char* text;
    std::size_t line, column;
    const char* says;
  } cases[] = {
      {"291 115\n", 1, 1, "expected three fields \"A Z MASS_EXCESS\" (MeV), found 2"},
      {"# x\n291 115 184.18 0.1\n", 2, 16, "found 4"},
      {"291Mc 184.18\n", 1, 1, "found 2"},
      {"4 2 1\n291 115 18x\n", 2, 9, "\"18x\" is not a number"},
      {"291 115 -inf\n", 1, 9, "\"-inf\" is not a finite number"},
      {"291 115 nan\n", 1, 9, "not a finite number"},
      {"  115 291 1.0\n", 1, 3, "Z = 291 is larger than A = 115"},
      {"291.5 115 1.0\n", 1, 1, "positive whole number"},
      {"0 0 1.0\n", 1, 1, "positive whole number"},
  };
  for (const Case& c : cases) {
    try {
      hicap::parse_mass_file(c.text, "my.masses");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const hicap::InputError& e) {
      EXPECT_EQ(e.source(), "my.masses") << c.text;
      EXPECT_EQ(e.line(), c.line) << c.text;
      EXPECT_EQ(e.column(), c.column) << c.text;
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(hicap::load_mass_file("/nonexistent/my.masses"), hicap::InputError);
}

// A stream of the given text that fails (as a disk error or a read under a
// memory limit does) once `fail_after` bytes have been delivered.
class FailingBuffer : public std::streambuf {
 public:
  FailingBuffer(std::string text, std::size_t fail_after) : text_(std::move(text)), fail_after_(fail_after) {}

 protected:
  int_type underflow() override {
    if (pos_ >= fail_after_) throw std::ios_base::failure("input/output error");
    if (pos_ >= text_.size()) return traits_type::eof();
    const std::size_t n = std::min<std::size_t>({4096, text_.size() - pos_, fail_after_ - pos_});
    char* p = text_.data() + pos_;
    setg(p, p, p + n);
    pos_ += n;
    return traits_type::to_int_type(*p);
  }

 private:
  std::string text_;
  std::size_t fail_after_, pos_ = 0;
};

// A mass file read only in part is an error, never the part read: the mass
// after a long comment would otherwise be dropped without a word.
TEST(UserMass, AFileReadThatFailsPartWayIsAnError) {
  const std::string text = "# " + std::string(300000, 'x') + "\n400 150 5\n";
  {
    FailingBuffer buffer(text, 100000);
    std::istream in(&buffer);
    try {
      const std::string got = hicap::detail::read_input_stream(in, "big.masses", "mass file");
      ADD_FAILURE() << "read " << got.size() << " of " << text.size() << " bytes without an error";
    } catch (const hicap::InputError& e) {
      EXPECT_EQ(e.source(), "big.masses");
      EXPECT_NE(std::string(e.what()).find("cannot read the mass file: the read failed after "),
                std::string::npos)
          << e.what();
    }
  }
  // Read to the end, the whole text and an empty one are what they are.
  for (const std::string& whole : {text, std::string()}) {
    FailingBuffer buffer(whole, std::string::npos);
    std::istream in(&buffer);
    EXPECT_EQ(hicap::detail::read_input_stream(in, "m", "mass file"), whole);
  }
  TempDir dir;
  dir.write("empty.masses", "");
  EXPECT_TRUE(hicap::load_mass_file(dir.file("empty.masses")).empty());
}

// The derived table gives the user's mass in the records and in the grid: the
// same table, cell for cell, as the table file edited by hand.
TEST(UserMass, DerivedTableEqualsTheEditedTableFile) {
  const UserMass m = hicap::parse_user_mass("291Mc=184.18", "--mass");
  const NuclideTable t = builtin().with_masses({&m, 1});
  const NuclideTable edited = NuclideTable::from_text(edited_builtin(291, 115, "184.18"), "edited");

  ASSERT_EQ(t.size(), builtin().size());
  ASSERT_EQ(t.size(), edited.size());
  const std::ptrdiff_t i = t.index_of(291, 115);
  ASSERT_GE(i, 0);
  EXPECT_EQ(t.find(291, 115)->mass_excess, 184.18);
  EXPECT_EQ(t.mass_source(static_cast<std::size_t>(i)), hicap::MassSource::User);
  EXPECT_EQ(t.find(291, 115)->beta2, builtin().find(291, 115)->beta2);
  EXPECT_NE(builtin().find(291, 115)->mass_excess, 184.18);  // the built-in table is untouched
  EXPECT_EQ(builtin().mass_source(static_cast<std::size_t>(i)), hicap::MassSource::Frdm);
  EXPECT_TRUE(builtin().user_masses().empty());
  ASSERT_EQ(t.user_masses().size(), 1u);
  EXPECT_EQ(t.name(), "built-in");
  EXPECT_EQ(t.sha256(), builtin().sha256());

  for (std::size_t k = 0; k < t.size(); ++k) {
    EXPECT_EQ(t.record(k).mass_excess, edited.record(k).mass_excess) << k;
  }
  int differ = 0;
  for (int n = 1; n <= hicap::detail::kMaxN; ++n) {
    for (int z = 1; z <= hicap::detail::kMaxZ; ++z) {
      ASSERT_EQ(t.binding(n, z), edited.binding(n, z)) << n << " " << z;
      ASSERT_EQ(t.curvature(n, z), edited.curvature(n, z)) << n << " " << z;
      differ += t.curvature(n, z) != builtin().curvature(n, z);
    }
  }
  EXPECT_EQ(t.binding(176, 115), hicap::detail::grid_value(291, 115, 184.18));
  EXPECT_EQ(differ, 5);  // the cell itself and its four neighbours at distance two

  const hicap::Reaction r = hicap::parse_reaction("48Ca+243Am");
  const hicap::Model a = hicap::evaluate(t, r), b = hicap::evaluate(edited, r);
  EXPECT_EQ(a.energetics.Q, b.energetics.Q);
  EXPECT_EQ(a.barrier.VB, b.barrier.VB);
  EXPECT_NEAR(a.energetics.Q, -171.2, 0.05);
  EXPECT_NEAR(hicap::evaluate(builtin(), r).energetics.Q, -165.4, 0.05);
  EXPECT_EQ(a.lookup.source(hicap::Role::Compound), "user");
}

TEST(UserMass, AddedNuclidesRepeatsAndFileTables) {
  // A nuclide the table lacks: findable at the end, and in the grid.
  std::vector<UserMass> ms = {hicap::parse_user_mass("300Pb=150", "--mass"),
                              hicap::parse_user_mass("208Pb=-21.7", "--mass"),
                              hicap::parse_user_mass("pb300=150.0", "--mass")};  // same value: once
  ASSERT_EQ(builtin().find(300, 82), nullptr);
  const NuclideTable t = builtin().with_masses(ms);
  ASSERT_EQ(t.size(), builtin().size() + 1);
  EXPECT_EQ(t.index_of(300, 82), static_cast<std::ptrdiff_t>(builtin().size()));
  EXPECT_EQ(t.find(300, 82)->mass_excess, 150.0);
  EXPECT_EQ(t.find(300, 82)->beta2, 0.0);
  EXPECT_EQ(t.mass_source(builtin().size()), hicap::MassSource::User);
  EXPECT_EQ(t.deformation_source(builtin().size()), hicap::DeformationSource::None);
  EXPECT_EQ(t.binding(218, 82), hicap::detail::grid_value(300, 82, 150.0));
  EXPECT_EQ(t.user_masses().size(), 2u);

  // Given again on the derived table: the new value replaces the old one.
  const UserMass again = hicap::parse_user_mass("208Pb=-21.5", "--mass");
  const NuclideTable u = t.with_masses({&again, 1});
  EXPECT_EQ(u.find(208, 82)->mass_excess, -21.5);
  EXPECT_EQ(t.find(208, 82)->mass_excess, -21.7);
  ASSERT_EQ(u.user_masses().size(), 2u);
  EXPECT_EQ(hicap::user_mass_text(u.user_masses()[1]), "208Pb=-21.5");

  // Two values for one nuclide in one call: refused at the second.
  ms = hicap::parse_mass_file("291 115 184.18\n", "m.txt");
  ms.push_back(hicap::parse_user_mass("291Mc=185", "--mass"));
  try {
    builtin().with_masses(ms);
    ADD_FAILURE() << "two masses for 291Mc accepted";
  } catch (const hicap::InputError& e) {
    EXPECT_EQ(std::string(e.what()),
              "--mass: 291Mc is given twice with different mass excesses: 185 MeV here, "
              "184.18 MeV at m.txt:1:1");
  }

  // A table from a file records no sources: only the user's masses have one;
  // every record of the nuclide takes the mass, in the grid too.
  const NuclideTable f = NuclideTable::from_text("48 20 -44.2 0 0\n208 82 -21.7 0 0\n48 20 -44.3 0 0\n", "f");
  const UserMass ca = hicap::parse_user_mass("48Ca=-44.0", "--mass");
  const NuclideTable g = f.with_masses({&ca, 1});
  EXPECT_EQ(g.record(0).mass_excess, -44.0);
  EXPECT_EQ(g.record(2).mass_excess, -44.0);
  EXPECT_EQ(g.mass_source(0), hicap::MassSource::User);
  EXPECT_EQ(g.mass_source(1), hicap::MassSource::Unknown);
  EXPECT_EQ(g.binding(28, 20), hicap::detail::grid_value(48, 20, -44.0));
  EXPECT_EQ(g.name(), "f");
  EXPECT_EQ(g.sha256(), f.sha256());
  // Its sources are still unknown: a set by measured masses is refused.
  try {
    hicap::expand_nuclides(g, "Ca", "--projectiles");
    ADD_FAILURE() << "a set by measured masses from a table without sources";
  } catch (const hicap::InputError& e) {
    EXPECT_NE(std::string(e.what()).find("does not record which masses are measured"), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(hicap::expand_nuclides(t, "Pb", "--targets").empty());
}

TEST(UserMass, AMassFileOf100000NuclidesIsReadInLinearTime) {
  // Every nuclide A = 1.., Z = 1..A until 100,000 of them, then the first ten
  // again with another value in a second call: the later value replaces the
  // earlier one in its place.
  std::string text;
  std::vector<std::pair<int, int>> order;
  for (int a = 1; order.size() < 100000; ++a) {
    for (int z = 1; z <= a && order.size() < 100000; ++z) {
      order.emplace_back(a, z);
      text += std::to_string(a) + " " + std::to_string(z) + " " + std::to_string(order.size() % 97) + "\n";
    }
  }
  const auto t0 = std::chrono::steady_clock::now();
  const std::vector<UserMass> ms = hicap::parse_mass_file(text, "big.txt");
  const NuclideTable t = builtin().with_masses(ms);
  std::vector<UserMass> again(ms.begin(), ms.begin() + 10);
  for (UserMass& m : again) m.mass_excess = -1.0;
  const NuclideTable u = t.with_masses(again);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // matching each mass against every earlier one took 15 s in an optimised build
  EXPECT_LT(seconds, 3.0);
  ASSERT_EQ(u.user_masses().size(), 100000u);
  for (std::size_t i : {std::size_t{0}, std::size_t{9}, std::size_t{10}, std::size_t{99999}}) {
    EXPECT_EQ(u.user_masses()[i].A, order[i].first);
    EXPECT_EQ(u.user_masses()[i].Z, order[i].second);
    EXPECT_EQ(u.user_masses()[i].mass_excess, i < 10 ? -1.0 : static_cast<double>((i + 1) % 97));
  }
  EXPECT_EQ(u.find(order[99999].first, order[99999].second)->mass_excess, 100000 % 97);
}

// ------------------------------------------------------------- command line

void expect_one_line_error(const Result& o) {
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err.rfind("hicap: ", 0), 0u) << o.err;
  EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
}

TEST(MassOption, CalcUsesTheMassAsAnEditedTableWould) {
  TempDir dir;
  dir.write("edited.txt", edited_builtin(291, 115, "184.180"));
  dir.write("my.masses", "# the compound nucleus\n291 115 184.180\n");
  const std::vector<std::string> calc = {"calc", "48Ca+243Am", "--format", "csv"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = calc;
    args.insert(args.end(), extra.begin(), extra.end());
    const Result r = run(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  const std::string by_option = with({"--mass", "291Mc=184.180"});
  EXPECT_EQ(by_option, with({"--table", "edited.txt"}));
  EXPECT_EQ(by_option, with({"--mass-file", "my.masses"}));
  EXPECT_EQ(by_option, with({"--mass-file", "my.masses", "--mass", "mc291=184.18"}));
  EXPECT_EQ(by_option, with({"--table", "edited.txt", "--mass", "291Mc=184.18"}));
  EXPECT_NE(by_option, with({}));
  // A mass the barrier reads from the grid (target + 2n): the same again.
  dir.write("edited2.txt", edited_builtin(245, 95, "62.5", edited_builtin(291, 115, "184.180")));
  const std::string two = with({"--mass", "291Mc=184.180", "--mass", "245Am=62.5"});
  EXPECT_EQ(two, with({"--table", "edited2.txt"}));
  EXPECT_NE(two, by_option);

  Result r = run(dir, {"calc", "48Ca+243Am", "--ecm", "200", "--mass", "291Mc=184.180", "--format", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_NEAR(j["energetics"]["Q_MeV"].get<double>(), -171.2, 0.05);
  EXPECT_EQ(j["masses"][2]["nuclide"], "291Mc");
  EXPECT_EQ(j["masses"][2]["mass_excess_MeV"].get<double>(), 184.18);
  EXPECT_EQ(j["masses"][2]["source"], "user");
  ASSERT_EQ(j["table"]["user_masses"].size(), 1u);
  EXPECT_EQ(j["table"]["user_masses"][0]["assignment"], "291Mc=184.18");
  EXPECT_EQ(j["table"]["sha256"], builtin().sha256());

  r = run(dir, {"calc", "48Ca+243Am", "--ecm", "200", "--mass", "291Mc=184.180"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  compound nucleus  291Mc         184.18 MeV  user\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("; user masses 291Mc=184.18 (MeV)"), std::string::npos) << r.out;

  // The default run names no user masses.
  r = run(dir, {"calc", "48Ca+243Am", "--ecm", "200", "--format", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(nlohmann::json::parse(r.out)["table"]["user_masses"].empty());
}

TEST(MassOption, EveryTableCommandTakesIt) {
  TempDir dir;
  Result r = run(dir, {"table", "show", "291Mc", "48Ca", "--mass", "291Mc=184.18"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("mass excess 184.18 MeV   source: user\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("mass excess -44.224868 MeV   source: AME2020 measured"), std::string::npos);
  r = run(dir, {"table", "info", "--mass", "291Mc=184.18"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("291Mc=184.18"), std::string::npos) << r.out;

  r = run(dir, {"scan", "48Ca+243Am", "--at-ecm", "200", "--mass", "291Mc=184.18", "--format", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(",user"), std::string::npos) << r.out;

  dir.write("m.txt", "# A1 Z1 A2 Z2: 48 20 243 95\n# columns: Ecm_MeV sigma_mb dsigma_mb\n200 1 0.1\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"compare", "m.txt", "--format", "json"},
        std::vector<std::string>{"validate", "--format", "json"}}) {
    std::vector<std::string> a = args;
    a.insert(a.end(), {"--mass", "291Mc=184.18"});
    r = run(dir, a);
    ASSERT_EQ(r.status, 0) << args[0] << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["table"]["user_masses"][0]["assignment"], "291Mc=184.18")
        << args[0];
    const Result plain = run(dir, args);
    EXPECT_NE(plain.out, r.out) << args[0];
  }
}

TEST(MassOption, BadMassesAreOneLineAndStatusTwo) {
  TempDir dir;
  dir.write("short.masses", "# A Z ME\n291 115 184.18\n290 115\n");
  dir.write("one.masses", "291 115 184.18\n");
  dir.write("kev.masses", "291 115 184.18\n243 95 69740\n");
  ::mkdir(dir.file("adir").c_str(), 0755);
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--mass", "291Mc=x"}, "hicap: --mass: \"291Mc=x\": \"x\" is not a number"},
      {{"--mass", "291Mc=inf"}, "is not a finite number"},
      {{"--mass", "291Xx=1"}, "unknown element symbol"},
      {{"--mass", "291 300=1"}, "larger than A"},
      {{"--mass", "291Mc"}, "write NUCLIDE=MASS_EXCESS"},
      {{"--mass-file", "short.masses"}, "hicap: short.masses:3:1: expected three fields"},
      {{"--mass-file", "one.masses", "--mass", "291Mc=185"},
       "hicap: --mass: 291Mc is given twice with different mass excesses: 185 MeV here, "
       "184.18 MeV at one.masses:1:1"},
      {{"--mass-file", "nonesuch.masses"}, "nonesuch.masses: cannot open the mass file"},
      {{"--mass-file", "adir"}, "adir: is a directory"},
      // keV typed as MeV, and values no nucleus has: refused where they were given.
      {{"--mass", "243Am=69740"},
       "hicap: --mass: 243Am: a mass excess of 69740 MeV is no nucleus's: it lies within 10 MeV "
       "per nucleon of 0, at most 2430 MeV for A = 243 (mass excesses are in MeV, not keV)"},
      {{"--mass", "48Ca=1e6"}, "hicap: --mass: 48Ca: a mass excess of 1e+06 MeV is no nucleus's"},
      {{"--mass", "48Ca=-1e308"}, "hicap: --mass: 48Ca: a mass excess of -1e+308 MeV is no nucleus's"},
      {{"--mass-file", "kev.masses"}, "hicap: kev.masses:2:1: 243Am: a mass excess of 69740 MeV"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"calc", "48Ca+243Am", "--ecm", "200"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result o = run(dir, args);
    SCOPED_TRACE(c.args.back());
    expect_one_line_error(o);
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
  }
  // Every command that takes masses refuses them before computing anything.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"scan", "48Ca+208Pb", "--at-estar", "35"},
        std::vector<std::string>{"validate"}, std::vector<std::string>{"fit", "m.txt"}}) {
    dir.write("m.txt", "# A1 Z1 A2 Z2: 48 20 208 82\n# columns: Ecm sigma error\n175 10 1\n180 100 5\n185 300 10\n");
    std::vector<std::string> a = args;
    a.insert(a.end(), {"--mass", "48Ca=1e6"});
    const Result o = run(dir, a);
    SCOPED_TRACE(args[0]);
    expect_one_line_error(o);
    EXPECT_EQ(o.err.rfind("hicap: --mass: 48Ca: a mass excess of 1e+06 MeV", 0), 0u) << o.err;
  }
}

// A model whose barrier has no positive height or width computes nothing:
// calc refuses it, and a scan says so in its row and goes on with the others.
TEST(MassOption, ABarrierThatIsNoBarrierIsAnError) {
  TempDir dir;
  const char says[] = "hicap: 17B+24O: the model gives no barrier (VB = 8.13201 MeV, W = -0.0851924 MeV: "
                      "both must be positive; the masses are far from those it was made for)\n";
  Result r = run(dir, {"calc", "17B+24O", "--ecm", "20"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, says);

  r = run(dir, {"scan", "17B+24O", "48Ca+208Pb", "--at-ecm", "200", "--format", "json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, says);
  const nlohmann::json j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j["reactions"].size(), 2u);
  EXPECT_EQ(j["reactions"][0]["status"], "error");
  EXPECT_EQ(j["reactions"][0]["computed"], false);
  EXPECT_FALSE(j["reactions"][0].contains("barrier"));
  EXPECT_EQ(j["reactions"][1]["status"], "ok");
  EXPECT_GT(j["reactions"][1]["sigma_cap_mb"]["sigma_ecm200_mb"].get<double>(), 0.0);
}

}  // namespace
