// Tables for tests.
#pragma once

#include <string>

// Records of the free neutron, which no grid cell takes: filler that brings a
// table to the 10,000 records the load reads.
inline std::string padding(int records) {
  std::string s;
  for (int i = 0; i < records; ++i) s += "1 0 8.071318 0.000 0.000\n";
  return s;
}
