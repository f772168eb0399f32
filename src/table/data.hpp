// The data behind a NuclideTable, shared by its copies.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <hicap/table.hpp>

#include "detail/grid.hpp"

namespace hicap {

struct NuclideTable::Data {
  std::string name;
  bool builtin = false;
  std::string sha256;
  std::vector<Nuclide> records;
  std::string mass_sources, deformation_sources;
  std::vector<int32_t> dense;           // kIndexA * kIndexZ, -1 for none
  std::vector<std::size_t> odd;         // records with keys outside the dense index
  detail::Grid grid{};
};

// Parses a table's text (see NuclideTable::from_text).
std::shared_ptr<NuclideTable::Data> parse_table(std::string_view text, std::string name);

}  // namespace hicap
