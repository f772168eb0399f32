// The load of the binding-energy grid from the table (unit 1).
#pragma once

#include <hicap/grid.hpp>

namespace nucdata {

// Reads the first 10,000 records of the table (unit 1) into bind, then rewinds.
// rec holds the five values of the table's reads (A, Z, ME, beta2, beta4), shared
// with every later read: a null or a slash keeps the value of the read before.
void load_grid(hicap::Grid& bind, double rec[5]);

}  // namespace nucdata
