// The reaction and what the table says about the nuclides around it.
#pragma once

#include <cstdint>
#include <string_view>

namespace nucdata {

// The reaction as typed, with the labels of the reaction line.
struct Reaction {
  double A1 = 0.0, Z1 = 0.0, A2 = 0.0, Z2 = 0.0;
  int16_t IA1 = 0, IA2 = 0;  // mass numbers truncated, low 16 bits
  std::string_view SYM1, SYM2;
};

// Labels of a typed reaction: IA from the truncated mass numbers (a mass number
// above 32767 wraps around), SYM from the truncated charge numbers.
Reaction make_reaction(double a1, double z1, double a2, double z2);

// Mass excesses found by the eleven searches (0.0 for a nuclide not in the table).
struct MassExcesses {
  double ME1 = 0.0, ME2 = 0.0, ME_CN = 0.0;
  double m4_1 = 0.0, p4_2 = 0.0;  // partner 1 less four neutrons, partner 2 plus four
  double p4_1 = 0.0, m4_2 = 0.0;  // partner 1 plus four, partner 2 less four
  double m2_1 = 0.0, p2_2 = 0.0;
  double p2_1 = 0.0, m2_2 = 0.0;
};

struct Energetics {
  double Q = 0.0;
  double Q4n_12 = 0.0, Q4n_21 = 0.0, Q4n_pos = 0.0;
  double Q2n_12 = 0.0, Q2n_21 = 0.0, Q2n = 0.0;
};

// Effective deformation: beta2, or 0.5 sqrt(beta4^2 + beta2^2) when either is
// negative (a negative zero is not).
double effective_deformation(double beta2, double beta4);

// Q-values of the reaction and of moving two or four neutrons between the
// partners, in the order and with the comparisons of the model (not plain maxima).
Energetics derive_energetics(const MassExcesses& m);

struct SearchResult {
  MassExcesses me;
  double Def1 = 0.0, Def2 = 0.0;
};

// The eleven passes over the table (unit 1), each from its first record, taking
// the first record whose A and Z equal the target exactly. rec holds the shared
// values of the table's reads.
SearchResult search_table(const Reaction& r, double rec[5]);

}  // namespace nucdata
