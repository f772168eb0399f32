// Small numeric helpers shared by the readers and the model.
#pragma once

#include <cstdint>

namespace hicap::detail {

// Truncation toward zero to a 32-bit integer; NaN and values outside the range
// give the most negative 32-bit integer.
inline int32_t trunc_i32(double x) {
  if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(x);
}

// Powers of ten that are exact doubles.
inline constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace hicap::detail
