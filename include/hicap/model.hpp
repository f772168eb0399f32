// The whole model for one reaction on one nuclide table: the masses it looks
// up, the energetics, the barrier and the set-up of the excitation function.
// Pure functions; a table may be shared by any number of threads.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <hicap/barrier.hpp>
#include <hicap/capture.hpp>
#include <hicap/energetics.hpp>
#include <hicap/grid.hpp>
#include <hicap/reaction.hpp>
#include <hicap/table.hpp>
#include <hicap/transmission.hpp>

namespace hicap {

// The eleven nuclides whose masses enter the model, in the order of the look-up.
enum Role : int {
  kProjectile, kTarget, kCompound,
  kProjectileMinus4n, kTargetPlus4n, kProjectilePlus4n, kTargetMinus4n,
  kProjectileMinus2n, kTargetPlus2n, kProjectilePlus2n, kTargetMinus2n,
  kRoles
};
// "projectile", "target", "compound nucleus", "projectile - 4n", ...
const char* role_name(Role r);

struct Lookup {
  std::array<double, kRoles> A{}, Z{};  // the nuclide of each role
  std::array<bool, kRoles> found{};     // in the table?
  MassExcesses me;                      // 0.0 for a nuclide not found
  double Def1 = 0.0, Def2 = 0.0;        // effective deformations of the partners
  bool all_found() const;
  // The roles whose nuclide is not in the table, in the order of the look-up.
  std::vector<Role> missing() const;
  // The nuclide of a role, e.g. "44Ca".
  std::string label(Role r) const;
};

// The nuclides not in the table as "role nuclide", e.g. "compound nucleus
// 297Og, target + 4n 253Cf"; empty when every one was found.
std::string missing_list(const Lookup& l);

// The first record of each of the eleven nuclides in the table.
Lookup look_up(const NuclideTable& table, const Reaction& r);

// The barrier's inputs from the binding-energy grid: curvature and minus the
// binding energies at each partner's cell and two neutrons above and below.
BarrierInput barrier_input(const Grid& bind, const Reaction& r, const Energetics& en,
                           double Def1, double Def2);

// The grid cells barrier_input reads for reaction r: each partner's cell, two
// neutrons above and below it, and the curvature's stencil where the curvature
// is taken. Some may lie outside the grid, where they read as empty. A grid that
// holds the right values in these cells alone gives the same barrier input as
// the full grid, so a program may fill just these. Returns their number.
struct GridCell {
  int32_t n, z;
};
constexpr int kBarrierCells = 14;
int barrier_cells(const Reaction& r, GridCell cells[kBarrierCells]);

// The projectile's laboratory energy and the centre-of-mass energy, non-
// relativistic, with atomic masses M = A u + mass excess (MeV) of the partners
// from the table, u = 931.49410242 MeV.
constexpr double kAtomicMassUnit = 931.49410242;
double atomic_mass(double A, double mass_excess);
struct LabFrame {
  double M1, M2;  // atomic masses of projectile and target (MeV)
  explicit LabFrame(const Lookup& l);
  double ecm(double Elab) const { return Elab * M2 / (M1 + M2); }
  double elab(double Ecm) const { return Ecm * (M1 + M2) / M2; }
};

// Everything the model derives for a reaction.
struct Model {
  Reaction reaction;
  Lookup lookup;
  Energetics energetics;
  Barrier barrier;  // VB, RB, W, E*, Delta_B, Delta_tr, Lambda_B, average S2n, ...
  ScanSetup scan;   // the excitation function's set-up on the model's own grid
};

Model evaluate(const NuclideTable& table, const Reaction& r);

// The model's own energy grid: scan.n energies from Emin in steps of 0.5 MeV,
// each formed by adding the step to the one before.
std::vector<double> model_energies(const ScanSetup& s);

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
// T receives lmax + 1 transmissions when not null.
Point evaluate_at(const ScanSetup& s, double Ecm, int lmax, double* T = nullptr);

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
Point evaluate_converged(const ScanSetup& s, double Ecm, std::vector<double>* T = nullptr);

// A partial-wave choice: a fixed highest L, or the converged sum.
struct PartialWaves {
  bool converged = true;
  int lmax = 100;  // for a fixed sum
};
// "auto" or a whole number 0..kLmaxCap; InputError naming `what` otherwise.
PartialWaves parse_lmax(std::string_view text, const std::string& what);
// evaluate_at or evaluate_converged as chosen; T as for evaluate_converged.
Point evaluate_with(const ScanSetup& s, double Ecm, const PartialWaves& pw,
                    std::vector<double>* T = nullptr);

}  // namespace hicap
