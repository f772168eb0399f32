// Building a nuclide table (five columns: A Z mass-excess beta2 beta4) from the
// published mass evaluations: AME2020 and FRDM(2012).
//
// The builder works on text and returns text; reading the source files and
// writing the result are the caller's business. Numbers are carried as decimal
// text and never pass through binary floating point: AME2020 keV values are
// divided by 1000 exactly and rounded to 6 decimals (ties to even), FRDM(2012)
// values are copied, and the sign of a zero is kept as the source prints it.
#pragma once

#include <string>
#include <string_view>

namespace hicap {

// Where a value of a built table came from; one character per record.
enum class MassSource : char {
  AmeMeasured = 'M',   // AME2020, measured
  AmeEstimated = 'E',  // AME2020, estimated ('#' in the published file)
  Frdm = 'T',          // FRDM(2012) theoretical M_th
  User = 'U',          // given by the user for one run (--mass, --mass-file)
  Unknown = '?',       // a table read from a file: the source is not known
};
enum class DeformationSource : char {
  Frdm = 'F',     // FRDM(2012) beta2, beta4
  None = '0',     // no FRDM(2012) entry: 0.0 0.0
  Unknown = '?',  // a table read from a file
};

enum class Layout {
  Best,      // one record per nuclide, best mass excess, padded to 10,000 records
  TwoBlock,  // experimental block, then theoretical block
};

// Which source fills a nuclide without a measured AME2020 mass:
//   Frdm  the FRDM(2012) M_th, else the AME2020 estimate (the default);
//   Ame   the AME2020 estimate ('#' in the published file), else FRDM(2012).
// Deformations come from FRDM(2012) either way.
enum class Estimates { Frdm, Ame };
constexpr Estimates kDefaultEstimates = Estimates::Frdm;
// "frdm", "ame": the names the command line and Python take.
const char* estimates_name(Estimates e);
// An Estimates by its name; InputError naming `what` (e.g. "--estimates") otherwise.
Estimates parse_estimates(std::string_view text, const std::string& what);

struct BuiltTable {
  std::string text;                // the table, LF line ends, one record per line
  std::string mass_sources;        // MassSource of record i at [i]
  std::string deformation_sources; // DeformationSource of record i at [i]
};

// Builds a table from the text of the AME2020 mass file (its published
// fixed-column form "mass.mas20", or its CSV form; told apart by content) and
// of the FRDM(2012) CSV. The names are used in error messages only. A malformed
// source line throws InputError with the name, the line and the reason.
// `estimates` chooses the mass of a nuclide AME2020 has no measurement of; in
// the two-block layout it chooses the values of the theoretical block (with
// Ame, an AME2020 estimate replaces the FRDM(2012) value of its nuclide there
// and the AME2020 estimates of nuclides FRDM(2012) lacks are added to it).
BuiltTable build_table(std::string_view ame_text, std::string_view ame_name,
                       std::string_view frdm_text, std::string_view frdm_name, Layout layout,
                       Estimates estimates = kDefaultEstimates);

}  // namespace hicap
