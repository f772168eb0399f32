// Evaporation-residue cross sections of a reaction: the capture model's
// partial waves, the fusion probability and each channel's survival, summed
// over L at every energy asked, with the 68 % band of the fitted parameters
// widened by the spread of the two mass estimates.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include <hicap/averaging.hpp>
#include <hicap/energy.hpp>
#include <hicap/er.hpp>
#include <hicap/domain.hpp>
#include <hicap/error.hpp>

#include "detail/transmission.hpp"
#include "er/fusion.hpp"
#include "text/lines.hpp"
#include <hicap/stopping.hpp>
#include <hicap/target.hpp>

#include "detail/message.hpp"

namespace hicap {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPbPerMb = 1e9;
// The lab-energy step (MeV) of the excitation function that an averaged
// search interpolates.
constexpr double kOptimiseStep = 0.1;


// One reaction's residue model on one table: the capture model, the cascade
// and the constants of P_CN.
struct Context {
  Model model;
  std::vector<CascadeNuclide> cascade;
  double Z1Z2 = 0.0;
  double VB = 0.0, W = 0.0;  // the capture barrier's mean and width
  double Q = 0.0;
  // E* about which P_CN rises, VB + k_B W + Q.
  double Estar_B(const ErParameters& p) const { return VB + p[ErParameter::BarrierWidths] * W + Q; }
};

Context make_context(const NuclideTable& table, const Model& m, int depth) {
  Context c;
  c.model = m;
  const int Z = static_cast<int>(m.reaction.Z1 + m.reaction.Z2);
  const int A = static_cast<int>(m.reaction.A1 + m.reaction.A2);
  c.cascade = make_cascade(table, Z, A, depth);
  c.Z1Z2 = m.reaction.Z1 * m.reaction.Z2;
  c.Q = m.energetics.Q;
  c.VB = m.barrier.VB;
  c.W = m.barrier.W;
  return c;
}

// The band needs the channels again with each parameter that the survival
// depends on one step up, and with k_B one step up (its P_CN weights the same
// survival); zeta and tau enter through P0 alone and are derived
// analytically; and the channels with the other mass set. Those sums are taken over blocks
// of kBandStride partial waves, each block's weight sum_L sigma_L P_CN put at
// its middle wave, and enter only as ratios to the same coarse sum at the
// fitted parameters: the band's edges, not the value, carry that approximation.
constexpr std::array<ErParameter, 3> kNumeric = {ErParameter::AfOverAn, ErParameter::ShellScale,
                                                 ErParameter::Damping};
constexpr int kBandStride = 8;
double step_of(ErParameter k, const ErParameters& p) { return 1e-4 * std::max(1.0, std::fabs(p[k])); }

struct Sums {
  double sigma_T = 0.0;    // mb
  double pcn_sigma = 0.0;  // mb: sum of sigma_L P_CN
  // Per channel (pb): [0] the exact sum at the fitted parameters; [1] the
  // coarse sum there; [2..4] the coarse sums one step up in each of kNumeric;
  // [5] the coarse sum with k_B one step up.
  std::vector<std::array<double, 6>> sigma;
};

enum class SumKind { Exact, ExactAndBand, CoarseOnly };

// The sums at one centre-of-mass energy.
Sums sums_at(const Context& c, double Ecm, const ErParameters& p, std::span<const int> channels,
             SumKind kind, std::vector<double>& T) {
  Sums s;
  s.sigma.assign(channels.size(), {0.0, 0.0, 0.0, 0.0, 0.0, 0.0});
  if (!usable_ecm(Ecm)) return s;
  const Point pt = evaluate_converged(c.model.excitation, Ecm, &T);
  s.sigma_T = pt.sigma_T;
  const int xmax = *std::max_element(channels.begin(), channels.end());
  const double Estar = Ecm + c.Q;
  const double rot = c.cascade[0].rotation;
  const bool exact = kind != SumKind::CoarseOnly;
  const bool coarse = kind != SumKind::Exact;
  const int nsets = kind == SumKind::ExactAndBand ? 4 : 1;  // coarse sets: base, then the steps
  std::array<ErParameters, 4> sets{p, p, p, p};
  for (int k = 1; k < nsets; ++k) {
    const ErParameter q = kNumeric[static_cast<std::size_t>(k) - 1];
    sets[static_cast<std::size_t>(k)][q] += step_of(q, p);
  }
  const double EB = c.Estar_B(p);
  ErParameters kb = p;
  kb[ErParameter::BarrierWidths] += step_of(ErParameter::BarrierWidths, p);
  const double EB_step = c.Estar_B(kb);
  const double P0 = detail::entrance_probability(c.Z1Z2, p);
  double W[kErMaxChannel];
  const std::span<double> w(W, static_cast<std::size_t>(xmax));
  int block = -1;
  double weight = 0.0, weight_step = 0.0;  // of the block: sum sigma_L P_CN, and with k_B stepped
  auto flush = [&] {
    if (block < 0 || !(weight > 0.0)) return;
    const double Lc = block * kBandStride + 0.5 * (kBandStride - 1);
    for (int k = 0; k < nsets; ++k) {
      survival(c.cascade, Estar, Lc, sets[static_cast<std::size_t>(k)], w);
      for (std::size_t j = 0; j < channels.size(); ++j) {
        s.sigma[j][static_cast<std::size_t>(k) + 1] += weight * W[channels[j] - 1] * kPbPerMb;
        if (k == 0 && nsets > 1) s.sigma[j][5] += weight_step * W[channels[j] - 1] * kPbPerMb;
      }
    }
  };
  for (int L = 0; L <= pt.lmax; ++L) {
    const double TL = T[static_cast<std::size_t>(L)];
    if (TL == 0.0) continue;
    const double l = L;
    const double sL = spin_distribution_at(c.model.excitation, Ecm, l, TL);
    const double Eint = Estar - rot * l * (l + 1.0);
    const double pcn = detail::fusion_rise(P0, EB, Eint);
    s.pcn_sigma += sL * pcn;
    if (!(pcn > 0.0)) continue;
    if (exact) {
      survival(c.cascade, Estar, l, p, w);
      for (std::size_t j = 0; j < channels.size(); ++j) {
        s.sigma[j][0] += sL * pcn * W[channels[j] - 1] * kPbPerMb;
      }
    }
    if (coarse) {
      if (L / kBandStride != block) {
        flush();
        block = L / kBandStride;
        weight = weight_step = 0.0;
      }
      weight += sL * pcn;
      if (nsets > 1) weight_step += sL * detail::fusion_rise(P0, EB_step, Eint);
    }
  }
  if (coarse) flush();
  return s;
}

// The band's half width in log10 at one energy from the coarse sums and the
// covariance; zeta and tau from d ln P0.
double log_band(const std::array<double, 6>& sig, const Context& c, const ErParameters& p,
                const ErFit& fit) {
  if (!(sig[1] > 0.0)) return 0.0;
  const double P0 = detail::entrance_probability(c.Z1Z2, p);
  const double ln10 = std::log(10.0);
  std::array<double, kErParameters> grad{};
  grad[static_cast<std::size_t>(ErParameter::Zeta)] = (1.0 - P0) / p[ErParameter::Tau] / ln10;
  grad[static_cast<std::size_t>(ErParameter::Tau)] =
      (1.0 - P0) * (c.Z1Z2 - p[ErParameter::Zeta]) / (p[ErParameter::Tau] * p[ErParameter::Tau]) / ln10;
  for (std::size_t k = 0; k < kNumeric.size(); ++k) {
    const ErParameter q = kNumeric[k];
    const double up = sig[k + 2];
    grad[static_cast<std::size_t>(q)] = up > 0.0 ? std::log10(up / sig[1]) / step_of(q, p) : 0.0;
  }
  grad[static_cast<std::size_t>(ErParameter::BarrierWidths)] =
      sig[5] > 0.0 ? std::log10(sig[5] / sig[1]) / step_of(ErParameter::BarrierWidths, p) : 0.0;
  double v = 0.0;
  for (std::size_t i = 0; i < kErParameters; ++i) {
    for (std::size_t j = 0; j < kErParameters; ++j) {
      v += grad[i] * fit.covariance[i * kErParameters + j] * grad[j];
    }
  }
  return std::sqrt(std::max(0.0, v));
}

// Whether channel x can be computed: the masses of its nuclides and of the
// one after it are known.
bool computable(const std::vector<CascadeNuclide>& cascade, int x) {
  for (int i = 0; i <= x; ++i) {
    if (!std::isfinite(cascade[static_cast<std::size_t>(i)].S_n)) return false;
  }
  return true;
}

bool measured(MassSource s) { return s == MassSource::AmeMeasured; }

// The table with the other choice of estimates, for the mass spread: only for
// the built-in table, and only when a nuclide of the reaction or its cascade
// has no measured mass.
const NuclideTable* other_estimates(const NuclideTable& table, const Context& c) {
  if (!table.is_builtin() || !table.estimates()) return nullptr;
  bool any = false;
  for (const CascadeNuclide& n : c.cascade) any = any || (n.found && !measured(n.source));
  for (Role r : {Role::Projectile, Role::Target, Role::Compound}) {
    any = any || !measured(c.model.lookup.sources[r]);
  }
  if (!any) return nullptr;
  return &NuclideTable::builtin(*table.estimates() == Estimates::Frdm ? Estimates::Ame
                                                                       : Estimates::Frdm);
}

}  // namespace

std::string missing_nuclides(std::span<const CascadeNuclide> cascade, int x) {
  std::string who;
  for (int i = 0; i <= x + 1 && static_cast<std::size_t>(i) < cascade.size(); ++i) {
    const CascadeNuclide& n = cascade[static_cast<std::size_t>(i)];
    if (n.found) continue;
    if (!who.empty()) who += ", ";
    who += n.label();
  }
  return who;
}

std::vector<double> er_default_estar(std::span<const CascadeNuclide> cascade,
                                     std::span<const int> channels) {
  const int xmin = *std::min_element(channels.begin(), channels.end());
  const int xmax = *std::max_element(channels.begin(), channels.end());
  double lo = 0.0, hi = 0.0, sum = 0.0;
  bool ok_lo = true, ok_hi = true;
  for (int i = 0; i < xmax; ++i) {
    const double Sn = cascade[static_cast<std::size_t>(i)].S_n;
    if (!std::isfinite(Sn)) {
      if (i < xmin) ok_lo = false;
      ok_hi = false;
      break;
    }
    sum += Sn;
    if (i + 1 == xmin) lo = sum;
  }
  hi = sum + 20.0;
  if (!ok_lo) lo = kErEstarMin;
  if (!ok_hi) hi = kErEstarMax;
  lo = std::max(kErEstarMin, std::floor(2.0 * lo) / 2.0);
  hi = std::max(lo, std::ceil(2.0 * hi) / 2.0);
  std::vector<double> E;
  for (int i = 0;; ++i) {
    const double e = lo + 0.5 * i;
    if (e > hi) break;
    E.push_back(e);
  }
  return E;
}

namespace {

// InputError for no channel, or one outside 1n ... kErMaxChannel n.
void check_channels(std::span<const int> channels) {
  if (channels.empty()) throw InputError("channels", 0, 0, "no channel asked for");
  for (int x : channels) {
    if (x < 1 || x > kErMaxChannel) {
      throw InputError("channels", 0, 0, "channel " + std::to_string(x) + "n is not one of 1n ... " +
                                             std::to_string(kErMaxChannel) + "n");
    }
  }
}

}  // namespace

namespace {

// Each point of r under the built-in table's two estimate sets: the same
// channels at the same Ecm with the same averaging (no band, no layers: the
// averaging each point had is given as it is).
std::vector<ErSpreadPoint> er_estimate_sets(const NuclideTable& table, const ErRequest& q, const ErResult& r,
                                            const std::vector<Averaging>& avs) {
  const EstimateSetTables sets(table);
  ErRequest sub = q;
  sub.estimate_sets = false;
  sub.band = false;
  sub.stack = {};
  sub.beam_current_pua = 0.0;
  sub.separator_efficiency = 1.0;
  sub.calc.frame = EnergyFrame::CentreOfMass;
  sub.calc.energies.clear();
  for (const ErPoint& p : r.points) sub.calc.energies.push_back(p.Ecm);
  sub.calc.averaging_per_energy = avs;
  const ErResult a = calculate_er(*sets.ame, sub), f = calculate_er(*sets.frdm, sub);
  std::vector<ErSpreadPoint> out(r.points.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    ErSpreadPoint& p = out[i];
    p.Q_ame = a.model.energetics.Q;
    p.Q_frdm = f.model.energetics.Q;
    p.Estar_ame = a.points[i].Estar;
    p.Estar_frdm = f.points[i].Estar;
    p.sigma_ame = a.points[i].sigma;
    p.sigma_frdm = f.points[i].sigma;
  }
  return out;
}

}  // namespace

ErResult calculate_er(const NuclideTable& table, const ErRequest& q) {
  ErResult r;
  // Through a backing and a target: each beam energy as it enters the
  // target, averaged with its own computed loss and spread.
  if (!q.stack.empty()) r.beam = beams_through(q.calc, q.stack);
  const CalcRequest cq = r.beam.empty() ? q.calc : entering_target(q.calc, r.beam);
  check_averaging(cq.averaging);
  for (const Averaging& a : cq.averaging_per_energy) check_averaging(a);
  check_channels(q.channels);
  const int Zcn = static_cast<int>(cq.reaction.Z1 + cq.reaction.Z2);
  check_reaction(cq.reaction);
  if (Zcn < kErZmin || Zcn > kErZmax) {
    throw InputError(reaction_label(cq.reaction), 0, 0,
                     "the compound nucleus has Z = " + std::to_string(Zcn) +
                         ", outside the residue model's domain Z = " + std::to_string(kErZmin) +
                         "-" + std::to_string(kErZmax) +
                         " (its parameters were fitted to Z = 100-118)");
  }
  r.model = model_of(table, cq);
  const Model& m = r.model;
  const LabFrame lab(m.lookup, cq.kinematics);
  r.M1 = lab.M1;
  r.M2 = lab.M2;
  r.kinematics = cq.kinematics;
  r.channels = q.channels;
  r.fit = er_stored_fit();
  if (q.parameters) r.fit.p = *q.parameters;
  const int xmax = *std::max_element(q.channels.begin(), q.channels.end());
  const Context ctx = make_context(table, m, xmax + 1);
  r.cascade = ctx.cascade;

  // The energies: as asked, or the residue grid in place of the capture model's.
  std::vector<double> E;
  if (cq.frame == EnergyFrame::ModelGrid) {
    for (double e : er_default_estar(ctx.cascade, q.channels)) E.push_back(e - ctx.Q);
    for (double e : E) check_ecm(e);
  } else {
    E = centre_of_mass_energies(m, lab, cq);
  }
  const std::vector<Averaging> avs = averaging_of_each(cq, E.size());
  check_counting(q.beam_current_pua, q.separator_efficiency, q.stack.target.has_value());
  if (q.beam_current_pua != 0.0 || q.separator_efficiency != 1.0) {
    r.target_atoms = atoms_per_cm2(*stack_for(q.stack, cq.reaction).target, static_cast<int>(cq.reaction.Z2));
    r.events = true;
  }

  // Which channels can be computed, and why not.
  const std::size_t nch = q.channels.size();
  std::vector<bool> can(nch);
  for (std::size_t j = 0; j < nch; ++j) {
    can[j] = computable(ctx.cascade, q.channels[j]);
    if (can[j]) continue;
    r.incomplete = true;
    r.warnings.push_back("the " + channel_name(q.channels[j]) + " channel cannot be computed: " +
                         missing_nuclides(ctx.cascade, q.channels[j]) + " not in the table " + table.name());
  }

  const NuclideTable* other = q.band ? other_estimates(table, ctx) : nullptr;
  std::optional<Context> alt;
  if (other != nullptr) {
    const NuclideTable t2 = table.user_masses().empty() ? *other : other->with_masses(table.user_masses());
    const Model m2 = evaluate(t2, cq.reaction, Missing::as_zero);
    if (m2.lookup.all_found()) {
      alt = make_context(t2, m2, xmax + 1);
      r.mass_spread = true;
      r.mass_spread_table = other->name();
    }
  }

  const ErParameters& p = r.fit.p;
  const std::size_t nout = 2 + 3 * nch;
  std::vector<double> T, T2;
  // Everything at one lab energy e (or one Ecm when sharp): sigma_T, sigma_T
  // P_CN, then per channel sigma, lo, hi.
  auto at_ecm = [&](double Ecm, double* out) {
    std::fill(out, out + nout, 0.0);
    if (!usable_ecm(Ecm)) return;
    const Sums s = sums_at(ctx, Ecm, p, q.channels, q.band ? SumKind::ExactAndBand : SumKind::Exact, T);
    std::optional<Sums> s2;
    if (alt) s2 = sums_at(*alt, Ecm, p, q.channels, SumKind::CoarseOnly, T2);
    out[0] = s.sigma_T;
    out[1] = s.pcn_sigma;
    for (std::size_t j = 0; j < nch; ++j) {
      if (!can[j]) continue;
      const double v = s.sigma[j][0];
      out[2 + j] = v;
      if (!q.band) continue;
      const double b = std::pow(10.0, log_band(s.sigma[j], ctx, p, r.fit));
      double lo = v, hi = v;
      if (s2 && computable(alt->cascade, q.channels[j])) {
        // The other masses' value, as the ratio of the two coarse sums (0 where
        // this set's coarse sum is 0 and the other's is not: then its own).
        const double other = s.sigma[j][1] > 0.0 ? v * (s2->sigma[j][1] / s.sigma[j][1]) : s2->sigma[j][1];
        lo = std::min(lo, other);
        hi = std::max(hi, other);
      }
      out[2 + nch + j] = lo / b;
      out[2 + 2 * nch + j] = hi * b;
    }
  };

  std::vector<double> out(nout);
  r.points.reserve(E.size());
  bool outside = false;
  double out_lo = 0.0, out_hi = 0.0;
  for (std::size_t i = 0; i < E.size(); ++i) {
    const double Ecm = E[i];
    const Averaging& av = avs[i];
    ErPoint pt;
    pt.Ecm = Ecm;
    // A laboratory energy as given (or as it enters the target), not through Ecm and back.
    pt.Elab = cq.frame == EnergyFrame::Lab ? cq.energies[i] : lab.elab(Ecm);
    pt.Estar = Ecm + ctx.Q;
    pt.Elab_mid = mid_target_elab(pt.Elab, av);
    pt.Estar_mid = lab.ecm(pt.Elab_mid) + ctx.Q;
    if (av.sharp()) {
      at_ecm(Ecm, out.data());
    } else {
      std::vector<double> mean(nout);
      // Far below the barrier each T moves in steps of 2^-54, so the partial
      // wave sums are staircases: their means are held to one step (in pb
      // for the channels, which never exceed sigma_T), as the capture
      // averaging does.
      const WaveLimit lim = partial_wave_limit(m, Ecm, av, cq.kinematics, PartialWaves{});
      const double step = (10.0 * detail::pi_k2(m.excitation.two_mu, Ecm)) *
                          (2.0 * std::max(lim.lmax, 0) + 1.0) * 0x1p-54;
      std::vector<double> resolution(2 + nch, step * kPbPerMb);
      resolution[0] = resolution[1] = step;
      average_lab(av, pt.Elab, nout, 2 + nch,
                  [&](double e, double* o) {
                    if (!(e > 0.0)) {
                      std::fill(o, o + nout, 0.0);
                      return;
                    }
                    at_ecm(lab.ecm(e), o);
                  },
                  mean.data(), nullptr, resolution);
      out = mean;
    }
    pt.sigma_cap = out[0];
    pt.P_CN = out[0] > 0.0 ? out[1] / out[0] : 0.0;
    pt.sigma.resize(nch);
    pt.lo.resize(nch);
    pt.hi.resize(nch);
    for (std::size_t j = 0; j < nch; ++j) {
      if (!can[j]) {
        pt.sigma[j] = pt.lo[j] = pt.hi[j] = kNaN;
        continue;
      }
      pt.sigma[j] = out[2 + j];
      pt.lo[j] = q.band ? std::min(out[2 + nch + j], pt.sigma[j]) : pt.sigma[j];
      pt.hi[j] = q.band ? std::max(out[2 + 2 * nch + j], pt.sigma[j]) : pt.sigma[j];
    }
    if (r.events) {
      for (std::size_t j = 0; j < nch; ++j) {
        pt.events.push_back(events_per_day(pt.sigma[j], q.beam_current_pua, r.target_atoms,
                                           q.separator_efficiency));
      }
    }
    const double es = av.sharp() ? pt.Estar : pt.Estar_mid;
    if (es < kErEstarMin || es > kErEstarMax) {
      out_lo = outside ? std::min(out_lo, es) : es;
      out_hi = outside ? std::max(out_hi, es) : es;
      outside = true;
    }
    r.points.push_back(std::move(pt));
  }
  if (outside) {
    r.warnings.push_back("E* " + (out_lo == out_hi ? "= " + detail::message_number(out_lo) : "from " + detail::message_number(out_lo) + " to " + detail::message_number(out_hi)) +
                         " MeV lies outside " + detail::message_number(kErEstarMin) + "-" + detail::message_number(kErEstarMax) +
                         " MeV, where the model's parameters were fitted: an extrapolation");
  }
  // Capture at energies the user asked for that lie outside the capture
  // model's domain (the residue grid is the model's own choice).
  if (cq.frame != EnergyFrame::ModelGrid) {
    std::vector<double> Ecm;
    Ecm.reserve(r.points.size());
    for (const ErPoint& pt : r.points) Ecm.push_back(pt.Ecm);
    for (std::string& w : domain_warnings(m, Ecm)) r.warnings.push_back("capture: " + std::move(w));
  }
  for (std::size_t j = 0; j < nch; ++j) {
    ErMaximum mx;
    mx.x = q.channels[j];
    for (const ErPoint& pt : r.points) {
      if (!(pt.sigma[j] > mx.sigma)) continue;
      mx.found = true;
      mx.sigma = pt.sigma[j];
      mx.lo = pt.lo[j];
      mx.hi = pt.hi[j];
      mx.Estar = pt.Estar;
      mx.Ecm = pt.Ecm;
      mx.Elab = pt.Elab;
    }
    r.maxima.push_back(mx);
  }
  if (q.estimate_sets) r.estimate_sets = er_estimate_sets(table, q, r, avs);
  return r;
}

double events_per_day(double sigma_pb, double current_pua, double atoms, double efficiency) {
  return sigma_pb * 1e-36 * (current_pua * kParticlesPerMicroampere) * atoms * 86400.0 * efficiency;
}

double atoms_per_cm2(const LayerSpec& layer, int Z) {
  if (!layer.any_target.empty()) {
    throw std::logic_error("the target layer " + layer.any_target + " counted before made a reaction's");
  }
  constexpr double kAvogadro = 6.02214076e23;
  double atoms = 0.0;
  for (const MaterialPart& p : layer.material.parts) {
    if (p.Z == Z) atoms += p.atoms;
  }
  return layer.thickness_mg_cm2 * 1e-3 * kAvogadro * atoms / layer.material.mass_u();
}

void check_counting(double current_pua, double efficiency, bool target_layer) {
  if (current_pua == 0.0 && efficiency == 1.0) return;
  if (!(std::isfinite(current_pua) && current_pua > 0.0 && current_pua <= 1e3)) {
    throw InputError("beam current", 0, 0, "the beam current " + detail::message_number(current_pua) +
                                               " is not a number of particle microamperes above 0 and up to 1000");
  }
  if (!(efficiency > 0.0 && efficiency <= 1.0)) {
    throw InputError("separator efficiency", 0, 0,
                     "the efficiency " + detail::message_number(efficiency) + " is not above 0 and at most 1");
  }
  if (!target_layer) {
    throw InputError("beam current", 0, 0,
                     "events per day need a target layer: its atoms per cm2 come from its formula and thickness");
  }
}

std::vector<double> er_beam_energies(const NuclideTable& table, const ErRequest& request, double step) {
  // The range of E* over the channels, as the default grid has it, turned
  // into beam energies: the lab energy entering the target plus what the
  // backing takes before it (found by three corrections of a guess).
  check_channels(request.channels);
  if (!(std::isfinite(step) && step > 0.0)) throw InputError("step", 0, 0, "the energy step must be above 0");
  const Model m = model_of(table, request.calc);
  const int xmax = *std::max_element(request.channels.begin(), request.channels.end());
  const std::vector<double> estar = er_default_estar(
      make_cascade(table, static_cast<int>(m.reaction.Z1 + m.reaction.Z2),
                   static_cast<int>(m.reaction.A1 + m.reaction.A2), xmax + 1),
      request.channels);
  const LabFrame lab(m.lookup, request.calc.kinematics);
  const Ion ion{static_cast<int>(request.calc.reaction.Z1), static_cast<int>(request.calc.reaction.A1)};
  auto before_backing = [&](double estar_target) {
    const double elab_target = lab.elab(estar_target - m.energetics.Q);
    if (request.stack.backing.empty()) return elab_target;
    double e = elab_target;
    for (int k = 0; k < 3; ++k) {
      const BeamInTarget b = beam_in_target(ion, TargetStack{request.stack.backing, std::nullopt}, e, Averaging{});
      e += elab_target - b.elab_enter;
    }
    return e;
  };
  const double lo = step * std::floor(before_backing(estar.front()) / step);
  const double hi = step * std::ceil(before_backing(estar.back()) / step);
  std::vector<double> grid;
  for (int i = 0;; ++i) {
    const double e = lo + step * i;
    if (e > hi) break;
    grid.push_back(e);
  }
  return grid;
}

std::vector<ErOptimum> optimise_er(const NuclideTable& table, const ErRequest& request) {
  ErRequest q = request;
  q.band = false;
  check_reaction(q.calc.reaction);
  q.stack = stack_for(q.stack, q.calc.reaction);
  q.calc.frame = EnergyFrame::Lab;
  const std::vector<double> grid = er_beam_energies(table, q, 1.0);
  const double lo = grid.front(), hi = grid.back();
  const std::size_t nch = q.channels.size();
  // The value searched: each channel's cross section at a beam energy before
  // the backing, averaged over the target and the beam as calculate_er does.
  // A sharp beam takes calculate_er itself. Averaged, each value would need
  // a hundred or so energies of the excitation function: the search takes
  // them instead from the excitation function tabulated once, every
  // kOptimiseStep MeV of lab energy over all the windows the search can
  // reach, and interpolated (four-point Lagrange in log sigma, in sigma next
  // to zeros). Only where the search ends is the point computed in full.
  const bool averaged = !q.stack.empty() || !q.calc.averaging.sharp();
  const Ion ion{static_cast<int>(q.calc.reaction.Z1), static_cast<int>(q.calc.reaction.A1)};
  std::function<void(double, std::span<const int>, double*)> objective;
  std::vector<double> table_sigma;  // [energy][channel]
  double table_e0 = 0.0;
  std::size_t table_n = 0;
  if (!averaged) {
    objective = [&](double e, std::span<const int> which, double* out) {
      ErRequest one = q;
      one.channels.assign(which.begin(), which.end());
      one.calc.energies = {e};
      const ErResult r = calculate_er(table, one);
      for (std::size_t j = 0; j < which.size(); ++j) out[j] = r.points[0].sigma[j];
    };
  } else {
    if (!q.stack.empty()) check_target_layer(q.stack, q.calc.reaction);
    auto beam_at = [&](double e) {
      if (!q.stack.empty()) return beam_in_target(ion, q.stack, e, q.calc.averaging);
      BeamInTarget b;
      b.elab_beam = b.elab_enter = e;
      b.averaging = q.calc.averaging;
      return b;
    };
    double e_min = std::numeric_limits<double>::infinity(), e_max = 0.0;
    for (double e : {lo, hi}) {
      const BeamInTarget b = beam_at(e);
      const double reach = kAveragingSpreads * b.averaging.beam_spread;
      e_min = std::min(e_min, b.elab_enter - b.averaging.target_loss - reach);
      e_max = std::max(e_max, b.elab_enter + reach);
    }
    table_e0 = std::max(e_min - 2.0 * kOptimiseStep, kOptimiseStep);
    table_n = static_cast<std::size_t>(std::ceil((e_max - table_e0) / kOptimiseStep)) + 3;
    ErRequest sharp = q;
    sharp.stack = TargetStack{};
    sharp.calc.averaging = Averaging{};
    sharp.calc.averaging_per_energy.clear();
    sharp.beam_current_pua = 0.0;
    sharp.separator_efficiency = 1.0;
    sharp.calc.energies.clear();
    for (std::size_t i = 0; i < table_n; ++i) {
      sharp.calc.energies.push_back(table_e0 + static_cast<double>(i) * kOptimiseStep);
    }
    const ErResult t = calculate_er(table, sharp);
    table_sigma.resize(table_n * nch);
    for (std::size_t i = 0; i < table_n; ++i) {
      for (std::size_t j = 0; j < nch; ++j) table_sigma[i * nch + j] = t.points[i].sigma[j];
    }
    auto interpolated = [&](double e, double* out) {
      const double u = (e - table_e0) / kOptimiseStep;
      const auto i = static_cast<std::size_t>(
          std::clamp(std::floor(u), 1.0, static_cast<double>(table_n) - 3.0));
      const double t0 = u - static_cast<double>(i);
      // Lagrange weights of nodes i-1, i, i+1, i+2 at t0 (node i at 0).
      const double w[4] = {-t0 * (t0 - 1.0) * (t0 - 2.0) / 6.0, (t0 + 1.0) * (t0 - 1.0) * (t0 - 2.0) / 2.0,
                           -(t0 + 1.0) * t0 * (t0 - 2.0) / 2.0, (t0 + 1.0) * t0 * (t0 - 1.0) / 6.0};
      for (std::size_t j = 0; j < nch; ++j) {
        double y[4];
        bool positive = true;
        for (std::size_t k = 0; k < 4; ++k) {
          y[k] = table_sigma[(i - 1 + k) * nch + j];
          positive = positive && y[k] > 0.0;
        }
        double v = 0.0;
        if (positive) {
          for (std::size_t k = 0; k < 4; ++k) v += w[k] * std::log(y[k]);
          v = std::exp(v);
        } else {
          for (std::size_t k = 0; k < 4; ++k) v += w[k] * y[k];
          v = std::max(v, 0.0);
        }
        out[j] = v;
      }
    };
    objective = [&, beam_at, interpolated](double e, std::span<const int> which, double* out) {
      const BeamInTarget b = beam_at(e);
      std::vector<double> mean(nch);
      if (b.elab_enter - b.averaging.target_loss > 0.0) {
        average_lab(b.averaging, b.elab_enter, nch, nch, interpolated, mean.data());
      }
      for (std::size_t j = 0; j < which.size(); ++j) {
        const auto at = std::find(q.channels.begin(), q.channels.end(), which[j]) - q.channels.begin();
        out[j] = mean[static_cast<std::size_t>(at)];
      }
    };
  }
  std::vector<double> coarse(grid.size() * nch);
  for (std::size_t i = 0; i < grid.size(); ++i) objective(grid[i], q.channels, &coarse[i * nch]);
  const std::vector<CascadeNuclide> cascade =
      make_cascade(table, static_cast<int>(q.calc.reaction.Z1 + q.calc.reaction.Z2),
                   static_cast<int>(q.calc.reaction.A1 + q.calc.reaction.A2),
                   *std::max_element(q.channels.begin(), q.channels.end()) + 1);
  std::vector<ErOptimum> out;
  for (std::size_t j = 0; j < nch; ++j) {
    ErOptimum o;
    o.x = q.channels[j];
    o.missing = missing_nuclides(cascade, o.x);
    if (!o.missing.empty()) {
      out.push_back(o);
      continue;
    }
    std::size_t best = 0;
    for (std::size_t i = 0; i < grid.size(); ++i) {
      if (coarse[i * nch + j] > coarse[best * nch + j]) best = i;
    }
    if (!(coarse[best * nch + j] > 0.0)) {
      out.push_back(o);
      continue;
    }
    // Golden-section search for the largest value between the grid's
    // neighbours of the best grid point.
    const int x[1] = {o.x};
    auto value = [&](double e) {
      double v = 0.0;
      objective(e, x, &v);
      return v;
    };
    double a = grid[best > 0 ? best - 1 : 0];
    double b = grid[std::min(best + 1, grid.size() - 1)];
    const double ratio = 0.5 * (std::sqrt(5.0) - 1.0);
    double c = b - ratio * (b - a), d = a + ratio * (b - a);
    double fc = value(c), fd = value(d);
    while (b - a > 0.01) {
      if (fc >= fd) {
        b = d;
        d = c;
        fd = fc;
        c = b - ratio * (b - a);
        fc = value(c);
      } else {
        a = c;
        c = d;
        fc = fd;
        d = a + ratio * (b - a);
        fd = value(d);
      }
    }
    o.elab_beam = 0.5 * (a + b);
    ErRequest at = request;
    at.channels = {o.x};
    at.calc.frame = EnergyFrame::Lab;
    at.calc.energies = {o.elab_beam};
    at.calc.averaging_per_energy.clear();
    const ErResult r = calculate_er(table, at);
    o.point = r.points[0];
    o.found = o.point.sigma[0] > 0.0;
    if (!r.beam.empty()) {
      o.beam = r.beam[0];
    } else {
      o.beam.elab_beam = o.beam.elab_enter = o.elab_beam;
      o.beam.averaging = at.calc.averaging;
      o.beam.elab_mid = o.point.Elab_mid;
    }
    out.push_back(o);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Measured residue cross sections.

namespace {

// The fields of a CSV line: commas separate, double quotes enclose a field
// that holds commas ("" is a quote within).
std::vector<std::string> csv_fields(std::string_view line) {
  std::vector<std::string> f(1);
  bool in = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char ch = line[i];
    if (in) {
      if (ch == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        f.back().push_back('"');
        ++i;
      } else if (ch == '"') {
        in = false;
      } else {
        f.back().push_back(ch);
      }
    } else if (ch == '"') {
      in = true;
    } else if (ch == ',') {
      f.emplace_back();
    } else {
      f.back().push_back(ch);
    }
  }
  return f;
}

}  // namespace

std::vector<ErMeasurement> parse_er_measurements(std::string_view text, const std::string& name) {
  std::vector<ErMeasurement> out;
  std::size_t pos = 0, line_no = 0;
  std::string_view line;
  std::vector<std::string> head;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  auto col = [&](const char* key) -> std::ptrdiff_t {
    const auto it = std::find(head.begin(), head.end(), key);
    if (it == head.end()) {
      throw InputError(name, 1, 0, std::string("no column \"") + key + "\" in the header");
    }
    return it - head.begin();
  };
  std::ptrdiff_t cid = 0, cproj = 0, ctarg = 0, cch = 0, cE = 0, cEl = 0, cEc = 0, cs = 0,
                 cp = 0, cm = 0, cul = 0, cgr = 0, cref = 0, csrc = 0;
  while (detail::next_line(text, pos, line)) {
    ++line_no;
    if (detail::trim_blanks(line).empty()) continue;
    std::vector<std::string> f = csv_fields(line);
    if (head.empty()) {
      head = f;
      cid = col("id"); cproj = col("projectile"); ctarg = col("target"); cch = col("channel");
      cE = col("Estar_MeV"); cEl = col("Elab_MeV"); cEc = col("Ecm_MeV"); cs = col("sigma_pb");
      cp = col("sigma_plus_pb"); cm = col("sigma_minus_pb"); cul = col("is_upper_limit");
      cgr = col("group"); cref = col("reference"); csrc = col("source_read");
      continue;
    }
    if (f.size() != head.size()) {
      throw InputError(name, line_no, 0,
                       std::to_string(f.size()) + " fields where the header has " +
                           std::to_string(head.size()));
    }
    auto num = [&](std::ptrdiff_t c, bool required, bool* has) {
      const std::string& s = f[static_cast<std::size_t>(c)];
      if (s.empty()) {
        if (required) {
          throw InputError(name, line_no, 0, "no " + head[static_cast<std::size_t>(c)]);
        }
        if (has) *has = false;
        return 0.0;
      }
      char* end = nullptr;
      const double v = std::strtod(s.c_str(), &end);
      if (end != s.c_str() + s.size() || !std::isfinite(v) || v < 0.0) {
        throw InputError(name, line_no, 0,
                         head[static_cast<std::size_t>(c)] + " " + detail::quoted(s) +
                             " is not a number of zero or more");
      }
      if (has) *has = true;
      return v;
    };
    ErMeasurement m;
    m.id = f[static_cast<std::size_t>(cid)];
    try {
      const NuclideId a = parse_nuclide(f[static_cast<std::size_t>(cproj)]);
      const NuclideId b = parse_nuclide(f[static_cast<std::size_t>(ctarg)]);
      m.reaction = Reaction{static_cast<double>(a.A), static_cast<double>(a.Z),
                            static_cast<double>(b.A), static_cast<double>(b.Z)};
    } catch (const InputError& e) {
      throw InputError(name, line_no, 0, e.reason());
    }
    m.channel = f[static_cast<std::size_t>(cch)];
    try {
      const std::vector<int> x = parse_channels(m.channel, "");
      m.x = x.size() == 1 ? x[0] : 0;
    } catch (const InputError&) {
      m.x = 0;  // p, xn: channels the model does not give
    }
    m.Estar = num(cE, false, &m.has_Estar);
    m.Elab = num(cEl, false, &m.has_Elab);
    m.Ecm = num(cEc, false, &m.has_Ecm);
    m.sigma = num(cs, true, nullptr);
    m.plus = num(cp, false, nullptr);
    m.minus = num(cm, false, nullptr);
    m.upper_limit = f[static_cast<std::size_t>(cul)] == "1";
    if (!(m.sigma > 0.0)) throw InputError(name, line_no, 0, "sigma_pb is not above 0");
    if (!m.has_Elab && !m.has_Ecm && !m.has_Estar) {
      throw InputError(name, line_no, 0, "no energy: Elab_MeV, Ecm_MeV or Estar_MeV");
    }
    m.group = f[static_cast<std::size_t>(cgr)];
    m.reference = f[static_cast<std::size_t>(cref)];
    m.source_read = f[static_cast<std::size_t>(csrc)];
    out.push_back(std::move(m));
  }
  if (head.empty()) throw InputError(name, 0, 0, "empty: no header");
  return out;
}

std::vector<ErMeasurement> read_er_measurements(std::string_view text, const std::string& source,
                                                const MeasuredOptions& options) {
  std::string_view body = text;
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  const std::string_view first = detail::trim_blanks(body.substr(0, body.find('\n')));
  if (first.substr(0, 5) == "ENTRY" || first.substr(0, 6) == "SUBENT") {
    MeasuredOptions o = options;
    o.residues = true;
    std::vector<ErMeasurement> out;
    for (const MeasuredSet& set : parse_measured_all(text, source, o)) {
      for (const MeasuredPoint& p : set.points) {
        ErMeasurement m;
        m.id = set.exfor_subentry + ":" + std::to_string(p.line);
        m.reaction = set.reaction;
        m.x = set.residue_neutrons;
        m.channel = channel_name(m.x);
        switch (set.energy) {
          case EnergyKind::Lab: m.Elab = p.energy; m.has_Elab = true; break;
          case EnergyKind::CentreOfMass: m.Ecm = p.energy; m.has_Ecm = true; break;
          case EnergyKind::Excitation: m.Estar = p.energy; m.has_Estar = true; break;
        }
        m.sigma = p.sigma * kPbPerMb;
        m.plus = std::isfinite(p.error_plus) ? p.error_plus * kPbPerMb : 0.0;
        m.minus = std::isfinite(p.error_minus) ? p.error_minus * kPbPerMb : 0.0;
        m.upper_limit = p.upper_limit;
        m.group = "exfor";
        m.reference = set.reference;
        m.source_read = "EXFOR " + set.exfor_subentry;
        if (!(m.sigma > 0.0)) continue;  // a zero is no residue cross section to show on a log scale
        out.push_back(std::move(m));
      }
    }
    return out;
  }
  if (first.find("channel") != std::string_view::npos && first.find("sigma_pb") != std::string_view::npos) {
    return parse_er_measurements(text, source);
  }
  throw InputError(source, 1, 0,
                   "is neither a file of residue cross sections in the layout of data/er/train.csv (a "
                   "header with channel and sigma_pb) nor an EXFOR file");
}

const std::vector<ErMeasurement>& er_training_set() {
  static const std::vector<ErMeasurement> set =
      parse_er_measurements(er_training_text(), "data/er/train.csv");
  return set;
}

double er_residual(const ErMeasurement& m, double model) {
  if (!(model > 0.0)) model = 1e-300;
  const double d = std::log10(model / m.sigma);
  if (m.upper_limit) return d > 0.0 ? d / kErModelSpread : 0.0;
  // The error on the side of the model, in log10: up log10(1 + plus/sigma),
  // down -log10(1 - minus/sigma) (a minus error reaching zero: one decade).
  double e;
  if (d >= 0.0) {
    e = std::log10(1.0 + m.plus / m.sigma);
  } else {
    e = m.minus < m.sigma ? -std::log10(1.0 - m.minus / m.sigma) : 1.0;
  }
  return d / std::sqrt(e * e + kErModelSpread * kErModelSpread);
}

std::vector<ErComparison> compare_er(const NuclideTable& table, std::span<const ErMeasurement> data,
                                     const ErParameters& p, bool band) {
  std::vector<ErComparison> out;
  out.reserve(data.size());
  for (const ErMeasurement& d : data) {
    ErComparison c;
    c.m = &d;
    if (d.x == 0) {
      out.push_back(c);
      continue;
    }
    ErRequest q;
    q.calc.reaction = d.reaction;
    q.channels = {d.x};
    q.band = band;
    if (d.has_Elab) {
      q.calc.frame = EnergyFrame::Lab;
      q.calc.energies = {d.Elab};
    } else if (d.has_Ecm) {
      q.calc.frame = EnergyFrame::CentreOfMass;
      q.calc.energies = {d.Ecm};
    } else {
      q.calc.frame = EnergyFrame::Excitation;
      q.calc.energies = {d.Estar};
    }
    q.parameters = p;
    try {
      // A reaction the model refuses, or a channel without masses, is not computed.
      const ErResult r = calculate_er(table, q);
      if (r.incomplete) {
        out.push_back(c);
        continue;
      }
      c.Estar = r.points[0].Estar;
      c.sigma = r.points[0].sigma[0];
      c.lo = r.points[0].lo[0];
      c.hi = r.points[0].hi[0];
      c.computed = true;
    } catch (const InputError&) {
      out.push_back(c);
      continue;
    }
    c.residual = std::log10(std::max(c.sigma, 1e-300) / d.sigma);
    out.push_back(c);
  }
  return out;
}

ErValidation validate_er(const NuclideTable& table, std::span<const ErMeasurement> data) {
  ErValidation v;
  v.rows = compare_er(table, data, er_stored_fit().p, true);
  v.total.group = "total";
  std::vector<double> sums;
  double total_sum = 0.0;
  for (const ErComparison& c : v.rows) {
    auto it = std::find_if(v.groups.begin(), v.groups.end(),
                           [&](const ErGroupSummary& g) { return g.group == c.m->group; });
    if (it == v.groups.end()) {
      v.groups.push_back({});
      v.groups.back().group = c.m->group;
      sums.push_back(0.0);
      it = v.groups.end() - 1;
    }
    const std::size_t k = static_cast<std::size_t>(it - v.groups.begin());
    for (ErGroupSummary* g : {&*it, &v.total}) {
      if (!c.computed) {
        ++g->not_computed;
      } else if (c.m->upper_limit) {
        ++g->limits;
        g->limits_respected += c.sigma <= c.m->sigma;
      } else {
        ++g->points;
        g->inside += c.lo <= c.m->sigma && c.m->sigma <= c.hi;
      }
    }
    if (c.computed && !c.m->upper_limit) {
      sums[k] += c.residual * c.residual;
      total_sum += c.residual * c.residual;
    }
  }
  for (std::size_t k = 0; k < v.groups.size(); ++k) {
    if (v.groups[k].points > 0) v.groups[k].rms_log10 = std::sqrt(sums[k] / v.groups[k].points);
  }
  if (v.total.points > 0) v.total.rms_log10 = std::sqrt(total_sum / v.total.points);
  return v;
}

}  // namespace hicap
