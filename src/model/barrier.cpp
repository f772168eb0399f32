/*
 * Turns one BarrierInput into a Barrier in a single pass with no shared state. Isospin asymmetries
 * feed a curvature term and a capped neutron-transfer term. The charge product over the summed
 * cube-root radii gives zeta, and zeta gives the height VB0, from which Emin, Emax, RB, W0 and
 * Lambda_B follow. The order of the steps matters because later fields read earlier ones. The last
 * step picks the light-system rule or the plain one for VB, W and Estar.
 */
#include "detail/barrier.hpp"

#include <cmath>

#include "detail/numeric.hpp"

namespace hicap::detail {

// Both conditions must hold: at least one partner with mass number at most kLightA, and Lambda_B
// at least kLightLambda.
bool light_system(double A1, double A2, double Lambda_B) {
  return (A1 <= kLightA || A2 <= kLightA) && Lambda_B >= kLightLambda;
}

Barrier compute_barrier(const BarrierInput& in) {
  Barrier b{};
  const double A1 = in.A1, Z1 = in.Z1, A2 = in.A2, Z2 = in.Z2;

  // Isospin asymmetries.
  const double N1 = A1 - Z1, N2 = A2 - Z2;
  const double I1 = (N1 - Z1) / A1;
  const double I2 = (N2 - Z2) / A2;

  // Shell-structure (curvature) term and neutron-transfer term.
  b.Delta_B = ((I1 * I1) * in.curv1) + ((I2 * I2) * in.curv2);
  // The transfer term is half the positive four-neutron Q-value times the asymmetry gap, capped at
  // 1 on the next line. For example, Q4n_pos = 4 and |I2 - I1| = 0.1 give 0.2, while a product
  // giving 1.5 is cut to 1.
  const double d = (in.Q4n_pos * std::fabs(I2 - I1)) * 0.5;
  b.Delta_tr = d > 1.0 ? 1.0 : d;

  // Average two-neutron separation energy; the more neutron-rich partner donates.
  if (I2 > I1) {
    b.S2n_avg = 0.5 * (((in.B1 - in.B1_plus2) + in.B2_minus2) - in.B2);
  } else {
    b.S2n_avg = 0.5 * ((in.B2 + (in.B1_minus2 - in.B1)) - in.B2_plus2);
  }

  const double a1 = std::pow(A1, kThird);
  const double a2 = std::pow(A2, kThird);
  const double Rsum = a1 + a2;
  // fZ rises toward 1 as the charges grow. For Z1 = Z2 = 8 each cube root is 2, their product is
  // 4, and fZ = 0.75.
  b.fZ = 1.0 - 1.0 / (std::pow(Z1, kThird) * std::pow(Z2, kThird));

  const double u = (Z1 * Z2) / Rsum;
  b.zeta = b.fZ * u;
  const double zeta = b.zeta;

  b.VB0 = ((b.Delta_B - b.Delta_tr) + kCoul1 * zeta) + (kCoul2 * zeta) * zeta;
  const double VB0 = b.VB0;

  // Emin goes through a 32-bit integer, so it is whole, while Emax keeps its fraction.
  b.Emin = static_cast<double>(trunc_i32(kEminFactor * VB0 - 2.0));
  b.Emax = kEmaxFactor * VB0 + 20.0;

  const double DefSum = a1 * std::fabs(in.Def1) + a2 * std::fabs(in.Def2);
  b.RB = ((kRadius * Rsum) / b.fZ) / (std::exp(((u / a1) / a2) - kRadiusOffset) + 1.0);

  const double NCN = ((A1 - Z1) - Z2) + A2;
  const double t1 = ((a1 * in.Def1) * in.Def1) / kFourPi;
  const double t2 = ((a2 * in.Def2) * in.Def2) / kFourPi;
  const double e = (in.Q + VB0) / 33.0;
  // Spread adds both deformation terms and e in quadrature, so it is never negative.
  const double Spread = std::sqrt((t2 * t2 + t1 * t1) + e * e);

  b.W0 = ((kWidth0 * (DefSum + 1.0) - b.Delta_B / std::pow(NCN, kThirdCN)) +
          Spread * (kWidthVB * VB0)) +
         (b.Delta_tr * b.S2n_avg) / (in.Q + VB0);

  // If VB0 is not positive the root yields NaN, and the light test below then fails, since
  // comparisons with NaN are false.
  b.Lambda_B = kHbarC / std::sqrt((((kTwoAmu * A1) * A2) / (A1 + A2)) * VB0);

  b.light_rule = light_system(A1, A2, b.Lambda_B);
  // The light rule drops the deformation, Delta_B/NCN and transfer parts from the width, zeroes
  // Delta_tr and rebuilds VB without it. W0 is still kept in the Barrier.
  if (b.light_rule) {
    b.W = kWidthVB * VB0 + kWidth0;
    b.Delta_tr = 0.0;
    b.VB = (b.Delta_B + kCoul1 * zeta) + (kCoul2 * zeta) * zeta;
    b.Estar = in.Q + b.VB;
  } else {
    b.VB = VB0;
    b.W = b.W0;
    b.Estar = in.Q + VB0;
  }
  return b;
}

}  // namespace hicap::detail
