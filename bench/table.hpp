// A realistic nuclide table for benchmarks: 10,000 records in the layout of the
// evaluated tables (integers A and Z, six-decimal mass excess, three-decimal
// deformations), every nuclide from Z = 1 up, sorted by Z then A.
#pragma once

#include <cstdio>
#include <string>

inline std::string realistic_table() {
  std::string t;
  char line[96];
  int count = 0;
  for (int z = 1; count < 10000; ++z) {
    for (int n = z / 2 + 1; n <= z + z / 2 + 30 && count < 10000; ++n, ++count) {
      const int a = z + n;
      const double me = -8.0 * a + 0.0173 * a * a / 3.0 + 0.71 * z * z / (a + 1.0) + 0.000123 * count;
      const double b2 = ((a * 37) % 500 - 150) / 1000.0;
      const double b4 = ((a * 11) % 200 - 60) / 1000.0;
      std::snprintf(line, sizeof line, "%d %d %.6f %.3f %.3f\n", a, z, me, b2, b4);
      t += line;
    }
  }
  return t;
}
