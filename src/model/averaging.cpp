#include <hicap/averaging.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>
#include <vector>

#include <hicap/error.hpp>

#include "detail/transmission.hpp"

namespace hicap {

namespace {

// Nodes and weights of the 15-point Kronrod rule on [-1, 1] (node 0 last), and
// the weights of the 7-point Gauss rule on its odd-numbered nodes.
constexpr double kXgk[8] = {0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
                            0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
                            0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
                            0.207784955007898467600689403773245, 0.0};
constexpr double kWgk[8] = {0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
                            0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
                            0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
                            0.204432940075298892414161999234649, 0.209482141084727828012999174891714};
constexpr double kWg[4] = {0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
                           0.381830050505118944950369775488975, 0.417959183673469387755102040816327};

// A cross section below this (mb) counts as zero for the error test.
constexpr double kNegligible = 1e-280;
constexpr std::size_t kMaxIntervals = 20000;

struct Interval {
  double a, b;
  std::vector<double> sum, err;  // per function: the Kronrod result and |K15 - G7|
};

// The averaging weight at lab energy e for the beam entering at Elab.
double weight(const Averaging& a, double Elab, double e) {
  const double DE = a.target_loss, S = a.beam_spread;
  if (S == 0.0) return (e >= Elab - DE && e <= Elab) ? 1.0 / DE : 0.0;
  const double z = 1.0 / (S * std::sqrt(2.0));
  if (DE == 0.0) {
    const double x = (e - Elab) / S;
    return std::exp(-0.5 * x * x) / (S * std::sqrt(2.0 * std::numbers::pi));
  }
  // Phi(u) - Phi(v) with u = (e + DE - Elab)/S > v = (e - Elab)/S, each tail
  // taken where it is small so that no digits cancel.
  const double u = (e + DE - Elab) * z, v = (e - Elab) * z;
  double d;
  if (v >= 0.0) {
    d = 0.5 * (std::erfc(v) - std::erfc(u));
  } else if (u <= 0.0) {
    d = 0.5 * (std::erfc(-u) - std::erfc(-v));
  } else {
    d = 1.0 - 0.5 * (std::erfc(u) + std::erfc(-v));
  }
  return d / DE;
}

void kronrod(const Averaging& av, double Elab, std::size_t n,
             const std::function<void(double, double*)>& f, Interval& iv, std::vector<double>& buf) {
  const double c = 0.5 * (iv.a + iv.b), h = 0.5 * (iv.b - iv.a);
  iv.sum.assign(n, 0.0);
  std::vector<double> gauss(n, 0.0);
  auto add = [&](double x, double wk, double wg) {
    const double e = c + h * x;
    const double w = weight(av, Elab, e);
    if (w == 0.0 || e <= 0.0) return;
    f(e, buf.data());
    for (std::size_t i = 0; i < n; ++i) {
      const double y = w * buf[i];
      iv.sum[i] += wk * y;
      gauss[i] += wg * y;
    }
  };
  add(0.0, kWgk[7], kWg[3]);
  for (int j = 0; j < 7; ++j) {
    const double wg = (j % 2 == 1) ? kWg[j / 2] : 0.0;
    add(kXgk[j], kWgk[j], wg);
    add(-kXgk[j], kWgk[j], wg);
  }
  iv.err.assign(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    iv.sum[i] *= h;
    iv.err[i] = std::fabs(iv.sum[i] - h * gauss[i]);
  }
}

std::string mev(double x) {
  char b[32];
  std::snprintf(b, sizeof b, "%.6g", x);
  return b;
}

}  // namespace

void check_averaging(const Averaging& a) {
  auto check = [](double x, const char* what) {
    if (!(std::isfinite(x) && x >= 0.0)) {
      throw InputError(what, 0, 0, "must be a finite energy of 0 MeV or more");
    }
  };
  check(a.target_loss, "target loss");
  check(a.beam_spread, "beam spread");
}

namespace {

// The widths checked, and the beam's energy checked against them: the target
// loss must leave the beam some energy, and the beam's Gaussian, as far as it
// is taken (kAveragingSpreads standard deviations), must stay above 0 MeV
// below the loss, else part of the weight would fall where there is no beam.
void check_reach(const Averaging& a, double Elab) {
  check_averaging(a);
  if (a.sharp()) return;
  if (!(Elab - a.target_loss > 0.0)) {
    throw InputError("target loss", 0, 0,
                     "a beam of " + mev(Elab) + " MeV (lab) cannot lose " + mev(a.target_loss) +
                         " MeV in the target");
  }
  if (a.beam_spread > 0.0 && !(Elab - a.target_loss - kAveragingSpreads * a.beam_spread > 0.0)) {
    throw InputError("beam spread", 0, 0,
                     "a beam of " + mev(Elab) + " MeV (lab)" +
                         (a.target_loss > 0.0 ? " less a target loss of " + mev(a.target_loss) + " MeV" : "") +
                         " with a spread of " + mev(a.beam_spread) + " MeV reaches below 0 MeV (its Gaussian is taken to " +
                         mev(kAveragingSpreads) + " standard deviations: at most " +
                         mev((Elab - a.target_loss) / kAveragingSpreads) + " MeV here)");
  }
}

}  // namespace

Averaging resolved_widths(const Averaging& a, double Elab) {
  const double least = kUnresolvedWidth * std::fabs(Elab);
  Averaging r = a;
  if (r.target_loss < least) r.target_loss = 0.0;
  if (r.beam_spread < least) r.beam_spread = 0.0;
  return r;
}

std::string describe(const Averaging& a) {
  if (a.sharp()) return "none (sharp beam energy)";
  std::string s;
  if (a.target_loss > 0.0) {
    s += "target loss " + mev(a.target_loss) + " MeV (uniform over Elab - " + mev(a.target_loss) +
         " .. Elab, constant stopping)";
  }
  if (a.beam_spread > 0.0) {
    if (!s.empty()) s += ", ";
    s += "beam spread " + mev(a.beam_spread) + " MeV (Gaussian, 1 sd)";
  }
  return s + "; lab energies";
}

void average_lab(const Averaging& given, double Elab, std::size_t n, std::size_t controlled,
                 const std::function<void(double, double*)>& f, double* mean, double* error,
                 std::span<const double> resolution) {
  check_reach(given, Elab);
  const Averaging av = resolved_widths(given, Elab);
  if (av.sharp()) {
    f(Elab, mean);
    if (error != nullptr) std::fill(error, error + n, 0.0);
    return;
  }
  const double DE = av.target_loss, S = av.beam_spread;
  // Breakpoints around every place where the weight changes: the edges of the
  // target's window, each smoothed over the beam's spread on both sides, so
  // that no rule steps over a narrow edge unseen.
  const double k = kAveragingSpreads * S;
  std::vector<double> cuts = {Elab - DE - k, Elab - DE, Elab - DE + k, Elab - k, Elab, Elab + k};
  for (double& c : cuts) c = std::clamp(c, std::max(Elab - DE - k, 0.0), Elab + k);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  std::vector<double> buf(n);
  std::vector<Interval> ivs;
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    if (!(cuts[k + 1] > cuts[k])) continue;
    Interval iv{cuts[k], cuts[k + 1], {}, {}};
    kronrod(av, Elab, n, f, iv, buf);
    ivs.push_back(std::move(iv));
  }
  std::vector<double> total(n), err(n);
  for (;;) {
    std::fill(total.begin(), total.end(), 0.0);
    std::fill(err.begin(), err.end(), 0.0);
    for (const Interval& iv : ivs) {
      for (std::size_t i = 0; i < n; ++i) {
        total[i] += iv.sum[i];
        err[i] += iv.err[i];
      }
    }
    bool done = true;
    std::vector<double> allowed(controlled);
    for (std::size_t i = 0; i < controlled; ++i) {
      allowed[i] = std::max(kAveragingTolerance * std::fabs(total[i]), kNegligible);
      if (i < resolution.size()) allowed[i] = std::max(allowed[i], resolution[i]);
      if (err[i] > allowed[i]) done = false;
    }
    if (done) break;
    if (ivs.size() >= kMaxIntervals) {
      throw std::runtime_error("the average over the beam energy did not converge");
    }
    std::size_t worst = 0;
    double wmax = -1.0;
    for (std::size_t k = 0; k < ivs.size(); ++k) {
      double w = 0.0;
      for (std::size_t i = 0; i < controlled; ++i) w = std::max(w, ivs[k].err[i] / allowed[i]);
      if (w > wmax) {
        wmax = w;
        worst = k;
      }
    }
    const double a = ivs[worst].a, b = ivs[worst].b, c = 0.5 * (a + b);
    Interval left{a, c, {}, {}}, right{c, b, {}, {}};
    kronrod(av, Elab, n, f, left, buf);
    kronrod(av, Elab, n, f, right, buf);
    ivs[worst] = std::move(left);
    ivs.push_back(std::move(right));
  }
  std::copy(total.begin(), total.end(), mean);
  if (error != nullptr) std::copy(err.begin(), err.end(), error);
}

WaveLimit partial_wave_limit(const Model& m, double Ecm, const Averaging& a, Kinematics k,
                             const PartialWaves& pw) {
  WaveLimit w;
  w.Ecm_top = Ecm;
  if (!a.sharp()) {
    const LabFrame kin(m.lookup, k);
    check_reach(a, kin.elab(Ecm));
    w.Ecm_top = kin.ecm(kin.elab(Ecm) + kAveragingSpreads * a.beam_spread);
  }
  const Point p = evaluate_with(m.excitation, w.Ecm_top, pw);
  w.lmax = p.lmax;
  w.T_last = p.T_last;
  return w;
}

AveragedPoint sharp_point(const Model& m, Kinematics k, const Point& s) {
  const LabFrame kin(m.lookup, k);
  AveragedPoint p;
  p.Ecm = s.Ecm;
  p.Elab = kin.elab(s.Ecm);
  p.Estar = s.Ecm + m.energetics.Q;
  p.Ecm_mid = p.Ecm;
  p.Elab_mid = p.Elab;
  p.Estar_mid = p.Estar;
  p.sigma_cap = s.sigma_cap;
  p.sigma_hi = s.sigma_cap * s.band;
  p.sigma_lo = s.sigma_cap / s.band;
  p.sigma_T = s.sigma_T;
  p.mean_L = s.mean_L;
  return p;
}

AveragedPoint average_at(const Model& m, double Ecm, const Averaging& a, Kinematics k, int lmax,
                         std::span<double> T) {
  if (a.sharp()) return sharp_point(m, k, evaluate_at(m.excitation, Ecm, lmax, T));
  const LabFrame kin(m.lookup, k);
  const double Q = m.energetics.Q;
  AveragedPoint p;
  p.Ecm = Ecm;
  p.Elab = kin.elab(Ecm);
  p.Estar = Ecm + Q;
  p.Elab_mid = mid_target_elab(p.Elab, a);
  p.Ecm_mid = kin.ecm(p.Elab_mid);
  p.Estar_mid = p.Ecm_mid + Q;
  if (resolved_widths(a, p.Elab).sharp()) {
    // Widths too narrow to resolve: the sharp values at the energy given
    // (the target loss is still checked), the mid-target energies as asked.
    check_reach(a, p.Elab);
    const AveragedPoint s = sharp_point(m, k, evaluate_at(m.excitation, Ecm, lmax, T));
    p.sigma_cap = s.sigma_cap;
    p.sigma_hi = s.sigma_hi;
    p.sigma_lo = s.sigma_lo;
    p.sigma_T = s.sigma_T;
    p.mean_L = s.mean_L;
    return p;
  }
  // sigma_cap, sigma_hi, sigma_lo, sigma_T, sigma_T <L>, then T of each wave.
  constexpr std::size_t kMain = 5;
  const std::size_t waves = (!T.empty() && lmax >= 0) ? static_cast<std::size_t>(lmax) + 1 : 0;
  if (T.size() < waves) throw std::length_error("average_at: T holds fewer than lmax + 1 values");
  std::vector<double> t(lmax >= 0 ? static_cast<std::size_t>(lmax) + 1 : 0);
  std::vector<double> mean(kMain + waves);
  // Each T = (erf(z) + 1) / 2 moves in steps of 2^-54 where it is small, so
  // far below the barrier the partial-wave sum is a staircase whose steps, up
  // to 10 pi/k^2 (2 lmax + 1) 2^-54 mb, can exceed the sum itself: its mean is
  // held to that step (and <L> sigma_T to lmax steps), sigma_cap and the band
  // to the relative tolerance.
  const double step = (10.0 * detail::pi_k2(m.excitation.two_mu, p.Ecm)) *
                      (2.0 * std::max(lmax, 0) + 1.0) * 0x1p-54;
  const double resolution[kMain] = {0.0, 0.0, 0.0, step, step * std::max(lmax, 0)};
  average_lab(
      a, p.Elab, kMain + waves, lmax >= 0 ? kMain : 3,
      [&](double e, double* out) {
        const Point s = evaluate_at(m.excitation, kin.ecm(e), lmax, t);
        out[0] = s.sigma_cap;
        out[1] = s.sigma_cap * s.band;
        out[2] = s.sigma_cap / s.band;
        out[3] = s.sigma_T;
        out[4] = s.sigma_T * s.mean_L;
        for (std::size_t l = 0; l < waves; ++l) out[kMain + l] = t[l];
      },
      mean.data(), nullptr, resolution);
  p.sigma_cap = mean[0];
  p.sigma_hi = mean[1];
  p.sigma_lo = mean[2];
  p.sigma_T = mean[3];
  p.mean_L = mean[3] > 0.0 ? mean[4] / mean[3] : 0.0;
  for (std::size_t l = 0; l < waves; ++l) T[l] = mean[kMain + l];
  return p;
}

}  // namespace hicap
