// The nuclide property grid: minus the binding energy of every nuclide loaded from
// the table, by neutron number N = 1..300 and charge number Z = 1..130, and its
// step-two five-point curvature.
#pragma once

#include <cstdint>

#include "detail/numeric.hpp"

namespace hicap {
class NuclideTable;
}

namespace hicap::detail {

constexpr int kMaxN = 300;
constexpr int kMaxZ = 130;
constexpr int kGridRecords = 10000;  // records of the table that enter the grid

// Exact doubles of the single-precision constants of the grid value.
constexpr double kNeutronExcessU = 0.008665000088512897;   // 0.008665 u
constexpr double kNeutronMinusHU = 0.0008399999933317304;  // 0.00084 u
constexpr double kMeVPerU = 931.4943237304688;             // 931.4943 MeV/u

struct Grid {
  double cell[kMaxN][kMaxZ];  // [N-1][Z-1]; 0.0 means nothing known

  // Value at (n, z); 0.0 outside N 1..300, Z 1..130, as for an empty cell.
  double at(int32_t n, int32_t z) const {
    if (n < 1 || n > kMaxN || z < 1 || z > kMaxZ) return 0.0;
    return cell[n - 1][z - 1];
  }
  void clear();
};

// The grid value of one record: ME - M with M = ((0.008665 A) - (0.00084 Z)) 931.4943.
double grid_value(double a, double z, double me);

// Stores one record by the load's rules: skipped when 1 > Z, when 1 > A - Z, when A
// or Z is not finite, or when the cell lies outside the grid.
void store_record(Grid& bind, double a, double z, double me);

// Five-point curvature with a step of two at one cell, from the binding grid:
// (B(N,Z-2) + B(N,Z+2) + B(N-2,Z) + B(N+2,Z)) - 4 B(N,Z) for Z 8..130 and N
// 8..300; 0.0 where a neighbour is empty or lies beyond the grid, and for Z or N
// outside those ranges.
double curvature_at(const Grid& bind, int32_t n, int32_t z);

// curvature_at for every cell at once, into curv (cells below Z 8 or N 8 are
// left as they are).
void build_curvature(const Grid& bind, Grid& curv);

// The binding-energy grid of a table: minus the binding energy (MeV) of the
// nuclide with N neutrons and Z protons from the table's first 10,000 records
// (a later record for the same nuclide wins).
const Grid& binding_grid(const NuclideTable& table);

}  // namespace hicap::detail
