#include <hicap/transmission.hpp>

#include <cmath>

namespace hicap {

double barrier_L(double L, double VB, double centrifugal) {
  const double Lp = L + 1.0;
  return ((L * Lp) * kHbarC2) / centrifugal + VB;
}

double transmission(double Ecm, double B_L, double scaled_width) {
  const double z = (Ecm - B_L) / scaled_width;
  return (std::erf(z) + 1.0) * 0.5;
}

}  // namespace hicap

namespace hicap {

double partial_waves(double Ecm, double VB, double two_mu, double scaled_width,
                     double centrifugal, double T[kPartialWaves]) {
  return partial_waves(Ecm, VB, two_mu, scaled_width, centrifugal, kPartialWaves - 1, T);
}

double partial_waves(double Ecm, double VB, double two_mu, double scaled_width,
                     double centrifugal, int lmax, double* T) {
  const double pk2 = pi_k2(two_mu, Ecm);
  double sum = 0.0;
  double L = 0.0;
  for (int i = 0; i <= lmax; ++i) {
    const double Lp = L + 1.0;
    T[i] = transmission(Ecm, barrier_L(L, VB, centrifugal), scaled_width);
    sum = sum + ((L + Lp) * pk2) * T[i];
    L = Lp;
  }
  return sum * 10.0;
}

}  // namespace hicap
