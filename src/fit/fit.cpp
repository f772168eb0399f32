// The barrier fit: the capture formula's VB, W and RB fitted to measured
// excitation functions by the chi2 the comparison reports.
#include <hicap/fit.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include <hicap/domain.hpp>
#include <hicap/energy.hpp>
#include <hicap/error.hpp>

#include "detail/capture.hpp"

namespace hicap {

const char* fit_parameter_name(FitParameter p) {
  switch (p) {
    case FitParameter::VB: return "VB";
    case FitParameter::W: return "W";
    case FitParameter::RB: return "RB";
  }
  return "?";
}

const char* fit_parameter_unit(FitParameter p) { return p == FitParameter::RB ? "fm" : "MeV"; }

FitParameter parse_fit_parameter(std::string_view name) {
  std::string u(name);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (std::size_t k = 0; k < kFitParameters; ++k) {
    if (u == fit_parameter_name(static_cast<FitParameter>(k))) return static_cast<FitParameter>(k);
  }
  throw InputError("option", 0, 0,
                   "unknown parameter \"" + std::string(name) + "\" (VB, W or RB)");
}

std::vector<FitParameter> parse_fit_parameters(std::string_view list) {
  std::vector<FitParameter> out;
  std::size_t pos = 0;
  while (pos <= list.size()) {
    std::size_t end = list.find(',', pos);
    if (end == std::string_view::npos) end = list.size();
    out.push_back(parse_fit_parameter(list.substr(pos, end - pos)));
    pos = end + 1;
  }
  return out;
}

CaptureDerivatives capture_derivatives(const ExcitationSetup& s, double Ecm) {
  using detail::kSqrt2;
  using detail::kSqrtPi;
  // sigma = k g(X), k = 10 pi RB^2 W / (sqrt2 Ecm), g = exp(-X^2)/sqrt(pi) + X erfc(-X),
  // X = (Ecm - VB) / (sqrt2 W); each derivative of the formula as written.
  constexpr double kTwoOverSqrtPi = 1.1283791670955126;  // 2 / sqrt(pi)
  CaptureDerivatives d{};
  d.sigma = capture_at(s, Ecm).sigma_cap;
  const double X = ((Ecm - s.VB) / kSqrt2) / s.W;
  const double e = std::exp(-(X * X));
  const double a = std::erfc(-X);
  const double b = e / kSqrtPi;
  const double k = s.prefactor / (kSqrt2 * Ecm);
  const double g = b + a * X;
  const double dg = (a - 2.0 * X * b) + X * (kTwoOverSqrtPi * e);  // dg/dX
  const double sw = kSqrt2 * s.W;
  d.dVB = -(k * dg) / sw;
  d.dW = k * (g - X * dg) / s.W;
  d.dRB = 2.0 * d.sigma / s.RB;
  d.dE = k * dg / sw - d.sigma / Ecm;
  return d;
}

namespace {

std::string fmt(const char* f, double x) {
  char b[64];
  std::snprintf(b, sizeof b, f, x);
  return b;
}

double derivative(const CaptureDerivatives& d, FitParameter p) {
  return p == FitParameter::VB ? d.dVB : p == FitParameter::W ? d.dW : d.dRB;
}

// The minimisation alone: values, errors and covariance at the minimum.
FitResult fit_minimum(const Model& model, const std::vector<MeasuredSet>& sets, const FitOptions& o) {
  FitResult res;
  res.reaction = model.reaction;
  const Reaction& rx = model.reaction;
  res.mu = (rx.A1 * rx.A2) / (rx.A1 + rx.A2);
  res.model = {model.excitation.VB, model.excitation.W, model.excitation.RB};
  res.energy_errors = o.energy_errors;
  res.kinematics = o.kinematics;

  // Parameters: the free ones in the order given (none given: VB and W, less
  // the fixed ones), the others at their values.
  std::vector<FitParameter> free = o.free;
  if (free.empty()) {
    for (FitParameter p : {FitParameter::VB, FitParameter::W}) {
      if (!o.fixed[p]) free.push_back(p);
    }
  }
  for (FitParameter p : free) {
    if (static_cast<std::size_t>(p) >= kFitParameters) throw InputError("option", 0, 0, "unknown parameter");
    if (res.is_free[p]) {
      throw InputError("option", 0, 0, std::string(fit_parameter_name(p)) + " named twice as free");
    }
    if (o.fixed[p]) {
      throw InputError("option", 0, 0,
                       std::string(fit_parameter_name(p)) + " is both free and fixed");
    }
    res.is_free[p] = true;
    res.free.push_back(p);
  }
  if (res.free.empty()) throw InputError("option", 0, 0, "no free parameter");
  for (std::size_t k = 0; k < kFitParameters; ++k) {
    res.value[k] = o.fixed[k] ? *o.fixed[k] : res.model[k];
    if (!(res.value[k] > 0.0) || !std::isfinite(res.value[k])) {
      throw InputError("option", 0, 0,
                       std::string(fit_parameter_name(static_cast<FitParameter>(k))) +
                           " must be positive, not " + fmt("%g", res.value[k]));
    }
  }
  for (const auto& [bound, name] : {std::pair{o.ecm_min, "lowest"}, std::pair{o.ecm_max, "highest"}}) {
    if (bound && !std::isfinite(*bound)) {
      throw InputError("option", 0, 0,
                       std::string("the ") + name + " energy of the fit must be a finite number of MeV, not " +
                           fmt("%g", *bound));
    }
  }
  {
    // 10 pi RB^2 W, the scale of every cross section of the formula: beyond
    // the range of a double no point can be compared with it.
    const ExcitationSetup s = setup_for(res.value[FitParameter::VB], res.value[FitParameter::RB],
                                        res.value[FitParameter::W], res.mu);
    if (!std::isfinite(s.prefactor)) {
      throw InputError("option", 0, 0,
                       "RB = " + fmt("%g", res.value[FitParameter::RB]) + " fm with W = " +
                           fmt("%g", res.value[FitParameter::W]) +
                           " MeV puts the capture cross section beyond the range of numbers "
                           "(10 pi RB^2 W is not finite)");
    }
  }
  if (o.ecm_min && o.ecm_max && !(*o.ecm_min <= *o.ecm_max)) {
    throw InputError("option", 0, 0, "the lowest energy of the fit is above its highest");
  }

  // The points, each used or left out with its reason.
  std::vector<std::size_t> used;
  for (const MeasuredSet& set : sets) {
    const Reaction& sr = set.reaction;
    if (sr.A1 != rx.A1 || sr.Z1 != rx.Z1 || sr.A2 != rx.A2 || sr.Z2 != rx.Z2) {
      throw InputError(set.source, 0, 0,
                       "names the reaction " + reaction_label(sr) + ", not " + reaction_label(rx));
    }
    for (const MeasuredPoint& m : set.points) {
      FitPoint p;
      p.source = set.source;
      p.line = m.line;
      p.Ecm = centre_of_mass_energy(m.energy, set.energy, model, o.kinematics);
      p.Ecm_error = centre_of_mass_energy_error(m.energy, m.energy_error, set.energy, model, o.kinematics);
      p.sigma = m.sigma;
      p.error = m.error;
      p.error_used = m.error;
      if (m.upper_limit) {
        p.left_out = "upper limit";
      } else if (std::isnan(m.error)) {
        p.left_out = "no error";
      } else if (!(m.error > 0.0)) {
        p.left_out = "error of zero";
      } else if (o.ecm_min && p.Ecm < *o.ecm_min) {
        p.left_out = "Ecm below " + fmt("%g", *o.ecm_min) + " MeV";
      } else if (o.ecm_max && p.Ecm > *o.ecm_max) {
        p.left_out = "Ecm above " + fmt("%g", *o.ecm_max) + " MeV";
      } else {
        p.used = true;
        used.push_back(res.points.size());
      }
      res.points.push_back(std::move(p));
    }
  }
  res.points_used = used.size();
  const std::size_t nfree = res.free.size();
  if (used.size() < nfree + 1) {
    throw FitError("too few points: " + std::to_string(used.size()) + " in the fit for " +
                   std::to_string(nfree) + " free parameters (needs at least " +
                   std::to_string(nfree + 1) + ")");
  }

  // Residuals over the free parameters with the errors of `err` held fixed.
  std::vector<double> err(used.size());
  for (std::size_t i = 0; i < used.size(); ++i) err[i] = res.points[used[i]].error;
  auto values_at = [&](std::span<const double> p) {
    PerFitParameter<double> v = res.value;
    for (std::size_t j = 0; j < nfree; ++j) v[res.free[j]] = p[j];
    return v;
  };
  auto setup_at = [&](const PerFitParameter<double>& v) {
    return setup_for(v[FitParameter::VB], v[FitParameter::RB], v[FitParameter::W], res.mu);
  };
  const Residuals f = [&](std::span<const double> p, std::span<double> r, std::span<double> jac) {
    const auto v = values_at(p);
    for (double x : v) {
      if (!(x > 0.0) || !std::isfinite(x)) return false;
    }
    const ExcitationSetup s = setup_at(v);
    for (std::size_t i = 0; i < used.size(); ++i) {
      const FitPoint& fp = res.points[used[i]];
      const CaptureDerivatives d = capture_derivatives(s, fp.Ecm);
      r[i] = (d.sigma - fp.sigma) / err[i];
      if (!jac.empty()) {
        for (std::size_t j = 0; j < nfree; ++j) jac[i * nfree + j] = derivative(d, res.free[j]) / err[i];
      }
    }
    return true;
  };
  // The effective errors at parameter values v: the measured error and the
  // energy error carried by the slope of the formula, added in quadrature.
  auto effective_errors = [&](const PerFitParameter<double>& v) {
    const ExcitationSetup s = setup_at(v);
    for (std::size_t i = 0; i < used.size(); ++i) {
      const FitPoint& fp = res.points[used[i]];
      const double slope = capture_derivatives(s, fp.Ecm).dE * fp.Ecm_error;
      err[i] = std::sqrt(fp.error * fp.error + slope * slope);
    }
  };

  // The point whose residual (or derivatives) is the largest, when chi2 or
  // J^T J leave the range of numbers: its error is too small to weigh it.
  auto overflow = [&](const std::string& what, const std::vector<double>& per_point) {
    std::size_t worst = 0;
    for (std::size_t i = 1; i < per_point.size(); ++i) {
      if (!(per_point[i] <= per_point[worst])) worst = i;
    }
    const FitPoint& fp = res.points[used[worst]];
    return FitError(what + ": the point at " + fp.source + ":" + std::to_string(fp.line) + " (sigma " +
                    fmt("%g", fp.sigma) + " mb, error " + fmt("%g", err[worst]) +
                    " mb) alone takes it beyond the range of numbers (its error is too small for it)");
  };
  // Per point: r_i^2, and the sum of the squares of its row of J.
  auto weights = [&](std::span<const double> p, std::vector<double>& r2, std::vector<double>& j2) {
    std::vector<double> r(used.size()), jac(used.size() * nfree);
    f(p, r, jac);
    r2.assign(used.size(), 0.0);
    j2.assign(used.size(), 0.0);
    for (std::size_t i = 0; i < used.size(); ++i) {
      r2[i] = r[i] * r[i];
      for (std::size_t j = 0; j < nfree; ++j) j2[i] += jac[i * nfree + j] * jac[i * nfree + j];
    }
  };
  auto finite_sum = [](const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s += x;
    return std::isfinite(s);
  };

  std::vector<double> p0;
  for (FitParameter p : res.free) p0.push_back(res.value[p]);
  {  // chi2 at the start: the model's values (and its effective errors).
    if (o.energy_errors) effective_errors(res.value);
    std::vector<double> r(used.size());
    f(p0, r, {});
    res.chi2_start = 0.0;
    for (double x : r) res.chi2_start += x * x;
  }
  // Where a minimisation fails: sums that left the range of numbers are named
  // with the point that took them there.
  auto check_overflow = [&](std::span<const double> p, const std::string& where) {
    std::vector<double> r2, j2;
    weights(p, r2, j2);
    if (!finite_sum(r2)) throw overflow("chi2 overflows " + where, r2);
    if (!finite_sum(j2)) throw overflow("J^T J overflows " + where, j2);
  };

  LeastSquaresResult ls;
  // With energy errors the effective errors depend on the parameters: they
  // are held fixed during a minimisation and recomputed at its result, until
  // the parameters no longer move (at most 50 rounds).
  const int rounds = o.energy_errors ? 50 : 1;
  std::vector<double> p = p0;
  bool settled = !o.energy_errors;
  for (int round = 0; round < rounds; ++round) {
    ls = least_squares(f, p, used.size());
    res.iterations += ls.iterations;
    if (!ls.converged) break;
    if (!o.energy_errors) break;
    double move = 0.0;
    for (std::size_t j = 0; j < nfree; ++j) {
      move = std::max(move, std::fabs(ls.p[j] - p[j]) / std::fabs(ls.p[j]));
    }
    p = ls.p;
    effective_errors(values_at(p));
    if (round > 0 && move <= 1e-12) {
      settled = true;
      break;
    }
  }
  if (!ls.converged) {
    // A parameter that the last steps tried to take below zero, or that fell
    // to a thousandth of its start on the way, runs to a non-physical value.
    const auto last = values_at(ls.p);
    const auto tried = ls.stopped_at_undefined ? values_at(ls.undefined_at) : last;
    for (std::size_t k = 0; k < kFitParameters; ++k) {
      if (res.is_free[k] && (!(tried[k] > 0.0) || last[k] <= 1e-3 * res.value[k])) {
        const auto fp = static_cast<FitParameter>(k);
        throw FitError(std::string("the fit runs ") + fit_parameter_name(fp) +
                       " to a non-physical value (" + fit_parameter_name(fp) + " <= 0 " +
                       fit_parameter_unit(fp) + ")");
      }
    }
    check_overflow(ls.p, ls.iterations == 0 ? "at the start" : "at the last step");
    throw FitError("the fit does not converge: " + ls.reason);
  }
  if (!settled) {
    throw FitError("the fit does not converge: the effective errors keep moving the parameters");
  }
  if (o.energy_errors) {
    // The final minimisation at the settled effective errors.
    ls = least_squares(f, p, used.size());
    res.iterations += ls.iterations;
    if (!ls.converged) throw FitError("the fit does not converge: " + ls.reason);
  }

  if (!std::isfinite(ls.chi2)) {
    check_overflow(ls.p, "at the fit's values");
    throw FitError("the chi2 is not finite (" + fmt("%g", ls.chi2) +
                   ") at the fit's values: a point's cross section or error lies beyond what the "
                   "model's can be compared with");
  }
  {
    // A free parameter that ends a thousand times below or above its start
    // has run away from any barrier (a falling excitation function fitted by
    // a width of thousands of MeV over a barrier at 0 MeV, say).
    const auto end = values_at(ls.p);
    for (FitParameter q : res.free) {
      const double v = end[q], start = res.value[q];
      if (v <= 1e-3 * start || v >= 1e3 * start) {
        throw FitError(std::string("the fit runs ") + fit_parameter_name(q) + " to a non-physical value (" +
                       fit_parameter_name(q) + " = " + fmt("%g", v) + " " + fit_parameter_unit(q) +
                       ", from " + fmt("%g", start) + " " + fit_parameter_unit(q) + " at the start)");
      }
    }
  }
  res.value = values_at(ls.p);
  res.chi2 = ls.chi2;
  res.ndf = static_cast<int>(used.size() - nfree);
  res.setup = setup_at(res.value);
  for (std::size_t i = 0; i < used.size(); ++i) res.points[used[i]].error_used = err[i];

  check_overflow(ls.p, "at the minimum");
  const auto cov = inverse_spd(ls.jtj, nfree);
  if (!cov) {
    std::string names;
    for (FitParameter q : res.free) names += (names.empty() ? "" : ", ") + std::string(fit_parameter_name(q));
    throw FitError("the data do not determine " + names + " (J^T J is singular at the minimum)");
  }
  for (double x : *cov) {
    if (std::isfinite(x)) continue;
    std::string names;
    for (FitParameter q : res.free) names += (names.empty() ? "" : ", ") + std::string(fit_parameter_name(q));
    throw FitError("the data do not determine " + names + " (their covariance is not finite at the minimum)");
  }
  res.covariance = *cov;
  res.correlation.assign(nfree * nfree, 0.0);
  // The errors to quote scaled up when the scatter of the points exceeds their
  // errors (chi2/ndf > 1), never down.
  const double scale = res.ndf > 0 ? std::max(1.0, std::sqrt(res.chi2 / res.ndf)) : NAN;
  for (std::size_t k = 0; k < kFitParameters; ++k) res.error[k] = res.error_scaled[k] = NAN;
  for (std::size_t a = 0; a < nfree; ++a) {
    const double ea = std::sqrt(res.covariance[a * nfree + a]);
    res.error[res.free[a]] = ea;
    res.error_scaled[res.free[a]] = ea * scale;
    for (std::size_t b = 0; b < nfree; ++b) {
      const double eb = std::sqrt(res.covariance[b * nfree + b]);
      res.correlation[a * nfree + b] = a == b ? 1.0 : res.covariance[a * nfree + b] / (ea * eb);
    }
  }
  return res;
}

// ln Gamma(a) by Lanczos' approximation (g = 7, nine terms), to about 1e-15.
double log_gamma(double a) {
  static constexpr double kC[9] = {0.99999999999980993,  676.5203681218851,     -1259.1392167224028,
                                   771.32342877765313,   -176.61502916214059,   12.507343278686905,
                                   -0.13857109526572012, 9.9843695780195716e-6, 1.5056327351493116e-7};
  if (a < 0.5) return std::log(M_PI / std::sin(M_PI * a)) - log_gamma(1.0 - a);
  a -= 1.0;
  double x = kC[0];
  for (int i = 1; i < 9; ++i) x += kC[i] / (a + i);
  const double t = a + 7.5;
  return 0.5 * std::log(2.0 * M_PI) + (a + 0.5) * std::log(t) - t + std::log(x);
}

// The regularized incomplete gamma functions: the lower one P(a, x) by its
// series below x = a + 1, the upper one Q(a, x) = 1 - P by its continued
// fraction (Lentz's method) above.
double upper_incomplete_gamma(double a, double x) {
  if (!(x > 0.0)) return 1.0;
  const double front = std::exp(a * std::log(x) - x - log_gamma(a));
  if (x < a + 1.0) {
    double term = 1.0 / a, sum = term;
    for (int n = 1; n < 10000 && std::fabs(term) > 1e-17 * std::fabs(sum); ++n) {
      term *= x / (a + n);
      sum += term;
    }
    return std::max(0.0, 1.0 - front * sum);
  }
  constexpr double tiny = 1e-300;
  double b = x + 1.0 - a, c = 1.0 / tiny, d = 1.0 / b, h = d;
  for (int n = 1; n < 10000; ++n) {
    const double an = -n * (n - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1.0) < 1e-16) break;
  }
  return front * h;
}

// chi2 minimised over the other free parameters with parameter q held at v
// (with one free parameter, chi2 at v); NaN when no minimum is found there.
double profile_chi2(const Model& model, const std::vector<MeasuredSet>& sets, const FitOptions& o,
                    const FitResult& best, FitParameter q, double v) {
  FitOptions po = o;
  po.free.clear();
  for (FitParameter p : best.free) {
    if (p != q) po.free.push_back(p);
  }
  for (std::size_t k = 0; k < kFitParameters; ++k) {
    if (!best.is_free[k]) po.fixed[k] = best.value[k];
  }
  po.fixed[q] = v;
  if (po.free.empty()) {
    // Nothing left to minimise: the chi2 at v, with the errors the fit used.
    PerFitParameter<double> vals = best.value;
    vals[q] = v;
    if (!(v > 0.0)) return NAN;
    const ExcitationSetup s = setup_for(vals[FitParameter::VB], vals[FitParameter::RB], vals[FitParameter::W], best.mu);
    double chi2 = 0.0;
    for (const FitPoint& fp : best.points) {
      if (!fp.used) continue;
      const double r = (capture_derivatives(s, fp.Ecm).sigma - fp.sigma) / fp.error_used;
      chi2 += r * r;
    }
    return chi2;
  }
  try {
    return fit_minimum(model, sets, po).chi2;
  } catch (const std::exception&) {
    return NAN;
  }
}

// The profile-likelihood interval of free parameter q: where the profiled chi2
// reaches the minimum + 1 on each side, bracketed by steps that double from
// the linear error and then bisected to a relative 1e-12.
std::pair<double, double> profile_interval(const Model& model, const std::vector<MeasuredSet>& sets,
                                           const FitOptions& o, const FitResult& best, FitParameter q) {
  const double v0 = best.value[q], target = best.chi2 + 1.0;
  const double step0 = std::isfinite(best.error[q]) && best.error[q] > 0.0 ? best.error[q] : 1e-3 * v0;
  auto side = [&](double sign) -> double {
    double inner = v0, outer = NAN;
    double step = step0;
    for (int k = 0; k < 40; step *= 2.0, ++k) {
      const double v = v0 + sign * step;
      if (!(v > 0.0)) break;
      const double c = profile_chi2(model, sets, o, best, q, v);
      if (std::isnan(c)) break;
      if (c >= target) {
        outer = v;
        break;
      }
      inner = v;
    }
    if (std::isnan(outer)) return NAN;
    for (int k = 0; k < 200 && std::fabs(outer - inner) > 1e-12 * std::fabs(v0); ++k) {
      const double mid = 0.5 * (inner + outer);
      const double c = profile_chi2(model, sets, o, best, q, mid);
      if (std::isnan(c)) return NAN;
      (c >= target ? outer : inner) = mid;
    }
    return 0.5 * (inner + outer);
  };
  return {side(-1.0), side(1.0)};
}

std::string percent(double x) { return fmt("%.3g", 100.0 * x) + " %"; }

// The fit's warnings: a chi2 too large for the errors, parameters far from
// the model's values, points used outside the model's domain.
std::vector<std::string> fit_warnings(const Model& model, const FitResult& r) {
  std::vector<std::string> w;
  if (r.ndf > 0 && (r.chi2 / r.ndf > kFitChi2PerNdfWarn || r.p_value < kFitPValueWarn)) {
    w.push_back("chi2/ndf = " + fmt("%.4g", r.chi2 / r.ndf) + " (p = " + fmt("%.2g", r.p_value) +
                "): the formula does not describe these points within their errors; quote error_scaled "
                "(the errors times sqrt(chi2/ndf)), and check the energy window and the data");
  }
  for (FitParameter q : r.free) {
    const double m = r.model[q], v = r.value[q];
    const double far = q == FitParameter::W ? kFitFarW : kFitFarVBRB;
    if (std::fabs(v - m) > far * m) {
      w.push_back(std::string(fit_parameter_name(q)) + " ends at " + fmt("%g", v) + " " + fit_parameter_unit(q) +
                  ", " + percent(std::fabs(v - m) / m) + " from the model's " + fmt("%g", m) + " " +
                  fit_parameter_unit(q) + " (more than " + percent(far) +
                  "): the fit describes these data, not the model's systematics");
    }
  }
  std::vector<double> Ecm;
  for (const FitPoint& p : r.points) {
    if (p.used) Ecm.push_back(p.Ecm);
  }
  for (std::string& d : domain_warnings(model, Ecm)) w.push_back("points used: " + std::move(d));
  return w;
}

}  // namespace

double chi2_p_value(double chi2, int ndf) {
  if (ndf <= 0 || !(chi2 >= 0.0)) return NAN;
  return upper_incomplete_gamma(0.5 * ndf, 0.5 * chi2);
}

FitResult fit(const Model& model, const std::vector<MeasuredSet>& sets, const FitOptions& o) {
  FitResult r = fit_minimum(model, sets, o);
  r.p_value = chi2_p_value(r.chi2, r.ndf);
  for (std::size_t k = 0; k < kFitParameters; ++k) r.interval_lo[k] = r.interval_hi[k] = NAN;
  for (FitParameter q : r.free) {
    const auto [lo, hi] = profile_interval(model, sets, o, r, q);
    r.interval_lo[q] = lo;
    r.interval_hi[q] = hi;
  }
  r.warnings = fit_warnings(model, r);
  return r;
}

FitCurvePoint fit_curve(const FitResult& r, double Ecm, bool scaled) {
  check_ecm(Ecm, "ecm");
  FitCurvePoint c;
  c.Ecm = Ecm;
  const CaptureDerivatives d = capture_derivatives(r.setup, Ecm);
  c.sigma = d.sigma;
  const std::size_t n = r.free.size();
  double var = 0.0;
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = 0; b < n; ++b) {
      var += derivative(d, r.free[a]) * r.covariance[a * n + b] * derivative(d, r.free[b]);
    }
  }
  if (scaled && r.quote_scaled()) var *= r.chi2 / r.ndf;
  c.error = std::sqrt(var);
  c.lo = c.sigma - c.error;
  c.hi = c.sigma + c.error;
  return c;
}

}  // namespace hicap
