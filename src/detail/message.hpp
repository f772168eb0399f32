// Numbers in the core's messages (errors and warnings): one way to write them,
// "%g" (six significant digits, no trailing zeros), e.g. "161.961", "1e-06".
#pragma once

#include <cstdio>
#include <string>

namespace hicap::detail {

inline std::string message_number(double x) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", x);
  return b;
}

}  // namespace hicap::detail
