/*
 * Turns a calculation request into per-energy results. model_of builds the model from the table,
 * centre_of_mass_energies converts the asked energies to Ecm, and calculate_at evaluates each
 * energy, either sharply or averaged over its spread. calculate drives these in turn, keeps the
 * partial-wave cut with the largest last transmission, and can add sigma_cap under both built-in
 * estimate sets. It also lays the transmissions out as one zero-padded row per energy.
 * calc_warnings reads the finished Calculation afterwards and needs the same PartialWaves the
 * calculation used.
 */
#include <hicap/calculate.hpp>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <span>

#include <hicap/domain.hpp>
#include <hicap/energy.hpp>
#include <hicap/error.hpp>

#include "detail/message.hpp"

namespace hicap {

bool Calculation::cut_short(const PartialWaves& w) const {
  // With a converged sum, any nonzero last transmission means the cap stopped it; otherwise only a
  // T above kLmaxWarnT counts. For example, T_last 0.0 on a converged sum gives false.
  return cut.T_last > (w.converged ? 0.0 : kLmaxWarnT);
}

std::vector<std::string> calc_warnings(const Calculation& c, const PartialWaves& waves,
                                       const OptionSpelling& spelling) {
  std::vector<std::string> w = missing_warnings(c.model.lookup);
  // Energies the user asked for that lie outside the model's domain (the
  // model's own grid reaches below it on purpose, to show the fall-off).
  if (c.frame != EnergyFrame::ModelGrid) {
    std::vector<double> Ecm;
    Ecm.reserve(c.points.size());
    for (const AveragedPoint& p : c.points) Ecm.push_back(p.Ecm);
    for (std::string& d : domain_warnings(c.model, Ecm)) w.push_back(std::move(d));
  }
  // Where the two estimate sets move sigma by more than the band says.
  if (!c.spread.empty()) {
    std::size_t wider = 0;
    double worst = 1.0, at = 0.0;
    // Worst starts at 1.0, so `at` stays 0 unless some energy's factor exceeds 1. c.points[i] is
    // indexed alongside, which relies on spread holding one entry per point, as mass_spread_points
    // builds it.
    for (std::size_t i = 0; i < c.spread.size(); ++i) {
      const MassSpreadPoint& s = c.spread[i];
      const double hi = std::max(s.sigma_cap_ame, s.sigma_cap_frdm), lo = std::min(s.sigma_cap_ame, s.sigma_cap_frdm);
      const double factor = lo > 0.0 ? hi / lo : std::numeric_limits<double>::infinity();
      const AveragedPoint& p = c.points[i];
      // The band as a ratio: sigma_cap 2 with sigma_hi 3 gives 1.5. Estimates of 1.0 and 1.8 then
      // give factor 1.8 > 1.5, and the energy counts as wider. A zero on either side makes the
      // factor infinite, so that energy always counts.
      const double band = p.sigma_cap > 0.0 ? p.sigma_hi / p.sigma_cap : 1.0;
      if (factor > band) ++wider;
      if (factor > worst) worst = factor, at = p.Ecm;
    }
    if (wider > 0) {
      w.push_back("the two mass-estimate sets move sigma_cap by more than the band at " + std::to_string(wider) +
                  " of " + std::to_string(c.spread.size()) + " energies (up to a factor " +
                  detail::message_number(worst) + " at Ecm " + detail::message_number(at) +
                  " MeV): the masses of nuclides not measured limit these numbers more than the band says");
    }
  }
  // Returns before any text about the cut is built when the sum was not cut short.
  if (!c.cut_short(waves)) return w;
  const WaveLimit& cut = c.cut;
  const std::string L = std::to_string(cut.lmax);
  if (waves.converged) {
    w.push_back("the partial-wave sum stops at its cap L = " + L + ", where T = " + detail::message_number(cut.T_last) +
                " at Ecm = " + detail::message_number(cut.Ecm_top) + " MeV: sigma_T and " + spelling.mean_L +
                " miss the waves above");
  } else {
    w.push_back(spelling.lmax + L + " cuts the partial-wave sum where T(" + L + ") = " + detail::message_number(cut.T_last) +
                " at Ecm = " + detail::message_number(cut.Ecm_top) + " MeV (above " + detail::message_number(kLmaxWarnT) + "): sigma_T and " +
                spelling.mean_L + " are too small there; " + spelling.lmax_auto +
                " sums every wave that contributes");
  }
  return w;
}

CalcPoint calculate_at(const Model& m, double Ecm, const Averaging& a, Kinematics k,
                       const PartialWaves& waves, std::vector<double>* T) {
  CalcPoint c;
  c.D = barrier_distribution_at(m.excitation, Ecm);
  // The sharp path gets the point, the band and the limit from one evaluation, so the cut is
  // recorded at this very Ecm.
  if (a.sharp()) {
    const Point s = evaluate_with(m.excitation, Ecm, waves, T);
    c.point = sharp_point(m, k, s);
    c.band = s.band;
    c.limit.lmax = s.lmax;
    c.limit.T_last = s.T_last;
    c.limit.Ecm_top = Ecm;
    return c;
  }
  // The limit comes first so that T can be sized to lmax + 1 before average_at fills it. A
  // negative lmax leaves T empty.
  c.limit = partial_wave_limit(m, Ecm, a, k, waves);
  std::span<double> t;
  if (T != nullptr) {
    T->assign(c.limit.lmax >= 0 ? static_cast<std::size_t>(c.limit.lmax) + 1 : 0, 0.0);
    t = *T;
  }
  c.point = average_at(m, Ecm, a, k, c.limit.lmax, t);
  // Averaged points carry no band of their own.
  c.band = std::numeric_limits<double>::quiet_NaN();
  return c;
}

Model model_of(const NuclideTable& table, const CalcRequest& q) {
  // The model is always evaluated with missing masses as zero, so the lookup can report every
  // missing nuclide before the request's own policy decides whether to throw.
  Model m = evaluate(table, q.reaction, Missing::as_zero);
  if (!m.lookup.all_found() && q.missing == Missing::error) {
    throw InputError(reaction_label(q.reaction), 0, 0,
                     missing_message(table, m.lookup) +
                         (q.missing_hint.empty() ? "" : " (" + q.missing_hint + ")"));
  }
  if (!m.lookup.all_found()) check_barrier(m);  // computed with the missing masses as 0
  return m;
}

std::vector<double> centre_of_mass_energies(const Model& m, const LabFrame& lab, const CalcRequest& q) {
  std::vector<double> E;
  switch (q.frame) {
    case EnergyFrame::ModelGrid: E = model_energies(m.excitation); break;
    case EnergyFrame::CentreOfMass: E = q.energies; break;
    case EnergyFrame::Lab:
      for (double e : q.energies) E.push_back(lab.ecm(e));
      break;
    case EnergyFrame::Excitation:
      // E* = Ecm + Q, so the centre-of-mass energy is E* - Q.
      for (double e : q.energies) E.push_back(e - m.energetics.Q);
      break;
  }
  // Every energy is checked after conversion, whichever frame it came from, the model grid
  // included.
  for (double e : E) check_ecm(e);
  return E;
}

void echo_asked_energy(AveragedPoint& p, EnergyFrame frame, double asked, const Averaging& a,
                       const LabFrame& lab, double Q) {
  // Converting an asked energy to Ecm and back can differ in the last digits. The asked value is
  // written back so the output echoes it, and for averaged points the mid-target energies are
  // recomputed from it.
  if (frame == EnergyFrame::Lab && p.Elab != asked) {
    p.Elab = asked;
    if (a.sharp()) {
      p.Elab_mid = p.Elab;
    } else {
      p.Elab_mid = mid_target_elab(p.Elab, a);
      p.Ecm_mid = lab.ecm(p.Elab_mid);
      p.Estar_mid = p.Ecm_mid + Q;
    }
  } else if (frame == EnergyFrame::Excitation && p.Estar != asked) {
    p.Estar = asked;
    if (a.sharp()) p.Estar_mid = p.Estar;
  }
}

std::vector<Averaging> averaging_of_each(const CalcRequest& q, std::size_t n) {
  if (q.averaging_per_energy.empty()) return std::vector<Averaging>(n, q.averaging);
  // The model grid's energies are not chosen by the user, so a per-energy averaging cannot be
  // matched to them and is refused like a count mismatch.
  if (q.frame == EnergyFrame::ModelGrid || q.averaging_per_energy.size() != n) {
    throw InputError("", 0, 0, "an averaging per energy needs one for each energy asked for");
  }
  return q.averaging_per_energy;
}

// Each point of c under the two estimate sets of the built-in table, at its
// Ecm and with its averaging.
std::vector<MassSpreadPoint> mass_spread_points(const NuclideTable& table, const CalcRequest& q,
                                                const Calculation& c, const std::vector<Averaging>& avs) {
  const EstimateSetTables sets(table);
  const Model ma = model_of(*sets.ame, q), mf = model_of(*sets.frdm, q);
  std::vector<MassSpreadPoint> out;
  out.reserve(c.points.size());
  for (std::size_t i = 0; i < c.points.size(); ++i) {
    out.push_back(mass_spread_at(ma, mf, c.points[i].Ecm, avs[i], q.kinematics, q.waves));
  }
  return out;
}

EstimateSetTables::EstimateSetTables(const NuclideTable& table) {
  if (!table.estimates()) {
    throw InputError("mass spread", 0, 0,
                     "compares the two estimate sets of the built-in table, not a table read from a file (" +
                         table.name() + ")");
  }
  ame = &NuclideTable::builtin(Estimates::Ame);
  frdm = &NuclideTable::builtin(Estimates::Frdm);
  // User masses go onto both estimate sets, so the two models differ only in their estimates. ame
  // and frdm then point into own_ame and own_frdm, which this object holds.
  if (!table.user_masses().empty()) {
    own_ame = ame->with_masses(table.user_masses());
    own_frdm = frdm->with_masses(table.user_masses());
    ame = &*own_ame;
    frdm = &*own_frdm;
  }
}

MassSpreadPoint mass_spread_at(const Model& ame, const Model& frdm, double Ecm, const Averaging& a,
                               Kinematics k, const PartialWaves& waves) {
  MassSpreadPoint p;
  p.Q_ame = ame.energetics.Q;
  p.Q_frdm = frdm.energetics.Q;
  p.Estar_ame = Ecm + p.Q_ame;
  p.Estar_frdm = Ecm + p.Q_frdm;
  // Both models are evaluated without transmissions; only sigma_cap is kept from each.
  p.sigma_cap_ame = calculate_at(ame, Ecm, a, k, waves, nullptr).point.sigma_cap;
  p.sigma_cap_frdm = calculate_at(frdm, Ecm, a, k, waves, nullptr).point.sigma_cap;
  return p;
}

Calculation calculate(const NuclideTable& table, const CalcRequest& q) {
  check_averaging(q.averaging);
  for (const Averaging& a : q.averaging_per_energy) check_averaging(a);
  Calculation c;
  c.model = model_of(table, q);
  const Model& m = c.model;
  const LabFrame lab(m.lookup, q.kinematics);
  c.kinematics = q.kinematics;
  c.frame = q.frame;
  c.M1 = lab.M1;
  c.M2 = lab.M2;

  // The centre-of-mass energies, from whichever frame was asked.
  const std::vector<double> E = centre_of_mass_energies(m, lab, q);
  const std::size_t n = E.size();
  const std::vector<Averaging> avs = averaging_of_each(q, n);
  const auto averaging = [&](std::size_t i) -> const Averaging& { return avs[i]; };
  bool sharp = true;
  // The calculation counts as sharp only if every energy's averaging is sharp; sigma_L is filled
  // only in that case.
  for (std::size_t i = 0; i < n; ++i) sharp = sharp && averaging(i).sharp();
  // Each energy's transmissions until the widest sum is known.
  std::vector<std::vector<double>> T(q.partial_waves ? n : 0);
  c.points.reserve(n);
  c.band.reserve(n);
  c.D.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const CalcPoint p = calculate_at(m, E[i], averaging(i), q.kinematics, q.waves,
                                     q.partial_waves ? &T[i] : nullptr);
    c.points.push_back(p.point);
    if (q.frame != EnergyFrame::ModelGrid) {
      echo_asked_energy(c.points.back(), q.frame, q.energies[i], averaging(i), lab, m.energetics.Q);
    }
    c.band.push_back(p.band);
    c.D.push_back(p.D);
    c.lmax = std::max(c.lmax, p.limit.lmax);
    // Keeps the limit of the energy whose last transmission is largest, so the warning reports the
    // worst cut.
    if (p.limit.T_last > c.cut.T_last) c.cut = p.limit;
  }
  if (q.mass_spread) c.spread = mass_spread_points(table, q, c, avs);
  if (q.partial_waves) {
    const std::size_t waves = c.waves();
    // Rows are waves() wide and zero-filled, so energies with a shorter sum are padded with zeros
    // beyond their own lmax.
    c.T.assign(n * waves, 0.0);
    if (sharp) c.sigma_L.assign(n * waves, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      std::copy(T[i].begin(), T[i].end(), c.T.begin() + static_cast<std::ptrdiff_t>(i * waves));
      if (!sharp) continue;
      for (std::size_t l = 0; l < waves; ++l) {
        c.sigma_L[i * waves + l] =
            spin_distribution_at(m.excitation, E[i], static_cast<double>(l), c.T[i * waves + l]);
      }
    }
  }
  return c;
}

}  // namespace hicap
