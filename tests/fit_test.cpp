// The least-squares minimiser on problems with known minima, the derivatives of
// the capture formula, and the barrier fit on data made from the formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <hicap/compare.hpp>
#include <hicap/error.hpp>
#include <hicap/fit.hpp>
#include <hicap/measured.hpp>
#include <hicap/model.hpp>
#include <hicap/table.hpp>

namespace {

using namespace hicap;

// The start (-1.2, 1) lies on the far side of the curved valley, so the minimiser has to follow
// the valley round to (1, 1); the check that more than five iterations were taken rules out a run
// that lands on the minimum at once.
TEST(LeastSquares, RosenbrockValleyToItsMinimum) {
  // r = (10 (y - x^2), 1 - x): chi2 = Rosenbrock's function, minimum 0 at (1, 1).
  const Residuals f = [](std::span<const double> p, std::span<double> r, std::span<double> j) {
    r[0] = 10.0 * (p[1] - p[0] * p[0]);
    r[1] = 1.0 - p[0];
    // An empty j asks for residuals only. Otherwise j holds one row per residual and one column
    // per parameter: j[0], j[1] are dr0/dx = -20x and dr0/dy = 10; j[2], j[3] are dr1/dx = -1 and
    // dr1/dy = 0.
    if (!j.empty()) {
      j[0] = -20.0 * p[0];
      j[1] = 10.0;
      j[2] = -1.0;
      j[3] = 0.0;
    }
    return true;
  };
  // The third argument is the number of residuals, here 2; the start is (-1.2, 1).
  const LeastSquaresResult r = least_squares(f, {-1.2, 1.0}, 2);
  ASSERT_TRUE(r.converged) << r.reason;
  EXPECT_NEAR(r.p[0], 1.0, 1e-10);
  EXPECT_NEAR(r.p[1], 1.0, 1e-10);
  EXPECT_LT(r.chi2, 1e-20);
  EXPECT_GT(r.iterations, 5);
}

// The residuals are linear in a and b, so the minimum is the weighted closed form, and the inverse
// of J^T J is its covariance [[Sxx, -Sx], [-Sx, S]] / D.
TEST(LeastSquares, StraightLineGivesTheClosedFormEstimateAndCovariance) {
  // y = a + b x with errors s_i: the weighted normal equations in closed form.
  const std::vector<double> x = {0.0, 1.0, 2.0, 3.5, 5.0, 7.0};
  const std::vector<double> y = {1.1, 2.9, 5.2, 7.8, 11.3, 14.9};
  const std::vector<double> s = {0.1, 0.2, 0.1, 0.3, 0.2, 0.4};
  // Weighted sums with weights 1/s_i^2; they give D = S Sxx - Sx^2 and the closed-form a and b two
  // lines below.
  double S = 0, Sx = 0, Sy = 0, Sxx = 0, Sxy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double w = 1.0 / (s[i] * s[i]);
    S += w;
    Sx += w * x[i];
    Sy += w * y[i];
    Sxx += w * x[i] * x[i];
    Sxy += w * x[i] * y[i];
  }
  const double D = S * Sxx - Sx * Sx;
  const double a = (Sxx * Sy - Sx * Sxy) / D, b = (S * Sxy - Sx * Sy) / D;
  const Residuals f = [&](std::span<const double> p, std::span<double> r, std::span<double> j) {
    for (std::size_t i = 0; i < x.size(); ++i) {
      // Each residual is divided by its error, so the sum of squares is the weighted chi2 and the
      // Jacobian rows are (1/s_i, x_i/s_i).
      r[i] = (p[0] + p[1] * x[i] - y[i]) / s[i];
      if (!j.empty()) {
        j[2 * i] = 1.0 / s[i];
        j[2 * i + 1] = x[i] / s[i];
      }
    }
    return true;
  };
  const LeastSquaresResult r = least_squares(f, {0.0, 0.0}, x.size());
  ASSERT_TRUE(r.converged) << r.reason;
  EXPECT_NEAR(r.p[0], a, 1e-12);
  EXPECT_NEAR(r.p[1], b, 1e-12);
  // J^T J of weighted residuals is the inverse covariance, so inverting it must give the closed
  // form to 12 digits; inverse_spd returns an empty result on failure, hence the ASSERT_TRUE
  // before dereferencing.
  const auto cov = inverse_spd(r.jtj, 2);
  ASSERT_TRUE(cov);
  EXPECT_NEAR((*cov)[0], Sxx / D, 1e-12 * Sxx / D);
  EXPECT_NEAR((*cov)[3], S / D, 1e-12 * S / D);
  EXPECT_NEAR((*cov)[1], -Sx / D, 1e-12 * Sx / D);
  // The covariance must be exactly symmetric.
  EXPECT_EQ((*cov)[1], (*cov)[2]);
}

TEST(LeastSquares, StepsIntoUndefinedRegionsAreNotTakenAndAStartThereFails) {
  // r = log(p) - log(2) defined for p > 0 only: large first steps overshoot below 0.
  const Residuals f = [](std::span<const double> p, std::span<double> r, std::span<double> j) {
    // Written as !(p > 0) so a NaN is also rejected, since every comparison with NaN is false;
    // returning false marks the residuals as undefined at p.
    if (!(p[0] > 0.0)) return false;
    r[0] = std::log(p[0]) - std::log(2.0);
    if (!j.empty()) j[0] = 1.0 / p[0];
    return true;
  };
  LeastSquaresOptions o;
  // With damping this small the first step from 50 is nearly a plain Gauss-Newton step: r = log 25
  // ≈ 3.22 and j = 1/50, so -r/j ≈ -161 would land near -111, where the residual is undefined; the
  // minimiser must refuse such steps and still reach 2.
  o.lambda0 = 1e-9;
  const LeastSquaresResult r = least_squares(f, {50.0}, 1, o);
  ASSERT_TRUE(r.converged) << r.reason;
  EXPECT_NEAR(r.p[0], 2.0, 1e-12);
  // At -1 the residual is undefined from the outset, so no step can be tried and the run fails
  // with that reason.
  const LeastSquaresResult bad = least_squares(f, {-1.0}, 1);
  EXPECT_FALSE(bad.converged);
  EXPECT_EQ(bad.reason, "the residuals are not defined at the start");
  // The matrix [[1, 2], [2, 4]] has determinant 1·4 - 2·2 = 0, so there is no inverse.
  EXPECT_FALSE(inverse_spd({1.0, 2.0, 2.0, 4.0}, 2));  // singular
}

TEST(CaptureFormula, DerivativesMatchDifferencesOfTheFormula) {
  // setup_for takes (VB, RB, W, mu), here a barrier at 175 with mu 40; the energies below straddle
  // it.
  const ExcitationSetup s = setup_for(175.0, 12.3, 3.1, 40.0);
  for (double E : {150.0, 165.0, 172.5, 175.0, 180.0, 200.0, 240.0}) {
    const CaptureDerivatives d = capture_derivatives(s, E);
    // The derivative routine must give the very same sigma as capture_at, bit for bit.
    EXPECT_EQ(d.sigma, capture_at(s, E).sigma_cap);
    // Central difference of sigma in one of VB, RB, W, E: copies the four values, shifts one by +h
    // and -h through set, rebuilds both setups and divides by 2h.
    auto diff = [&](double h, auto set) {
      ExcitationSetup up = s, dn = s;
      double vu[4] = {s.VB, s.RB, s.W, E}, vd[4] = {s.VB, s.RB, s.W, E};
      set(vu, +h);
      set(vd, -h);
      up = setup_for(vu[0], vu[1], vu[2], 40.0);
      dn = setup_for(vd[0], vd[1], vd[2], 40.0);
      return (capture_at(up, vu[3]).sigma_cap - capture_at(dn, vd[3]).sigma_cap) / (2 * h);
    };
    const double h = 1e-4;
    // An absolute floor of 1e-6 |sigma| (the 1e-300 keeps it nonzero when sigma is 0), added to
    // 1e-6 of each derivative's own size.
    const double tol = 1e-6 * (std::fabs(d.sigma) + 1e-300);
    EXPECT_NEAR(d.dVB, diff(h, [](double* v, double e) { v[0] += e; }), tol + 1e-6 * std::fabs(d.dVB)) << E;
    EXPECT_NEAR(d.dRB, diff(h, [](double* v, double e) { v[1] += e; }), tol + 1e-6 * std::fabs(d.dRB)) << E;
    EXPECT_NEAR(d.dW, diff(h, [](double* v, double e) { v[2] += e; }), tol + 1e-6 * std::fabs(d.dW)) << E;
    EXPECT_NEAR(d.dE, diff(h, [](double* v, double e) { v[3] += e; }), tol + 1e-6 * std::fabs(d.dE)) << E;
  }
}

// Synthetic data: the formula at known parameter values, 5 % errors.
struct Truth {
  // Field order VB, W, RB matches the fit's parameter indices 0, 1, 2, not setup_for's argument
  // order VB, RB, W.
  double VB, W, RB;
};

// Points every 1.5 MeV from VB - 8 to VB + 25, about 23 of them, with errors of 5 % of the
// formula's value; with noise 0 they lie exactly on the formula, so a fit must recover the truth
// with chi2 near 0.
MeasuredSet synthetic(const Model& m, const Truth& t, double noise = 0.0) {
  MeasuredSet set;
  set.source = "synthetic";
  set.reaction = m.reaction;
  // Reduced mass number A1 A2 / (A1 + A2); for 48Ca+238U, 48·238/286 ≈ 39.94.
  const double mu = (m.reaction.A1 * m.reaction.A2) / (m.reaction.A1 + m.reaction.A2);
  const ExcitationSetup s = setup_for(t.VB, t.RB, t.W, mu);
  std::size_t line = 1;
  for (double E = t.VB - 8.0; E <= t.VB + 25.0; E += 1.5) {
    MeasuredPoint p;
    p.energy = E;
    const double sigma = capture_at(s, E).sigma_cap;
    // Errors come from the noiseless sigma, so the scatter below never changes the weights.
    p.error = p.error_minus = p.error_plus = 0.05 * sigma;
    // A deterministic scatter of about noise errors.
    p.sigma = sigma * (1.0 + noise * 0.05 * std::sin(7.0 * static_cast<double>(line)));
    // Line numbers start at 1, so points[3] is reported as synthetic:4 in failure messages.
    p.line = line++;
    set.points.push_back(p);
  }
  return set;
}

// (J^T J)^-1 of the weighted residuals, with J by central differences.
std::vector<double> independent_covariance(const MeasuredSet& set, const Model& m,
                                           const std::vector<FitParameter>& free,
                                           hicap::PerFitParameter<double> v) {
  // Reference covariance built without the fit code: central-difference Jacobian of the weighted
  // residuals at v, then a plain matrix inverse.
  const double mu = (m.reaction.A1 * m.reaction.A2) / (m.reaction.A1 + m.reaction.A2);
  const std::size_t n = free.size();
  std::vector<double> jtj(n * n, 0.0);
  for (const MeasuredPoint& p : set.points) {
    std::vector<double> row(n);
    for (std::size_t j = 0; j < n; ++j) {
      auto up = v, dn = v;
      // The step is 1e-5 of the parameter's own value, so it scales with VB in MeV or RB in fm.
      const double h = 1e-5 * v[free[j]];
      up[free[j]] += h;
      dn[free[j]] -= h;
      // v is indexed VB = 0, W = 1, RB = 2 while setup_for wants VB, RB, W, hence the order 0, 2,
      // 1; dividing by the point's error makes this a row of the weighted Jacobian, and parameters
      // not in free stay at v.
      row[j] = (capture_at(setup_for(up[0], up[2], up[1], mu), p.energy).sigma_cap -
                capture_at(setup_for(dn[0], dn[2], dn[1], mu), p.energy).sigma_cap) /
               (2 * h) / p.error;
    }
    // J^T J accumulates as the sum over points of the outer product of each row with itself.
    for (std::size_t a = 0; a < n; ++a)
      for (std::size_t b = 0; b < n; ++b) jtj[a * n + b] += row[a] * row[b];
  }
  // Gauss-Jordan inverse.
  std::vector<double> inv(n * n, 0.0);
  // Gauss-Jordan without row exchanges: each pivot is taken from the diagonal, which stays nonzero
  // while eliminating a positive-definite J^T J.
  for (std::size_t i = 0; i < n; ++i) inv[i * n + i] = 1.0;
  for (std::size_t c = 0; c < n; ++c) {
    const double piv = jtj[c * n + c];
    for (std::size_t k = 0; k < n; ++k) {
      // Scale the pivot row of both matrices so the pivot becomes 1.
      jtj[c * n + k] /= piv;
      inv[c * n + k] /= piv;
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      // Remove column c from every other row; after the last column jtj is the identity and inv
      // holds the inverse.
      const double f = jtj[r * n + c];
      for (std::size_t k = 0; k < n; ++k) {
        jtj[r * n + k] -= f * jtj[c * n + k];
        inv[r * n + k] -= f * inv[c * n + k];
      }
    }
  }
  return inv;
}

class BarrierFit : public ::testing::Test {
 protected:
  static const Model& model() {
    // Built once on first use and shared by every BarrierFit test; each test copies it before
    // changing anything.
    static const Model m = evaluate(NuclideTable::builtin(), parse_reaction("48Ca+238U"));
    return m;
  }
};

TEST_F(BarrierFit, SyntheticDataFittedBackToTheirValuesWithTheIndependentCovariance) {
  const Model& m = model();
  // The truth sits 2 % above the model's VB, 15 % below its W and 4 % above its RB, so the fitted
  // values must move away from the model's.
  const Truth t{m.excitation.VB * 1.02, m.excitation.W * 0.85, m.excitation.RB * 1.04};
  struct Case {
    std::vector<FitParameter> free;
    bool fix_rb;  // RB fixed at the true value (else at the model's, when not free)
  };
  // Two free with RB fixed at the truth; all three free in the order W, VB, RB, which the result
  // must keep; VB alone with W and RB fixed at the truth.
  const std::vector<Case> cases = {{{FitParameter::VB, FitParameter::W}, true},
                                   {{FitParameter::W, FitParameter::VB, FitParameter::RB}, false},
                                   {{FitParameter::VB}, true}};
  for (const Case& c : cases) {
    FitOptions o;
    o.free = c.free;
    if (c.fix_rb) o.fixed[FitParameter::RB] = t.RB;
    if (c.free.size() == 1) o.fixed[FitParameter::W] = t.W;
    const MeasuredSet set = synthetic(m, t);
    const FitResult r = fit(m, {set}, o);
    const std::string what = std::to_string(c.free.size()) + " free";
    // Noiseless data: every parameter, free or fixed, must come back to 1e-6 of the truth.
    EXPECT_NEAR(r.value[FitParameter::VB], t.VB, 1e-6 * t.VB) << what;
    EXPECT_NEAR(r.value[FitParameter::W], t.W, 1e-6 * t.W) << what;
    EXPECT_NEAR(r.value[FitParameter::RB], t.RB, 1e-6 * t.RB) << what;
    EXPECT_LT(r.chi2, 1e-12) << what;
    EXPECT_EQ(r.points_used, set.points.size());
    // Degrees of freedom are the points used minus the free parameters.
    EXPECT_EQ(r.ndf, static_cast<int>(set.points.size() - c.free.size()));
    EXPECT_EQ(r.free, c.free);
    // The reference is taken at the true values, which the fit reaches to 1e-6; its indices follow
    // c.free, as r.correlation's must.
    const auto cov = independent_covariance(set, m, c.free, {t.VB, t.W, t.RB});
    const std::size_t n = c.free.size();
    for (std::size_t a = 0; a < n; ++a) {
      EXPECT_NEAR(r.error[c.free[a]], std::sqrt(cov[a * n + a]), 1e-6 * std::sqrt(cov[a * n + a]))
          << what;
      for (std::size_t b = 0; b < n; ++b) {
        const double rho = cov[a * n + b] / std::sqrt(cov[a * n + a] * cov[b * n + b]);
        EXPECT_NEAR(r.correlation[a * n + b], rho, 1e-6) << what;
      }
    }
    for (std::size_t k = 0; k < kFitParameters; ++k) {
      EXPECT_EQ(r.is_free[k], std::find(c.free.begin(), c.free.end(), static_cast<FitParameter>(k)) != c.free.end());
      if (!r.is_free[k]) {
        // A fixed parameter has no error: NaN, not zero.
        EXPECT_TRUE(std::isnan(r.error[k]));
      }
    }
  }
}

TEST_F(BarrierFit, MinimisesTheChi2OfTheComparisonAndScalesErrorsByChi2PerDegree) {
  const Model& m = model();
  // Data with VB 1 % low and W 20 % high, scattered by about one error, so the minimum has a chi2
  // clearly above zero.
  const MeasuredSet set = synthetic(m, {m.excitation.VB * 0.99, m.excitation.W * 1.2, m.excitation.RB}, 1.0);
  const Comparison c = compare(m, set, hicap::kDefaultKinematics);
  double chi2_compare = 0.0;
  for (const ComparedPoint& p : c.points) chi2_compare += p.pull * p.pull;
  const FitResult r = fit(m, {set});
  // The starting chi2 is the comparison's chi2 at the model's parameters, to the last bit.
  EXPECT_EQ(r.chi2_start, chi2_compare);
  EXPECT_GT(r.chi2, 0.1);
  EXPECT_LT(r.chi2, r.chi2_start);
  // The chi2 of the comparison with the model's parameters replaced by the fit's.
  Model fitted = m;
  fitted.excitation.VB = r.value[FitParameter::VB];
  // Rebuilds the excitation from the fitted VB, RB, W and the fit's mu; the comparison's chi2
  // there must equal the fit's exactly.
  fitted.excitation = setup_for(r.value[FitParameter::VB], r.value[FitParameter::RB], r.value[FitParameter::W], r.mu);
  double chi2_fitted = 0.0;
  for (const ComparedPoint& p : compare(fitted, set, hicap::kDefaultKinematics).points) chi2_fitted += p.pull * p.pull;
  EXPECT_EQ(r.chi2, chi2_fitted);
  // Every small move away from the minimum raises chi2.
  for (FitParameter k : {FitParameter::VB, FitParameter::W}) {
    for (double s : {-1e-4, 1e-4}) {
      auto v = r.value;
      v[k] *= 1.0 + s;
      Model moved = m;
      moved.excitation = setup_for(v[FitParameter::VB], v[FitParameter::RB], v[FitParameter::W], r.mu);
      double chi2 = 0.0;
      for (const ComparedPoint& p : compare(moved, set, hicap::kDefaultKinematics).points) chi2 += p.pull * p.pull;
      EXPECT_GT(chi2, r.chi2);
    }
  }
  for (FitParameter k : {FitParameter::VB, FitParameter::W}) {
    // Errors grow by sqrt(chi2/ndf) when that exceeds 1 and never shrink: chi2/ndf 23.52 scales
    // them by about 4.85, while 0.8 leaves them as they are.
    EXPECT_DOUBLE_EQ(r.error_scaled[k], r.error[k] * std::max(1.0, std::sqrt(r.chi2 / r.ndf)));
  }
  // r.model records the model's barrier values for comparison with the fit.
  EXPECT_EQ(r.model[FitParameter::VB], m.barrier.VB);
  EXPECT_EQ(r.model[FitParameter::W], m.barrier.W);
  EXPECT_EQ(r.model[FitParameter::RB], m.barrier.RB);
}

// The chi2 p-value against the closed forms for 1 to 4 degrees of freedom.
TEST(FitDiagnostics, PValueIsTheChi2DistributionsTail) {
  for (double x : {0.0, 0.3, 1.0, 2.51421, 7.0, 30.0, 164.624}) {
    // The extra term of the 3-degree tail, sqrt(2x/pi) e^(-x/2); at x = 0 every expected value is
    // 1.
    const double pdf_term = std::sqrt(2.0 * x / M_PI) * std::exp(-x / 2);
    const double expected[4] = {std::erfc(std::sqrt(x / 2)), std::exp(-x / 2),
                                std::erfc(std::sqrt(x / 2)) + pdf_term, std::exp(-x / 2) * (1 + x / 2)};
    for (int ndf = 1; ndf <= 4; ++ndf) {
      const double p = chi2_p_value(x, ndf);
      // Relative tolerance with a tiny absolute floor, so the far tail at large x is still checked
      // by its relative size.
      EXPECT_NEAR(p, expected[ndf - 1], 1e-13 + 1e-10 * expected[ndf - 1]) << "chi2 " << x << " ndf " << ndf;
    }
  }
  // Zero degrees of freedom has no distribution, hence NaN.
  EXPECT_TRUE(std::isnan(chi2_p_value(1.0, 0)));
}

// Each free parameter's profile-likelihood interval: with that parameter held
// at either end and the others fitted again, chi2 is the minimum + 1; with one
// free parameter, chi2 there is the formula's chi2 at that value.
TEST_F(BarrierFit, ProfileIntervalsAreWhereChi2RisesByOne) {
  const Model& m = model();
  const MeasuredSet set = synthetic(m, {m.excitation.VB * 0.99, m.excitation.W * 1.2, m.excitation.RB}, 1.0);
  for (const std::vector<FitParameter>& free :
       {std::vector<FitParameter>{FitParameter::VB, FitParameter::W}, std::vector<FitParameter>{FitParameter::VB}}) {
    FitOptions o;
    o.free = free;
    const FitResult r = fit(m, {set}, o);
    for (FitParameter q : free) {
      SCOPED_TRACE(std::string(fit_parameter_name(q)) + " of " + std::to_string(free.size()) + " free");
      // Each interval must bracket the fitted value.
      const double lo = r.interval_lo[q], hi = r.interval_hi[q];
      ASSERT_LT(lo, r.value[q]);
      ASSERT_GT(hi, r.value[q]);
      for (double end : {lo, hi}) {
        double chi2 = 0.0;
        // With one free parameter nothing is left to refit: chi2 is evaluated with q moved to the
        // end. Otherwise q is fixed at the end and the remaining free parameters are fitted again.
        if (free.size() == 1) {
          auto v = r.value;
          v[q] = end;
          Model moved = m;
          moved.excitation = setup_for(v[FitParameter::VB], v[FitParameter::RB], v[FitParameter::W], r.mu);
          for (const ComparedPoint& p : compare(moved, set, kDefaultKinematics).points) chi2 += p.pull * p.pull;
        } else {
          FitOptions at = o;
          at.free.clear();
          for (FitParameter p : free) {
            if (p != q) at.free.push_back(p);
          }
          at.fixed[q] = end;
          chi2 = fit(m, {set}, at).chi2;
        }
        // At both ends chi2 must be the minimum + 1 to 1e-6.
        EXPECT_NEAR(chi2, r.chi2 + 1.0, 1e-6);
      }
      // Near the minimum chi2 is a parabola: the interval is about +- the linear error.
      EXPECT_NEAR(hi - lo, 2.0 * r.error[q], 0.2 * r.error[q]);
    }
    for (std::size_t k = 0; k < kFitParameters; ++k) {
      if (!r.is_free[k]) {
        // A fixed parameter has no interval: both ends NaN.
        EXPECT_TRUE(std::isnan(r.interval_lo[k]) && std::isnan(r.interval_hi[k]));
      }
    }
  }
}

// The warnings fire on a fit the formula does not describe (48Ca+238U over
// its whole range: chi2/ndf 23.5, VB 12 % and W 200 % from the model's) and on
// points outside the model's domain, and stay silent on the bundled example
// that is fine (48Ca+238U up to 210.1 MeV); the error to quote and the band
// follow chi2/ndf.
TEST_F(BarrierFit, WarningsAndTheErrorToQuote) {
  const Model& m = model();
  MeasuredSet set;
  for (const BundledFile& f : bundled_measured()) {
    // The bundled file is picked by name; the assertion below catches a missing one.
    if (f.name == "48Ca_238U.txt") set = parse_measured(f.text, std::string(f.name));
  }
  ASSERT_FALSE(set.points.empty());
  FitOptions window;
  window.ecm_max = 210.1;
  const FitResult fine = fit(m, {set}, window);
  // The message after << is built only when the check fails, so front() is read only when warnings
  // exist.
  EXPECT_TRUE(fine.warnings.empty()) << fine.warnings.front();
  EXPECT_FALSE(fine.quote_scaled());
  EXPECT_EQ(fine.error_scaled[FitParameter::VB], fine.error[FitParameter::VB]);
  // When errors are not scaled, the band is the same with the scaled flag on or off.
  EXPECT_EQ(fit_curve(fine, 195.0, true).error, fit_curve(fine, 195.0, false).error);

  // Over the whole range three warnings come in a fixed order: chi2/ndf, then VB, then W;
  // rfind(text, 0) == 0 tests that a string begins with text.
  const FitResult all = fit(m, {set});
  ASSERT_EQ(all.warnings.size(), 3u);
  EXPECT_EQ(all.warnings[0].rfind("chi2/ndf = 23.52 (p = 3.4e-32): the formula does not describe", 0), 0u)
      << all.warnings[0];
  EXPECT_EQ(all.warnings[1].rfind("VB ends at 214.856 MeV, 12.5 % from the model's 191.025 MeV", 0), 0u)
      << all.warnings[1];
  EXPECT_EQ(all.warnings[2].rfind("W ends at 12.8314 MeV, 198 % from the model's", 0), 0u) << all.warnings[2];
  EXPECT_TRUE(all.quote_scaled());
  // sqrt(23.52) ≈ 4.85; the scaled band must be that multiple of the plain one.
  const double scale = std::sqrt(all.chi2 / all.ndf);
  EXPECT_DOUBLE_EQ(all.error_scaled[FitParameter::VB], all.error[FitParameter::VB] * scale);
  EXPECT_NEAR(fit_curve(all, 200.0, true).error, scale * fit_curve(all, 200.0, false).error,
              1e-12 * fit_curve(all, 200.0, true).error);

  // Synthetic points of 28Si+28Si from 0.85 VB: a light system, partly deep below its barrier.
  const Model light = evaluate(NuclideTable::builtin(), parse_reaction("28Si+28Si"));
  // Noiseless data at the model's own values, so any warning comes from the system or the
  // energies, not from the fit quality.
  MeasuredSet low = synthetic(light, {light.excitation.VB, light.excitation.W, light.excitation.RB});
  const FitResult lr = fit(light, {low});
  bool light_warned = false, below_warned = false;
  for (const std::string& w : lr.warnings) {
    light_warned = light_warned || w.rfind("points used: a light system", 0) == 0;
    below_warned = below_warned || w.find("lies deep below the barrier") != std::string::npos;
  }
  EXPECT_TRUE(light_warned);
  // The lowest point is at VB - 8, so the below-barrier warning is expected exactly when VB - 8 <
  // 0.93 VB, that is for VB below about 114 MeV.
  EXPECT_EQ(below_warned, low.points.front().energy < 0.93 * light.excitation.VB);
}

TEST_F(BarrierFit, BandIsTheLinearPropagationOfTheCovariance) {
  // One free parameter: the band's half width is |dsigma/dVB| times the error of VB.
  const Model& m = model();
  FitOptions o;
  o.free = {FitParameter::VB};
  // Only VB is free, so the band depends on VB's error alone.
  const FitResult r = fit(m, {synthetic(m, {m.excitation.VB * 1.01, m.excitation.W, m.excitation.RB}, 1.0)}, o);
  for (double E : {m.excitation.VB - 5.0, m.excitation.VB, m.excitation.VB + 10.0}) {
    const FitCurvePoint c = fit_curve(r, E);
    const double h = 1e-4;
    // Slope of sigma in VB at the fitted values by central difference; r.value is indexed VB = 0,
    // W = 1, RB = 2, hence the argument order 0, 2, 1.
    const double slope = (capture_at(setup_for(r.value[0] + h, r.value[2], r.value[1], r.mu), E).sigma_cap -
                          capture_at(setup_for(r.value[0] - h, r.value[2], r.value[1], r.mu), E).sigma_cap) /
                         (2 * h);
    EXPECT_NEAR(c.error, std::fabs(slope) * r.error[FitParameter::VB], 1e-6 * c.error);
    EXPECT_EQ(c.sigma, capture_at(r.setup, E).sigma_cap);
    // lo and hi are exactly sigma minus and plus the half width.
    EXPECT_EQ(c.lo, c.sigma - c.error);
    EXPECT_EQ(c.hi, c.sigma + c.error);
  }
}

TEST_F(BarrierFit, PointsLeftOutWithTheirReasons) {
  const Model& m = model();
  MeasuredSet set = synthetic(m, {m.excitation.VB, m.excitation.W, m.excitation.RB});
  // NaN errors, an upper limit and a zero error each exclude a point with their own reason.
  set.points[0].error = set.points[0].error_minus = set.points[0].error_plus = NAN;
  set.points[1].upper_limit = true;
  set.points[2].error = 0.0;
  FitOptions o;
  o.ecm_max = m.excitation.VB + 10.0;
  // The window starts at the fourth point's energy and ends 10 MeV above the barrier, so points on
  // both sides fall outside it.
  o.ecm_min = set.points[3].energy;
  const FitResult r = fit(m, {set}, o);
  EXPECT_EQ(r.points[0].left_out, "no error");
  EXPECT_EQ(r.points[1].left_out, "upper limit");
  EXPECT_EQ(r.points[2].left_out, "error of zero");
  std::size_t used = 0;
  for (const FitPoint& p : r.points) {
    // A point is used exactly when it has no reason to be left out.
    EXPECT_EQ(p.used, p.left_out.empty());
    if (p.used) ++used;
    if (p.Ecm > *o.ecm_max) {
      EXPECT_EQ(p.left_out.rfind("Ecm above", 0), 0u) << p.left_out;
    }
  }
  EXPECT_EQ(used, r.points_used);
  // ndf is the points used minus the two default free parameters.
  EXPECT_EQ(r.ndf, static_cast<int>(used) - 2);
  EXPECT_LT(r.chi2, 1e-12);
}

TEST_F(BarrierFit, FailuresGiveNoResult) {
  const Model& m = model();
  const MeasuredSet good = synthetic(m, {m.excitation.VB, m.excitation.W, m.excitation.RB});
  // Turns the failure into its type and message; "no failure" when fit returns a result.
  auto message = [&](const std::vector<MeasuredSet>& sets, const FitOptions& o) -> std::string {
    try {
      fit(m, sets, o);
    } catch (const FitError& e) {
      return std::string("FitError: ") + e.what();
    } catch (const InputError& e) {
      return std::string("InputError: ") + e.what();
    }
    return "no failure";
  };
  MeasuredSet two = good;
  // Two points for two free parameters: the message asks for at least 3.
  two.points.resize(2);
  EXPECT_EQ(message({two}, {}),
            "FitError: too few points: 2 in the fit for 2 free parameters (needs at least 3)");
  MeasuredSet limits = good;
  for (auto& p : limits.points) p.upper_limit = true;
  // Upper limits never count, so all of them leave 0 points.
  EXPECT_EQ(message({limits}, {}).rfind("FitError: too few points: 0", 0), 0u);
  MeasuredSet other = good;
  // Every set must name the model's reaction; the message names the offending set by its source.
  other.reaction = parse_reaction("48Ca+208Pb");
  EXPECT_EQ(message({good, other}, {}),
            "InputError: synthetic: names the reaction 48Ca+208Pb, not 48Ca+238U");
  FitOptions both;
  both.free = {FitParameter::VB, FitParameter::W};
  both.fixed[FitParameter::VB] = 180.0;
  EXPECT_EQ(message({good}, both), "InputError: option: VB is both free and fixed");
  FitOptions fixed_w;
  fixed_w.fixed[FitParameter::W] = 3.0;
  // Fixing W alone leaves VB as the only free parameter.
  EXPECT_EQ(fit(m, {good}, fixed_w).free, std::vector<FitParameter>{FitParameter::VB});
  FitOptions none;
  none.fixed[FitParameter::VB] = 180.0;
  none.fixed[FitParameter::W] = 3.0;
  EXPECT_EQ(message({good}, none), "InputError: option: no free parameter");
  FitOptions negative;
  // A fixed RB must be positive; the value is echoed in the message.
  negative.fixed[FitParameter::RB] = -1.0;
  EXPECT_EQ(message({good}, negative), "InputError: option: RB must be positive, not -1");
  FitOptions vast;
  // RB = 1e308 is rejected before fitting, with a message that goes on to give W.
  vast.fixed[FitParameter::RB] = 1e308;
  EXPECT_EQ(message({good}, vast).rfind("InputError: option: RB = 1e+308 fm with W = ", 0), 0u)
      << message({good}, vast);
  // Cross sections that fall with RB^2 to nothing: RB runs to zero.
  MeasuredSet nothing = good;
  for (auto& p : nothing.points) {
    // Data near zero with errors of 1: with only RB free, the fit drives RB toward zero and is
    // stopped there.
    p.sigma = 1e-30;
    p.error = p.error_minus = p.error_plus = 1.0;
  }
  FitOptions rb;
  rb.free = {FitParameter::RB};
  EXPECT_EQ(message({nothing}, rb), "FitError: the fit runs RB to a non-physical value (RB <= 0 fm)");
  // Data that do not depend on W or RB separately: only their product enters far
  // above the barrier... here a single energy repeated: J^T J singular.
  MeasuredSet same = good;
  // Every point at the energy of points[10]: one energy cannot separate VB from W, so J^T J is
  // singular.
  for (auto& p : same.points) p.energy = good.points[10].energy;
  EXPECT_EQ(message({same}, {}).rfind("FitError: the data do not determine VB, W", 0), 0u)
      << message({same}, {});
}

// A fit that ends where no barrier is (a parameter run a thousandfold from
// its start), at a chi2 that is not a number, or with a covariance that is not
// one gives no result: these were printed as fits with exit status 0.
TEST_F(BarrierFit, AMinimumThatIsNoBarrierOrNoNumberIsAFailure) {
  const Model& m = model();
  const MeasuredSet good = synthetic(m, {m.excitation.VB, m.excitation.W, m.excitation.RB});
  MeasuredSet falling = good, huge = good, vague = good;
  for (auto& p : falling.points) {  // 1/E: a width of thousands of MeV over a barrier at 0
    // sigma falling as 1/E with 1 % errors fits only with a barrier near 0 and a huge width, which
    // must be refused.
    p.sigma = 3000.0 * 180.0 / p.energy;
    p.error = p.error_minus = p.error_plus = 0.01 * p.sigma;
  }
  huge.points[3].sigma = 1.7e220;
  // Weights 1/error^2 near 1e-314 sit at the bottom of the double range, so J^T J is nearly zero
  // and its inverse, the covariance, is not finite.
  for (auto& p : vague.points) p.error = p.error_minus = p.error_plus = 1e157;
  // Errors so small that chi2, or J^T J, leave the range of doubles: the
  // point is named, not a singular matrix or undefined residuals.
  MeasuredSet tiny = good;
  // 1/error^2 = 1e600 overflows a double, so J^T J is infinite at the minimum.
  for (auto& p : tiny.points) p.error = p.error_minus = p.error_plus = 1e-300;
  FitOptions all;
  all.free = {FitParameter::VB, FitParameter::W, FitParameter::RB};
  struct Case {
    const MeasuredSet& set;
    FitOptions options;
    const char* says;
  } cases[] = {
      {falling, all, "the fit runs VB to a non-physical value (VB = "},
      {huge, {}, "chi2 overflows at the fit's values: the point at synthetic:4 (sigma 1.7e+220 mb"},
      {tiny, {}, "J^T J overflows at the minimum: the point at synthetic:1 (sigma "},
      {vague, {}, "the data do not determine VB, W (their covariance is not finite at the minimum)"},
  };
  // Each case must throw a FitError beginning with its text; a returned result is recorded as a
  // failure, and any other exception fails the test by escaping.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    try {
      const FitResult r = fit(m, {c.set}, c.options);
      ADD_FAILURE() << "a result: chi2 " << r.chi2 << ", VB " << r.value[FitParameter::VB] << ", error "
                    << r.error[FitParameter::VB];
    } catch (const FitError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.says, 0), 0u) << e.what();
    }
  }
}

TEST_F(BarrierFit, EnergyErrorsEnterByEffectiveVariance) {
  const Model& m = model();
  MeasuredSet set = synthetic(m, {m.excitation.VB * 1.01, m.excitation.W, m.excitation.RB}, 1.0);
  // Every point has an energy error of 0.5 MeV, used only when the option asks for it.
  for (auto& p : set.points) p.energy_error = 0.5;
  const FitResult plain = fit(m, {set});
  FitOptions o;
  // Each error becomes sqrt(error^2 + (dsigma/dE · 0.5)^2), larger than the plain error, so chi2
  // falls.
  o.energy_errors = true;
  const FitResult eff = fit(m, {set}, o);
  EXPECT_LT(eff.chi2, plain.chi2);
  const ExcitationSetup s = eff.setup;
  for (const FitPoint& p : eff.points) {
    // The slope is taken at the fitted setup and at each point's Ecm, where the fit ends.
    const double slope = capture_derivatives(s, p.Ecm).dE * 0.5;
    EXPECT_NEAR(p.error_used, std::sqrt(p.error * p.error + slope * slope), 1e-9 * p.error_used);
  }
  // chi2 at the fit is the sum over the effective errors there.
  double chi2 = 0.0;
  for (const FitPoint& p : eff.points) {
    // chi2 recomputed from the fitted setup with the effective errors must match the reported one.
    const double r = (capture_at(s, p.Ecm).sigma_cap - p.sigma) / p.error_used;
    chi2 += r * r;
  }
  EXPECT_NEAR(eff.chi2, chi2, 1e-9 * chi2);
  // Without the option the error used is the point's own error.
  for (const FitPoint& p : plain.points) EXPECT_EQ(p.error_used, p.error);
}

}  // namespace
