// Fitting the barrier parameters VB, W and RB of the capture formula to
// measured excitation functions by least squares, with the covariance at the
// minimum, and the general Levenberg-Marquardt minimiser it uses.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <hicap/measured.hpp>
#include <hicap/model.hpp>

namespace hicap {

// A fit that gives no result: it did not converge, has too few points, a
// parameter runs to a value the formula has no meaning for, or the data do not
// determine the free parameters. what() is one line.
class FitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Least squares ---------------------------------------------------------------

// The residuals r_i(p) of a least-squares problem, i = 0..m-1, and, when jac is
// not empty, their derivatives jac[i * n + j] = d r_i / d p_j (n parameters).
// Returns false when p lies where the residuals are not defined; a step there
// is not taken.
using Residuals =
    std::function<bool(std::span<const double> p, std::span<double> r, std::span<double> jac)>;

struct LeastSquaresOptions {
  int max_iterations = 200;
  // Converged when a step lowers chi2 = sum r_i^2 by less than this fraction
  // (and predicted as much), when the step is smaller than xtol times the
  // parameters (both in the scaling of the diagonal of J^T J), or when the
  // gradient is orthogonal to the residuals to within gtol.
  double ftol = 1e-15, xtol = 1e-12, gtol = 1e-13;
  double lambda0 = 1e-3;  // the damping of the first step, relative to diag(J^T J)
};

struct LeastSquaresResult {
  std::vector<double> p;    // the parameters at the minimum
  double chi2 = 0.0;        // sum of r_i^2 there
  std::vector<double> jtj;  // J^T J there, n x n row by row
  int iterations = 0;       // steps taken
  bool converged = false;
  // When not converged: "no convergence in 200 iterations", "no step lowers
  // chi2", or "the residuals are not defined at the start".
  std::string reason;
  // The last step tried led where the residuals are not defined, and where.
  bool stopped_at_undefined = false;
  std::vector<double> undefined_at;
};

// Levenberg-Marquardt with Marquardt's scaling: each step solves
// (J^T J + lambda diag(J^T J)) dp = -J^T r by Cholesky, accepts it when it
// lowers chi2 (then lambda / 10), else raises lambda tenfold and tries again.
LeastSquaresResult least_squares(const Residuals& f, std::vector<double> p0, std::size_t m,
                                 const LeastSquaresOptions& o = {});

// The inverse of a symmetric positive definite n x n matrix (row by row), by
// Cholesky; nullopt when it is not positive definite to working precision (a
// pivot below 1e-12 of its diagonal element).
std::optional<std::vector<double>> inverse_spd(const std::vector<double>& a, std::size_t n);

// The capture formula's derivatives -----------------------------------------

// The capture cross section at Ecm (mb) and its derivatives with respect to
// VB, W, RB (mb/MeV, mb/MeV, mb/fm) and Ecm (mb/MeV), of the formula exactly
// as capture_at evaluates it.
struct CaptureDerivatives {
  double sigma;
  double dVB, dW, dRB, dE;
};
CaptureDerivatives capture_derivatives(const ExcitationSetup& s, double Ecm);

// The fit ---------------------------------------------------------------------

enum class FitParameter : int { VB, W, RB };
inline constexpr std::size_t kFitParameters = 3;
// One value per parameter, indexed by the parameter.
template <class T>
using PerFitParameter = EnumArray<FitParameter, T, kFitParameters>;
// "VB", "W", "RB"; the unit "MeV", "MeV", "fm".
const char* fit_parameter_name(FitParameter p);
const char* fit_parameter_unit(FitParameter p);
// By name ("VB", "W", "RB", any case); InputError (source "option") otherwise.
FitParameter parse_fit_parameter(std::string_view name);
// A comma-separated list of names, "VB,W" (as --free takes it); InputError at
// the first name that is none, an empty one included.
std::vector<FitParameter> parse_fit_parameters(std::string_view list);

struct FitOptions {
  // The parameters fitted, in this order in the covariance; the others are
  // fixed. Empty (the default): VB and W, less those given a value in fixed.
  std::vector<FitParameter> free;
  // A fixed parameter's value; a fixed one without a value keeps the model's.
  PerFitParameter<std::optional<double>> fixed{};
  // Points outside [ecm_min, ecm_max] (MeV, centre of mass) are left out.
  std::optional<double> ecm_min, ecm_max;
  // Add each point's energy error by effective variance:
  // dsigma_eff^2 = dsigma^2 + (dsigma_model/dE dE)^2.
  bool energy_errors = false;
  // How laboratory energies of the sets become centre-of-mass energies.
  Kinematics kinematics = kDefaultKinematics;
};

// A measured point as the fit sees it.
struct FitPoint {
  std::string source;  // the set's source
  std::size_t line = 0;
  double Ecm = 0.0;        // MeV
  double Ecm_error = 0.0;  // MeV
  double sigma = 0.0;      // mb
  double error = 0.0;      // mb, as measured (NaN when none)
  double error_used = 0.0; // mb, in chi2: error, or the effective one with energy errors
  bool used = false;
  std::string left_out;    // why not, e.g. "no error"; empty when used
};

struct FitResult {
  Reaction reaction;
  double mu = 0.0;  // reduced mass in mass units, A1 A2 / (A1 + A2)
  // Per parameter (VB, W, RB): the value (fitted or fixed), the 1-sigma error
  // from (J^T J)^-1 at the minimum and the same scaled by sqrt(chi2/ndf);
  // NaN for fixed ones.
  PerFitParameter<double> value{}, error{}, error_scaled{};
  PerFitParameter<bool> is_free{};
  PerFitParameter<double> model{};  // the model's own VB, W, RB
  std::vector<FitParameter> free;              // in the order of the matrices
  std::vector<double> covariance;   // (J^T J)^-1, free x free, row by row (unscaled)
  std::vector<double> correlation;  // free x free
  double chi2 = 0.0;
  int ndf = 0;  // points used - free parameters
  double chi2_start = 0.0;  // chi2 at the model's values (the chi2 compare reports)
  std::size_t points_used = 0;
  std::vector<FitPoint> points;  // every point read, in order of the sets
  int iterations = 0;
  bool energy_errors = false;
  Kinematics kinematics = kDefaultKinematics;  // of the laboratory energies among the sets
  ExcitationSetup setup{};  // the capture formula at the fitted values
  // The probability of a chi2 at least this large for ndf degrees of freedom
  // if the model and the errors were right (chi2_p_value).
  double p_value = 0.0;
  // Per free parameter: the profile-likelihood interval, the values where chi2,
  // minimised over the other free parameters, is the minimum + 1 (NaN on a
  // side where it never gets there); NaN for fixed ones.
  PerFitParameter<double> interval_lo{}, interval_hi{};
  // What the numbers do not say by themselves, one sentence each: a chi2 too
  // large for the errors, a parameter far from the model's, points outside
  // the model's domain (fit_warnings).
  std::vector<std::string> warnings;

  // The error to quote: error_scaled when chi2/ndf > 1 (the scatter of the
  // points says the errors are too small), else error.
  bool quote_scaled() const { return ndf > 0 && chi2 > ndf; }
};

// Warned when chi2/ndf exceeds this or its p-value is below kFitPValueWarn.
inline constexpr double kFitChi2PerNdfWarn = 3.0;
inline constexpr double kFitPValueWarn = 0.01;
// Warned when a fitted VB or RB differs from the model's by more than this
// fraction, or W by more than kFitFarW.
inline constexpr double kFitFarVBRB = 0.05;
inline constexpr double kFitFarW = 0.5;

// The probability that a chi2 variable with ndf degrees of freedom exceeds
// chi2: the regularized upper incomplete gamma function Q(ndf/2, chi2/2).
double chi2_p_value(double chi2, int ndf);

// Fits the capture formula to the points of the sets, which must all be of
// the model's reaction. Minimises chi2 = sum over the points used of
// ((sigma_model(Ecm) - sigma) / dsigma)^2, the chi2 compare reports, from the
// model's values. Points without an error, upper limits and points outside
// the energy window are left out, each with its reason. error_scaled is error
// times sqrt(chi2/ndf) when that exceeds 1, else error itself. With the
// result come its p-value, the profile-likelihood interval of each free
// parameter and the warnings. Throws FitError when the fit has no result,
// InputError for sets of another reaction or a bad option.
FitResult fit(const Model& model, const std::vector<MeasuredSet>& sets, const FitOptions& o = {});

// The fitted excitation function at Ecm with its 68 % band: sigma -+ the
// standard deviation propagated linearly from the (unscaled) covariance
// through the derivatives of sigma with respect to the free parameters.
struct FitCurvePoint {
  double Ecm = 0.0;
  double sigma = 0.0;       // mb
  double error = 0.0;       // mb, one standard deviation
  double lo = 0.0, hi = 0.0;  // sigma - error, sigma + error
};
// scaled: the band from the covariance times chi2/ndf where that exceeds 1
// (the errors to quote, FitResult::quote_scaled); unscaled: from the
// covariance as it is. InputError (source "ecm") for an energy the
// formula has no cross section at (see check_ecm).
FitCurvePoint fit_curve(const FitResult& r, double Ecm, bool scaled = false);

}  // namespace hicap
