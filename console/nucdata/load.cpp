#include "nucdata/load.hpp"

#include <hicap/model.hpp>

#include "detail/barrier.hpp"

namespace nucdata {

Load load_table(textio::TableCursor& table, double rec[5]) {
  Load load;
  for (int i = 0; i < 5; ++i) load.start[i] = rec[i];
  table.skip_values(rec, 5, hicap::detail::kGridRecords);
  table.rewind();
  return load;
}

void fill_whole_grid(textio::TableCursor& table, hicap::detail::Grid& bind, const Load& load) {
  bind.clear();
  double rec[5];
  for (int i = 0; i < 5; ++i) rec[i] = load.start[i];
  table.rewind();
  table.read_each(
      rec, 5, hicap::detail::kGridRecords,
      [](void* grid, const double* r) { hicap::detail::store_record(*static_cast<hicap::detail::Grid*>(grid), r[0], r[1], r[2]); },
      &bind);
  table.rewind();
}

void fill_grid(textio::TableCursor& table, hicap::detail::Grid& bind, const Load& load, const hicap::Reaction& r) {
  // When every loaded record has a whole A and Z of its own, the record that
  // decides the cell (N, Z) is the last one of A = N + Z and that Z. Otherwise
  // (nulls, slashes, fractional numbers) the whole load is stored again.
  if (!table.keyed_prefix(5, hicap::detail::kGridRecords)) {
    fill_whole_grid(table, bind, load);
    return;
  }
  hicap::detail::GridCell cells[hicap::detail::kBarrierCells];
  const int k = hicap::detail::barrier_cells(r, cells);
  for (int i = 0; i < k; ++i) {
    const int32_t n = cells[i].n, z = cells[i].z;
    if (n < 1 || n > hicap::detail::kMaxN || z < 1 || z > hicap::detail::kMaxZ) continue;  // read as empty
    bind.cell[n - 1][z - 1] = 0.0;
    const double key[2] = {static_cast<double>(n + z), static_cast<double>(z)};
    double rec[5];
    if (table.last_values(rec, 5, key, hicap::detail::kGridRecords)) {
      hicap::detail::store_record(bind, rec[0], rec[1], rec[2]);
    }
  }
}

}  // namespace nucdata
