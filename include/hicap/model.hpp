// The whole model for one reaction on one nuclide table: the masses it looks
// up, the energetics, the barrier and the set-up of the excitation function.
// Pure functions; a table may be shared by any number of threads.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <hicap/reaction.hpp>
#include <hicap/table.hpp>

namespace hicap {

// Mass excesses (MeV) of the eleven nuclides the model uses; 0.0 for a nuclide
// that is not in the table.
struct MassExcesses {
  double ME1 = 0.0, ME2 = 0.0, ME_CN = 0.0;  // projectile, target, compound nucleus
  double m4_1 = 0.0, p4_2 = 0.0;  // partner 1 less four neutrons, partner 2 plus four
  double p4_1 = 0.0, m4_2 = 0.0;  // partner 1 plus four, partner 2 less four
  double m2_1 = 0.0, p2_2 = 0.0;  // the same with two neutrons
  double p2_1 = 0.0, m2_2 = 0.0;
};

// Q-values (MeV).
struct Energetics {
  double Q = 0.0;                                  // of fusion: ME1 + ME2 - ME_CN
  double Q4n_12 = 0.0, Q4n_21 = 0.0, Q4n_pos = 0.0;  // 4n from 1 to 2, from 2 to 1, positive one
  double Q2n_12 = 0.0, Q2n_21 = 0.0, Q2n = 0.0;      // 2n likewise, and the larger
  double Q4n = 0.0;                                // the larger 4n value, as reported
};

// Effective deformation: beta2, or 0.5 sqrt(beta4^2 + beta2^2) when either is
// negative (a negative zero is not).
double effective_deformation(double beta2, double beta4);

// Q-values of the reaction and of moving two or four neutrons between the
// partners, in the order and with the comparisons of the model (not plain maxima).
Energetics derive_energetics(const MassExcesses& m);

// Capture barrier: mean height, radius and width of a Gaussian distribution of
// barrier heights, the terms that build them, and the energy range of the
// model's excitation function.
struct Barrier {
  double VB0, W0;  // before the light-system rule
  double VB, RB, W, Estar;
  double Delta_B, Delta_tr, S2n_avg, Lambda_B;
  double Emin, Emax;
  double fZ, zeta;
  bool light_rule;
};

// The capture excitation function of one reaction: the cross section of a
// Gaussian distribution of barrier heights, and the model's own energy grid
// from Emin in steps of kStep.
constexpr double kStep = 0.5;  // MeV
constexpr int kLmax = 100;     // the highest partial wave of the model's own sum
struct ExcitationSetup {
  double VB, RB, W;
  double Emin;
  int n;                    // number of energy steps; none when n <= 0
  double two_mu;            // 2 mu c^2 (MeV)
  double prefactor;         // 10 pi RB^2 W (mb MeV)
  double scaled_width;      // W sqrt(2) (MeV)
  double centrifugal;       // 2 mu c^2 RB^2 (MeV fm^2)
};

// The set-up of the model's own excitation function, from Emin to Emax.
ExcitationSetup make_excitation(double A1, double A2, double VB, double RB, double W,
                                double Emin, double Emax);

// Barrier parameters given by the caller (for fits): VB (MeV), RB (fm), W (MeV)
// and the reduced mass mu in atomic mass units (A1 A2 / (A1 + A2)); no energy
// grid (n = 0). The same numbers as make_excitation for the same values.
ExcitationSetup setup_for(double VB, double RB, double W, double mu);

// InputError (source "barrier") unless VB, RB and W, given by a caller, are all
// positive and finite, e.g. "W = -4 MeV: a barrier's VB, RB and W must be
// positive and finite"; the capture formula of others is no cross section.
void check_barrier_parameters(double VB, double RB, double W);

struct CapturePoint {
  double X;          // (Ecm - VB) / (sqrt(2) W)
  double sigma_cap;  // mb
  double F_err;      // band factor, at least 1
};

CapturePoint capture_at(const ExcitationSetup& s, double Ecm);

// The model's barrier distribution D(E) = d2(E sigma_cap)/dE2 at Ecm (mb/MeV):
// the Gaussian 10 pi RB^2 / (sqrt(2 pi) W) exp(-(Ecm - VB)^2 / (2 W^2)), formed
// as ((10 pi RB) RB) / ((sqrt2 sqrtpi) W) exp(-X^2) with X of capture_at.
double barrier_distribution_at(const ExcitationSetup& s, double Ecm);

// The uncertainty band factor F_err at Ecm: 10 to the power of a logistic step in
// Ecm / VB plus a Gaussian bump.
double band_factor(double Ecm, double VB);

// An array with one element per value of the scoped enum E (values 0..N-1),
// indexed by those values (and, as any array, by number).
template <class E, class T, std::size_t N>
struct EnumArray : std::array<T, N> {
  using std::array<T, N>::operator[];
  T& operator[](E e) { return (*this)[static_cast<std::size_t>(e)]; }
  const T& operator[](E e) const { return (*this)[static_cast<std::size_t>(e)]; }
};

// The eleven nuclides whose masses enter the model, in the order of the look-up.
enum class Role : int {
  Projectile, Target, Compound,
  ProjectileMinus4n, TargetPlus4n, ProjectilePlus4n, TargetMinus4n,
  ProjectileMinus2n, TargetPlus2n, ProjectilePlus2n, TargetMinus2n,
};
inline constexpr std::size_t kRoles = 11;
// One value per role, indexed by the role.
template <class T>
using PerRole = EnumArray<Role, T, kRoles>;
// Every role, in the order of the look-up.
inline constexpr std::array<Role, kRoles> kAllRoles = {
    Role::Projectile,        Role::Target,       Role::Compound,          Role::ProjectileMinus4n,
    Role::TargetPlus4n,      Role::ProjectilePlus4n, Role::TargetMinus4n, Role::ProjectileMinus2n,
    Role::TargetPlus2n,      Role::ProjectilePlus2n, Role::TargetMinus2n};
// "projectile", "target", "compound nucleus", "projectile - 4n", ...
const char* role_name(Role r);

// A nuclide whose mass enters the barrier besides the eleven: a partner's
// neighbour two protons away, (A - 2, Z - 2) or (A + 2, Z + 2), read by the
// five-point curvature C(N, Z) of the binding-energy grid (the neighbours two
// neutrons away are the +-2n roles). A neighbour the table lacks makes that
// partner's curvature term 0.
struct NeighbourMass {
  const char* role = "";  // "projectile - 2p", "projectile + 2p", "target - 2p", "target + 2p"
  double A = 0.0, Z = 0.0;
  bool found = false;
  double mass_excess = 0.0;  // MeV; 0.0 when not found
  MassSource source{};
  std::string label() const;        // e.g. "247Am"
  std::string_view source_text() const;  // source_name, or "missing"
};
inline constexpr std::size_t kCurvatureNeighbours = 4;

struct Lookup {
  PerRole<double> A{}, Z{};  // the nuclide of each role
  PerRole<bool> found{};     // in the table?
  PerRole<MassSource> sources{};  // where each mass excess came from
  MassExcesses me;                      // 0.0 for a nuclide not found
  double Def1 = 0.0, Def2 = 0.0;        // effective deformations of the partners
  // The partners' neighbours two protons away (curvature of the barrier).
  std::array<NeighbourMass, kCurvatureNeighbours> neighbours{};
  bool all_found() const;
  // The roles whose nuclide is not in the table, in the order of the look-up.
  std::vector<Role> missing() const;
  // The nuclide of a role, e.g. "44Ca".
  std::string label(Role r) const;
  // The mass excess (MeV) the model used for a role: 0.0 for one not found.
  double mass_excess(Role r) const;
  // Where it came from (source_name), or "missing" for a nuclide not found.
  std::string_view source(Role r) const;
  // The least measured source of the eleven, in the order AME2020 measured,
  // AME2020 estimate, FRDM(2012), user, table file, missing.
  std::string_view least_measured() const;
};

// The nuclides not in the table as "role nuclide", e.g. "compound nucleus
// 297Og, target + 4n 253Cf"; empty when every one was found.
std::string missing_list(const Lookup& l);

// The first record of each of the eleven nuclides in the table.
Lookup look_up(const NuclideTable& table, const Reaction& r);

// The projectile's laboratory energy and the centre-of-mass energy, with
// atomic masses M = A u + mass excess (MeV) of the partners from the table,
// u = 931.49410242 MeV, the target at rest:
//
//   relativistic (exact two-body kinematics, the default):
//     s = (M1 + M2)^2 + 2 M2 Elab,  Ecm = sqrt(s) - M1 - M2,
//     computed as Ecm = 2 M2 Elab / (sqrt(s) + M1 + M2) (scaled by M1 + M2
//     so that nothing overflows), and the inverse
//     Elab = Ecm (Ecm + 2 (M1 + M2)) / (2 M2)
//     (the same algebra, written without the difference of large numbers);
//   classical (non-relativistic):
//     Ecm = Elab M2 / (M1 + M2),  Elab = Ecm (M1 + M2) / M2.
//
// The relativistic Ecm is below the classical one: by about 0.07 MeV for
// 48Ca+238U at Elab = 240 MeV (5 MeV per nucleon).
constexpr double kAtomicMassUnit = 931.49410242;
double atomic_mass(double A, double mass_excess);

enum class Kinematics { relativistic, classical };
constexpr Kinematics kDefaultKinematics = Kinematics::relativistic;
// "relativistic", "classical".
const char* kinematics_name(Kinematics k);
// A kinematics by its name; InputError naming `what` (e.g. "--kinematics") otherwise.
Kinematics parse_kinematics(std::string_view text, const std::string& what);

struct LabFrame {
  double M1, M2;  // atomic masses of projectile and target (MeV)
  Kinematics kinematics;
  LabFrame(const Lookup& l, Kinematics k);
  LabFrame(double M1, double M2, Kinematics k) : M1(M1), M2(M2), kinematics(k) {}
  double ecm(double Elab) const;
  double elab(double Ecm) const;
};

// Everything the model derives for a reaction.
struct Model {
  Reaction reaction;
  Lookup lookup;
  Energetics energetics;
  Barrier barrier;  // VB, RB, W, E*, Delta_B, Delta_tr, Lambda_B, average S2n, ...
  ExcitationSetup excitation;  // the excitation function's set-up on the model's own grid
};

// One warning per nuclide of the lookup that the table does not hold, for a
// model computed with Missing::as_zero: "compound nucleus 348Cn is not in the
// table; its mass excess is taken as 0".
std::vector<std::string> missing_warnings(const Lookup& l);

// What to do with nuclides of the reaction that the table does not hold.
enum class Missing {
  error,    // throw InputError naming them (the default)
  as_zero,  // compute with a mass excess of 0 for each (lookup.missing() names them)
};

// The model for reaction r. Throws InputError for a reaction whose numbers are
// not whole, positive, with Z <= A (see check_reaction), and, unless missing is
// Missing::as_zero, for one with nuclides that are not in the table: e.g.
// "48Ca+300U: not in the table built-in: target 300U, compound nucleus 348Lv, ...".
// With every nuclide found, a barrier that is not one (check_barrier) throws too.
Model evaluate(const NuclideTable& table, const Reaction& r, Missing missing = Missing::error);

// Throws InputError (source: the reaction) when the model's barrier is not a
// barrier: a mean height VB or a width W that is not positive and finite, as
// masses far from those of the model's making give, e.g. "17B+24O: the model
// gives no barrier (VB = 8.13201 MeV, W = -0.0851924 MeV: both must be
// positive; ...)". A model computed with missing masses taken as 0 is
// checked by its caller once it is to be used.
void check_barrier(const Model& m);

// The reason evaluate() gives for the missing nuclides of a look-up, e.g. "not
// in the table built-in: compound nucleus 348Cn"; its InputError's source is
// the reaction.
std::string missing_message(const NuclideTable& table, const Lookup& l);

// The model's own energy grid: n energies from Emin in steps of 0.5 MeV, each
// formed by adding the step to the one before.
std::vector<double> model_energies(const ExcitationSetup& s);

// The capture cross section and the summed partial-wave cross section at Ecm,
// with the (2L+1) T-weighted mean L, for partial waves 0..lmax.
struct Point {
  double Ecm = 0.0;
  double sigma_cap = 0.0;  // mb
  double band = 1.0;       // uncertainty band factor F_err
  double sigma_T = 0.0;    // mb, summed over L = 0..lmax
  double mean_L = 0.0;     // (2L+1) T-weighted mean of L; 0.0 when no wave passes
  int lmax = 0;            // the last partial wave summed
  double T_last = 0.0;     // its transmission: 0 when the sum is complete
};
// T, when given, receives the lmax + 1 transmissions T_L (it must hold that many).
Point evaluate_at(const ExcitationSetup& s, double Ecm, int lmax, std::span<double> T = {});

// The partial-wave sum to convergence ("--lmax auto"): partial waves from L = 0
// up to the first whose transmission is exactly 0 in double precision. The
// barriers of higher waves are higher still (W > 0), so their transmissions
// are exactly 0 as well and add exactly nothing: sigma_T and mean_L are those
// of the sum over every L, bit for bit, and equal evaluate_at's for any fixed
// lmax at or above that wave. The sum stops at kLmaxCap if no wave closes
// before (then T_last > 0 says so). When T is not null it receives the
// transmissions of L = 0..lmax (T->size() == lmax + 1).
constexpr int kLmaxCap = 10000;
// A fixed sum whose last wave has a transmission above this is reported as cut short.
constexpr double kLmaxWarnT = 1e-6;
Point evaluate_converged(const ExcitationSetup& s, double Ecm, std::vector<double>* T = nullptr);

// A partial-wave choice: a fixed highest L, or the converged sum.
struct PartialWaves {
  bool converged = true;
  int lmax = 100;  // for a fixed sum
};
// "auto" or a whole number 0..kLmaxCap; InputError naming `what` otherwise.
PartialWaves parse_lmax(std::string_view text, const std::string& what);
// sigma_L = pi/k^2 (2L+1) T_L in mb for partial wave L of transmission T at
// Ecm, formed as the sum's terms are; the sum over L is sigma_T (to rounding).
double spin_distribution_at(const ExcitationSetup& s, double Ecm, double L, double T);

// evaluate_at or evaluate_converged as chosen; T as for evaluate_converged.
Point evaluate_with(const ExcitationSetup& s, double Ecm, const PartialWaves& pw,
                    std::vector<double>* T = nullptr);

}  // namespace hicap
