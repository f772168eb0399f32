// Levenberg-Marquardt least squares for the few parameters of a barrier fit.
//
// Written here rather than taken from a library: the Debian choices are GSL
// (GPL, which the program's licence cannot take in) and Ceres (a large
// dependency with Eigen and glog for problems of two or three parameters).
// The method is the textbook one with Marquardt's scaling by diag(J^T J) and
// MINPACK's convergence tests; tests check it on problems with known minima.
#include <hicap/fit.hpp>

#include <algorithm>
#include <cmath>

namespace hicap {
namespace {

// Cholesky factor L (lower, row by row) of a symmetric n x n matrix; false when
// a pivot is not above rel times its diagonal element (or not finite).
bool cholesky(std::vector<double>& a, std::size_t n, double rel = 0.0) {
  for (std::size_t j = 0; j < n; ++j) {
    double d = a[j * n + j];
    const double diag = d;
    for (std::size_t k = 0; k < j; ++k) d -= a[j * n + k] * a[j * n + k];
    if (!(d > rel * diag) || !std::isfinite(d)) return false;
    const double l = std::sqrt(d);
    a[j * n + j] = l;
    for (std::size_t i = j + 1; i < n; ++i) {
      double s = a[i * n + j];
      for (std::size_t k = 0; k < j; ++k) s -= a[i * n + k] * a[j * n + k];
      a[i * n + j] = s / l;
    }
  }
  return true;
}

// Solves L L^T x = b in place.
void cholesky_solve(const std::vector<double>& l, std::size_t n, std::vector<double>& b) {
  for (std::size_t i = 0; i < n; ++i) {
    double s = b[i];
    for (std::size_t k = 0; k < i; ++k) s -= l[i * n + k] * b[k];
    b[i] = s / l[i * n + i];
  }
  for (std::size_t i = n; i-- > 0;) {
    double s = b[i];
    for (std::size_t k = i + 1; k < n; ++k) s -= l[k * n + i] * b[k];
    b[i] = s / l[i * n + i];
  }
}

bool all_finite(const std::vector<double>& v) {
  return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

// J^T J and J^T r.
void normal_equations(const std::vector<double>& jac, const std::vector<double>& r, std::size_t n,
                      std::vector<double>& jtj, std::vector<double>& jtr) {
  const std::size_t m = r.size();
  jtj.assign(n * n, 0.0);
  jtr.assign(n, 0.0);
  for (std::size_t i = 0; i < m; ++i) {
    const double* row = &jac[i * n];
    for (std::size_t a = 0; a < n; ++a) {
      jtr[a] += row[a] * r[i];
      for (std::size_t b = 0; b <= a; ++b) jtj[a * n + b] += row[a] * row[b];
    }
  }
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = a + 1; b < n; ++b) jtj[a * n + b] = jtj[b * n + a];
  }
}

}  // namespace

std::optional<std::vector<double>> inverse_spd(const std::vector<double>& a, std::size_t n) {
  // A pivot that keeps less than 1e-12 of its diagonal element: the columns are
  // dependent to working precision (a correlation within 1e-12 of 1).
  std::vector<double> l = a;
  if (!cholesky(l, n, 1e-12)) return std::nullopt;
  std::vector<double> inv(n * n);
  std::vector<double> e(n);
  for (std::size_t j = 0; j < n; ++j) {
    std::fill(e.begin(), e.end(), 0.0);
    e[j] = 1.0;
    cholesky_solve(l, n, e);
    for (std::size_t i = 0; i < n; ++i) inv[i * n + j] = e[i];
  }
  // Symmetric by construction up to rounding; make it exactly so.
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      const double s = 0.5 * (inv[i * n + j] + inv[j * n + i]);
      inv[i * n + j] = inv[j * n + i] = s;
    }
  }
  return inv;
}

LeastSquaresResult least_squares(const Residuals& f, std::vector<double> p0, std::size_t m,
                                 const LeastSquaresOptions& o) {
  const std::size_t n = p0.size();
  LeastSquaresResult res;
  res.p = std::move(p0);
  std::vector<double> r(m), jac(m * n);
  if (!f(res.p, r, jac) || !all_finite(r) || !all_finite(jac)) {
    res.reason = "the residuals are not defined at the start";
    res.chi2 = NAN;
    return res;
  }
  res.chi2 = dot(r, r);
  std::vector<double> jtj, g;
  normal_equations(jac, r, n, jtj, g);
  // The scale of each parameter: the largest sqrt((J^T J)_jj) seen so far.
  std::vector<double> d(n, 0.0);
  auto update_scale = [&] {
    for (std::size_t j = 0; j < n; ++j) d[j] = std::max(d[j], std::sqrt(jtj[j * n + j]));
    for (std::size_t j = 0; j < n; ++j) {
      if (d[j] == 0.0) d[j] = 1.0;
    }
  };
  update_scale();
  double lambda = o.lambda0;
  std::vector<double> pt(n), rt(m), jact(m * n), dp(n), mat;

  auto finish = [&](bool converged, std::string reason) {
    res.converged = converged;
    res.reason = std::move(reason);
    res.jtj = jtj;
    return res;
  };

  while (true) {
    if (res.chi2 == 0.0) return finish(true, "");
    // Gradient orthogonal to the residuals (cosine of the angle between each
    // column of J and r).
    double gmax = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      const double c = jtj[j * n + j];
      if (c > 0.0) gmax = std::max(gmax, std::fabs(g[j]) / std::sqrt(c * res.chi2));
    }
    if (gmax <= o.gtol) return finish(true, "");
    if (res.iterations >= o.max_iterations) {
      return finish(false, "no convergence in " + std::to_string(o.max_iterations) + " iterations");
    }

    // Inner loop: raise lambda until a step lowers chi2.
    while (true) {
      mat = jtj;
      for (std::size_t j = 0; j < n; ++j) mat[j * n + j] += lambda * d[j] * d[j];
      bool solved = cholesky(mat, n);
      if (solved) {
        for (std::size_t j = 0; j < n; ++j) dp[j] = -g[j];
        cholesky_solve(mat, n, dp);
        solved = all_finite(dp);
      }
      double dnorm = 0.0, pnorm = 0.0;
      for (std::size_t j = 0; j < n; ++j) {
        dnorm += (d[j] * dp[j]) * (d[j] * dp[j]);
        pnorm += (d[j] * res.p[j]) * (d[j] * res.p[j]);
      }
      dnorm = std::sqrt(dnorm);
      pnorm = std::sqrt(pnorm);
      const bool tiny_step = solved && dnorm <= o.xtol * (pnorm + o.xtol);
      bool defined = false;
      if (solved) {
        for (std::size_t j = 0; j < n; ++j) pt[j] = res.p[j] + dp[j];
        defined = f(pt, rt, jact) && all_finite(rt) && all_finite(jact);
      }
      if (defined) {
        const double chi2t = dot(rt, rt);
        // Reduction predicted by the linear model: -(2 g.dp + dp.J^T J.dp).
        double quad = 0.0;
        for (std::size_t a = 0; a < n; ++a) {
          for (std::size_t b = 0; b < n; ++b) quad += dp[a] * jtj[a * n + b] * dp[b];
        }
        const double predicted = -(2.0 * dot(g, dp) + quad);
        if (chi2t < res.chi2) {
          const double actual = res.chi2 - chi2t;
          const double chi2_old = res.chi2;
          res.p = pt;
          r = rt;
          jac = jact;
          res.chi2 = chi2t;
          normal_equations(jac, r, n, jtj, g);
          update_scale();
          ++res.iterations;
          res.stopped_at_undefined = false;
          lambda = std::max(lambda / 10.0, 1e-12);
          if ((actual <= o.ftol * chi2_old && predicted <= o.ftol * chi2_old) || tiny_step) {
            return finish(true, "");
          }
          break;
        }
        res.stopped_at_undefined = false;
        // No lower chi2 even by the linear model's reckoning: at the minimum to
        // working precision.
        if (predicted <= o.ftol * res.chi2 || tiny_step) return finish(true, "");
      } else if (solved) {
        res.stopped_at_undefined = true;
        res.undefined_at = pt;
      }
      lambda *= 10.0;
      if (lambda > 1e20) return finish(false, "no step lowers chi2");
    }
  }
}

}  // namespace hicap
