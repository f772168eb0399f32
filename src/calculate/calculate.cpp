#include <hicap/calculate.hpp>

#include <algorithm>
#include <limits>
#include <span>

#include <hicap/energy.hpp>
#include <hicap/error.hpp>

namespace hicap {

bool Calculation::cut_short(const PartialWaves& w) const {
  return cut.T_last > (w.converged ? 0.0 : kLmaxWarnT);
}

Calculation calculate(const NuclideTable& table, const CalcRequest& q) {
  check_averaging(q.averaging);
  Calculation c;
  c.model = evaluate(table, q.reaction, Missing::as_zero);
  const Model& m = c.model;
  if (!m.lookup.all_found() && q.missing == Missing::error) {
    throw InputError(reaction_label(q.reaction), 0, 0,
                     missing_message(table, m.lookup) +
                         (q.missing_hint.empty() ? "" : " (" + q.missing_hint + ")"));
  }
  const LabFrame lab(m.lookup, q.kinematics);
  c.kinematics = q.kinematics;
  c.M1 = lab.M1;
  c.M2 = lab.M2;

  // The centre-of-mass energies, from whichever frame was asked.
  std::vector<double> E;
  switch (q.frame) {
    case EnergyFrame::ModelGrid: E = model_energies(m.excitation); break;
    case EnergyFrame::CentreOfMass: E = q.energies; break;
    case EnergyFrame::Lab:
      for (double e : q.energies) E.push_back(lab.ecm(e));
      break;
    case EnergyFrame::Excitation:
      for (double e : q.energies) E.push_back(e - m.energetics.Q);
      break;
  }
  for (double e : E) check_ecm(e);

  const std::size_t n = E.size();
  std::vector<WaveLimit> lims(n);
  for (std::size_t i = 0; i < n; ++i) {
    lims[i] = partial_wave_limit(m, E[i], q.averaging, q.kinematics, q.waves);
    c.lmax = std::max(c.lmax, lims[i].lmax);
    if (lims[i].T_last > c.cut.T_last) c.cut = lims[i];
  }
  const bool sharp = q.averaging.sharp();
  const std::size_t waves = c.waves();
  if (q.partial_waves) {
    c.T.assign(n * waves, 0.0);
    if (sharp) c.sigma_L.assign(n * waves, 0.0);
  }
  c.points.reserve(n);
  c.band.reserve(n);
  c.D.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::span<double> T;
    if (q.partial_waves) {
      T = std::span<double>(c.T).subspan(i * waves, static_cast<std::size_t>(lims[i].lmax) + 1);
    }
    c.points.push_back(average_at(m, E[i], q.averaging, q.kinematics, lims[i].lmax, T));
    c.band.push_back(sharp ? band_factor(E[i], m.excitation.VB)
                           : std::numeric_limits<double>::quiet_NaN());
    c.D.push_back(barrier_distribution_at(m.excitation, E[i]));
    if (q.partial_waves && sharp) {
      for (std::size_t l = 0; l < waves; ++l) {
        c.sigma_L[i * waves + l] =
            spin_distribution_at(m.excitation, E[i], static_cast<double>(l), c.T[i * waves + l]);
      }
    }
  }
  return c;
}

}  // namespace hicap
