// The model core as a library: the same numbers as the console program, one
// table shared by threads, bad tables and reactions reported where they are.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <hicap/error.hpp>
#include <hicap/model.hpp>
#include <hicap/reaction.hpp>
#include <hicap/table.hpp>

#include "detail/barrier.hpp"
#include "detail/grid.hpp"
#include "program.hpp"
#include "textio/fixed.hpp"

namespace {

// A value as the console renders it in a field of w columns with d decimals.
std::string F(double x, int w, int d) {
  char buf[32];
  textio::render_fixed(buf, x, w, d);
  return std::string(buf, static_cast<size_t>(w));
}

// The built-in table: the 10,000 records of the best layout built from AME2020
// and FRDM(2012), the table the classic program is run on.
const char* kBest = "built-in";

// The console program's result files and report for a reaction on the shared
// table, rebuilt line by line from the core's numbers: equal to the last byte.
TEST(CoreEqualsConsole, EveryPrintedDigit) {
  const std::string table_text(hicap::builtin_table_text());
  const hicap::NuclideTable table = hicap::NuclideTable::from_text(table_text, kBest);
  ASSERT_EQ(table.size(), 10000u);

  for (const char* reply : {"48 20 208 82", "16 8 208 82", "48 20 238 92", "64 28 238 92",
                            "28 14 28 14", "12 6 12 6", "50 22 249 98"}) {
    SCOPED_TRACE(reply);
    TempDir dir;
    dir.write("MQ7_Beta4.txt", table_text);
    const Outcome o = run_in(dir, std::string(reply) + "\n");
    ASSERT_EQ(o.status, 0) << o.err;

    const hicap::Reaction r = hicap::parse_reaction(reply);
    const hicap::Model m = hicap::evaluate(table, r);
    const hicap::Barrier& b = m.barrier;
    const hicap::Energetics& en = m.energetics;

    const std::vector<std::string> report = records(o.out, "\n");
    ASSERT_GE(report.size(), 9u);
    EXPECT_EQ(report[3], " VB, RB, W = " + F(b.VB, 9, 3) + F(b.RB, 9, 3) + F(b.W, 9, 3) + "   ZOQ-v2.2");
    EXPECT_EQ(report[5], " Q-value,  E*       =" + F(en.Q, 10, 3) + F(b.Estar, 9, 3));
    EXPECT_EQ(report[6], " Delta_B,  Delta_tr =" + F(b.Delta_B, 10, 3) + F(b.Delta_tr, 9, 3));
    EXPECT_EQ(report[7], " Q4n    ,  Q2n      =" + F(en.Q4n, 10, 3) + F(en.Q2n, 9, 3));
    EXPECT_EQ(report[8], " Lambda_B           =" + F(b.Lambda_B, 10, 3));
    EXPECT_EQ(report[9], " average S2n:       =" + F(b.S2n_avg, 10, 3));

    const std::vector<double> E = hicap::model_energies(m.excitation);
    const std::vector<std::string> capture = records(dir.read("sigma_cap.DAT"));
    const std::vector<std::string> cross = records(dir.read("CROSS_T.DAT"));
    const std::vector<std::string> trans = records(dir.read("T.DAT"));
    ASSERT_EQ(capture.size(), E.size() + 5);
    ASSERT_EQ(cross.size(), E.size() + 1);
    ASSERT_EQ(trans.size(), 101 * E.size() + 1);
    double T[101];
    for (size_t i = 0; i < E.size(); ++i) {
      const hicap::Point p = hicap::evaluate_at(m.excitation, E[i], 100, T);
      ASSERT_EQ(capture[3 + i], " " + F(E[i], 15, 7) + F(p.sigma_cap, 15, 7) +
                                    F(p.sigma_cap * p.band, 15, 7) + F(p.sigma_cap / p.band, 15, 7));
      ASSERT_EQ(cross[1 + i], " " + F(E[i], 15, 7) + F(p.sigma_T, 15, 7) + F(p.sigma_cap, 15, 7));
      for (int L = 0; L <= 100; ++L) {
        ASSERT_EQ(trans[1 + 101 * i + static_cast<size_t>(L)],
                  " " + F(E[i], 9, 2) + F(L, 9, 2) + F(T[L], 9, 4));
      }
    }
  }
}

// Bit patterns of everything a reaction gives, for exact comparison.
std::vector<double> fingerprint(const hicap::NuclideTable& t, const hicap::Reaction& r) {
  const hicap::Model m = hicap::evaluate(t, r);
  std::vector<double> v = {m.barrier.VB, m.barrier.RB, m.barrier.W, m.energetics.Q,
                           m.energetics.Q4n, m.energetics.Q2n, m.barrier.Delta_B};
  double T[151];
  for (double e : hicap::model_energies(m.excitation)) {
    const hicap::Point p = hicap::evaluate_at(m.excitation, e, 150, T);
    v.insert(v.end(), {p.sigma_cap, p.band, p.sigma_T, p.mean_L, T[0], T[150]});
  }
  return v;
}

TEST(CoreTable, SharedByThreadsGivesTheSameNumbers) {
  const std::string text(hicap::builtin_table_text());
  const hicap::NuclideTable table = hicap::NuclideTable::from_text(text, "best");
  std::vector<hicap::Reaction> reactions;
  for (const char* p : {"48Ca", "50Ti", "54Cr", "58Fe", "64Ni", "70Zn"})
    for (const char* t : {"208Pb", "238U", "244Pu", "248Cm", "249Cf"})
      reactions.push_back(hicap::parse_reaction(std::string(p) + "+" + t));
  std::vector<std::vector<double>> serial;
  for (const auto& r : reactions) serial.push_back(fingerprint(table, r));

  std::vector<std::vector<std::vector<double>>> got(4);
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k) {
    threads.emplace_back([&, k] {
      // Each thread walks the reactions in its own order.
      const size_t n = reactions.size();
      got[k].resize(n);
      for (size_t i = 0; i < n; ++i) {
        const size_t j = k % 2 == 0 ? (i + 7 * static_cast<size_t>(k)) % n : n - 1 - i;
        got[k][j] = fingerprint(table, reactions[j]);
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int k = 0; k < 4; ++k) {
    for (size_t j = 0; j < reactions.size(); ++j) {
      ASSERT_EQ(got[k][j].size(), serial[j].size());
      EXPECT_EQ(std::memcmp(got[k][j].data(), serial[j].data(), serial[j].size() * sizeof(double)), 0)
          << "thread " << k << " reaction " << j;
    }
  }
}

TEST(CoreTable, RecordsIndexAndGrid) {
  // Free-form records as the console reads them: commas, a run-on record, a null
  // keeping the value before, an exponent, a repeat count; blank lines at the end.
  const hicap::NuclideTable t = hicap::NuclideTable::from_text(
      "48 20 -44.224868 0.0 0.0\n"
      "208,82,-21.748519,0,0\n"
      "4 2\n 2.42491 0 0\n"
      "48 20 9.9 1 1\n"
      "6 3 ,, 2*0.5\n"
      "1.2e1 6 0 0 0\n\n  \n",
      "t");
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t.index_of(48, 20), 0);  // the first record wins
  EXPECT_EQ(t.find(208, 82)->mass_excess, -21.748519);
  EXPECT_EQ(t.find(4, 2)->mass_excess, 2.42491);
  EXPECT_EQ(t.find(6, 3)->mass_excess, 9.9);  // the null keeps the value before
  EXPECT_EQ(t.find(6, 3)->beta4, 0.5);
  EXPECT_EQ(t.index_of(12, 6), 5);
  EXPECT_EQ(t.index_of(12.5, 6), -1);
  EXPECT_EQ(t.index_of(209, 82), -1);
  // In the grid a later record wins.
  EXPECT_EQ(t.binding(28, 20), hicap::detail::grid_value(48, 20, 9.9));
  EXPECT_EQ(t.mass_source(0), hicap::MassSource::Unknown);
}

TEST(CoreTable, BadRecordsGiveLineAndColumn) {
  struct Case {
    const char* text;
    size_t line, column;
    const char* reason;
  } cases[] = {
      {"48 20 -44.2 0 0\n208 82 2.4x 0 0\n", 2, 8, "\"2.4x\" is not a number"},
      {"48 20 1.2.3 0 0\n", 1, 7, "\"1.2.3\" is not a valid number, or is beyond +-1.8e308"},
      {"48 20 -44.2 0 0\n\n  1 1e999 0 0 0\n", 3, 5, "\"1e999\" is not a valid number, or is beyond +-1.8e308"},
      {"48 20 -44.2 0 0\n208 82 -21.7\n", 2, 1, "the text ends inside a record (A Z mass-excess beta2 beta4)"},
      {"48 20 'x' 0 0\n", 1, 7, "\"'x'\" is not a number"},
  };
  for (const Case& c : cases) {
    try {
      hicap::NuclideTable::from_text(c.text, "table.txt");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const hicap::InputError& e) {
      EXPECT_EQ(e.source(), "table.txt");
      EXPECT_EQ(e.line(), c.line) << c.text;
      EXPECT_EQ(e.column(), c.column) << c.text;
      EXPECT_EQ(e.reason(), c.reason) << c.text;
      EXPECT_EQ(std::string(e.what()), "table.txt:" + std::to_string(c.line) + ":" +
                                           std::to_string(c.column) + ": " + c.reason);
    }
  }
  EXPECT_THROW(hicap::NuclideTable::load("/nonexistent/table.txt"), hicap::InputError);
}

TEST(CoreReaction, FormsAndErrors) {
  struct Ok {
    const char* text;
    double A1, Z1, A2, Z2;
  } ok[] = {
      {"48Ca+208Pb", 48, 20, 208, 82}, {"48Ca + 208Pb", 48, 20, 208, 82},
      {"ca48+pb208", 48, 20, 208, 82}, {"48 20 208 82", 48, 20, 208, 82},
      {"48,20,208,82", 48, 20, 208, 82}, {" Ca-48 + Pb-208 ", 48, 20, 208, 82},
      {"4He+294Og", 4, 2, 294, 118}, {"1H+1H", 1, 1, 1, 1},
  };
  for (const Ok& c : ok) {
    const hicap::Reaction r = hicap::parse_reaction(c.text);
    EXPECT_EQ(r.A1, c.A1) << c.text;
    EXPECT_EQ(r.Z1, c.Z1) << c.text;
    EXPECT_EQ(r.A2, c.A2) << c.text;
    EXPECT_EQ(r.Z2, c.Z2) << c.text;
  }
  EXPECT_EQ(hicap::reaction_label(hicap::parse_reaction("ca48+pb208")), "48Ca+208Pb");

  struct Bad {
    const char* text;
    const char* message;
  } bad[] = {
      {"20 48 82 208", "\"20 48 82 208\" is not a reaction: Z = 48 is larger than A = 20 (mass and charge number swapped?)"},
      {"48Xx+208Pb", "\"48Xx+208Pb\" is not a reaction: projectile \"48Xx\": unknown element symbol \"Xx\""},
      {"48 20 208", "\"48 20 208\" is not a reaction: write it as 48Ca+208Pb or as four numbers A1 Z1 A2 Z2"},
      {"48.5 20 208 82", "\"48.5 20 208 82\" is not a reaction: \"48.5\" is not a positive whole number"},
      {"0 0 208 82", "\"0 0 208 82\" is not a reaction: \"0\" is not a positive whole number"},
      {"Ca+208Pb", "\"Ca+208Pb\" is not a reaction: projectile \"Ca\": write it as mass number and element symbol, e.g. 208Pb"},
      {"10Ca+208Pb", "\"10Ca+208Pb\" is not a reaction: Z = 20 is larger than A = 10 (mass and charge number swapped?)"},
      {"48Ca+208Pb+1n", "\"48Ca+208Pb+1n\" is not a reaction: a reaction has two partners, projectile+target"},
      {"", "\"\" is not a reaction: write it as 48Ca+208Pb or as four numbers A1 Z1 A2 Z2"},
      // A run of isotopes typed as one nuclide points to the way scans take it.
      {"Ca40-48+208Pb", "\"Ca40-48+208Pb\" is not a reaction: projectile \"Ca40-48\": did you mean Ca:40-48 (a set of isotopes, as scans take them)?"},
      {"48Ca+204-208Pb", "\"48Ca+204-208Pb\" is not a reaction: target \"204-208Pb\": did you mean Pb:204-208 (a set of isotopes, as scans take them)?"},
      {"48Ca+Xx204-208", "\"48Ca+Xx204-208\" is not a reaction: target \"Xx204-208\": unknown element symbol \"Xx\""},
  };
  for (const Bad& c : bad) {
    try {
      hicap::parse_reaction(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const hicap::InputError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_EQ(hicap::parse_nuclide("pb208").Z, 82);
  EXPECT_EQ(hicap::parse_nuclide("208 82").A, 208);
  EXPECT_THROW(hicap::parse_nuclide("82 208"), hicap::InputError);
}

TEST(CoreModel, MissingNuclidesAreNamed) {
  const hicap::NuclideTable t = hicap::NuclideTable::from_text(
      "48 20 -44.224868 0 0\n208 82 -21.748519 0 0\n256 102 87.82 0.236 0.08\n", "t");
  const hicap::Lookup l = hicap::look_up(t, hicap::parse_reaction("48Ca+208Pb"));
  EXPECT_TRUE(l.found[hicap::Role::Projectile] && l.found[hicap::Role::Target] && l.found[hicap::Role::Compound]);
  EXPECT_FALSE(l.found[hicap::Role::ProjectileMinus4n]);
  EXPECT_FALSE(l.all_found());
  EXPECT_EQ(hicap::nuclide_label(l.A[hicap::Role::TargetPlus2n], l.Z[hicap::Role::TargetPlus2n]), "210Pb");
  EXPECT_EQ(l.missing().size(), 8u);
  EXPECT_EQ(hicap::missing_list(l),
            "projectile - 4n 44Ca, target + 4n 212Pb, projectile + 4n 52Ca, target - 4n 204Pb, "
            "projectile - 2n 46Ca, target + 2n 210Pb, projectile + 2n 50Ca, target - 2n 206Pb");
  EXPECT_EQ(l.me.ME_CN, 87.82);

  // evaluate() refuses the reaction unless told to take the missing ones as 0.
  try {
    hicap::evaluate(t, hicap::parse_reaction("48Ca+208Pb"));
    ADD_FAILURE() << "evaluated with missing nuclides";
  } catch (const hicap::InputError& e) {
    EXPECT_EQ(std::string(e.what()), "48Ca+208Pb: not in the table t: " + hicap::missing_list(l));
  }
  const hicap::Model m = hicap::evaluate(t, hicap::parse_reaction("48Ca+208Pb"), hicap::Missing::as_zero);
  EXPECT_EQ(m.lookup.missing().size(), 8u);
  EXPECT_EQ(m.energetics.Q, -44.224868 + -21.748519 - 87.82);
}

// A reaction given by its numbers is checked as a typed one is, before any look-up.
TEST(CoreModel, NumericReactionsAreChecked) {
  const hicap::NuclideTable& t = hicap::NuclideTable::builtin();
  struct Bad {
    hicap::Reaction r;
    const char* message;
  } bad[] = {
      {{48.5, 20, 208, 82}, "\"48.5 20 208 82\" is not a reaction: \"48.5\" is not a positive whole number"},
      {{48, 20, 208, 82.25}, "\"48 20 208 82.25\" is not a reaction: \"82.25\" is not a positive whole number"},
      {{0, 0, 208, 82}, "\"0 0 208 82\" is not a reaction: \"0\" is not a positive whole number"},
      {{48, -20, 208, 82}, "\"48 -20 208 82\" is not a reaction: \"-20\" is not a positive whole number"},
      {{48, 20, NAN, 82}, "\"48 20 nan 82\" is not a reaction: \"nan\" is not a positive whole number"},
      {{48, 20, 1e6, 82}, "\"48 20 1000000 82\" is not a reaction: \"1000000\" is not a positive whole number"},
      {{20, 48, 208, 82}, "\"20 48 208 82\" is not a reaction: Z = 48 is larger than A = 20 (mass and charge number swapped?)"},
      {{48, 20, 82, 208}, "\"48 20 82 208\" is not a reaction: Z = 208 is larger than A = 82 (mass and charge number swapped?)"},
  };
  for (const Bad& c : bad) {
    try {
      hicap::evaluate(t, c.r, hicap::Missing::as_zero);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const hicap::InputError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_NO_THROW(hicap::check_reaction({48, 20, 208, 82}));
  EXPECT_EQ(hicap::evaluate(t, {48, 20, 208, 82}).barrier.VB,
            hicap::evaluate(t, hicap::parse_reaction("48Ca+208Pb")).barrier.VB);
}

// Caller-given barrier parameters reproduce the model's own excitation function.
TEST(CoreModel, SetupForGivenParametersMatchesTheModel) {
  const std::string text(hicap::builtin_table_text());
  const hicap::NuclideTable table = hicap::NuclideTable::from_text(text, "best");
  const hicap::Model m = hicap::evaluate(table, hicap::parse_reaction("48Ca+238U"));
  const hicap::ExcitationSetup s =
      hicap::setup_for(m.barrier.VB, m.barrier.RB, m.barrier.W, (48.0 * 238.0) / (48.0 + 238.0));
  for (double e : hicap::model_energies(m.excitation)) {
    const hicap::Point a = hicap::evaluate_at(m.excitation, e, 100), b = hicap::evaluate_at(s, e, 100);
    ASSERT_EQ(a.sigma_cap, b.sigma_cap);
    ASSERT_EQ(a.sigma_T, b.sigma_T);
  }
}

// Laboratory and centre-of-mass energies, target at rest, against the
// textbook formulas evaluated in long double: sqrt(s) - M1 - M2 with
// s = M1^2 + M2^2 + 2 M2 (Elab + M1), and its inverse. The classical
// conversion is Elab M2 / (M1 + M2) to the bit.
TEST(Kinematics, LabAndCentreOfMassEnergies) {
  const hicap::NuclideTable& table = hicap::NuclideTable::builtin();
  struct Case {
    const char* reaction;
    double Elab;  // MeV
  } cases[] = {
      {"48Ca+238U", 240.0},   // 5 MeV per nucleon
      {"238U+48Ca", 1428.0},  // inverse kinematics, 6 MeV per nucleon
      {"16O+208Pb", 80.0},
      {"12C+12C", 1200.0},    // 100 MeV per nucleon
      {"40Ar+208Pb", 20.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reaction);
    const hicap::Model m = hicap::evaluate(table, hicap::parse_reaction(c.reaction));
    const long double u = 931.49410242L;
    const long double M1 = m.reaction.A1 * u + m.lookup.me.ME1, M2 = m.reaction.A2 * u + m.lookup.me.ME2;
    const long double E = c.Elab;
    const long double Ecm = std::sqrt(M1 * M1 + M2 * M2 + 2 * M2 * (E + M1)) - M1 - M2;
    const hicap::LabFrame rel(m.lookup, hicap::Kinematics::relativistic);
    const hicap::LabFrame cls(m.lookup, hicap::Kinematics::classical);
    EXPECT_NEAR(rel.ecm(c.Elab), static_cast<double>(Ecm), 1e-13 * c.Elab);
    const double ecm = rel.ecm(c.Elab);
    const long double back = ((ecm + M1 + M2) * (ecm + M1 + M2) - M1 * M1 - M2 * M2) / (2 * M2) - M1;
    EXPECT_NEAR(rel.elab(ecm), static_cast<double>(back), 1e-13 * c.Elab);
    EXPECT_EQ(cls.ecm(c.Elab), c.Elab * cls.M2 / (cls.M1 + cls.M2));
    EXPECT_LT(rel.ecm(c.Elab), cls.ecm(c.Elab));
  }
  // 48Ca+238U at 5 MeV per nucleon: the relativistic Ecm is lower by about 0.075 MeV.
  const hicap::Model m = hicap::evaluate(table, hicap::parse_reaction("48Ca+238U"));
  const double d = hicap::LabFrame(m.lookup, hicap::Kinematics::classical).ecm(240.0) -
                   hicap::LabFrame(m.lookup, hicap::Kinematics::relativistic).ecm(240.0);
  EXPECT_GT(d, 0.070);
  EXPECT_LT(d, 0.080);
}

// Each conversion and its inverse return the energy they started from, to a
// few units in the last place, from 1 keV to 100 GeV; huge energies stay finite.
TEST(Kinematics, InverseRoundTrip) {
  const hicap::Model m =
      hicap::evaluate(hicap::NuclideTable::builtin(), hicap::parse_reaction("48Ca+249Bk"));
  for (const hicap::Kinematics k : {hicap::Kinematics::relativistic, hicap::Kinematics::classical}) {
    const hicap::LabFrame f(m.lookup, k);
    for (double E : {1e-3, 0.5, 240.0, 1234.5678, 1e5, 1e8}) {
      SCOPED_TRACE(std::string(hicap::kinematics_name(k)) + " " + std::to_string(E));
      EXPECT_NEAR(f.elab(f.ecm(E)), E, 4e-16 * E * 4);
      EXPECT_NEAR(f.ecm(f.elab(E)), E, 4e-16 * E * 4);
    }
  }
  const hicap::LabFrame rel(m.lookup, hicap::Kinematics::relativistic);
  EXPECT_TRUE(std::isfinite(rel.ecm(1e308)));
  EXPECT_GT(rel.ecm(1e308), 0.0);
  EXPECT_NEAR(rel.elab(rel.ecm(1e308)), 1e308, 1e308 * 1e-15);
}

TEST(Kinematics, NamesAndRefusals) {
  EXPECT_EQ(hicap::parse_kinematics("relativistic", "k"), hicap::Kinematics::relativistic);
  EXPECT_EQ(hicap::parse_kinematics("classical", "k"), hicap::Kinematics::classical);
  EXPECT_EQ(hicap::kDefaultKinematics, hicap::Kinematics::relativistic);
  for (const char* bad : {"", "Relativistic", "classic", "relativistic "}) {
    try {
      hicap::parse_kinematics(bad, "--kinematics");
      ADD_FAILURE() << "accepted \"" << bad << "\"";
    } catch (const hicap::InputError& e) {
      EXPECT_EQ(std::string(e.what()),
                "--kinematics: \"" + std::string(bad) + "\" is not relativistic or classical");
    }
  }
}

// barrier_cells lists the grid cells barrier_input reads, so that a program
// may fill just those. Copying only the listed cells of a grid into an empty
// one must give the same barrier input, to the bit: for a grid where every
// cell holds a value of its own (a cell read but not listed reads 0 instead),
// and for one with holes, where the curvature's stencil is often incomplete.
TEST(BarrierCells, TheListedCellsAloneGiveTheSameBarrierInput) {
  uint64_t s = 20261213;
  auto next = [&s] {
    s = s * 6364136223846793005u + 1442695040888963407u;
    return s >> 33;
  };
  auto dense = std::make_unique<hicap::detail::Grid>();
  auto holes = std::make_unique<hicap::detail::Grid>();
  for (int n = 1; n <= hicap::detail::kMaxN; ++n) {
    for (int z = 1; z <= hicap::detail::kMaxZ; ++z) {
      dense->cell[n - 1][z - 1] = -(1.0 + 0.001 * n + 1.37 * z + 0.01 * ((n * z) % 17));
      holes->cell[n - 1][z - 1] = next() % 10 < 3 ? 0.0 : -static_cast<double>(next() % 100000) / 97.0;
    }
  }
  auto sparse = std::make_unique<hicap::detail::Grid>();
  sparse->clear();

  // Partners on and around the grid's borders and the curvature's bounds,
  // whole and not, and values no nuclide has.
  std::vector<std::pair<double, double>> nuclides;
  for (int z : {-1, 0, 1, 2, 7, 8, 9, 10, 11, 64, 127, 128, 129, 130, 131, 132})
    for (int n : {-3, -2, -1, 0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 150, 296, 297, 298, 299, 300, 301, 302, 303})
      for (double f : {0.0, 0.5, -0.5, 0.75})
        nuclides.emplace_back(n + z + f, z + (f == 0.75 ? 0.25 : 0.0));
  const double odd[][2] = {{NAN, 20},      {48, NAN},         {INFINITY, 20},  {-INFINITY, 8},
                           {1e300, 20},    {48, 1e300},       {-1e300, -5},    {2147483647.0, 1},
                           {2147483649.0, 1}, {-2147483648.5, 0}, {4294967344.0, 20}, {-0.0, -0.0}};
  for (const auto& o : odd) nuclides.emplace_back(o[0], o[1]);
  const size_t m = nuclides.size();

  hicap::Energetics en;
  en.Q = -160.5;
  for (const hicap::detail::Grid* full : {dense.get(), holes.get()}) {
    for (size_t i = 0; i < m; ++i) {
      const auto& p = nuclides[i];
      const auto& q = nuclides[(i * 37 + 11) % m];
      const hicap::Reaction r{p.first, p.second, q.first, q.second};
      hicap::detail::GridCell cells[hicap::detail::kBarrierCells + 2];
      cells[hicap::detail::kBarrierCells] = cells[hicap::detail::kBarrierCells + 1] = {-77, -77};
      const int k = hicap::detail::barrier_cells(
          r, std::span<hicap::detail::GridCell, hicap::detail::kBarrierCells>(cells, hicap::detail::kBarrierCells));
      ASSERT_GE(k, 0);
      ASSERT_LE(k, hicap::detail::kBarrierCells);
      EXPECT_EQ(cells[hicap::detail::kBarrierCells].n, -77) << "written past the list";
      EXPECT_EQ(cells[hicap::detail::kBarrierCells + 1].z, -77) << "written past the list";
      for (int j = 0; j < k; ++j) {
        const int32_t n = cells[j].n, z = cells[j].z;
        if (n >= 1 && n <= hicap::detail::kMaxN && z >= 1 && z <= hicap::detail::kMaxZ) sparse->cell[n - 1][z - 1] = full->at(n, z);
      }
      const hicap::detail::BarrierInput a = hicap::detail::barrier_input(*full, r, en, 0.25, 0.0);
      const hicap::detail::BarrierInput b = hicap::detail::barrier_input(*sparse, r, en, 0.25, 0.0);
      EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0)
          << (full == dense.get() ? "dense" : "with holes") << ", reaction " << r.A1 << " " << r.Z1 << " "
          << r.A2 << " " << r.Z2 << ": curvatures " << a.curv1 << " / " << b.curv1 << ", " << a.curv2 << " / "
          << b.curv2 << "; B1 " << a.B1 << " / " << b.B1 << ", B2 " << a.B2 << " / " << b.B2;
      // Empty again for the next reaction.
      for (int j = 0; j < k; ++j) {
        const int32_t n = cells[j].n, z = cells[j].z;
        if (n >= 1 && n <= hicap::detail::kMaxN && z >= 1 && z <= hicap::detail::kMaxZ) sparse->cell[n - 1][z - 1] = 0.0;
      }
    }
  }
}

}  // namespace
