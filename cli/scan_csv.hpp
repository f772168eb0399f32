// The summary table of a scan, one row per reaction, and each reaction's
// excitation function, as CSV: LF line ends, a header naming every column with
// its unit, numbers in their shortest round-trip form.
#pragma once

#include <span>
#include <string>
#include <vector>

#include <hicap/scan.hpp>

namespace hicap::cli {

// The header line: the core's summary columns, comma-separated.
// averaged: the points are averaged (hicap::averaged of the scan's options).
std::string scan_header(const std::vector<ScanEnergy>& points, bool averaged,
                        std::span<const int> er_channels = {}, bool er_events = false,
                        bool mass_spread = false);

// Appends one row; the numbers of a row that was not computed, and the columns
// of points without a usable energy, are left empty.
void append_scan_row(std::string& out, const ScanRow& row, const std::vector<ScanEnergy>& points,
                     bool averaged, std::span<const int> er_channels = {}, bool er_events = false,
                     bool mass_spread = false);

// An excitation function in the columns of `hicap calc --format csv`: the
// energies, the mid-target energies when averaged, the cross sections, mean L
// and D (the model's barrier distribution at each Ecm); with T (the
// transmissions of energy i at [i * waves + L]) one row per energy and partial
// wave with L_hbar and T added, and sigma_L_mb when sigma_L (laid out as T) is
// given and not empty; with spread (one per row), the two estimate sets'
// Q_ame_MeV, Q_frdm_MeV, Estar_ame_MeV, Estar_frdm_MeV, sigma_cap_ame_mb,
// sigma_cap_frdm_mb after D.
std::string excitation_csv(const std::vector<AveragedPoint>& rows, const std::vector<double>& D,
                           bool averaged, const std::vector<double>* T = nullptr,
                           const std::vector<double>* sigma_L = nullptr,
                           const std::vector<MassSpreadPoint>* spread = nullptr);

// The excitation function of a computed row, in the columns of `hicap calc --format csv`
// (with the mid-target energies when averaged).
std::string curve_csv(const ScanRow& row, bool averaged);

}  // namespace hicap::cli
