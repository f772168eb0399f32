/*
 * Converts the table's plain statements with integer arithmetic and one exact division, and packs
 * a pair of small whole numbers into a search key; convert hands the rest of the record after the
 * last value to after_last_value.
 */
#include "textio/plain.hpp"

#include <cstring>

#include "detail/freeform.hpp"

namespace textio::plain {

bool small_key(double a, double z, uint32_t& key) {
  // The negated form also declines NaN, for which every comparison is false.
  if (!(a >= 0.0 && a < 65535.0 && z >= 0.0 && z < 65535.0)) return false;
  const uint32_t ia = static_cast<uint32_t>(a), iz = static_cast<uint32_t>(z);
  // A fraction fails the round trip: 3.5 truncates to 3.
  if (ia != a || iz != z) return false;
  key = ia << 16 | iz;
  return true;
}

size_t convert(const char* data, size_t size, size_t pos, int n, double* vals) {
  const char* q = data + pos;
  const char* const end = data + size;
  for (int i = 0;; ++i) {
    while (*q == ' ' || *q == '\t') ++q;
    const bool neg = *q == '-';
    if (neg) ++q;
    const char* d0 = q;
    uint64_t m = 0;
    while (static_cast<unsigned>(*q - '0') < 10u) m = m * 10 + static_cast<uint64_t>(*q++ - '0');
    int digits = static_cast<int>(q - d0);
    int frac = 0;
    if (*q == '.') {
      const char* f = ++q;
      while (static_cast<unsigned>(*q - '0') < 10u) m = m * 10 + static_cast<uint64_t>(*q++ - '0');
      frac = static_cast<int>(q - f);
      digits += frac;
    }
    // At most 19 digits keep m inside 64 bits; for example 12.50 gives m 1250 and frac 2, so v is
    // 12.5.
    if (digits == 0 || digits > 19 || m > (uint64_t{1} << 53)) return 0;
    const double v = static_cast<double>(m) / hicap::detail::kExactPow10[frac];
    vals[i] = neg ? -v : v;
    if (i + 1 < n) {
      const char c = q == end ? '\n' : *q;
      if (c != ' ' && c != '\t') return 0;  // the record or the value goes on otherwise
      continue;
    }
    // The last value: the rest of its record is not read.
    return after_last_value(data, size, q);
  }
}

}  // namespace textio::plain
