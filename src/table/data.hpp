// The data behind a NuclideTable, shared by its copies.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <hicap/table.hpp>

#include "detail/grid.hpp"

namespace hicap {

// Dense index over whole-number (A, Z) with 0 <= A < kIndexA and 0 <= Z < kIndexZ;
// any other key (fractional, negative, huge) goes to a short list searched in
// file order. Both give the first record with that key.
constexpr int kIndexA = 512;
constexpr int kIndexZ = 160;

// The dense-index key of (A, Z), or false when the pair has none.
inline bool dense_key(double A, double Z, int& a, int& z) {
  if (!(A >= 0.0 && A < kIndexA && Z >= 0.0 && Z < kIndexZ)) return false;
  a = static_cast<int>(A);
  z = static_cast<int>(Z);
  return a == A && z == Z;
}

struct NuclideTable::Data {
  std::string name;
  bool builtin = false;
  Estimates estimates = kDefaultEstimates;  // of a built-in table
  std::string sha256;
  // What the table reads from: the storage below for a table parsed at run
  // time, the program's own constant data for the built-in one (nothing of it
  // is parsed, copied or hashed when the program starts).
  std::span<const Nuclide> records;
  std::string_view mass_sources, deformation_sources;
  std::span<const int32_t> dense;      // kIndexA * kIndexZ, -1 for none
  std::span<const std::size_t> odd;      // records with keys outside the dense index
  const detail::Grid* grid = nullptr;
  std::vector<UserMass> user_masses;  // applied by with_masses, one per nuclide

  std::vector<Nuclide> own_records;
  std::string own_mass_sources, own_deformation_sources;
  std::vector<int32_t> own_dense;
  std::vector<std::size_t> own_odd;
  std::unique_ptr<detail::Grid> own_grid;
};

// Parses a table's text (see NuclideTable::from_text).
std::shared_ptr<NuclideTable::Data> parse_table(std::string_view text, std::string name);

}  // namespace hicap
