/*
 * Derives reaction Q-values from mass excesses, and reduces beta2 and beta4 to one deformation
 * value.
 */
#include <hicap/model.hpp>

#include <cmath>

namespace hicap {

double effective_deformation(double beta2, double beta4) {
  // Any negative beta switches to half their quadrature sum. For example, beta2 = -0.3 and beta4 =
  // 0.4 give 0.5·√0.25 = 0.25.
  if (beta2 < 0.0 || beta4 < 0.0) return 0.5 * std::sqrt(beta4 * beta4 + beta2 * beta2);
  return beta2;
}

Energetics derive_energetics(const MassExcesses& m) {
  Energetics e;
  const double ME12 = m.ME1 + m.ME2;
  e.Q = ME12 - m.ME_CN;
  e.Q4n_12 = (ME12 - m.m4_1) - m.p4_2;
  e.Q4n_21 = (ME12 - m.p4_1) - m.m4_2;
  e.Q4n_pos = 0.0;
  // When both four-neutron Q-values are positive, Q4n_21 overwrites Q4n_12. When neither is
  // positive, Q4n_pos stays 0.
  if (e.Q4n_12 > 0.0) e.Q4n_pos = e.Q4n_12;
  if (e.Q4n_21 > 0.0) e.Q4n_pos = e.Q4n_21;
  e.Q2n_12 = (ME12 - m.m2_1) - m.p2_2;
  e.Q2n_21 = (ME12 - m.p2_1) - m.m2_2;
  e.Q2n = (e.Q2n_12 > e.Q2n_21) ? e.Q2n_12 : e.Q2n_21;
  // The larger four-neutron Q-value; a tie or a NaN gives the second.
  e.Q4n = (e.Q4n_21 < e.Q4n_12) ? e.Q4n_12 : e.Q4n_21;
  return e;
}

}  // namespace hicap
