/*
 * Carries one reaction from a nuclide table to a Model. look_up finds the eleven nuclides the
 * formulas need plus four curvature neighbours. derive_energetics and the barrier code turn their
 * masses into a barrier, and make_excitation sets up the energy grid. evaluate_at,
 * evaluate_converged and evaluate_with then give the capture cross section and partial-wave sums
 * at each energy. LabFrame converts between laboratory and centre-of-mass energies. A missing
 * nuclide either aborts evaluate or is reported by missing_warnings.
 */
#include <hicap/model.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include <hicap/error.hpp>

#include "detail/barrier.hpp"
#include "detail/grid.hpp"
#include "detail/transmission.hpp"

namespace hicap {

const char* role_name(Role r) {
  switch (r) {
    case Role::Projectile: return "projectile";
    case Role::Target: return "target";
    case Role::Compound: return "compound nucleus";
    case Role::ProjectileMinus4n: return "projectile - 4n";
    case Role::TargetPlus4n: return "target + 4n";
    case Role::ProjectilePlus4n: return "projectile + 4n";
    case Role::TargetMinus4n: return "target - 4n";
    case Role::ProjectileMinus2n: return "projectile - 2n";
    case Role::TargetPlus2n: return "target + 2n";
    case Role::ProjectilePlus2n: return "projectile + 2n";
    case Role::TargetMinus2n: return "target - 2n";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

bool Lookup::all_found() const {
  for (bool f : found) {
    if (!f) return false;
  }
  return true;
}

std::vector<Role> Lookup::missing() const {
  std::vector<Role> roles;
  for (Role r : kAllRoles) {
    if (!found[r]) roles.push_back(r);
  }
  return roles;
}

std::string Lookup::label(Role r) const { return nuclide_label(A[r], Z[r]); }

double Lookup::mass_excess(Role r) const {
  // The array is indexed by the role's numeric value, so its order must match the Role enumerators
  // and the me pointers in look_up.
  const double v[kRoles] = {me.ME1,  me.ME2,  me.ME_CN, me.m4_1, me.p4_2, me.p4_1,
                            me.m4_2, me.m2_1, me.p2_2,  me.p2_1, me.m2_2};
  return v[static_cast<std::size_t>(r)];
}

std::string_view Lookup::source(Role r) const {
  return found[r] ? source_name(sources[r]) : std::string_view("missing");
}

namespace {
// How far a role's mass is from a measured one: larger is less measured.
int unmeasured(const Lookup& l, Role r) {
  // A missing mass scores 5, above every source, so least_measured reports "missing" whenever any
  // role is missing.
  if (!l.found[r]) return 5;
  switch (l.sources[r]) {
    case MassSource::AmeMeasured: return 0;
    case MassSource::AmeEstimated: return 1;
    case MassSource::Frdm: return 2;
    case MassSource::User: return 3;
    case MassSource::Unknown: break;
  }
  return 4;
}
}  // namespace

std::string_view Lookup::least_measured() const {
  Role least = Role::Projectile;
  for (Role r : kAllRoles) {
    // Strict > keeps the earliest role among ties, starting from the projectile.
    if (unmeasured(*this, r) > unmeasured(*this, least)) least = r;
  }
  return source(least);
}

std::string missing_list(const Lookup& l) {
  std::string s;
  for (Role r : l.missing()) {
    if (!s.empty()) s += ", ";
    s += role_name(r);
    s += ' ';
    s += l.label(r);
  }
  return s;
}

Lookup look_up(const NuclideTable& table, const Reaction& r) {
  Lookup l;
  // Entry i of A, Z and me belongs to kAllRoles[i]: projectile, target and compound, then the ±4n
  // and ±2n partners. The three arrays must keep that order.
  const double A[kRoles] = {r.A1,       r.A2,       r.A1 + r.A2, r.A1 - 4.0, r.A2 + 4.0, r.A1 + 4.0,
                            r.A2 - 4.0, r.A1 - 2.0, r.A2 + 2.0,  r.A1 + 2.0, r.A2 - 2.0};
  const double Z[kRoles] = {r.Z1, r.Z2, r.Z1 + r.Z2, r.Z1, r.Z2, r.Z1,
                            r.Z2, r.Z1, r.Z2,        r.Z1, r.Z2};
  double* me[kRoles] = {&l.me.ME1,  &l.me.ME2,  &l.me.ME_CN, &l.me.m4_1, &l.me.p4_2, &l.me.p4_1,
                        &l.me.m4_2, &l.me.m2_1, &l.me.p2_2,  &l.me.p2_1, &l.me.m2_2};
  for (std::size_t i = 0; i < kRoles; ++i) {
    l.A[i] = A[i];
    l.Z[i] = Z[i];
    const std::ptrdiff_t k = table.index_of(A[i], Z[i]);
    l.found[i] = k >= 0;
    if (k < 0) continue;
    const Nuclide* n = &table.record(static_cast<std::size_t>(k));
    l.sources[i] = table.mass_source(static_cast<std::size_t>(k));
    *me[i] = n->mass_excess;
    // Def1 and Def2 come only from the projectile's and target's own records. A missing one keeps
    // Lookup's default.
    if (kAllRoles[i] == Role::Projectile) l.Def1 = effective_deformation(n->beta2, n->beta4);
    if (kAllRoles[i] == Role::Target) l.Def2 = effective_deformation(n->beta2, n->beta4);
  }
  // Each neighbour shifts A and Z by the same two, so its neutron number equals that of its
  // partner.
  const double nA[kCurvatureNeighbours] = {r.A1 - 2.0, r.A1 + 2.0, r.A2 - 2.0, r.A2 + 2.0};
  const double nZ[kCurvatureNeighbours] = {r.Z1 - 2.0, r.Z1 + 2.0, r.Z2 - 2.0, r.Z2 + 2.0};
  const char* names[kCurvatureNeighbours] = {"projectile - 2p", "projectile + 2p", "target - 2p", "target + 2p"};
  for (std::size_t i = 0; i < kCurvatureNeighbours; ++i) {
    NeighbourMass& n = l.neighbours[i];
    n.role = names[i];
    n.A = nA[i];
    n.Z = nZ[i];
    // A neighbour with Z below 1 is not looked up and counts as missing.
    const std::ptrdiff_t k = nZ[i] >= 1.0 ? table.index_of(nA[i], nZ[i]) : -1;
    n.found = k >= 0;
    if (k < 0) continue;
    n.mass_excess = table.record(static_cast<std::size_t>(k)).mass_excess;
    n.source = table.mass_source(static_cast<std::size_t>(k));
  }
  return l;
}

std::string NeighbourMass::label() const { return nuclide_label(A, Z); }

std::string_view NeighbourMass::source_text() const {
  return found ? source_name(source) : std::string_view("missing");
}

double atomic_mass(double A, double mass_excess) { return A * kAtomicMassUnit + mass_excess; }

LabFrame::LabFrame(const Lookup& l, Kinematics k)
    : M1(atomic_mass(l.A[Role::Projectile], l.me.ME1)), M2(atomic_mass(l.A[Role::Target], l.me.ME2)),
      kinematics(k) {}

double LabFrame::ecm(double Elab) const {
  // Classical case: with M1 = M2, Ecm is half of Elab.
  if (kinematics == Kinematics::classical) return Elab * M2 / (M1 + M2);
  // sqrt(s) - M with M = M1 + M2, s = M^2 (1 + t), t = 2 M2 Elab / M^2,
  // times (sqrt(s) + M) / (sqrt(s) + M): Ecm = 2 M2 Elab / (sqrt(s) + M)
  // = M t / (sqrt(1 + t) + 1). Nothing cancels, and no intermediate
  // overflows for any finite Elab (s itself would beyond about 1e300 MeV).
  const double M = M1 + M2;
  const double t = 2.0 * M2 / M * (Elab / M);
  // For small t, √(1 + t) ≈ 1 + t/2, so Ecm ≈ M·t/2 = Elab·M2/M, the classical result.
  return M * (t / (std::sqrt(1.0 + t) + 1.0));
}

double LabFrame::elab(double Ecm) const {
  if (kinematics == Kinematics::classical) return Ecm * (M1 + M2) / M2;
  // ((Ecm + M)^2 - M1^2 - M2^2) / (2 M2) - M1 with M = M1 + M2, multiplied
  // out; the quotient first, so that no intermediate overflows.
  const double M = M1 + M2;
  // For Ecm much smaller than M this tends to Ecm·M/M2, the classical inverse.
  return Ecm * ((Ecm + 2.0 * M) / (2.0 * M2));
}

const char* kinematics_name(Kinematics k) {
  return k == Kinematics::classical ? "classical" : "relativistic";
}

Kinematics parse_kinematics(std::string_view text, const std::string& what) {
  if (text == "relativistic") return Kinematics::relativistic;
  if (text == "classical") return Kinematics::classical;
  throw InputError(what, 0, 0, "\"" + std::string(text) + "\" is not relativistic or classical");
}

std::string missing_message(const NuclideTable& table, const Lookup& l) {
  return "not in the table " + table.name() + ": " + missing_list(l);
}

Model evaluate(const NuclideTable& table, const Reaction& r, Missing missing) {
  check_reaction(r);
  Model m;
  m.reaction = r;
  m.lookup = look_up(table, r);
  // With any other Missing value, evaluation continues with whatever masses look_up set.
  if (missing == Missing::error && !m.lookup.all_found()) {
    throw InputError(reaction_label(r), 0, 0, missing_message(table, m.lookup));
  }
  m.energetics = derive_energetics(m.lookup.me);
  // The barrier reads the binding grid at each partner's N and Z, not only the looked-up masses.
  m.barrier = detail::compute_barrier(detail::barrier_input(
      detail::binding_grid(table), r, m.energetics, m.lookup.Def1, m.lookup.Def2));
  const Barrier& b = m.barrier;
  m.excitation = make_excitation(r.A1, r.A2, b.VB, b.RB, b.W, b.Emin, b.Emax);
  // The barrier check runs only when every mass was found, so a partial lookup can give a
  // non-positive VB or W without an error.
  if (m.lookup.all_found()) check_barrier(m);
  return m;
}

void check_barrier(const Model& m) {
  const Barrier& b = m.barrier;
  const auto positive = [](double x) { return x > 0.0 && std::isfinite(x); };
  if (positive(b.VB) && positive(b.W)) return;
  char text[128];
  std::snprintf(text, sizeof text, "VB = %g MeV, W = %g MeV", b.VB, b.W);
  throw InputError(reaction_label(m.reaction), 0, 0,
                   std::string("the model gives no barrier (") + text +
                       ": both must be positive; the masses are far from those it was made for)");
}

// Each energy is the previous one plus kStep, so the last is Emin + (n - 1)·kStep up to
// accumulated rounding.
std::vector<double> model_energies(const ExcitationSetup& s) {
  std::vector<double> e;
  if (s.n <= 0) return e;
  e.reserve(static_cast<std::size_t>(s.n));
  double Ecm = s.Emin;
  for (int i = 0; i < s.n; ++i) {
    e.push_back(Ecm);
    Ecm = Ecm + kStep;
  }
  return e;
}

Point evaluate_at(const ExcitationSetup& s, double Ecm, int lmax, std::span<double> T) {
  Point p;
  p.Ecm = Ecm;
  const CapturePoint c = capture_at(s, Ecm);
  p.sigma_cap = c.sigma_cap;
  p.band = c.F_err;
  p.lmax = lmax;
  // A negative lmax returns only the capture values, and sigma_T, mean_L and T_last keep Point's
  // defaults.
  if (lmax < 0) return p;
  const std::size_t waves = static_cast<std::size_t>(lmax) + 1;
  double local[512];
  std::vector<double> heap;
  std::span<double> t;
  // A caller's T must hold lmax + 1 values. Otherwise up to 512 waves use the stack buffer and
  // more go to the heap.
  if (!T.empty()) {
    if (T.size() < waves) throw std::length_error("evaluate_at: T holds fewer than lmax + 1 values");
    t = T.first(waves);
  } else if (waves <= 512) {
    t = std::span<double>(local, waves);
  } else {
    heap.resize(waves);
    t = heap;
  }
  p.sigma_T = detail::partial_waves(Ecm, s.VB, s.two_mu, s.scaled_width, s.centrifugal, t);
  double w = 0.0, wl = 0.0;
  for (int l = 0; l <= lmax; ++l) {
    const double g = (2.0 * l + 1.0) * t[l];
    w += g;
    wl += l * g;
  }
  // Each l is weighted by (2l + 1)·T_l. For example, T = {1, 1} gives w = 1 + 3 = 4 and wl = 3, so
  // mean_L = 0.75.
  p.mean_L = w > 0.0 ? wl / w : 0.0;
  p.lmax = lmax;
  p.T_last = t[lmax];
  return p;
}

Point evaluate_converged(const ExcitationSetup& s, double Ecm, std::vector<double>* T) {
  // Most sums close well below 512 waves: try that on the stack first; the
  // sum over 0..511 equals the sum over 0..cap when wave 511 is closed.
  constexpr int kFirst = 511;
  double local[kFirst + 1];
  Point p = evaluate_at(s, Ecm, kFirst, std::span<double>(local, kFirst + 1));
  const double* t = local;
  std::vector<double> heap;
  // If wave 511 is still open, everything is recomputed up to kLmaxCap. If that last wave is open
  // too, lmax stays kLmaxCap and T_last stays nonzero.
  if (p.T_last != 0.0) {
    heap.resize(static_cast<std::size_t>(kLmaxCap) + 1);
    p = evaluate_at(s, Ecm, kLmaxCap, heap);
    t = heap.data();
  }
  int last = p.lmax;
  if (p.T_last == 0.0) {
    // The first closed wave: every one before it is open.
    last = 0;
    while (t[last] != 0.0) ++last;
  }
  p.lmax = last;
  p.T_last = t[last];
  if (T != nullptr) T->assign(t, t + last + 1);
  return p;
}

double spin_distribution_at(const ExcitationSetup& s, double Ecm, double L, double T) {
  // L + (L + 1) is 2L + 1, the weight of wave L, times π/k² and T.
  return (((L + (L + 1.0)) * detail::pi_k2(s.two_mu, Ecm)) * T) * 10.0;
}

PartialWaves parse_lmax(std::string_view text, const std::string& what) {
  PartialWaves pw;
  if (text == "auto") return pw;
  int v = -1;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // A minus sign parses but fails v < 0, trailing text fails the ptr test, and values above
  // kLmaxCap also throw.
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || v < 0 ||
      v > kLmaxCap) {
    throw InputError(what, 0, 0,
                     "\"" + std::string(text) + "\" is not auto or a whole number 0.." +
                         std::to_string(kLmaxCap));
  }
  pw.converged = false;
  pw.lmax = v;
  return pw;
}

Point evaluate_with(const ExcitationSetup& s, double Ecm, const PartialWaves& pw,
                    std::vector<double>* T) {
  // "auto" takes the converged path. A fixed lmax evaluates exactly lmax + 1 waves, resizing a
  // given T to fit.
  if (pw.converged) return evaluate_converged(s, Ecm, T);
  if (T == nullptr) return evaluate_at(s, Ecm, pw.lmax);
  T->resize(static_cast<std::size_t>(pw.lmax) + 1);
  return evaluate_at(s, Ecm, pw.lmax, *T);
}

std::vector<std::string> missing_warnings(const Lookup& l) {
  std::vector<std::string> w;
  for (Role role : l.missing()) {
    w.push_back(std::string(role_name(role)) + " " + l.label(role) +
                " is not in the table; its mass excess is taken as 0");
  }
  return w;
}

}  // namespace hicap
