// Many reactions at once on all cores: the model for each reaction, its capture
// cross section at chosen points and, when asked, its whole excitation function
// on the model's own grid.
//
// The rows come back in the order of the input and hold the same numbers for
// any number of threads: every reaction is computed on its own, by the same
// functions as a single evaluation.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <hicap/averaging.hpp>
#include <hicap/model.hpp>
#include <hicap/reaction.hpp>
#include <hicap/table.hpp>

namespace hicap {

// A point of the summary: an excitation energy E* (Ecm = E* - Q), a
// centre-of-mass energy, or a multiple of the mean barrier height (Ecm = r VB).
struct ScanPoint {
  enum Kind { Estar, Ecm, EcmOverVB } kind = Ecm;
  double value = 0.0;
};

// The centre-of-mass energy (MeV) of a point for one reaction.
double point_ecm(const ScanPoint& p, const Model& m);

// The energies of each reaction's excitation function: the model's own grid, or
// the same values for every reaction as centre-of-mass, laboratory or
// excitation energies (MeV).
struct CurveGrid {
  enum Kind { Model, Ecm, Elab, Estar } kind = Model;
  std::vector<double> values;
};

struct ScanOptions {
  std::vector<ScanPoint> points;
  Averaging averaging;        // over the target and the beam, at the points and on the curves
  CurveGrid curve_grid;
  int lmax = 100;             // partial waves 0..lmax for the excitation functions;
                              // negative: none (sigma_T and mean L stay 0)
  bool curves = false;        // compute and keep each reaction's excitation function
  bool allow_missing = false; // compute reactions with nuclides missing from the table
  unsigned jobs = 0;          // threads; 0 for one per core
  // Called now and then with the number of reactions done and the total; never
  // from two threads at once, and once at the end with done == total.
  std::function<void(std::size_t done, std::size_t total)> progress;
};

struct ScanRow {
  Model model;
  // False when a nuclide is missing and missing ones are not allowed: then only
  // model.reaction and model.lookup are meaningful, and sigma and curve are empty.
  bool computed = false;
  std::vector<AveragedPoint> at;     // the cross sections at each point, in order
  std::vector<AveragedPoint> curve;  // the excitation function, when asked for
};

std::vector<ScanRow> scan(const NuclideTable& table, const std::vector<Reaction>& reactions,
                          const ScanOptions& options);

// The summary's columns, in order: reaction, the barrier and energetics
// (VB_MeV ... S2n_avg_MeV), then for each point its capture cross section, the
// band's edges and the beam's laboratory energy (sigma_estar35_mb,
// sigma_estar35_hi_mb, sigma_estar35_lo_mb, Elab_estar35_MeV; with averaging
// also Estar_mid_estar35_MeV), and status. In a point's name a decimal point is
// written 'p', a minus sign 'm' and a plus sign 'P' (sigma_ecm_over_vb1p05_mb).
std::vector<std::string> scan_columns(const std::vector<ScanPoint>& points, const Averaging& a);
// "estar35", "ecm200", "ecm_over_vb1p05"
std::string point_tag(const ScanPoint& p);
// The numbers of a computed row, in the order of scan_columns between reaction
// and status.
std::vector<double> scan_values(const ScanRow& row, const Averaging& a);

// Orders rows by a numeric column of scan_columns, largest first ("COLUMN") or
// smallest first ("COLUMN:asc"); rows not computed go last, ties keep their
// order. Throws InputError for a column that is not a numeric one.
void sort_rows(std::vector<ScanRow>& rows, const std::vector<ScanPoint>& points,
               const Averaging& a, std::string_view column);

// One reaction as the scan computes it (for callers with their own threads).
void scan_one(const NuclideTable& table, const Reaction& r, const ScanOptions& options,
              ScanRow& row);

}  // namespace hicap
