// Electronic and nuclear stopping of ions, energy loss and straggling in layers.
//
// Electronic stopping, in two regimes told apart by Bloch's parameter
// y = Z1 v0/v of the bare ion. Fast, nearly bare ions (y <= 1): Bethe's
// stopping number with the shell corrections and Bloch's correction for the
// charge Z1 (F. Bloch, Ann. Phys. 16 (1933) 285), times Z1^2. Ions that carry
// electrons (y >= 2, Bohr's classical regime): S_e = S_p(v) * (zeta * Z1)^2,
// the stopping of a proton at the ion's velocity times the square of the
// ion's effective charge
// (J.F. Ziegler, J.P. Biersack, U. Littmark, "The Stopping and Range of Ions in
// Solids", Pergamon 1985, ch. 3: the fractional ionisation q(y_r) and the
// effective charge with the Brandt-Kitagawa screening length, W. Brandt and
// M. Kitagawa, Phys. Rev. B 25 (1982) 5631). Between y = 1 and 2 a smooth
// blend; the bare-ion formula is also given up where Bloch's correction
// removes more than a fifth (entirely: half) of the proton's stopping number,
// since it is then outside the range of its expansion.
//
// S_p: Bethe's formula (H. Bethe, Ann. Phys. 5 (1930) 325) with the
// relativistic terms, Bloch's correction (F. Bloch, Ann. Phys. 16 (1933) 285)
// and the mean excitation energies of ICRU Report 37. The shell corrections
// come from an independent-shell picture: the atom's electrons are grouped in
// Slater's shells (J.C. Slater, Phys. Rev. 36 (1930) 57) with screened
// hydrogenic binding energies U_j; each shell contributes the Bethe logarithm
// ln(1 + 2mc^2 beta^2 gamma^2 / I_j) less the kinetic-theory term
// kappa <v_j^2>/v^2 (P. Sigmund, Phys. Rev. A 26 (1982) 2497), never below
// zero; the shell energies I_j = lambda U_j share one factor lambda per element
// fixed so that the sum of the logarithms gives ICRU 37's I at high velocity.
// Below about 0.3 MeV/u the velocity-proportional stopping of Lindhard and
// Scharff (Phys. Rev. 124 (1961) 128) takes over smoothly.
//
// Nuclear stopping: the ZBL universal nuclear stopping (Ziegler, Biersack and
// Littmark 1985, ch. 2). Compounds: Bragg's additivity (W.H. Bragg and
// R. Kleeman, Phil. Mag. 10 (1905) 318), each atom of a compound with the
// mean excitation energy ICRU Report 37 gives the atom bound in a condensed
// compound (H 19.2, C 81, N 82, O 106, F 112, Cl 180 eV; other elements their
// own), so that at high velocity the compound's Bethe logarithm has the I of
// ICRU 37's additivity rule, ln I = sum n_i Z_i ln I_i / sum n_i Z_i.
// Straggling: Bohr's (N. Bohr, Phil.
// Mag. 30 (1915) 581) with the effective charge.
#include <hicap/stopping.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include <hicap/error.hpp>
#include <hicap/reaction.hpp>

#include "detail/stopping_data.hpp"

namespace hicap {
namespace {

constexpr double kAmuMeV = 931.49410242;         // u c^2 (CODATA 2018)
constexpr double kElectronMeV = 0.51099895000;  // m_e c^2
constexpr double kAlphaInv = 137.035999084;     // 1/alpha: c in units of the Bohr velocity
constexpr double kAvogadro = 6.02214076e23;
constexpr double kRydbergEV = 13.605693123;
// 4 pi N_A r_e^2 m_e c^2 (MeV cm2/mol): Bethe's constant K.
constexpr double kBetheK = 0.307075;
// Weight of the kinetic-theory term of the shell corrections: a global
// constant of the model (see docs/model.md).
constexpr double kShellKinetic = 0.3;
// Bloch's parameter y = Z1 v0/v below which the ion is taken as bare (Bethe-Bloch
// with its charge) and above which it follows the effective-charge scaling:
// global choices of the model like kShellKinetic (see docs/model.md).
constexpr double kBareUntil[2] = {1.0, 2.0};
// The ratio of the bare ion's stopping number (with Bloch's correction) to the
// proton's below which the bare-ion formula is given up (from 0.8 down to 0.5).
constexpr double kBlochShare[2] = {0.5, 0.8};
// Fermi velocity of the target electrons (Bohr velocities) in the effective
// charge: one value for all targets (its effect here is below 0.5 %).
constexpr double kFermiVelocity = 1.0;

// The Slater shells of element z: electrons, binding energy (eV) and the mean
// square orbital velocity (Bohr velocities squared) of each.
struct Shell {
  double electrons, binding_ev, v2;
};
struct Shells {
  std::array<Shell, 20> s{};
  int n = 0;
};

Shells slater_shells(int z) {
  // Subshells in filling order (Madelung): n, l (0 s, 1 p, 2 d, 3 f), capacity.
  struct Sub {
    int n, l, cap;
  };
  static constexpr Sub kOrder[] = {{1, 0, 2},  {2, 0, 2},  {2, 1, 6},  {3, 0, 2},  {3, 1, 6},
                                   {4, 0, 2},  {3, 2, 10}, {4, 1, 6},  {5, 0, 2},  {4, 2, 10},
                                   {5, 1, 6},  {6, 0, 2},  {4, 3, 14}, {5, 2, 10}, {6, 1, 6},
                                   {7, 0, 2},  {5, 3, 14}, {6, 2, 10}, {7, 1, 6}};
  // Slater's groups: (1s) (2s,2p) (3s,3p) (3d) (4s,4p) (4d) (4f) (5s,5p) ...
  // keyed by n and kind (0 sp, 1 d, 2 f), in the order n then kind.
  double occ[8][3] = {};
  int left = z;
  for (const Sub& sub : kOrder) {
    if (left <= 0) break;
    const int k = std::min(sub.cap, left);
    occ[sub.n][sub.l <= 1 ? 0 : sub.l - 1] += k;
    left -= k;
  }
  static constexpr double kNStar[8] = {0, 1.0, 2.0, 3.0, 3.7, 4.0, 4.2, 4.4};
  Shells out;
  for (int n = 1; n <= 7; ++n) {
    for (int kind = 0; kind < 3; ++kind) {
      const double e = occ[n][kind];
      if (e <= 0) continue;
      double screen = (n == 1 ? 0.30 : 0.35) * (e - 1.0);
      for (int n2 = 1; n2 <= n; ++n2) {
        for (int k2 = 0; k2 < 3; ++k2) {
          if (n2 == n && k2 >= kind) continue;  // only the groups before this one
          const double e2 = occ[n2][k2];
          if (e2 <= 0) continue;
          if (kind == 0) {
            screen += (n2 == n ? 0.35 : n2 == n - 1 ? 0.85 : 1.0) * e2;
          } else {
            screen += 1.0 * e2;
          }
        }
      }
      const double zeff = std::max(static_cast<double>(z) - screen, 1.0);
      const double r = zeff / kNStar[n];
      out.s[static_cast<std::size_t>(out.n++)] = Shell{e, kRydbergEV * r * r, r * r};
    }
  }
  return out;
}

// Bloch's correction to the stopping number, psi(1) - Re psi(1 + i y).
double bloch(double y) {
  const double y2 = y * y;
  double sum = 0.0;
  constexpr int kTerms = 100;
  for (int n = 1; n <= kTerms; ++n) sum += 1.0 / (n * (n * n + y2));
  sum += 1.0 / (2.0 * kTerms * kTerms);  // the rest of the series
  return -y2 * sum;
}

// The stopping (MeV cm2/g) of a bare point charge z1 in element z at the
// velocity of kinetic energy t_per_u (MeV per u), divided by z1^2: Bethe's
// stopping number with the shell corrections and Bloch's correction for the
// charge z1 (z1 = 1: a proton). i_ev: the element's mean excitation energy,
// its own or that of the atom bound in a compound.
double bare_stopping(int z, double t_per_u, double z1, double i_ev) {
  const detail::StoppingElement& el = *detail::stopping_element(z);
  const double gamma = 1.0 + t_per_u / kAmuMeV;
  const double beta2 = 1.0 - 1.0 / (gamma * gamma);
  const double v2 = beta2 * kAlphaInv * kAlphaInv;  // (v/v0)^2
  const double tmax_ev = 2.0 * kElectronMeV * 1e6 * beta2 * gamma * gamma;
  const Shells sh = slater_shells(z);
  double log_sum = 0.0;
  for (int j = 0; j < sh.n; ++j) log_sum += sh.s[j].electrons * std::log(sh.s[j].binding_ev);
  const double lambda = i_ev / std::exp(log_sum / z);
  double l = 0.0;
  for (int j = 0; j < sh.n; ++j) {
    const Shell& s = sh.s[j];
    const double lj = std::log1p(tmax_ev / (lambda * s.binding_ev)) - kShellKinetic * s.v2 / v2;
    l += s.electrons * std::max(lj, 0.0);
  }
  l = l / z - beta2 + bloch(z1 / (kAlphaInv * std::sqrt(beta2)));
  const double bethe = std::max(l, 0.0) * kBetheK * z / el.weight / beta2;
  // Lindhard-Scharff at low velocity: 1.212 Z2/(1 + Z2^(2/3))^(3/2) sqrt(E/keV)
  // eV/(1e15 atoms/cm2) for a proton, in MeV cm2/g.
  const double z23 = std::cbrt(static_cast<double>(z) * z);
  const double ls = 1.212 * z / std::pow(1.0 + z23, 1.5) * std::sqrt(t_per_u * 1e3) *
                    (kAvogadro * 1e-21 / el.weight);
  if (bethe <= 0.0) return z1 > 1.0 ? 0.0 : ls;
  return 1.0 / std::sqrt(std::sqrt(std::pow(bethe, -4.0) + std::pow(ls, -4.0)));
}

// ZBL universal nuclear stopping of the ion on one atom (charge z2, mass m2 u),
// eV/(1e15 atoms/cm2).
double nuclear_stopping_per_atom(const Ion& ion, int z2, double m2, double elab_mev) {
  // ZBL universal: reduced energy and stopping cross section, eV/(1e15 atoms/cm2).
  const double z1 = ion.Z, a1 = ion.A;
  const double zsum = std::pow(z1, 0.23) + std::pow(static_cast<double>(z2), 0.23);
  const double e_kev = elab_mev * 1e3;
  const double eps = 32.53 * m2 * e_kev / (z1 * z2 * (a1 + m2) * zsum);
  const double sn = eps <= 30.0 ? std::log1p(1.1383 * eps) /
                                      (2.0 * (eps + 0.01321 * std::pow(eps, 0.21226) +
                                              0.19593 * std::sqrt(eps)))
                                : std::log(eps) / (2.0 * eps);
  return 8.462 * z1 * z2 * a1 * sn / ((a1 + m2) * zsum);  // eV / (1e15 atoms/cm2)
}

// v0 / v for an ion of kinetic energy t_per_u (MeV per u).
double velocity_ratio_inverse(double t_per_u) {
  const double gamma = 1.0 + t_per_u / kAmuMeV;
  return 1.0 / (kAlphaInv * std::sqrt(1.0 - 1.0 / (gamma * gamma)));
}

// The weight of the bare-ion Bethe-Bloch stopping against the effective-charge
// scaling, from Bloch's parameter y = Z1 v0 / v: 1 up to y = 1 (Bloch's
// correction as a power series in y, the perturbative regime, where the ion
// has lost nearly all its electrons), 0 from y = 2 on (Bohr's classical
// regime, where it carries electrons and the empirical effective charge
// holds), a cubic smoothstep between.
double bare_ion_weight(double y) {
  const double t = std::clamp((kBareUntil[1] - y) / (kBareUntil[1] - kBareUntil[0]), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

void check_energy(double elab_mev) {
  if (!(elab_mev > 0.0) || !std::isfinite(elab_mev))
    throw InputError("", 0, 0, "the ion's energy must be a positive number of MeV");
}

}  // namespace

double effective_charge_fraction(int z_ion, double mev_per_u) {
  if (z_ion <= 1) return 1.0;
  const double gamma = 1.0 + mev_per_u / kAmuMeV;
  const double v = kAlphaInv * std::sqrt(1.0 - 1.0 / (gamma * gamma));  // v/v0
  const double vf = kFermiVelocity;
  // Relative velocity of ion and target electrons (ZBL).
  const double vr = v >= vf ? v * (1.0 + vf * vf / (5.0 * v * v))
                            : 0.75 * vf * (1.0 + 2.0 * v * v / (3.0 * vf * vf) -
                                           std::pow(v / vf, 4.0) / 15.0);
  const double yr = std::max(vr / std::pow(static_cast<double>(z_ion), 2.0 / 3.0), 0.13);
  double q = 1.0 - std::exp(0.803 * std::pow(yr, 0.3) - 1.3167 * std::pow(yr, 0.6) -
                            0.38157 * yr - 0.008983 * yr * yr);
  q = std::clamp(q, 0.0, 1.0);
  // Brandt-Kitagawa screening length (Bohr radii) of the ion's bound electrons.
  const double bound = 1.0 - q;
  const double lambda = 0.48 * std::pow(bound, 2.0 / 3.0) /
                        (std::cbrt(static_cast<double>(z_ion)) * (1.0 - bound / 7.0));
  const double x = 4.0 * lambda * vf / 1.919;
  const double zeta = q + 0.5 * bound / (vf * vf) * std::log1p(x * x);
  return std::clamp(zeta, 1e-3, 1.0);
}

Stopping stopping_power(const Ion& ion, const Material& material, double elab_mev) {
  check_energy(elab_mev);
  if (material.parts.empty()) throw InputError("", 0, 0, "the material has no elements");
  const double t_per_u = elab_mev / ion.A;
  const double z1 = ion.Z;
  const double zeta = effective_charge_fraction(ion.Z, t_per_u);
  // Which regime the ion is in: y = Z1 v0 / v, Bloch's parameter of the bare ion.
  const double wy = bare_ion_weight(z1 * velocity_ratio_inverse(t_per_u));
  // Bragg's additivity: stopping per molecule is the sum over its atoms.
  // bare_stopping is per gram of the natural element: times its weight it
  // gives the stopping per atom (in units of MeV cm2 u / g).
  // Per atom: the ion carrying electrons stops as the proton times
  // (zeta Z1)^2; the fast, nearly bare ion by Bethe-Bloch with its own charge;
  // in between, a smooth blend of the two. Bloch's correction is the first
  // term of an expansion: where it removes more than a fifth of the stopping
  // number the bare-ion formula is given up, entirely where it removes half.
  // In a compound (two or more elements) each atom has the mean excitation
  // energy of an atom bound in a condensed compound (ICRU 37), so that the
  // stopping numbers added at high velocity are Bethe's for the compound with
  // the I-value of ICRU 37's additivity rule.
  bool compound = false;
  for (const MaterialPart& p : material.parts) compound = compound || p.Z != material.parts[0].Z;
  double se_per_molecule = 0.0, sn_per_molecule = 0.0;  // MeV cm2 u/g; eV/(1e15/cm2)
  for (const MaterialPart& p : material.parts) {
    const double i_ev = compound ? detail::bonded_i_ev(p.Z) : detail::stopping_element(p.Z)->i_ev;
    const double sp = bare_stopping(p.Z, t_per_u, 1.0, i_ev);
    double w = 0.0, sb = 0.0;
    if (wy > 0.0 && sp > 0.0) {
      sb = bare_stopping(p.Z, t_per_u, z1, i_ev);
      const double tr = std::clamp((sb / sp - kBlochShare[0]) / (kBlochShare[1] - kBlochShare[0]), 0.0, 1.0);
      w = wy * tr * tr * (3.0 - 2.0 * tr);
    }
    const double se = (1.0 - w) * zeta * zeta * sp + w * sb;
    se_per_molecule += p.atoms * se * detail::stopping_element(p.Z)->weight;
    sn_per_molecule += p.atoms * nuclear_stopping_per_atom(ion, p.Z, p.mass_u, elab_mev);
  }
  const double m = material.mass_u();
  Stopping s;
  s.electronic = z1 * z1 * se_per_molecule / m * 1e-3;  // MeV/(mg/cm2)
  // eV cm2 per 1e15 atoms -> MeV cm2/mg: * 1e-15 * 1e-6 * N_A / m * 1e-3.
  s.nuclear = sn_per_molecule * 1e-24 * kAvogadro / m;
  return s;
}

namespace {

// The state carried through a layer: energy, its variance with the spread that
// came in, and the variance from this layer alone.
struct State {
  double e, var, var0;
};

struct Rates {
  const Ion& ion;
  const Material& material;
  double bohr_per_mg;  // Bohr variance per mg/cm2 for a unit ion charge (MeV^2)

  double s(double e) const { return stopping_power(ion, material, e).total(); }
  State derivative(const State& x) const {
    const double e = x.e;
    const double h = 1e-4 * e;
    const double ds = (s(e + h) - s(e - h)) / (2.0 * h);
    const double zeta = effective_charge_fraction(ion.Z, e / ion.A);
    const double w = bohr_per_mg * zeta * zeta * ion.Z * ion.Z;
    return State{-s(e), w - 2.0 * ds * x.var, w - 2.0 * ds * x.var0};
  }
};

State add(const State& a, const State& b, double f) {
  return State{a.e + f * b.e, a.var + f * b.var, a.var0 + f * b.var0};
}

}  // namespace

Passage pass_layer(const Ion& ion, const LayerSpec& layer, double elab_mev, double sd_in) {
  check_energy(elab_mev);
  const Material& mat = layer.material;
  const double thickness = layer.thickness_mg_cm2;
  if (!(thickness > 0.0)) throw InputError("", 0, 0, "the layer of " + mat.formula + " has no thickness");
  // Bohr: Omega^2 = 4 pi e^4 Z1^2 sum(N_i Z_i) t; 4 pi e^4 = 2.6058e-25 MeV^2 cm2,
  // atoms per mg/cm2 of element i = 1e-3 N_A n_i / M.
  double electrons = 0.0;
  for (const MaterialPart& p : mat.parts) electrons += p.atoms * p.Z;
  const double bohr_per_mg = 2.6058e-25 * 1e-3 * kAvogadro * electrons / mat.mass_u();
  const Rates rates{ion, mat, bohr_per_mg};
  const double e_min = 0.01 * ion.A;  // 10 keV per nucleon: the ion has stopped
  const auto stops = [&] {
    char text[160];
    std::snprintf(text, sizeof text, " of %.6g MeV stops inside the layer of %.6g mg/cm2 of ", elab_mev,
                  thickness);
    throw InputError("", 0, 0, nuclide_label(ion.A, ion.Z) + text + mat.formula);
  };
  if (elab_mev <= e_min) stops();

  const auto rk4 = [&](const State& x, double h, bool& ok) {
    ok = true;
    const State k1 = rates.derivative(x);
    const State x2 = add(x, k1, h / 2);
    if (x2.e <= e_min) return ok = false, x;
    const State k2 = rates.derivative(x2);
    const State x3 = add(x, k2, h / 2);
    if (x3.e <= e_min) return ok = false, x;
    const State k3 = rates.derivative(x3);
    const State x4 = add(x, k3, h);
    if (x4.e <= e_min) return ok = false, x;
    const State k4 = rates.derivative(x4);
    State y = x;
    y.e += h / 6 * (k1.e + 2 * k2.e + 2 * k3.e + k4.e);
    y.var += h / 6 * (k1.var + 2 * k2.var + 2 * k3.var + k4.var);
    y.var0 += h / 6 * (k1.var0 + 2 * k2.var0 + 2 * k3.var0 + k4.var0);
    if (y.e <= e_min) ok = false;
    return y;
  };

  // Adaptive steps by step doubling: a step is kept when one step and two half
  // steps agree to 1e-11 of the energy (the kept result is the extrapolated one).
  State x{elab_mev, sd_in * sd_in, 0.0};
  double t = 0.0;
  double h = std::min(thickness, 0.02 * elab_mev / rates.s(elab_mev));
  constexpr double kTol = 1e-11;
  int steps = 0;
  while (t < thickness) {
    if (++steps > 1000000) stops();
    h = std::min(h, thickness - t);
    bool ok1 = false, ok2 = false, ok3 = false;
    const State big = rk4(x, h, ok1);
    const State half = rk4(x, h / 2, ok2);
    const State two = ok2 ? rk4(half, h / 2, ok3) : half;
    if (!(ok1 && ok2 && ok3)) {
      h /= 4;
      if (h < 1e-12 * thickness) stops();
      continue;
    }
    const double err = std::abs(two.e - big.e) / 15.0;
    const double scale = kTol * x.e;
    if (err > scale) {
      h *= std::max(0.2, 0.9 * std::pow(scale / err, 0.2));
      continue;
    }
    x = State{two.e + (two.e - big.e) / 15.0, two.var + (two.var - big.var) / 15.0,
              two.var0 + (two.var0 - big.var0) / 15.0};
    t += h;
    h *= err > 0 ? std::min(4.0, 0.9 * std::pow(scale / err, 0.2)) : 4.0;
  }
  if (x.e <= e_min) stops();
  Passage p;
  p.e_in = elab_mev;
  p.e_out = x.e;
  p.loss = elab_mev - x.e;
  p.sd_out = std::sqrt(std::max(x.var, 0.0));
  p.straggling = std::sqrt(std::max(x.var0, 0.0));
  return p;
}

std::vector<Passage> pass_layers(const Ion& ion, const std::vector<LayerSpec>& layers,
                                 double elab_mev, double sd_in) {
  std::vector<Passage> out;
  double e = elab_mev, sd = sd_in;
  for (const LayerSpec& l : layers) {
    out.push_back(pass_layer(ion, l, e, sd));
    e = out.back().e_out;
    sd = out.back().sd_out;
  }
  return out;
}

std::vector<double> default_stopping_mev_per_u() {
  std::vector<double> v;
  for (int i = 2; i <= 10; ++i) v.push_back(i);
  return v;
}

std::vector<StoppingRow> stopping_table(const Ion& ion, const LayerSpec& layer,
                                        const std::vector<double>& elabs) {
  std::vector<StoppingRow> rows;
  rows.reserve(elabs.size());
  for (double e : elabs) {
    if (!(e > 0.0) || !std::isfinite(e)) {
      char text[96];
      std::snprintf(text, sizeof text, "energy %.6g MeV: energies must be positive", e);
      throw InputError("", 0, 0, text);
    }
    StoppingRow r;
    r.elab = e;
    r.mev_per_u = e / ion.A;
    r.s = stopping_power(ion, layer.material, e);
    r.kev_um = layer.material.density_g_cm3 > 0.0 ? r.s.total() * layer.material.density_g_cm3 * 100.0
                                                  : std::nan("");
    if (layer.thickness_mg_cm2 > 0.0) r.passage = pass_layer(ion, layer, e);
    rows.push_back(r);
  }
  return rows;
}

std::string stopping_model_name() {
  return "Bethe-Bloch with independent-shell corrections (ICRU 37 I-values): for the bare ion's "
         "charge when fast (Z1 v0/v <= 1), the proton's scaled by the ZBL heavy-ion effective "
         "charge when it carries electrons (Z1 v0/v >= 2), blended between; "
         "ZBL universal nuclear stopping; "
         "Bragg additivity with ICRU 37 I-values of atoms bound in compounds; Bohr straggling";
}

std::vector<std::string> stopping_references() {
  return {
      "H. Bethe, Ann. Phys. 5 (1930) 325; F. Bloch, Ann. Phys. 16 (1933) 285",
      "P. Sigmund, A. Schinner, J. Appl. Phys. 128 (2020) 100903: the Bloch correction with the "
      "ion's charge in heavy-ion stopping",
      "ICRU Report 37 (1984): mean excitation energies of the elements and of atoms bound in "
      "compounds (after S.M. Seltzer, M.J. Berger, Int. J. Appl. Radiat. Isot. 33 (1982) 1189)",
      "J.F. Ziegler, J.P. Biersack, U. Littmark, The Stopping and Range of Ions in Solids "
      "(Pergamon, 1985): heavy-ion effective charge, universal nuclear stopping",
      "W. Brandt, M. Kitagawa, Phys. Rev. B 25 (1982) 5631: screening length of the ion",
      "J.C. Slater, Phys. Rev. 36 (1930) 57; P. Sigmund, Phys. Rev. A 26 (1982) 2497: "
      "shell energies and the kinetic-theory shell correction",
      "J. Lindhard, M. Scharff, Phys. Rev. 124 (1961) 128: low-velocity stopping",
      "W.H. Bragg, R. Kleeman, Phil. Mag. 10 (1905) 318: additivity",
      "N. Bohr, Phil. Mag. 30 (1915) 581: energy-loss straggling",
  };
}

}  // namespace hicap
