// The summary table of a scan, one row per reaction, and each reaction's
// excitation function, as CSV: LF line ends, a header naming every column with
// its unit, numbers in their shortest round-trip form.
#pragma once

#include <string>
#include <vector>

#include <hicap/scan.hpp>

namespace hicap::cli {

// The header line: the core's summary columns, comma-separated.
std::string scan_header(const std::vector<ScanPoint>& points);

// Appends one row; the numbers of a row that was not computed, and the cross
// sections at points without a usable energy, are left empty.
void append_scan_row(std::string& out, const ScanRow& row, const std::vector<ScanPoint>& points);

// The excitation function of a computed row, in the columns of `hicap calc --format csv`
// (Elab by the kinematics k).
std::string curve_csv(const ScanRow& row, Kinematics k);

}  // namespace hicap::cli
