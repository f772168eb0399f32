// Many reactions at once on all cores: the model for each reaction, its capture
// cross section at chosen points and, when asked, its whole excitation function
// on the model's own grid or on a grid the caller chooses.
//
// The rows come in the order of the input and hold the same numbers for any
// number of threads: every reaction is computed on its own, by the same
// functions as a single evaluation. They are handed over as they complete,
// so a scan of any length holds only a few rows per thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <hicap/averaging.hpp>
#include <hicap/calculate.hpp>
#include <hicap/model.hpp>
#include <hicap/reaction.hpp>
#include <hicap/table.hpp>
#include <hicap/target.hpp>

namespace hicap {

// An energy at which the summary gives each reaction's cross section (a
// "point" of the summary): an excitation energy E* (Ecm = E* - Q), a
// centre-of-mass energy, a multiple of the mean barrier height (Ecm = r VB),
// or a laboratory energy of the projectile (Ecm by the scan's kinematics).
struct ScanEnergy {
  enum class Kind { Estar, Ecm, EcmOverVB, Elab } kind = Kind::Ecm;
  double value = 0.0;
};

// The centre-of-mass energy (MeV) of a point for one reaction; a laboratory
// energy converted by k.
double point_ecm(const ScanEnergy& p, const Model& m, Kinematics k);

// The point as one word: "estar30", "ecm200", "ecm_over_vb1p05", "elab240" (a decimal
// point written 'p', a minus sign 'm', a plus sign 'P'). Its column is
// "sigma_<name>_mb".
std::string point_name(const ScanEnergy& p);

// Throws InputError naming the first point given twice (the same kind and
// value): its column would be there twice.
void check_points(const std::vector<ScanEnergy>& points);

// The energies of each reaction's excitation function: the model's own grid, or
// the same values for every reaction as centre-of-mass, laboratory or
// excitation energies (MeV).
struct CurveGrid {
  enum class Kind { Model, Ecm, Elab, Estar } kind = Kind::Model;
  std::vector<double> values;
};

struct ScanOptions {
  std::vector<ScanEnergy> points;
  Averaging averaging;        // over the target and the beam, at the points and on the curves
  CurveGrid curve_grid;
  bool converged = true;      // partial-wave sums to convergence (evaluate_converged)
  int lmax = 100;             // else partial waves 0..lmax for the excitation functions;
                              // negative: none (sigma_T and mean L stay 0)
  bool curves = false;        // compute and keep each reaction's excitation function
  bool allow_missing = false; // compute reactions with nuclides missing from the table
  // Also each point under the built-in table's two estimate sets (ScanRow::spread);
  // needs the built-in table.
  bool mass_spread = false;
  Kinematics kinematics = kDefaultKinematics;  // of laboratory-energy points (and curves' Elab)
  // The residue channels whose maxima each row adds (1..8 for 1n..8n; none
  // when empty): over the default E* grid of hicap er, with the band at each
  // maximum; through a backing and a target (stack), the largest cross
  // section averaged over the target, at the beam energy before the backing
  // that gives it (optimise_er), and with a beam current the residues per day.
  std::vector<int> er_channels;
  double er_beam_current = 0.0;         // particle microamperes; 0: no events per day
  double er_separator_efficiency = 1.0;
  // A backing and a target layer the beam crosses: then every point is a
  // laboratory energy before them (ScanEnergy::Kind::Elab) and the curves, if
  // any, are on a laboratory grid of such energies; each energy is the beam's
  // through the stack (beam_for: the target layer must hold each reaction's
  // target element), averaged over the target with its computed loss and the
  // spread entering it (averaging.beam_spread is the beam's before the backing;
  // averaging.target_loss must be 0 with a target layer). The points' Elab
  // columns are then the energies entering the target.
  TargetStack stack;
  unsigned jobs = 0;          // threads; 0 for one per core
  // Called now and then with the number of reactions done (rows handed over)
  // and the total; never from two threads at once, and once at the end with
  // done == total (not when stopped).
  std::function<void(std::size_t done, std::size_t total)> progress;
  // Asked between reactions on the calling thread: true ends the scan early
  // (the rows not reached are left not computed, and not handed to a sink).
  std::function<bool()> stop;
};

// A channel's largest residue cross section over the default E* grid (pb),
// its band, and where (MeV).
// Through a backing and a target: the averaged cross section's largest value,
// the mid-target E* and the beam energy before the backing, and the events
// per day (NaN without a beam current).
struct ErRowMaximum {
  double sigma = 0.0, lo = 0.0, hi = 0.0, Estar = 0.0, Elab = 0.0;
  double events = 0.0;
};
// The columns of each residue channel: sigma_max_3n_pb, sigma_max_3n_lo_pb,
// sigma_max_3n_hi_pb, Estar_max_3n_MeV, Elab_max_3n_MeV, and with events
// per day events_max_3n_per_day.
constexpr std::size_t kErColumns = 5;

struct ScanRow {
  Model model;
  // False when a nuclide is missing and missing ones are not allowed: then only
  // model.reaction and model.lookup are meaningful, and at and curve are empty.
  bool computed = false;
  // The cross sections at each point, in order; every number NaN where the
  // point's energy is not usable.
  std::vector<AveragedPoint> at;
  std::vector<std::size_t> no_energy;  // points whose centre-of-mass energy is not usable
  // The excitation function, when asked for, as calculate() gives it
  // (calculate_at at each energy): the points, the band factor at each (NaN
  // when averaged) and the model's barrier distribution D (mb/MeV).
  std::vector<AveragedPoint> curve;
  std::vector<double> curve_band, curve_D;
  // With er_channels: each channel's maximum (NaN where it cannot be
  // computed), and why not: "" when every one was, else "er_domain" (the
  // compound nucleus lies outside the residue model's Z) or
  // "er_missing:4n;5n" (channels whose nuclides have no mass).
  std::vector<ErRowMaximum> er;
  bool er_events = false;  // the events column is filled
  // With ScanOptions::mass_spread: each point under the built-in table's two
  // estimate sets at its Ecm (NaN where the point has no usable energy).
  std::vector<MassSpreadPoint> spread;
  std::string er_status;
  std::string er_missing;  // the nuclides behind er_missing, "289Fl, 288Fl"
  // Why the reaction could not be computed (its model, a point's averaging or
  // its excitation function's grid), as InputError's what() words it, e.g.
  // "16O+16O: the target loss 60 MeV exceeds ..."; "" when it was. Such a row
  // is not computed (computed false, its cells empty); the others go on.
  std::string error;
};

// The status of a row: "ok"; "missing:256No;252No" (not computed: nuclides not
// in the table); "error" (not computed: ScanRow::error says why); "mass_excess_0:256No" (computed with a mass excess of 0 for
// them); "no_energy:estar5;estar10" (points without a usable centre-of-mass
// energy, their cells empty); "deep_below_barrier:estar20", "far_above_barrier:
// ecm400" (points outside the capture model's domain, domain.hpp: computed, to
// be read with care) and "light_system"; the residue channels' er_status.
// Several join with '|'.
std::string scan_status(const ScanRow& row, const std::vector<ScanEnergy>& points);

// Why the row's points have no cross section, one line: "16O+16O: no cross
// section at estar5 (the centre-of-mass energy -5.3 MeV is not positive), ...";
// "" when every point has one.
std::string no_energy_reason(const ScanRow& row, const std::vector<ScanEnergy>& points,
                             Kinematics k);

// Receives row `index` (its reaction's place in the input) once it and every
// row before it are complete: 0, 1, 2, ... in turn, from one thread at a time
// (not always the same one). The row belongs to the scan again when the call
// returns: move from it what is to be kept.
using ScanSink = std::function<void(std::size_t index, ScanRow& row)>;

// Computes the reactions on options.jobs threads and hands every row to sink,
// in input order. Finished rows wait for the ones before them in a window of a
// few rows per thread; a thread that runs that far ahead waits, so memory does
// not grow with the number of reactions. An exception from a computation or
// from the sink stops the scan and is thrown here once the threads are done;
// the rows handed over before it stay handed over. When options.stop ends the
// scan, the rows not reached are not handed over.
void scan(const NuclideTable& table, std::span<const Reaction> reactions,
          const ScanOptions& options, const ScanSink& sink);

// Throws InputError when options with a backing or a target layer do not fit
// them (a point or a curve grid that is not of laboratory energies, a typed
// target loss with a target layer), or when a beam current or a separator
// efficiency is given without residue channels, without a target layer or
// out of range; scan() checks this first.
void check_stack_options(const ScanOptions& options);

// Every row at once, in input order (for callers that keep them all anyway).
std::vector<ScanRow> scan(const NuclideTable& table, const std::vector<Reaction>& reactions,
                          const ScanOptions& options);

// The summary of a scan as every front end names it (CSV header, JSON keys,
// Python column names): "reaction", the nuclides (kNuclideColumns), the
// model's quantities with their units, the columns of each point, the mass
// sources (kSourceColumns), "status".
//
// The model's quantities of a summary row, in their column order.
constexpr std::size_t kSummaryValues = 11;
extern const std::array<const char*, kSummaryValues> kSummaryValueColumns;  // "VB_MeV", ...
std::array<double, kSummaryValues> summary_values(const Model& m);

// The nuclides of a row as whole numbers, right after "reaction": projectile,
// target and compound nucleus.
constexpr std::size_t kNuclideValues = 6;
extern const std::array<const char*, kNuclideValues> kNuclideColumns;  // "A1", "Z1", ..., "Z_CN"
std::array<long, kNuclideValues> nuclide_values(const Reaction& r);

// Where the masses of a row came from, right before "status": the compound
// nucleus's source and the least measured of the eleven (Lookup::source,
// Lookup::least_measured).
constexpr std::size_t kSourceValues = 2;
extern const std::array<const char*, kSourceValues> kSourceColumns;  // "mass_source_CN", "mass_source_least"
std::array<std::string_view, kSourceValues> source_values(const Lookup& l);

// "sigma_estar30_mb", "sigma_ecm200_mb", "sigma_ecm_over_vb1p05_mb": the value in
// its shortest round-trip form with a decimal point written 'p', a minus sign
// 'm' and a plus sign 'P', so that the name is one word.
std::string point_column(const ScanEnergy& p);
// "estar", "ecm", "ecm_over_vb", "elab".
const char* point_kind_name(ScanEnergy::Kind k);

// Whether a scan's energies are averaged over the target and the beam: with
// a typed averaging, or through a backing or a target layer (every energy then
// with its own computed widths). Averaged points have the mid-target column.
bool averaged(const ScanOptions& o);

// The columns of each point, in order: its capture cross section, the band's
// edges and the beam's laboratory energy (sigma_estar35_mb, sigma_estar35_hi_mb,
// sigma_estar35_lo_mb, Elab_estar35_MeV); averaged also the excitation
// energy in the middle of the target (Estar_mid_estar35_MeV). The forms taking
// an Averaging mean averaged = !a.sharp().
std::size_t point_columns(bool averaged);
std::size_t point_columns(const Averaging& a);
// Every column of the summary, in order.
// With residue channels, their columns come after the points'.
// er_events: each channel's events per day follow its columns.
// mass_spread: then Q_ame_MeV, Q_frdm_MeV and per point Estar_<point>_ame_MeV,
// Estar_<point>_frdm_MeV, sigma_<point>_ame_mb, sigma_<point>_frdm_mb.
std::vector<std::string> summary_columns(const std::vector<ScanEnergy>& points, bool averaged,
                                         std::span<const int> er_channels = {}, bool er_events = false,
                                         bool mass_spread = false);
std::vector<std::string> summary_columns(const std::vector<ScanEnergy>& points, const Averaging& a,
                                         std::span<const int> er_channels = {}, bool er_events = false,
                                         bool mass_spread = false);
// The numbers of a computed row, in the order of summary_columns between
// reaction and status (NaN in the columns of a point without a usable energy).
std::vector<double> summary_numbers(const ScanRow& row, bool averaged);
std::vector<double> summary_numbers(const ScanRow& row, const Averaging& a);

// Orders rows by a numeric column of summary_columns, largest first ("COLUMN")
// or smallest first ("COLUMN:asc"); rows not computed and empty cells go last,
// ties keep their order. Throws InputError for a column that is not a numeric one.
void sort_rows(std::vector<ScanRow>& rows, const std::vector<ScanEnergy>& points, bool averaged,
               std::string_view column, std::span<const int> er_channels = {}, bool er_events = false,
               bool mass_spread = false);
void sort_rows(std::vector<ScanRow>& rows, const std::vector<ScanEnergy>& points,
               const Averaging& a, std::string_view column, std::span<const int> er_channels = {});

// One reaction as the scan computes it (for callers with their own threads);
// an InputError of this reaction alone is kept in row.error, not thrown. sets:
// the built-in table's two estimate sets for a mass spread, made once by the
// caller (made for this row when null).
void scan_one(const NuclideTable& table, const Reaction& r, const ScanOptions& options,
              ScanRow& row, const EstimateSetTables* sets = nullptr);

}  // namespace hicap
