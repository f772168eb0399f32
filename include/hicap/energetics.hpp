// Reaction energetics from the mass excesses of the partners, the compound
// nucleus and the partners with two or four neutrons moved between them.
#pragma once

namespace hicap {

// Mass excesses (MeV) of the eleven nuclides the model uses; 0.0 for a nuclide
// that is not in the table.
struct MassExcesses {
  double ME1 = 0.0, ME2 = 0.0, ME_CN = 0.0;  // projectile, target, compound nucleus
  double m4_1 = 0.0, p4_2 = 0.0;  // partner 1 less four neutrons, partner 2 plus four
  double p4_1 = 0.0, m4_2 = 0.0;  // partner 1 plus four, partner 2 less four
  double m2_1 = 0.0, p2_2 = 0.0;  // the same with two neutrons
  double p2_1 = 0.0, m2_2 = 0.0;
};

// Q-values (MeV).
struct Energetics {
  double Q = 0.0;                                  // of fusion: ME1 + ME2 - ME_CN
  double Q4n_12 = 0.0, Q4n_21 = 0.0, Q4n_pos = 0.0;  // 4n from 1 to 2, from 2 to 1, positive one
  double Q2n_12 = 0.0, Q2n_21 = 0.0, Q2n = 0.0;      // 2n likewise, and the larger
  double Q4n = 0.0;                                // the larger 4n value, as reported
};

// Effective deformation: beta2, or 0.5 sqrt(beta4^2 + beta2^2) when either is
// negative (a negative zero is not).
double effective_deformation(double beta2, double beta4);

// Q-values of the reaction and of moving two or four neutrons between the
// partners, in the order and with the comparisons of the model (not plain maxima).
Energetics derive_energetics(const MassExcesses& m);

}  // namespace hicap
