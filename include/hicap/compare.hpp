// The model against a measured excitation function, point by point, and
// barrier distributions D(E) = d^2(E sigma)/dE^2 from both.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <hicap/measured.hpp>
#include <hicap/model.hpp>

namespace hicap {

struct ComparedPoint {
  double Ecm = 0.0;          // MeV, centre of mass
  double sigma_exp = 0.0;    // mb
  double error = 0.0;        // mb
  double sigma_model = 0.0;  // mb, the capture cross section at Ecm
  double band = 1.0;         // the model's band factor at Ecm
  double ratio = 0.0;        // model / measured
  bool inside = false;       // sigma_model / band <= measured <= sigma_model * band
  double pull = 0.0;         // (model - measured) / error
  std::size_t line = 0;      // line of the measured point in its text
};

struct Comparison {
  std::string source;
  Reaction reaction;
  std::vector<ComparedPoint> points;  // in the order of the measured set
  std::size_t inside = 0;             // points inside the band
  double mean_abs_log10 = 0.0;        // mean over points of |log10(model / measured)|
  double chi2_per_point = 0.0;        // mean over points of pull^2
};

// Evaluates the model exactly at the centre-of-mass energy of every measured
// point, on the model's own set-up.
Comparison compare(const Model& model, const MeasuredSet& data);

// The totals of several comparisons, each point counting once.
struct ComparisonTotal {
  std::size_t points = 0, inside = 0;
  double mean_abs_log10 = 0.0;
  double chi2_per_point = 0.0;
};
ComparisonTotal total(const std::vector<Comparison>& comparisons);

// The second derivative of f at x[i] from its two neighbours, for unequal
// steps h1 = x[i] - x[i-1], h2 = x[i+1] - x[i]:
//   2 (f[i-1] / (h1 (h1 + h2)) - f[i] / (h1 h2) + f[i+1] / (h2 (h1 + h2))).
struct SecondDifference {
  double c_minus, c_mid, c_plus;  // the three coefficients
};
SecondDifference second_difference(double x_minus, double x, double x_plus);

struct DistributionPoint {
  double Ecm = 0.0;    // MeV
  double D = 0.0;      // mb / MeV
  double error = 0.0;  // mb / MeV; 0 for the model
};

// D(E) = d^2(E sigma)/dE^2 at every interior point of (E, sigma), taken in
// order of energy; a point whose neighbour has the same energy has none. The
// error comes from the errors of the three cross sections, taken as
// independent; pass an empty error list for a curve without errors.
std::vector<DistributionPoint> barrier_distribution(const std::vector<double>& E,
                                                    const std::vector<double>& sigma,
                                                    const std::vector<double>& error = {});

// D(E) of measured points of a comparison (with errors) and of the model at
// the same energies, both from the same three-point differences.
struct DistributionComparison {
  std::vector<DistributionPoint> measured;
  std::vector<DistributionPoint> model;
};
DistributionComparison barrier_distributions(const Comparison& c);

// The model's D(E) on a grid from Emin to Emax in steps of `step` (the end
// points themselves have none); capture cross sections from the set-up.
std::vector<DistributionPoint> model_barrier_distribution(const ExcitationSetup& s, double Emin,
                                                          double Emax, double step);

}  // namespace hicap
