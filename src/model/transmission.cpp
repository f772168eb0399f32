#include "detail/transmission.hpp"

#include <cmath>

namespace hicap::detail {

double barrier_L(double L, double VB, double centrifugal) {
  const double Lp = L + 1.0;
  return ((L * Lp) * kHbarC2) / centrifugal + VB;
}

double transmission(double Ecm, double B_L, double scaled_width) {
  const double z = (Ecm - B_L) / scaled_width;
  return (std::erf(z) + 1.0) * 0.5;
}

// Far from the barrier the error function is exactly +-1 in double precision
// (the C library returns +-(1 - tiny) for |z| >= 6, which rounds to +-1): T is
// exactly 1 or 0 there and erf need not be called. And once T is exactly 0 it
// stays 0 for every higher L, whose barriers are higher still (a positive
// centrifugal term and width); their terms add exactly nothing to a finite sum,
// so the loop only fills in the zeros. The results are those of the plain loop,
// bit for bit.
constexpr double kErfSaturates = 6.0;

double partial_waves(double Ecm, double VB, double two_mu, double scaled_width,
                     double centrifugal, std::span<double> T) {
  const int lmax = static_cast<int>(T.size()) - 1;
  const double pk2 = pi_k2(two_mu, Ecm);
  const bool monotone = centrifugal > 0.0 && scaled_width > 0.0 && std::isfinite(pk2);
  double sum = 0.0;
  double L = 0.0;
  for (int i = 0; i <= lmax; ++i) {
    const double Lp = L + 1.0;
    const double z = (Ecm - barrier_L(L, VB, centrifugal)) / scaled_width;
    double t;
    if (z >= kErfSaturates) {
      t = 1.0;
    } else if (z <= -kErfSaturates) {
      if (monotone) {
        for (int k = i; k <= lmax; ++k) T[k] = 0.0;
        break;
      }
      t = 0.0;
    } else {
      t = (std::erf(z) + 1.0) * 0.5;
    }
    T[i] = t;
    sum = sum + ((L + Lp) * pk2) * t;
    L = Lp;
  }
  return sum * 10.0;
}

}  // namespace hicap::detail
