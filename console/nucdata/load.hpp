// The load of the table (unit 1) and the binding-energy grid it gives.
#pragma once

#include <hicap/reaction.hpp>

#include "detail/grid.hpp"

#include "textio/table_cursor.hpp"

namespace nucdata {

// What a load leaves for filling the grid.
struct Load {
  double start[5];  // the five values before the load's first read
};

// Reads the first 10,000 records of the table, then rewinds. rec holds
// the five values of the table's reads (A, Z, ME, beta2, beta4), shared with
// every later read: a null or a slash keeps the value of the read before. The
// grid is filled afterwards, from what the load read, by fill_grid or
// fill_whole_grid.
Load load_table(textio::TableCursor& table, double rec[5]);

// The cells of bind that the barrier of reaction r reads, as storing the loaded
// records one by one into an empty grid leaves them (the last record of a cell
// wins); other cells keep what they hold. Reads no record it has not read before
// and leaves the table rewound.
void fill_grid(textio::TableCursor& table, hicap::detail::Grid& bind, const Load& load, const hicap::Reaction& r);

// Every cell of bind, as storing the loaded records one by one into an empty
// grid leaves it. Leaves the table rewound.
void fill_whole_grid(textio::TableCursor& table, hicap::detail::Grid& bind, const Load& load);

}  // namespace nucdata
