#include "textio/fixed.hpp"

#include <array>
#include <cstddef>
#include <cstring>

#include "detail/numeric.hpp"

namespace textio {
namespace {

// 10^d as integers for the exact 128-bit rounding below, made at compile time
// from the one table of powers of ten.
constexpr auto kPow10u = [] {
  std::array<uint64_t, 12> p{};
  for (std::size_t d = 0; d < p.size(); ++d) p[d] = static_cast<uint64_t>(hicap::detail::kExactPow10[d]);
  return p;
}();

void fill(char* out, int w, char c) {
  for (int i = 0; i < w; ++i) out[i] = c;
}

// Right-justifies len characters in w columns; w asterisks if they do not fit.
void right(char* out, int w, const char* text, int len) {
  if (len > w) {
    fill(out, w, '*');
    return;
  }
  const int pad = w - len;
  fill(out, pad, ' ');
  for (int i = 0; i < len; ++i) out[pad + i] = text[i];
}

__extension__ typedef unsigned __int128 u128;

// "00" to "99".
constexpr char kTwoDigits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

}  // namespace

void render_f9_4_unit(char* out, double x) {
  uint64_t q;
  // y = x * 10^4 in double differs from the exact product by at most half a unit
  // of its last place, below 2^-39 for y <= 10^4: away from a half, y rounds to
  // the same integer as the exact product does.
  const double y = x * 10000.0;
  const double r = y - static_cast<double>(static_cast<uint64_t>(y));  // exact
  if (r < 0.5 - 0x1p-30 || r > 0.5 + 0x1p-30) {
    q = static_cast<uint64_t>(y + 0.5);
  } else {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int be = static_cast<int>(bits >> 52);  // the sign bit is clear
    q = 0;
    // x = m * 2^-s with s >= 52 (x <= 1); q = x * 10^4 rounded to the nearest
    // integer, ties to even, worked out exactly (m * 10^4 < 2^67).
    if (be != 0) {
      const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
      const int s = 1075 - be;
      if (s < 128) {
        const u128 n = static_cast<u128>(m) * 10000u;
        u128 t = n >> s;
        const u128 rem = n - (t << s);
        const u128 half = static_cast<u128>(1) << (s - 1);
        if (rem > half || (rem == half && (t & 1) != 0)) ++t;
        q = static_cast<uint64_t>(t);
      }
    }  // a subnormal is far below half a unit of the last place
  }
  std::memcpy(out, "   0.", 5);
  if (q >= 10000) {  // x rounds to 1
    out[3] = '1';
    std::memcpy(out + 5, "0000", 4);
    return;
  }
  std::memcpy(out + 5, kTwoDigits + 2 * (q / 100), 2);
  std::memcpy(out + 7, kTwoDigits + 2 * (q % 100), 2);
}

void render_fixed(char* out, double x, int w, int d) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const bool neg = (bits >> 63) != 0;
  const int be = static_cast<int>((bits >> 52) & 0x7ff);
  uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  if (be == 0x7ff) {
    if (m != 0) {
      right(out, w, "NaN", 3);
    } else if (w >= (neg ? 9 : 8)) {
      right(out, w, neg ? "-Infinity" : "Infinity", neg ? 9 : 8);
    } else {
      right(out, w, neg ? "-Inf" : "Inf", neg ? 4 : 3);
    }
    return;
  }
  // |x| = m * 2^ex exactly; q = |x| * 10^d rounded to the nearest integer, worked
  // out exactly in 128 bits (m * 10^d < 2^83).
  int ex;
  if (be == 0) {
    ex = -1074;
  } else {
    m |= uint64_t{1} << 52;
    ex = be - 1075;
  }
  u128 n = static_cast<u128>(m) * kPow10u[d];
  u128 q;
  if (ex >= 0) {
    if (ex > 11) {  // |x| >= 2^64: far wider than any field
      fill(out, w, '*');
      return;
    }
    q = n << ex;
  } else if (ex <= -128) {
    q = 0;  // far below half a unit of the last place
  } else {
    const int s = -ex;
    q = n >> s;
    const u128 rem = n - (q << s);
    const u128 half = static_cast<u128>(1) << (s - 1);
    if (rem > half || (rem == half && (q & 1) != 0)) ++q;
  }
  if ((q >> 64) != 0) {  // twenty digits or more: wider than any field
    fill(out, w, '*');
    return;
  }
  // Written straight into the field from the right: d fraction digits, the point,
  // the integer digits; a sign; the 0 before the point if there is room for it.
  uint64_t v = static_cast<uint64_t>(q);
  if (w < d + 1) {
    fill(out, w, '*');
    return;
  }
  char* f = out + w;
  for (int i = 0; i < d; ++i) {
    *--f = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  *--f = '.';
  const bool int_zero = (v == 0);
  while (v != 0) {
    if (f == out) {
      fill(out, w, '*');
      return;
    }
    *--f = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  const bool sign = neg && q != 0;  // no sign on a value that rounds to zero
  if (int_zero && f - out > (sign ? 1 : 0)) *--f = '0';
  if (sign) {
    if (f == out) {
      fill(out, w, '*');
      return;
    }
    *--f = '-';
  }
  while (f != out) *--f = ' ';
}

void render_int7(char* out, int16_t v) {
  char buf[8];
  char* p = buf + sizeof buf;
  int x = v;
  const bool neg = x < 0;
  unsigned u = neg ? static_cast<unsigned>(-x) : static_cast<unsigned>(x);
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (neg) *--p = '-';
  right(out, 7, p, static_cast<int>(buf + sizeof buf - p));
}

}  // namespace textio
