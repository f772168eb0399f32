#include "nucdata/load.hpp"

#include "textio/units.hpp"

namespace nucdata {

void load_grid(hicap::Grid& bind, double rec[5]) {
  for (int i = 0; i < hicap::kGridRecords; ++i) {
    textio::read_values(textio::kDataUnit, rec, 5);
    hicap::store_record(bind, rec[0], rec[1], rec[2]);
  }
  textio::rewind_unit(textio::kDataUnit);
}

}  // namespace nucdata
