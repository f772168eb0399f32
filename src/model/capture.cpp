/*
 * Computes capture cross sections, barrier distributions and an error-band factor at a
 * centre-of-mass energy, from a barrier height VB, radius RB and width W. setup_for precomputes
 * the per-reaction constants that capture_at and the partial-wave code reuse at every energy.
 * make_excitation adds the start energy and the point count of the energy grid.
 * check_barrier_parameters rejects unusable VB, RB or W by throwing InputError.
 */
#include <hicap/model.hpp>

#include <cmath>
#include <string>

#include <hicap/error.hpp>

#include "detail/capture.hpp"
#include "detail/message.hpp"
#include "detail/numeric.hpp"

namespace hicap {

using namespace detail;

ExcitationSetup setup_for(double VB, double RB, double W, double mu) {
  ExcitationSetup s{};
  s.VB = VB;
  s.RB = RB;
  s.W = W;
  // two_mu and centrifugal are stored once, so each energy's evaluation does not recompute them
  // from mu and RB.
  const double m = mu * kAmu;
  s.two_mu = m + m;
  s.prefactor = ((kTenPi * RB) * RB) * W;
  s.scaled_width = W * kSqrt2;
  s.centrifugal = (s.two_mu * RB) * RB;
  return s;
}

void check_barrier_parameters(double VB, double RB, double W) {
  const struct {
    const char* name;
    double value;
    const char* unit;
  } given[] = {{"VB", VB, "MeV"}, {"RB", RB, "fm"}, {"W", W, "MeV"}};
  for (const auto& g : given) {
    // The test is written so that NaN fails it, since NaN > 0 is false. Zero, negative, infinite
    // and NaN values all throw, naming the first bad one in VB, RB, W order.
    if (g.value > 0.0 && std::isfinite(g.value)) continue;
    throw InputError("barrier", 0, 0,
                     std::string(g.name) + " = " + detail::message_number(g.value) + " " + g.unit +
                         ": a barrier's VB, RB and W must be positive and finite");
  }
}

ExcitationSetup make_excitation(double A1, double A2, double VB, double RB, double W,
                                double Emin, double Emax) {
  ExcitationSetup s = setup_for(VB, RB, W, (A1 * A2) / (A1 + A2));
  s.Emin = Emin;
  // The count is the span Emax - Emin widened by kStep, times two, then truncated. For example, a
  // 30 MeV span with kStep 0.5 gives (0.5 + 30) * 2 = 61 points.
  s.n = trunc_i32(((kStep - Emin) + Emax) * 2.0);
  return s;
}

double band_factor(double Ecm, double VB) {
  const double r = Ecm / VB;
  const double e1 = std::exp((r - kBandStepCentre) / kBandStepWidth);
  const double q = (r - kBandBumpCentre) / kBandBumpWidth;
  const double e2 = std::exp(-(q * q));
  // y is a base-10 exponent: a logistic step in Ecm/VB plus a Gaussian bump plus a floor. The
  // returned factor is therefore always positive.
  const double y = e2 * kBandBumpHeight + (kBandStepHeight / (e1 + 1.0) + kBandFloor);
  return std::pow(10.0, y);
}

double barrier_distribution_at(const ExcitationSetup& s, double Ecm) {
  const double X = ((Ecm - s.VB) / kSqrt2) / s.W;
  return (((kTenPi * s.RB) * s.RB) / ((kSqrt2 * kSqrtPi) * s.W)) * std::exp(-(X * X));
}

CapturePoint capture_at(const ExcitationSetup& s, double Ecm) {
  CapturePoint p;
  // X measures the distance from VB in units of √2·W. At Ecm = VB, X = 0, so a = 1 and b = 1/√π.
  p.X = ((Ecm - s.VB) / kSqrt2) / s.W;
  const double a = std::erfc(-p.X);  // keeps its relative accuracy far below the barrier
  const double b = std::exp(-(p.X * p.X)) / kSqrtPi;
  const double k = s.prefactor / (kSqrt2 * Ecm);
  p.sigma_cap = (b + a * p.X) * k;
  p.F_err = band_factor(Ecm, s.VB);
  return p;
}

}  // namespace hicap
