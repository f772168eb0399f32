/*
 * Fills and reads a fixed N-by-Z grid of values derived from mass excesses, and takes a five-point
 * curvature over it. Cells left at zero by clear count as absent when the curvature is taken.
 */
#include "detail/grid.hpp"

#include <cmath>
#include <cstring>

namespace hicap::detail {

void Grid::clear() { std::memset(cell, 0, sizeof cell); }

double grid_value(double a, double z, double me) {
  const double m = ((kNeutronExcessU * a) - (kNeutronMinusHU * z)) * kMeVPerU;
  return me - m;
}

void store_record(Grid& bind, double a, double z, double me) {
  // Out-of-range records are dropped silently. The isfinite test catches NaN, which the two
  // comparisons above let through.
  if (1.0 > z) return;
  if (1.0 > (a - z)) return;
  if (!std::isfinite(a) || !std::isfinite(z)) return;
  const int32_t n = trunc_i32(a - z);
  const int32_t zi = trunc_i32(z);
  if (n < 1 || n > kMaxN || zi < 1 || zi > kMaxZ) return;
  // The cell is stored at index n - 1, z - 1, so N = 1 and Z = 1 land in the first row and column.
  bind.cell[n - 1][zi - 1] = grid_value(a, z, me);
}

double curvature_at(const Grid& b, int32_t n, int32_t z) {
  if (z < 8 || z > kMaxZ || n < 8 || n > kMaxN) return 0.0;
  const double zm = b.at(n, z - 2), zp = b.at(n, z + 2);
  const double nm = b.at(n - 2, z), np = b.at(n + 2, z);
  // Any zero neighbour counts as missing, so a stored value of exactly zero also suppresses the
  // curvature.
  if (zm == 0.0 || zp == 0.0 || nm == 0.0 || np == 0.0) return 0.0;
  return (((zm + zp) + nm) + np) - 4.0 * b.at(n, z);
}

void build_curvature(const Grid& b, Grid& curv) {
  for (int z = 8; z <= kMaxZ; ++z) {
    for (int n = 8; n <= kMaxN; ++n) curv.cell[n - 1][z - 1] = curvature_at(b, n, z);
  }
}

}  // namespace hicap::detail
