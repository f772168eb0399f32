// Readers of the two source mass tables. Each returns the nuclides of its table
// in the order of the file, with the values already in the form of the built
// table (mass excess in MeV with 6 decimals, deformations with 3), and throws
// InputError naming the file, line and column of the first fault.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace hicap::detail {

struct AmeNuclide {
  int z = 0, a = 0;
  std::string mass_excess;  // MeV, 6 decimals
  bool estimated = false;   // '#' in mass.mas20, Mass_excess_keV_estimated in the CSV
  std::size_t line = 0;     // where it was read
};

struct FrdmNuclide {
  int z = 0, a = 0;
  std::string mass_excess;   // M_th, MeV, 6 decimals
  std::string beta2, beta4;  // 3 decimals
  std::size_t line = 0;
};

// AME2020: the fixed-column file mass.mas20 or its CSV form, told apart by the
// first non-blank line (the CSV starts with a header naming Mass_excess_keV).
std::vector<AmeNuclide> read_ame(std::string_view text, std::string_view name);

// FRDM(2012) CSV, columns found by their names in the header.
std::vector<FrdmNuclide> read_frdm(std::string_view text, std::string_view name);

}  // namespace hicap::detail
