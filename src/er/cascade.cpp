// The physics of the residue model: the fusion probability of the captured
// system and the survival of the compound nucleus in its neutron-evaporation
// cascade.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <hicap/er.hpp>
#include <hicap/error.hpp>
#include <hicap/reaction.hpp>

#include "er/fusion.hpp"
#include "er/shell.hpp"

namespace hicap {

const char* er_parameter_name(ErParameter p) {
  switch (p) {
    case ErParameter::Zeta: return "zeta";
    case ErParameter::Tau: return "tau";
    case ErParameter::AfOverAn: return "af_an";
    case ErParameter::ShellScale: return "shell_scale";
    case ErParameter::Damping: return "E_D";
    case ErParameter::BarrierWidths: return "k_B";
  }
  return "";
}

const char* er_parameter_unit(ErParameter p) {
  return p == ErParameter::Damping ? "MeV" : p == ErParameter::BarrierWidths ? "W" : "";
}

std::string channel_name(int x) { return std::to_string(x) + "n"; }

std::vector<int> parse_channels(std::string_view text, const std::string& what) {
  std::vector<int> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view item = text.substr(start, comma - start);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    const std::string shown(item);
    int x = 0;
    bool ok = item.size() >= 2 && (item.back() == 'n' || item.back() == 'N');
    if (ok) {
      for (std::size_t i = 0; i + 1 < item.size(); ++i) {
        if (item[i] < '0' || item[i] > '9' || x > 100) { ok = false; break; }
        x = 10 * x + (item[i] - '0');
      }
    }
    if (!ok || x < 1 || x > kErMaxChannel) {
      throw InputError(what, 0, 0,
                       "\"" + shown + "\" is not a channel: channels are 1n ... " +
                           std::to_string(kErMaxChannel) + "n, separated by commas");
    }
    if (std::find(out.begin(), out.end(), x) != out.end()) {
      throw InputError(what, 0, 0, "channel " + shown + " is given twice");
    }
    out.push_back(x);
    start = comma + 1;
  }
  return out;
}

double detail::entrance_probability(double Z1Z2, const ErParameters& p) {
  return 1.0 / (1.0 + std::exp((Z1Z2 - p[ErParameter::Zeta]) / p[ErParameter::Tau]));
}

double detail::fusion_rise(double P0, double Estar_B, double Estar_int) {
  return P0 / (1.0 + std::exp((Estar_B - Estar_int) / kErPcnDelta));
}

double fusion_probability(double Z1Z2, double Estar_B, double Estar_int, const ErParameters& p) {
  return detail::fusion_rise(detail::entrance_probability(Z1Z2, p), Estar_B, Estar_int);
}

double liquid_drop_barrier(int Z, int A) {
  // Myers and Swiatecki's surface energy and fissility with their
  // neutron-excess dependence, and the Cohen-Plasil-Swiatecki barrier in the
  // approximation B = 0.38 (0.75 - x) E_s0 (1/3 < x < 2/3),
  // B = 0.83 (1 - x)^3 E_s0 (2/3 < x < 1).
  const double a = A, z = Z;
  const double I = (a - 2.0 * z) / a;
  const double k = 1.0 - 1.7826 * I * I;
  const double Es0 = 17.9439 * k * std::cbrt(a * a);
  const double x = (z * z / a) / (50.883 * k);
  if (x >= 1.0) return 0.0;
  if (x > 2.0 / 3.0) return 0.83 * (1.0 - x) * (1.0 - x) * (1.0 - x) * Es0;
  if (x > 1.0 / 3.0) return 0.38 * (0.75 - x) * Es0;
  return 0.38 * (0.75 - 1.0 / 3.0) * Es0;
}

bool frdm_microscopic_energy(int Z, int A, double* E_mic) {
  const auto table = detail::frdm_shell_table();
  const auto it = std::lower_bound(table.begin(), table.end(), detail::ShellEntry{Z, A, 0.0},
                                   [](const detail::ShellEntry& l, const detail::ShellEntry& r) {
                                     return l.Z != r.Z ? l.Z < r.Z : l.A < r.A;
                                   });
  if (it == table.end() || it->Z != Z || it->A != A) {
    *E_mic = 0.0;
    return false;
  }
  *E_mic = it->E_mic;
  return true;
}

double rotational_constant(int A) {
  // A rigid sphere of radius r0 A^(1/3): J = (2/5) A u r0^2 A^(2/3).
  constexpr double hbarc = 197.3269804;  // MeV fm
  const double a = A;
  return hbarc * hbarc / (2.0 * 0.4 * a * kAtomicMassUnit * kErRotationR0 * kErRotationR0 *
                          std::cbrt(a * a));
}

std::string CascadeNuclide::label() const { return nuclide_label(A, Z); }

std::vector<CascadeNuclide> make_cascade(const NuclideTable& table, int Z, int A, int depth) {
  std::vector<CascadeNuclide> c(static_cast<std::size_t>(depth) + 1);
  for (int i = 0; i <= depth; ++i) {
    CascadeNuclide& n = c[static_cast<std::size_t>(i)];
    n.Z = Z;
    n.A = A - i;
    const std::ptrdiff_t k = n.A > n.Z ? table.index_of(n.A, n.Z) : -1;
    n.found = k >= 0;
    if (n.found) {
      n.mass_excess = table.record(static_cast<std::size_t>(k)).mass_excess;
      n.source = table.mass_source(static_cast<std::size_t>(k));
    }
    n.B_LD = liquid_drop_barrier(n.Z, n.A);
    n.has_E_mic = frdm_microscopic_energy(n.Z, n.A, &n.E_mic);
    n.rotation = rotational_constant(n.A);
    const double Ad = n.A - 1;
    n.A23_daughter = std::cbrt(Ad * Ad);
  }
  for (int i = 0; i <= depth; ++i) {
    CascadeNuclide& n = c[static_cast<std::size_t>(i)];
    n.S_n = std::numeric_limits<double>::quiet_NaN();
    if (i < depth && n.found && c[static_cast<std::size_t>(i) + 1].found) {
      n.S_n = c[static_cast<std::size_t>(i) + 1].mass_excess + kNeutronMassExcess - n.mass_excess;
    }
  }
  return c;
}

namespace {

// P(n, z): the regularised lower incomplete gamma function of whole n >= 1, the
// probability that the sum of n exponential variates of unit mean is below z.
double gamma_p(int n, double z) {
  if (!(z > 0.0)) return 0.0;
  // The series where it converges fast; the finite sum where the result is
  // large enough that its cancellation costs no digits that matter.
  if (z < 0.5 * (n + 1.0)) {
    // e^-z z^n / n! (1 + z/(n+1) + z^2/((n+1)(n+2)) + ...)
    double term = 1.0, sum = 1.0;
    for (int j = 1; j < 200; ++j) {
      term *= z / (n + j);
      sum += term;
      if (term < 1e-17 * sum) break;
    }
    double lead = std::exp(-z);  // e^-z z^n / n!, z < n + 1 <= 2 kErMaxChannel + 3
    for (int m = 1; m <= n; ++m) lead *= z / m;
    return std::min(1.0, lead * sum);
  }
  // 1 - e^-z (1 + z + ... + z^(n-1)/(n-1)!)
  double term = 1.0, sum = 1.0;
  for (int m = 1; m < n; ++m) {
    term *= z / m;
    sum += term;
  }
  return std::max(0.0, 1.0 - std::exp(-z) * sum);
}

// The integrals over the emitted particle's energy of a Fermi-gas level
// density rho(U) = exp(2 sqrt(a U)) of the residual nucleus, scaled by
// exp(-2 sqrt(a U)) of the highest residual energy U:
//   I0 = int_0^U rho(U - e) de          = ((s - 1) + e^-s) / (2 a)
//   I1 = int_0^U e rho(U - e) de        = (2 s^2 - 6 s + 6 + (s^2 - 6) e^-s) / (8 a^2)
// with s = 2 sqrt(a U); for small s the brackets are summed as their series
// (sum_n>=2 (-1)^n s^n / n!, and sum_n>=4 (-1)^n (n(n-1) - 6) s^n / n!).
double scaled_i0(double a, double s) {
  double bracket;
  if (s < 1.0) {
    bracket = 0.0;
    double p = 1.0;
    for (int n = 1; n <= 24; ++n) {
      p *= -s / n;
      if (n >= 2) bracket += p;
    }
  } else {
    // From s = 34 on, e^-s is below half an ulp of s - 1 and leaves the sum as it is.
    bracket = (s - 1.0) + (s < 34.0 ? std::exp(-s) : 0.0);
  }
  return bracket / (2.0 * a);
}

double scaled_i1(double a, double s) {
  double bracket;
  if (s < 2.0) {
    bracket = 0.0;
    double p = 1.0;
    for (int n = 1; n <= 30; ++n) {
      p *= -s / n;
      if (n >= 4) bracket += p * (n * (n - 1.0) - 6.0);
    }
  } else {
    // From s = 37 on, the e^-s term is below half an ulp of the rest.
    bracket = 2.0 * s * s - 6.0 * s + 6.0 + (s < 37.0 ? (s * s - 6.0) * std::exp(-s) : 0.0);
  }
  return bracket / (8.0 * a * a);
}

// Gamma_n / (Gamma_n + Gamma_f) of a nucleus of mass number A at thermal
// excitation U (above its ground state's rotational energy) with neutron
// separation energy S_n and fission barrier B_f (both at this L): Weisskopf's
// neutron width against Bohr and Wheeler's fission width,
//   Gamma_n / Gamma_f = (2 A_d^(2/3) / K0) I1(a_n, U_n) / I0(a_f, U - B_f),
// A_d = A - 1 the daughter (A23 = A_d^(2/3)). The daughter's level density follows Ignatyuk's
// a(U) = a_n (1 + dW (1 - exp(-U/E_D)) / U) with its shell correction dW: the
// integrals are taken at the effective energy U_n = a(U') U' / a_n of the
// highest residual energy U' = U - S_n. Without energy above the barrier
// fission is closed.
double neutron_branch(int A, double A23, double U, double S_n, double B_f, double af_an,
                      double dW_d, double ED) {
  const double Ur = U - S_n;
  if (!(Ur > 0.0)) return 0.0;
  const double Uf = U - B_f;
  if (!(Uf > 0.0)) return 1.0;
  const double Un = std::max(0.0, Ur + dW_d * (1.0 - std::exp(-Ur / ED)));
  if (!(Un > 0.0)) return 0.0;
  const double an = (A - 1) / kErLevelDensityDivisor;
  const double af = af_an * A / kErLevelDensityDivisor;
  const double sn = 2.0 * std::sqrt(an * Un), sf = 2.0 * std::sqrt(af * Uf);
  // R = pre e^(sn - sf); R / (1 + R) = 1 / (1 + e^(sf - sn) / pre), which
  // neither overflows nor divides infinities.
  const double pre = 2.0 * A23 / kErK0 * scaled_i1(an, sn) / scaled_i0(af, sf);
  if (!(pre > 0.0)) return 0.0;
  return 1.0 / (1.0 + std::exp(sf - sn) / pre);
}

}  // namespace

void survival(std::span<const CascadeNuclide> c, double Estar, double L, const ErParameters& p,
              std::span<double> W) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int n = static_cast<int>(W.size());
  const double Erot = c[0].rotation * L * (L + 1.0);
  const double U0 = Estar - Erot;
  // The rotational energy at the saddle is that of a J larger by kErSaddleInertia:
  // the barrier falls by E_rot (1 - 1/k).
  const double rot_drop = Erot * (1.0 - 1.0 / kErSaddleInertia);
  const double csh = p[ErParameter::ShellScale], ED = p[ErParameter::Damping];
  // Thresholds: Delta_x = U0 - (S_n of the first x steps).
  double thresholds[kErMaxChannel + 2] = {};
  bool known[kErMaxChannel + 2] = {};
  thresholds[0] = U0;
  known[0] = true;
  for (int x = 1; x <= n + 1; ++x) {
    const double Sn = static_cast<std::size_t>(x) <= c.size() ? c[static_cast<std::size_t>(x) - 1].S_n : nan;
    known[x] = known[x - 1] && std::isfinite(Sn);
    thresholds[x] = known[x] ? thresholds[x - 1] - Sn : nan;
  }
  // The neutrons' kinetic energies: a Maxwellian e exp(-e/T) of the first
  // daughter's temperature; the sum of k of them is gamma distributed with
  // shape 2k, and exactly x neutrons leave when the x-th is possible and the
  // (x+1)-th is not (Jackson's cascade).
  const double first = known[1] ? thresholds[1] : 0.0;
  const double T = first > 0.0 ? std::sqrt(first / ((c[0].A - 1) / kErLevelDensityDivisor)) : 0.0;
  // P(k neutrons can be emitted), 0 below the threshold, for k = 1..n+1.
  double emitted[kErMaxChannel + 2] = {};
  for (int k = 1; k <= n + 1; ++k) {
    emitted[k] = known[k] && thresholds[k] > 0.0 ? gamma_p(2 * k, thresholds[k] / T) : 0.0;
  }
  // One step of the cascade: nuclide i at thermal excitation U. The barrier:
  // the liquid drop's, lowered by rotation, and the ground state's shell
  // correction in full (the saddle's is taken as zero).
  auto step = [&](int i, double U) {
    const CascadeNuclide& nu = c[static_cast<std::size_t>(i)];
    const double Bf = std::max(0.0, nu.B_LD - rot_drop - csh * nu.E_mic);
    const double dW_d = csh * c[static_cast<std::size_t>(i) + 1].E_mic;
    return neutron_branch(nu.A, nu.A23_daughter, U, nu.S_n, Bf, p[ErParameter::AfOverAn], dW_d, ED);
  };
  // Each of a channel's x steps is taken at the mean excitation of its path:
  // every neutron takes the mean kinetic energy 2T, or less when the channel's
  // energy above its threshold is smaller. The path of 2T per neutron is
  // common to every channel well above its threshold: its products are kept.
  // The first step, from U0, is every channel's.
  double first_step = -1.0;
  auto step0 = [&] {
    if (first_step < 0.0) first_step = step(0, U0);
    return first_step;
  };
  double common[kErMaxChannel + 1];
  common[0] = 1.0;
  int made = 0;  // common[0..made] are known
  double Uc = U0;
  for (int x = 1; x <= n; ++x) {
    double& w = W[static_cast<std::size_t>(x) - 1];
    // The (x+1)-th step needs the mass of the nuclide after it: where that is
    // unknown the channel is unknown too (its upper edge is).
    if (!known[x] || !known[x + 1]) {
      w = nan;
      continue;
    }
    if (!(thresholds[x] > 0.0)) {
      w = 0.0;
      continue;
    }
    const double Px = std::clamp(emitted[x] - emitted[x + 1], 0.0, 1.0);
    if (Px == 0.0) {  // the survival, a product of branchings, is finite
      w = 0.0;
      continue;
    }
    double G = 1.0;
    if (2.0 * T <= thresholds[x] / x) {
      for (; made < x; ++made) {
        common[made + 1] = common[made] > 0.0 ? common[made] * (made == 0 ? step0() : step(made, Uc)) : 0.0;
        Uc -= c[static_cast<std::size_t>(made)].S_n + 2.0 * T;
      }
      G = common[x];
    } else {
      const double eps = thresholds[x] / x;
      double U = U0;
      for (int i = 0; i < x && G > 0.0; ++i) {
        G *= i == 0 ? step0() : step(i, U);
        U -= c[static_cast<std::size_t>(i)].S_n + eps;
      }
    }
    w = std::clamp(Px * G, 0.0, 1.0);
  }
}

}  // namespace hicap
