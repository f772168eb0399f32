// Sets of nuclides for scans, as a physicist plans a run: "48Ca", "Ca:40-48"
// (the isotopes of an element by mass number), "Cf" (every isotope of the
// element whose mass the table holds as measured, AME2020), "Z:96-98" (every
// measured isotope of those elements), separated by commas.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <hicap/reaction.hpp>
#include <hicap/table.hpp>

namespace hicap {

// One item of a list and the nuclides it stands for, in the order of the list
// (within an item by charge, then mass number).
struct NuclideGroup {
  std::string item;                // as written, e.g. "Ca:40-48"
  std::vector<NuclideId> nuclides;
};

// Expands a comma-separated list. A bare symbol or a Z: range needs a table
// that records where its masses came from (the built-in one). Throws
// InputError with source `what` (e.g. "--targets") for an item that is not one,
// a range that runs backwards, mass numbers below the charge number, or an
// element without a measured isotope.
std::vector<NuclideGroup> expand_nuclides(const NuclideTable& table, std::string_view list,
                                          const std::string& what);

// The nuclides of all groups in order.
std::vector<NuclideId> flatten(const std::vector<NuclideGroup>& groups);

// The most reactions a scan's projectiles and targets may give: ten million
// rows are hours of computing; a hundred million are gigabytes before the
// first row.
inline constexpr std::size_t kMaxCrossReactions = 10'000'000;

// Every projectile on every target: for each projectile in order, each target
// in order. More than kMaxCrossReactions is refused before any is formed,
// InputError with source `what` (e.g. "--projectiles, --targets"): "9980
// projectiles on 9918 targets are 98981640 reactions; a scan takes at most
// 10000000".
std::vector<Reaction> cross_reactions(const std::vector<NuclideGroup>& projectiles,
                                      const std::vector<NuclideGroup>& targets, const std::string& what);

}  // namespace hicap
