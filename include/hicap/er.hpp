// Evaporation residues: the cross section of each xn channel, the compound
// nucleus that survives fission by emitting exactly x neutrons.
//
//   sigma_xn(E) = sum over L of sigma_L(E) P_CN(E*, L) W_xn(E*, L)
//
// sigma_L is the capture model's own partial cross section (the converged
// partial-wave sum), E* = Ecm + Q with the table's masses, P_CN the probability
// that the captured system fuses rather than quasi-fissions, and W_xn the
// survival in the xn channel from a statistical neutron-evaporation cascade.
// docs/model.md writes every equation down with its references; the six
// global parameters were fitted once to the measured cross sections of
// data/er/train.csv (tools/fit_er reproduces the fit).
#pragma once

#include <array>
#include <optional>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <hicap/calculate.hpp>
#include <hicap/measured.hpp>
#include <hicap/model.hpp>
#include <hicap/table.hpp>
#include <hicap/target.hpp>

namespace hicap {

// The global parameters of the residue model.
enum class ErParameter : int {
  Zeta,        // P_CN: Z1 Z2 where the entrance channel's fusion probability is one half
  Tau,         // P_CN: the width of that fall in Z1 Z2
  AfOverAn,    // a_f / a_n, level-density parameters at the saddle and for neutron emission
  ShellScale,  // scale of the ground-state shell correction in the fission barrier
  Damping,     // E_D (MeV): the shell correction's damping energy
  BarrierWidths,  // k_B: P_CN rises about E*_B = VB + k_B W + Q
};
inline constexpr std::size_t kErParameters = 6;
using ErParameters = EnumArray<ErParameter, double, kErParameters>;
inline constexpr std::array<ErParameter, kErParameters> kAllErParameters = {
    ErParameter::Zeta, ErParameter::Tau, ErParameter::AfOverAn, ErParameter::ShellScale,
    ErParameter::Damping, ErParameter::BarrierWidths};
// "zeta", "tau", "af_an", "shell_scale", "E_D", "k_B".
const char* er_parameter_name(ErParameter p);
// "", "", "", "", "MeV", "W".
const char* er_parameter_unit(ErParameter p);

// The fitted parameters, their covariance (row by row, already scaled by
// chi2/ndf when that is above 1) and what they were fitted to.
struct ErFit {
  ErParameters p{};
  std::array<double, kErParameters * kErParameters> covariance{};
  std::string data_sha256;  // of data/er/train.csv as fitted
  int points = 0;           // the points that entered (limits included)
  double chi2 = 0.0;
  int ndf = 0;
};
// The fit the program uses (the result of tools/fit_er on data/er/train.csv).
const ErFit& er_stored_fit();

// The model's fixed constants (not fitted).
constexpr double kErLevelDensityDivisor = 10.0;  // a_n = A / 10 per MeV
constexpr double kErK0 = 10.0;                   // hbar^2 / (2 m r0^2) of the neutron width (MeV)
constexpr double kErRotationR0 = 1.2;            // fm, radius parameter of the rigid moment of inertia
constexpr double kErSaddleInertia = 1.3;         // J_saddle / J_ground
constexpr double kErPcnDelta = 4.0;              // MeV, width of P_CN's rise above the barrier
constexpr double kNeutronMassExcess = 8.0713171; // MeV (AME2020)
constexpr int kErMaxChannel = 8;                 // 1n ... 8n
// The compound nuclei the model is made for; outside it refuses.
constexpr int kErZmin = 98, kErZmax = 122;
// The excitation energies (MeV) the fit covers; outside them a warning.
constexpr double kErEstarMin = 8.0, kErEstarMax = 65.0;

// "1n,2n,3n" (any order, no repeats) -> {1, 2, 3}; InputError naming `what`.
std::vector<int> parse_channels(std::string_view text, const std::string& what);
// "3n".
std::string channel_name(int x);

// The fusion probability of the captured system: P0(Z1 Z2) for the entrance
// channel times a rise with the internal excitation energy over the barrier:
//   P0 = 1 / (1 + exp((Z1 Z2 - zeta) / tau)),
//   P_CN = P0 / (1 + exp((E*_B - E*_int) / Delta)),
// E*_B = VB + k_B W + Q the excitation energy where the fusion probability
// rises (k_B fitted: about the top of the capture barrier distribution),
// E*_int = E* - E_rot(L), Delta = 4 MeV.
double fusion_probability(double Z1Z2, double Estar_B, double Estar_int, const ErParameters& p);

// The liquid-drop fission barrier (MeV) of (Z, A) at L = 0.
double liquid_drop_barrier(int Z, int A);
// FRDM(2012)'s microscopic energy E_mic (MeV) of the ground state; 0 and false
// when FRDM(2012) has no entry (only Z >= 80 is held).
bool frdm_microscopic_energy(int Z, int A, double* E_mic);
// hbar^2 / (2 J) of a rigid sphere of mass number A (MeV).
double rotational_constant(int A);

// One nuclide of the evaporation cascade: the compound nucleus (x = 0) and its
// daughters after x neutrons.
struct CascadeNuclide {
  int A = 0, Z = 0;
  bool found = false;            // its mass is in the table
  double mass_excess = 0.0;      // MeV
  MassSource source = MassSource::Unknown;
  double S_n = 0.0;              // MeV, neutron separation energy (to the next); NaN past the last
  double B_LD = 0.0;             // MeV, liquid-drop barrier
  double E_mic = 0.0;            // MeV, FRDM(2012) microscopic energy (0 without entry)
  bool has_E_mic = false;
  double rotation = 0.0;         // hbar^2 / (2 J) of its rigid ground state (MeV)
  double A23_daughter = 0.0;     // (A - 1)^(2/3), of the neutron width
  std::string label() const;     // "288Fl"
};

// The cascade of one compound nucleus down to `depth` neutrons (depth + 1
// nuclides), with masses from the table.
std::vector<CascadeNuclide> make_cascade(const NuclideTable& table, int Z, int A, int depth);

// The nuclides of channel x (its residue's cascade and the nuclide after it)
// that have no mass in the table, as labels joined by ", " ("289Fl"); empty
// when the channel can be computed.
std::string missing_nuclides(std::span<const CascadeNuclide> cascade, int x);

// The survival probabilities W_xn, x = 1..W.size(), of the compound nucleus of
// the cascade at excitation energy Estar with angular momentum L. A channel
// whose nuclides lack a mass gets NaN.
void survival(std::span<const CascadeNuclide> cascade, double Estar, double L,
              const ErParameters& p, std::span<double> W);

// An evaporation-residue calculation as every front end asks for it. The
// energies, averaging, kinematics and masses are calc's; the model grid means
// the default excitation-energy grid over the channels (er_default_estar).
//
// With a backing or a target layer (stack) the energies are the beam's
// laboratory energies before them (calc.frame Lab); each is averaged with the
// loss and spread it has in the target (beam_in_target). With a target layer
// and a beam current the residues per day of each channel are counted.
struct ErRequest {
  CalcRequest calc;
  std::vector<int> channels = {1, 2, 3, 4, 5, 6};
  bool band = true;  // compute the 68 % band (the parameters' steps and the other mass set)
  TargetStack stack;
  double beam_current_pua = 0.0;      // particle microamperes (0: no events per day)
  double separator_efficiency = 1.0;  // fraction of the residues counted
  // The model's parameters: the stored fit's (er_stored_fit) when not given;
  // the band is always that of the stored covariance.
  std::optional<ErParameters> parameters;
  // Also each energy under both estimate sets of the built-in table at its
  // Ecm (ErResult::estimate_sets); needs the built-in table.
  bool estimate_sets = false;
};

// One energy under the built-in table's two estimate sets at the same Ecm and
// with the same averaging: Q, E* and each channel's sigma (pb; NaN where a
// channel cannot be computed), each as a run with --estimates ame or frdm at
// that Ecm gives it.
struct ErSpreadPoint {
  double Q_ame = 0.0, Q_frdm = 0.0, Estar_ame = 0.0, Estar_frdm = 0.0;
  std::vector<double> sigma_ame, sigma_frdm;
};

struct ErPoint {
  double Ecm = 0.0, Elab = 0.0, Estar = 0.0;  // entering the target
  double Elab_mid = 0.0, Estar_mid = 0.0;     // the middle of the target
  double sigma_cap = 0.0;  // mb, the converged partial-wave sum (its mean when averaged)
  double P_CN = 0.0;       // capture-weighted mean of P_CN over L
  std::vector<double> sigma, lo, hi;  // pb, per requested channel
  std::vector<double> events;  // per channel per day, with a target layer and a beam current
};

// Particles per second in one particle microampere: 1e-6 / e.
constexpr double kParticlesPerMicroampere = 6.241509074460763e12;
// Events per day of a cross section sigma (pb) for a beam of I particle
// microamperes on N target atoms per cm2 counted with efficiency eff:
// sigma 1e-36 cm2/pb * I * kParticlesPerMicroampere * N * 86400 s * eff.
double events_per_day(double sigma_pb, double current_pua, double atoms_per_cm2, double efficiency);
// Throws InputError unless a beam current and a separator efficiency that
// count residues per day are usable: both left at their defaults (0 and 1),
// or a current above 0 and up to 1000 particle microamperes, an efficiency
// above 0 and at most 1, and a target layer whose atoms are counted.
void check_counting(double current_pua, double efficiency, bool target_layer);
// The atoms per cm2 of element Z in a layer: its areal density (mg/cm2 of the
// whole layer) times Avogadro's number times the atoms of Z per formula unit
// over the formula unit's mass.
double atoms_per_cm2(const LayerSpec& layer, int Z);

struct ErMaximum {
  int x = 0;
  bool found = false;  // some energy gives more than 0
  double Estar = 0.0, Ecm = 0.0, Elab = 0.0, sigma = 0.0, lo = 0.0, hi = 0.0;
};

struct ErResult {
  Model model;
  double M1 = 0.0, M2 = 0.0;
  Kinematics kinematics = kDefaultKinematics;
  std::vector<int> channels;
  std::vector<CascadeNuclide> cascade;  // CN and daughters down to the last channel + 1
  ErFit fit;
  bool mass_spread = false;             // the band spans the other estimate set too
  std::string mass_spread_table;        // its name when it does
  std::vector<ErPoint> points;
  std::vector<ErMaximum> maxima;        // per channel, over the energies computed
  std::vector<ErSpreadPoint> estimate_sets;  // with ErRequest::estimate_sets, one per point
  // Warnings, one line each: masses missing in the cascade, energies outside
  // the fitted range.
  std::vector<std::string> warnings;
  bool incomplete = false;              // some value could not be computed (NaN)
  // With a stack: each energy's beam through it, in the order of the points.
  std::vector<BeamInTarget> beam;
  double target_atoms = 0.0;            // the target element's atoms per cm2 in the target layer
  bool events = false;                  // ErPoint::events are filled
};

// The beam energy (before any backing) that gives the largest averaged
// residue cross section of one channel, found on a 1 MeV grid of beam
// energies over the channel's range of E* and refined by golden-section
// search to 0.01 MeV; with its energies in the target, the value and band
// there and, with a target layer and a beam current, the events per day.
struct ErOptimum {
  int x = 0;
  bool found = false;        // the channel gives more than 0 somewhere
  std::string missing;       // its nuclides not in the table ("289Fl"): then it cannot be computed
  double elab_beam = 0.0;    // before the backing (MeV)
  ErPoint point;             // the point there (its sigma, lo, hi, events: this channel only)
  BeamInTarget beam;         // through the stack (elab_enter = elab_beam without one)
};
// request.calc's energies are not used; its averaging, stack, current and
// efficiency are.
std::vector<ErOptimum> optimise_er(const NuclideTable& table, const ErRequest& request);

// Beam energies (lab, before the backing) every `step` MeV on whole steps
// that cover the channels' E* range (er_default_estar) as it enters the
// target: the grid on which a beam through request.stack is searched or drawn.
std::vector<double> er_beam_energies(const NuclideTable& table, const ErRequest& request, double step);

// The default excitation energies: from the lowest channel's threshold (at
// least kErEstarMin) to the highest channel's threshold plus 20 MeV, in steps
// of 0.5 MeV on whole half-MeV values.
std::vector<double> er_default_estar(std::span<const CascadeNuclide> cascade,
                                     std::span<const int> channels);

// Throws InputError for what calculate() refuses, a compound nucleus outside
// kErZmin..kErZmax, or bad channels.
ErResult calculate_er(const NuclideTable& table, const ErRequest& request);

// One measured residue cross section, as data/er/train.csv holds it.
struct ErMeasurement {
  std::string id;
  Reaction reaction;
  int x = 0;                 // channel; 0 for one the model does not give (p, xn)
  std::string channel;       // as written
  double Estar = 0.0, Elab = 0.0, Ecm = 0.0;  // 0 when not given (NaN-free: `has_*`)
  bool has_Elab = false, has_Ecm = false, has_Estar = false;
  double sigma = 0.0, plus = 0.0, minus = 0.0;  // pb
  bool upper_limit = false;
  std::string group;         // hot, cold, asymmetric
  std::string reference, source_read;
};
// Reads the training file's CSV layout; InputError(name, line, column, reason).
std::vector<ErMeasurement> parse_er_measurements(std::string_view text, const std::string& name);
// Measured residue cross sections from a file of either layout: the training
// file's CSV (recognised by its header) or EXFOR (.x4, by its first record:
// every subentry of an xn residue channel, MeasuredOptions::residues, its
// cross sections in pb and energies as the set gives them). options are
// EXFOR's (subentry, pointer, value). Throws InputError for anything else.
std::vector<ErMeasurement> read_er_measurements(std::string_view text, const std::string& source,
                                                const MeasuredOptions& options = {});
// The training set compiled in (data/er/train.csv), and its text.
std::string_view er_training_text();
const std::vector<ErMeasurement>& er_training_set();

// The model at a measurement: its energy recomputed with the table's masses
// (Elab, else Ecm, else E*), sharp.
struct ErComparison {
  const ErMeasurement* m = nullptr;
  double Estar = 0.0;         // the model's E* of the measured energy
  double sigma = 0.0, lo = 0.0, hi = 0.0;  // pb
  bool computed = false;      // false for a channel the model does not give
  double residual = 0.0;      // log10(model / measured) for a measured value
};
// Each measurement as calculate_er gives it with parameters p (band: with its
// band, else lo = hi = sigma); not computed for a channel the model does not
// give, a reaction it refuses or masses it lacks.
std::vector<ErComparison> compare_er(const NuclideTable& table, std::span<const ErMeasurement> data,
                                     const ErParameters& p, bool band);

// The model against a set of measured residue cross sections, per group
// (hot, cold, asymmetric, as the data name them) and in total: the rms of
// log10(model/measured) over measured values, how many lie inside the model's
// band, and how many upper limits the model respects (model <= limit).
struct ErGroupSummary {
  std::string group;
  int points = 0;            // measured values compared
  double rms_log10 = 0.0;    // over them
  int inside = 0;            // lo <= measured <= hi
  int limits = 0, limits_respected = 0;
  int not_computed = 0;      // channels the model does not give, or masses missing
};
struct ErValidation {
  std::vector<ErComparison> rows;
  std::vector<ErGroupSummary> groups;  // in the order first met
  ErGroupSummary total;
};
ErValidation validate_er(const NuclideTable& table, std::span<const ErMeasurement> data);

// The fit's residuals: one per measurement, in log10 with the asymmetric
// errors (the one on the side of the model), a limit counting only when the
// model is above it; kErModelSpread (dex) added in quadrature to each error.
constexpr double kErModelSpread = 0.3;
double er_residual(const ErMeasurement& m, double model_sigma_pb);

}  // namespace hicap
