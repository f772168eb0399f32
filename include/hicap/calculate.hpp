// One reaction's calculation as every front end asks for it: the model, then
// its excitation function at the energies requested (in any frame, or on the
// model's own grid), averaged over the target and the beam when asked, with
// the partial-wave sums, the barrier distribution and, when asked, the
// transmissions and spin distribution of every energy.
//
// The command line's `hicap calc` and Python's `hicap.calc` are this function
// and a rendering of its result: they cannot give different numbers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <hicap/averaging.hpp>
#include <hicap/model.hpp>
#include <hicap/reaction.hpp>
#include <hicap/table.hpp>

namespace hicap {

// The frame of the requested energies.
enum class EnergyFrame {
  ModelGrid,     // the model's own grid (model_energies); no energies given
  CentreOfMass,  // Ecm
  Lab,           // the projectile's laboratory energy Elab
  Excitation,    // E* of the compound nucleus: Ecm = E* - Q
};

struct CalcRequest {
  Reaction reaction;
  EnergyFrame frame = EnergyFrame::ModelGrid;
  std::vector<double> energies;  // MeV, in `frame`; unused on the model's grid
  PartialWaves waves;            // converged sums by default
  Averaging averaging;           // sharp by default
  // When not empty, one per energy of `energies`: that energy's averaging in
  // place of `averaging` (a target whose loss and spread depend on the beam's
  // energy, see beam_in_target).
  std::vector<Averaging> averaging_per_energy;
  Kinematics kinematics = kDefaultKinematics;  // Elab <-> Ecm (the Lab frame, the Elab columns)
  bool partial_waves = false;    // keep T(L) and sigma_L of every energy
  Missing missing = Missing::error;
  // What the caller's user can do about missing nuclides, appended to the
  // error in parentheses, e.g. "--allow-missing computes with a mass excess
  // of 0 for them".
  std::string missing_hint;
  // Also compute each energy under both estimate sets of the built-in table
  // (Calculation::spread); needs the built-in table (with user masses, both
  // sets take them).
  bool mass_spread = false;
};

// One energy under the two estimate sets of the built-in table, at the same
// Ecm: Q, E* = Ecm + Q and the capture cross section (averaged as the point
// is), each equal to a run with --estimates ame or --estimates frdm.
struct MassSpreadPoint {
  double Q_ame = 0.0, Q_frdm = 0.0;          // MeV
  double Estar_ame = 0.0, Estar_frdm = 0.0;  // MeV
  double sigma_cap_ame = 0.0, sigma_cap_frdm = 0.0;  // mb
};

// The built-in table's two estimate sets as a mass spread compares them, each
// with the user masses of `table`; InputError (source "mass spread") for a
// table read from a file.
struct EstimateSetTables {
  const NuclideTable* ame = nullptr;
  const NuclideTable* frdm = nullptr;
  std::optional<NuclideTable> own_ame, own_frdm;  // when user masses make them tables of their own
  explicit EstimateSetTables(const NuclideTable& table);
  EstimateSetTables(const EstimateSetTables&) = delete;
  EstimateSetTables& operator=(const EstimateSetTables&) = delete;
};

// One point under both estimate sets at Ecm, averaged as a, partial waves as
// waves: what calculate() and a scan give for mass_spread.
MassSpreadPoint mass_spread_at(const Model& ame, const Model& frdm, double Ecm, const Averaging& a,
                               Kinematics k, const PartialWaves& waves);

struct Calculation {
  Model model;
  EnergyFrame frame = EnergyFrame::ModelGrid;  // of the energies asked for
  double M1 = 0.0, M2 = 0.0;  // atomic masses of projectile and target (MeV)
  Kinematics kinematics = kDefaultKinematics;  // of the laboratory energies
  std::vector<AveragedPoint> points;  // one per energy, in the order asked
  // The band factor at each energy; NaN when averaged (an average has only its
  // edges sigma_hi and sigma_lo).
  std::vector<double> band;
  std::vector<double> D;  // the model's barrier distribution at each Ecm (mb/MeV)
  int lmax = 0;           // the highest partial wave of any energy's sum
  // Where a sum leaves out the most: T_last > 0 when a fixed lmax cuts waves
  // off, or a converged sum reached its cap.
  WaveLimit cut;
  // With partial_waves: T(L) and sigma_L (mb) of energy i at [i * waves() + L],
  // L = 0..lmax; waves past an energy's own sum are closed there, exactly 0.
  // sigma_L is kept for sharp energies only (empty when averaged).
  std::vector<double> T, sigma_L;
  // With mass_spread, one per point: the two estimate sets at its Ecm.
  std::vector<MassSpreadPoint> spread;

  std::size_t size() const { return points.size(); }
  std::size_t waves() const { return static_cast<std::size_t>(lmax) + 1; }
  // True when the sums leave out waves that matter: a fixed lmax whose last
  // transmission is above kLmaxWarnT, or a converged sum stopped at its cap.
  bool cut_short(const PartialWaves& waves) const;
};

// One energy of an excitation function, as calculate() and a scan's curves
// give it: the point (averaged or sharp), the band factor (NaN when averaged),
// the model's barrier distribution D at Ecm (mb/MeV), and the partial waves the
// sum took (partial_wave_limit). T, when not null, receives the transmissions
// of waves 0..limit.lmax (their means when averaged). A sharp energy's sum is
// taken once and read for both the point and the limit.
struct CalcPoint {
  AveragedPoint point;
  double band = 0.0;
  double D = 0.0;
  WaveLimit limit;
};
CalcPoint calculate_at(const Model& m, double Ecm, const Averaging& a, Kinematics k,
                       const PartialWaves& waves, std::vector<double>* T = nullptr);

// How a front end spells what its user sets, for the warnings of a
// calculation: the command line's {"--lmax ", "--lmax auto", "<L>"}, Python's
// {"lmax=", "lmax='auto'", "mean_L"}.
struct OptionSpelling {
  std::string lmax;       // a fixed sum's option, before its number
  std::string lmax_auto;  // the converged sum asked for
  std::string mean_L;     // the mean angular momentum's name
};

// The energy of point p in the frame it was asked in (Lab or Excitation),
// set to the number asked for, not its round trip through Ecm (220 MeV lab,
// not 220.00000000000003), with the mid-target energies that follow from it
// under averaging a. The cross sections stay: their energy is Ecm, and the
// two differ by a few ulp at most. Other frames leave p as it is.
void echo_asked_energy(AveragedPoint& p, EnergyFrame frame, double asked, const Averaging& a,
                       const LabFrame& lab, double Q);

// The warnings of a calculation made with partial waves `waves`, one line each
// without its end: each nuclide the table lacks ("compound nucleus 348Cn is
// not in the table; its mass excess is taken as 0"), then the energies asked
// for that lie outside the model's domain (domain_warnings; none on the model's
// own grid), then, when the sums leave out waves that matter (cut_short), where
// and by how much.
std::vector<std::string> calc_warnings(const Calculation& c, const PartialWaves& waves,
                                       const OptionSpelling& spelling);

// The model of a request's reaction under its missing policy: InputError
// naming the missing nuclides, with the request's hint, unless Missing::as_zero.
Model model_of(const NuclideTable& table, const CalcRequest& q);
// The centre-of-mass energies of a request: its energies in their frame
// (laboratory ones by lab), or the model's own grid; each checked with
// check_ecm.
std::vector<double> centre_of_mass_energies(const Model& m, const LabFrame& lab, const CalcRequest& q);
// The averaging of each of a request's n energies: q.averaging_per_energy,
// one for each energy given (InputError otherwise, and on the model's grid),
// or q.averaging for all.
std::vector<Averaging> averaging_of_each(const CalcRequest& q, std::size_t n);

// Throws InputError for a reaction whose nuclides are missing (unless
// allowed), an energy that gives no usable centre-of-mass energy (naming it),
// bad widths, or a target loss that reaches below zero energy.
Calculation calculate(const NuclideTable& table, const CalcRequest& request);

}  // namespace hicap
