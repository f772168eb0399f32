// Partial-wave transmission through the Gaussian barrier distribution, raised by
// the centrifugal energy, and the cross section summed over L = 0..100.
#pragma once

#include <string>

namespace hicap {

constexpr int kPartialWaves = 101;
// The highest partial wave a caller may ask for: capture is complete far below
// it (the grazing L of the heaviest systems is a few hundred), and the
// transmissions of every energy stay a size that fits in memory.
constexpr int kMaxLmax = 10000;
// Throws InputError(what, 0, 0, ...) unless 0 <= lmax <= kMaxLmax.
void check_lmax(int lmax, const std::string& what);
constexpr double kHbarC2 = 38927.29296875;        // (hbar c)^2, MeV^2 fm^2
constexpr double kPiHbarC2 = 122293.6917369049;   // pi (hbar c)^2

// pi / k^2 at Ecm, in fm^2.
inline double pi_k2(double two_mu, double Ecm) { return kPiHbarC2 / (two_mu * Ecm); }

// Barrier of partial wave L (held as a double) and its transmission.
double barrier_L(double L, double VB, double centrifugal);
double transmission(double Ecm, double B_L, double scaled_width);

}  // namespace hicap

namespace hicap {

// The 101 transmissions at Ecm into T[L] and the summed cross section
// sigma_T = 10 pi/k^2 sum (2L+1) T_L in mb, with L and the sum formed as the model
// writes them.
double partial_waves(double Ecm, double VB, double two_mu, double scaled_width,
                     double centrifugal, double T[kPartialWaves]);

// The same for partial waves 0..lmax (T receives lmax + 1 values); for lmax 100
// the very same numbers.
double partial_waves(double Ecm, double VB, double two_mu, double scaled_width,
                     double centrifugal, int lmax, double* T);

}  // namespace hicap
