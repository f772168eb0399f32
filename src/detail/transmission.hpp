// Partial-wave transmission through the Gaussian barrier distribution, raised by
// the centrifugal energy, and the cross section summed over the partial waves.
#pragma once

#include <span>

#include <hicap/model.hpp>

namespace hicap::detail {

constexpr int kPartialWaves = kLmax + 1;  // L = 0..100, as the model sums them
constexpr double kHbarC2 = 38927.29296875;        // (hbar c)^2, MeV^2 fm^2
constexpr double kPiHbarC2 = 122293.6917369049;   // pi (hbar c)^2

// pi / k^2 at Ecm, in fm^2.
inline double pi_k2(double two_mu, double Ecm) { return kPiHbarC2 / (two_mu * Ecm); }

// Barrier of partial wave L (held as a double) and its transmission.
double barrier_L(double L, double VB, double centrifugal);
double transmission(double Ecm, double B_L, double scaled_width);

// The transmissions of partial waves L = 0..T.size()-1 at Ecm into T, and the
// summed cross section sigma_T = 10 pi/k^2 sum (2L+1) T_L in mb, with L and the
// sum formed as the model writes them (101 waves: the model's own sum).
double partial_waves(double Ecm, double VB, double two_mu, double scaled_width,
                     double centrifugal, std::span<double> T);

}  // namespace hicap::detail
