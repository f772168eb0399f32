// The reaction labels, the eleven table searches and the Q-values built from them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "detail/grid.hpp"
#include "cursor_fixture.hpp"
#include "nucdata/search.hpp"
#include "table_fixture.hpp"

namespace {

TEST(Labels, MassNumbersAndSymbols) {
  auto r = nucdata::make_reaction(48, 20, 208, 82);
  EXPECT_EQ(r.IA1, 48);
  EXPECT_EQ(r.IA2, 208);
  EXPECT_EQ(r.SYM1, "Ca");
  EXPECT_EQ(r.SYM2, "Pb");
  r = nucdata::make_reaction(48.5, 20.9, 1.5, 1.2);
  EXPECT_EQ(r.IA1, 48);
  EXPECT_EQ(r.SYM1, "Ca");
  EXPECT_EQ(r.IA2, 1);
  EXPECT_EQ(r.SYM2, "H ");
  struct Row {
    double z;
    const char* sym;
  } syms[] = {{1, "H "}, {6, "C "}, {92, "U "}, {110, "Ds"}, {111, "Rg"}, {118, "Og"},
              {119, "??"}, {0, "??"}, {-3, "??"}, {NAN, "??"}, {1e12, "??"}};
  for (const auto& s : syms) EXPECT_EQ(nucdata::make_reaction(1, s.z, 1, 1).SYM1, s.sym) << s.z;
  struct Wrap {
    double a;
    int16_t ia;
  } wraps[] = {{32767, 32767}, {32768, -32768}, {65536 + 48, 48}, {-1.5, -1}, {NAN, 0}, {1e300, 0}};
  for (const auto& w : wraps) EXPECT_EQ(nucdata::make_reaction(w.a, 1, 1, 1).IA1, w.ia) << w.a;
}

TEST(Deformation, Rule) {
  struct Row {
    double b2, b4, def;
  } rows[] = {{-0.3, 0.4, 0.25}, {0.3, -0.4, 0.25}, {0.3, 0.4, 0.3}, {0.236, -0.0, 0.236},
              {-0.0, 0.1, -0.0}, {0.0, 0.0, 0.0}};
  for (const auto& r : rows) EXPECT_EQ(hicap::effective_deformation(r.b2, r.b4), r.def) << r.b2 << " " << r.b4;
}

TEST(Energetics, ChoiceRulesAndSwappedPartners) {
  hicap::MassExcesses m;
  m.ME1 = -44.0;
  m.ME2 = -21.0;
  m.ME_CN = 90.0;
  m.m4_1 = -41.0;  // Q4n_12 = (-65 + 41) - p4_2
  m.p4_2 = -30.0;  // Q4n_12 = 6
  m.p4_1 = -60.0;  // Q4n_21 = (-65 + 60) - m4_2
  m.m4_2 = -7.0;   // Q4n_21 = 2
  m.m2_1 = -43.0;
  m.p2_2 = -25.0;  // Q2n_12 = 3
  m.p2_1 = -50.0;
  m.m2_2 = -15.0;  // Q2n_21 = 0
  auto e = hicap::derive_energetics(m);
  EXPECT_EQ(e.Q, -155.0);
  EXPECT_EQ(e.Q4n_12, 6.0);
  EXPECT_EQ(e.Q4n_21, 2.0);
  EXPECT_EQ(e.Q4n_pos, 2.0);  // the second when both are positive, not the larger
  EXPECT_EQ(e.Q2n, 3.0);

  // Swap the partners: each directional Q-value takes its counterpart's place.
  hicap::MassExcesses s = m;
  std::swap(s.ME1, s.ME2);
  s.m4_1 = m.m4_2;
  s.p4_2 = m.p4_1;
  s.p4_1 = m.p4_2;
  s.m4_2 = m.m4_1;
  s.m2_1 = m.m2_2;
  s.p2_2 = m.p2_1;
  s.p2_1 = m.p2_2;
  s.m2_2 = m.m2_1;
  auto f = hicap::derive_energetics(s);
  EXPECT_EQ(f.Q, e.Q);
  EXPECT_EQ(f.Q4n_12, e.Q4n_21);
  EXPECT_EQ(f.Q4n_21, e.Q4n_12);
  EXPECT_EQ(f.Q4n_pos, 6.0);
  EXPECT_EQ(f.Q2n, 3.0);

  // Neither four-neutron Q-value positive; two-neutron tie and NaN take the second.
  hicap::MassExcesses z;
  z.ME1 = -1.0;
  z.p2_1 = NAN;
  e = hicap::derive_energetics(z);
  EXPECT_EQ(e.Q4n_pos, 0.0);
  EXPECT_TRUE(std::isnan(e.Q2n));
  z.p2_1 = 0.0;
  z.m2_1 = 0.0;
  e = hicap::derive_energetics(z);
  EXPECT_EQ(e.Q2n, e.Q2n_21);
}

nucdata::SearchResult search(const std::string& table, double a1, double z1, double a2, double z2) {
  auto cur = open_table(table);
  double rec[5] = {};
  return nucdata::search_table(*cur, nucdata::make_reaction(a1, z1, a2, z2), rec);
}

TEST(Search, FirstMatchOfEveryPass) {
  const std::string table =
      "48 20 -44.224868 -0.3 0.4\n"
      "48 20 -1.0 0.0 0.0\n"  // a second record of the same nuclide: not taken
      "208 82 -21.748519 0.0 0.0\n"
      "256 102 87.8 0.2 0.0\n"
      "44 20 -41.468 0 0\n212 82 -7.55 0 0\n52 20 -34.2 0 0\n204 82 -25.1 0 0\n"
      "46 20 -43.1 0 0\n210 82 -14.7 0 0\n50 20 -39.6 0 0\n206 82 -23.8 0 0\n";
  const auto s = search(table, 48, 20, 208, 82);
  EXPECT_EQ(s.me.ME1, -44.224868);
  EXPECT_EQ(s.Def1, 0.25);
  EXPECT_EQ(s.me.ME2, -21.748519);
  EXPECT_EQ(s.Def2, 0.0);
  EXPECT_EQ(s.me.ME_CN, 87.8);
  EXPECT_EQ(s.me.m4_1, -41.468);
  EXPECT_EQ(s.me.p4_2, -7.55);
  EXPECT_EQ(s.me.p4_1, -34.2);
  EXPECT_EQ(s.me.m4_2, -25.1);
  EXPECT_EQ(s.me.m2_1, -43.1);
  EXPECT_EQ(s.me.p2_2, -14.7);
  EXPECT_EQ(s.me.p2_1, -39.6);
  EXPECT_EQ(s.me.m2_2, -23.8);
}

// Statements other than plain numbers (nulls, an exponent) end the indexed
// run; the searches read on after them as a reading from the start would, in the
// first pass and in the passes that replay what it met.
TEST(Search, RecordsAfterOtherStatementsAreFoundInEveryPass) {
  const std::string table =
      "48 20 -44.2 0.1 0\n"
      "6,3,,0,0\n"
      "208 82 -21.7 0 0\n"
      "52 20 -34.2 0 0\n"
      "1e1 5 2.5 0 0\n"
      "44 20 -41.468 0 0\n"
      "20 1e1 7.5 0 0\n";
  const auto s = search(table, 48, 20, 208, 82);
  EXPECT_EQ(s.me.ME1, -44.2);
  EXPECT_EQ(s.me.ME2, -21.7);
  EXPECT_EQ(s.me.p4_1, -34.2);
  EXPECT_EQ(s.me.m4_1, -41.468);
  EXPECT_EQ(s.me.m2_1, 0.0);
  EXPECT_EQ(s.me.p4_2, 0.0);
  // Reaction 10 5 + 6 3: the exponent's record, and the nulls' record, which
  // keeps the mass excess of the statement before it.
  const auto t = search(table, 10, 5, 6, 3);
  EXPECT_EQ(t.me.ME1, 2.5);
  EXPECT_EQ(t.me.ME2, -44.2);
  EXPECT_EQ(t.me.ME_CN, 0.0);
}

TEST(Search, FractionalMassNumberMissesEverything) {
  const auto s = search("48 20 -44.2 0.1 0\n208 82 -21.7 0 0\n", 48.5, 20, 208.5, 82);
  EXPECT_EQ(s.me.ME1, 0.0);
  EXPECT_EQ(s.me.ME2, 0.0);
  EXPECT_EQ(s.Def1, 0.0);
  EXPECT_EQ(s.me.ME_CN, 0.0);
}

TEST(Search, NuclideBeyondTheGridRecordsIsFound) {
  const auto s = search(padding(10000) + "208 82 -21.748519 0 0\n", 48, 20, 208, 82);
  EXPECT_EQ(s.me.ME2, -21.748519);
}

TEST(Search, TrailingBlankLineEndsAMissingPass) {
  EXPECT_EQ(table_diagnostic([] { search("48 20 -44.2 0 0\n208 82 -21.7 0 0\n\n", 48, 20, 208, 82); }), 24);
}

TEST(Search, BadRecordReachedByAPassEndsTheRun) {
  // Found before the bad record: fine until the first pass that runs past it.
  EXPECT_EQ(table_diagnostic([] { search("48 20 -44.2 0 0\n208 82 -21.7 0 0\n1 x 0 0 0\n", 48, 20, 208, 82); }),
            59);
}

}  // namespace
