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

// A small table around 48Ca + 208Pb, padded to the 10,000 records the grid needs.
inline std::string ca_pb_table() {
  std::string t =
      "48 20 -44.224868 0.000 0.000\n208 82 -21.748519 0.000 0.000\n"
      "256 102 87.82 0.236 0.08\n44 20 -41.468 0 0\n212 82 -7.55 0 0\n"
      "52 20 -34.2 0 0\n204 82 -25.1 0 0\n46 20 -43.1 0 0\n210 82 -14.7 0 0\n"
      "50 20 -39.6 0 0\n206 82 -23.8 0 0\n";
  return t + padding(10000 - 11);
}
