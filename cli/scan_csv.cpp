/*
 * Renders scan results as CSV: the summary header, one summary row per reaction, and each
 * reaction's excitation function. Header and rows both derive their columns from the same points,
 * averaging flag, residue channels, events flag and mass-spread flag, so callers must pass
 * identical values to both. A row that was not computed is written as the right count of bare
 * commas, which keeps every later column aligned. excitation_csv writes one line per energy, or
 * one per energy and partial wave when transmissions are given.
 */
#include "scan_csv.hpp"

#include "common.hpp"

#include <algorithm>
#include <cmath>

namespace hicap::cli {

std::string scan_header(const std::vector<ScanEnergy>& points, bool averaged,
                        std::span<const int> er_channels, bool er_events, bool mass_spread) {
  std::string s;
  for (const std::string& c : summary_columns(points, averaged, er_channels, er_events, mass_spread)) {
    if (!s.empty()) s += ',';
    s += c;
  }
  return s + '\n';
}

void append_scan_row(std::string& out, const ScanRow& row, const std::vector<ScanEnergy>& points,
                     bool averaged, std::span<const int> er_channels, bool er_events, bool mass_spread) {
  const Model& m = row.model;
  out += csv_field(reaction_label(m.reaction));
  // Nuclide values follow the label, matching the 1 + kNuclideValues prefix of the column names.
  for (long v : nuclide_values(m.reaction)) {
    out += ',';
    out += std::to_string(v);
  }
  // Groups per-point numbers so a number's point index is its offset past kSummaryValues divided
  // by this width.
  const std::size_t per_point = point_columns(averaged);
  if (row.computed) {
    const std::vector<double> v = summary_numbers(row, averaged);
    for (std::size_t i = 0; i < v.size(); ++i) {
      out += ',';
      const bool point = i >= kSummaryValues;
      // With 5 columns per point, number kSummaryValues + 7 belongs to point 1; if point 1 is
      // listed in no_energy, only its comma is written.
      if (point && std::find(row.no_energy.begin(), row.no_energy.end(),
                             (i - kSummaryValues) / per_point) != row.no_energy.end()) {
        continue;  // no usable energy: an empty cell
      }
      if (std::isfinite(v[i])) append_num(out, v[i]);  // what cannot be computed is empty
    }
  } else {
    // One comma per number the computed layout would hold. For 2 points at 3 columns each, no
    // channels and no spread, that is kSummaryValues + 6.
    out.append(kSummaryValues + per_point * points.size() + (kErColumns + er_events) * er_channels.size() +
                   (mass_spread ? 2 + 4 * points.size() : 0),
               ',');
  }
  for (std::string_view source : source_values(m.lookup)) {
    out += ',';
    out += csv_field(std::string(source));
  }
  out += ',';
  out += csv_field(scan_status(row, points));
  out += '\n';
}

std::string excitation_csv(const std::vector<AveragedPoint>& rows, const std::vector<double>& D,
                           bool averaged, const std::vector<double>* T,
                           const std::vector<double>* sigma_L, const std::vector<MassSpreadPoint>* spread) {
  const bool mid = averaged;
  const bool spins = T != nullptr && sigma_L != nullptr && !sigma_L->empty();
  std::string out = "Ecm_MeV,Elab_MeV,Estar_MeV,";
  if (mid) out += "Ecm_mid_MeV,Elab_mid_MeV,Estar_mid_MeV,";
  out += "sigma_cap_mb,sigma_hi_mb,sigma_lo_mb,sigma_T_mb,mean_L_hbar,D_mb_per_MeV";
  if (spread != nullptr) out += ",Q_ame_MeV,Q_frdm_MeV,Estar_ame_MeV,Estar_frdm_MeV,sigma_cap_ame_mb,sigma_cap_frdm_mb";
  if (T != nullptr) out += spins ? ",L_hbar,T,sigma_L_mb" : ",L_hbar,T";
  out += '\n';
  // Transmissions are stored energy-major, so 10 energies with 310 values give 31 waves, L from 0
  // to 30; no rows gives 1 and avoids dividing by zero.
  const std::size_t waves = T != nullptr && !rows.empty() ? T->size() / rows.size() : 1;
  out.reserve(out.size() + rows.size() * 200 * waves);
  // Writes each number through mean_L followed by a comma, then D without one; spread values are
  // prefixed by commas, so the line has no trailing comma before the L columns.
  auto common = [&](std::size_t i) {
    const AveragedPoint& w = rows[i];
    for (double x : {w.Ecm, w.Elab, w.Estar}) {
      append_num(out, x);
      out += ',';
    }
    if (mid) {
      for (double x : {w.Ecm_mid, w.Elab_mid, w.Estar_mid}) {
        append_num(out, x);
        out += ',';
      }
    }
    for (double x : {w.sigma_cap, w.sigma_hi, w.sigma_lo, w.sigma_T, w.mean_L}) {
      append_num(out, x);
      out += ',';
    }
    append_num(out, D[i]);
    if (spread != nullptr) {
      const MassSpreadPoint& p = (*spread)[i];
      for (double x : {p.Q_ame, p.Q_frdm, p.Estar_ame, p.Estar_frdm, p.sigma_cap_ame, p.sigma_cap_frdm}) {
        out += ',';
        append_num(out, x);
      }
    }
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (T == nullptr) {
      common(i);
      out += '\n';
      continue;
    }
    // Repeats the energy's common columns on every partial-wave line, so each line stands alone.
    for (std::size_t l = 0; l < waves; ++l) {
      common(i);
      out += ',';
      out += std::to_string(l);
      out += ',';
      append_num(out, (*T)[i * waves + l]);
      if (spins) {
        out += ',';
        append_num(out, (*sigma_L)[i * waves + l]);
      }
      out += '\n';
    }
  }
  return out;
}

// Passes no T, sigma_L or spread, so the file has one line per energy.
std::string curve_csv(const ScanRow& row, bool averaged) {
  return excitation_csv(row.curve, row.curve_D, averaged);
}

}  // namespace hicap::cli
