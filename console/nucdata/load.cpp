#include "nucdata/load.hpp"

#include "textio/units.hpp"

namespace nucdata {

void load_grid(hicap::Grid& bind, double rec[5]) {
  textio::read_each(
      textio::kDataUnit, rec, 5, hicap::kGridRecords,
      [](void* grid, const double* r) { hicap::store_record(*static_cast<hicap::Grid*>(grid), r[0], r[1], r[2]); },
      &bind);
  textio::rewind_unit(textio::kDataUnit);
}

}  // namespace nucdata
