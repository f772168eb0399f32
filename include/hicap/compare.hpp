// The model against a measured excitation function, point by point, and
// barrier distributions D(E) = d^2(E sigma)/dE^2 from both.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <hicap/measured.hpp>
#include <hicap/model.hpp>
#include <hicap/table.hpp>

namespace hicap {

struct ComparedPoint {
  double Ecm = 0.0;          // MeV, centre of mass
  double Ecm_error = 0.0;    // MeV, the measured energy's error carried to Ecm; 0 when none
  double sigma_exp = 0.0;    // mb; for an upper limit, the limit
  double error = 0.0;        // mb; NaN when the point has none
  double error_minus = 0.0, error_plus = 0.0;  // mb, below and above; NaN when none
  double sigma_model = 0.0;  // mb, the capture cross section at Ecm
  double band = 1.0;         // the model's band factor at Ecm
  double ratio = 0.0;        // model / measured
  bool inside = false;       // sigma_model / band <= measured <= sigma_model * band; false for a limit
  bool upper_limit = false;  // the measured cross section is below sigma_exp
  bool consistent = false;   // for a limit: sigma_model / band <= the limit
  bool in_chi2 = false;      // a point with an error above 0 that is no limit
  double pull = 0.0;         // (model - measured) / error; NaN when not in chi2
  std::size_t line = 0;      // line of the measured point in its text
};

struct Comparison {
  std::string source;
  std::string reference;           // the publication, when the data name it
  std::vector<std::string> notes;  // what the reader of the data decided
  Reaction reaction;
  EnergyKind energy = EnergyKind::CentreOfMass;  // the measured energies' frame
  Kinematics kinematics = kDefaultKinematics;    // how laboratory energies became Ecm
  std::vector<ComparedPoint> points;  // in the order of the measured set
  std::size_t inside = 0;             // points inside the band
  std::size_t in_chi2 = 0;            // points in chi2
  std::size_t limits = 0, limits_consistent = 0;  // upper limits, and those the model keeps
  double mean_abs_log10 = 0.0;        // mean over points that are no limit of |log10(model / measured)|
  double chi2_per_point = 0.0;        // mean over the points in chi2 of pull^2; NaN when none
};

// Evaluates the model exactly at the centre-of-mass energy of every measured
// point, on the model's own set-up; laboratory energies converted by k.
Comparison compare(const Model& model, const MeasuredSet& data, Kinematics k);

// A measured set, the model of its reaction and the two compared: what
// `hicap compare` reports for each data set, and Python's compare returns.
struct ModelComparison {
  Model model;
  MeasuredSet measured;  // as read: reference, notes, systematic errors, EXFOR origin
  Comparison comparison;
};

// The model of the set's reaction from the table, compared with the set
// (laboratory energies converted by k).
// Nuclides the table lacks are an InputError naming them (with missing_hint
// appended in parentheses when given), unless `missing` is as_zero.
ModelComparison compare_with_table(const NuclideTable& table, MeasuredSet set, Kinematics k,
                                   Missing missing = Missing::error,
                                   const std::string& missing_hint = "");

// The warnings of a comparison, one line each without its end and each
// starting with the set's source: the nuclides taken with a mass excess of 0
// (missing_warnings), then the measured energies outside the model's domain
// (domain_warnings), e.g. "exp/16O_208Pb.txt: Ecm 63.2-67.7 MeV lies deep
// below the barrier ...".
std::vector<std::string> comparison_warnings(const ModelComparison& c);

// Every data set of a text (an EXFOR file may hold several), each compared
// with the model of its reaction; throws as parse_measured_all and
// compare_with_table do.
std::vector<ModelComparison> compare_text(const NuclideTable& table, std::string_view text,
                                          const std::string& source,
                                          const MeasuredOptions& options, Kinematics k,
                                          Missing missing = Missing::error,
                                          const std::string& missing_hint = "");

// The validation of the model: every bundled measured set compared with the
// model from the table (the built-in one unless given, e.g. with user masses),
// in the order of bundled_measured(). (The bundled sets give centre-of-mass
// energies: no kinematics enters.)
std::vector<ModelComparison> validate_bundled(const NuclideTable& table = NuclideTable::builtin());

// The totals of several comparisons, each point counting once.
struct ComparisonTotal {
  std::size_t points = 0, inside = 0, in_chi2 = 0, limits = 0, limits_consistent = 0;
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
  std::size_t index = 0;  // position of its energy in the input
};

// D(E) = d^2(E sigma)/dE^2 at every interior point of (E, sigma), taken in
// order of energy; a point whose neighbour has the same energy has none. The
// error comes from the errors of the three cross sections, taken as
// independent; pass an empty error list for a curve without errors. Throws
// InputError when sigma (or a given error list) is not as long as E.
std::vector<DistributionPoint> barrier_distribution(const std::vector<double>& E,
                                                    const std::vector<double>& sigma,
                                                    const std::vector<double>& error = {});

// D(E) of measured points of a comparison (with errors; NaN for a point without
// one) and of the model at the same energies, both from the same three-point
// differences; upper limits are left out.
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
