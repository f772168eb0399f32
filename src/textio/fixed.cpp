#include "textio/fixed.hpp"

#include <cmath>
#include <cstring>

namespace textio {
namespace {

constexpr uint64_t kPow10u[] = {1ull,         10ull,         100ull,         1000ull,
                                10000ull,     100000ull,     1000000ull,     10000000ull,
                                100000000ull, 1000000000ull, 10000000000ull, 100000000000ull};

void fill(char* out, int w, char c) { std::memset(out, c, static_cast<size_t>(w)); }

void right(char* out, int w, const char* text, int len) {
  if (len > w) {
    fill(out, w, '*');
    return;
  }
  fill(out, w - len, ' ');
  std::memcpy(out + (w - len), text, static_cast<size_t>(len));
}

__extension__ typedef unsigned __int128 u128;

}  // namespace

void render_fixed(char* out, double x, int w, int d) {
  if (std::isnan(x)) {
    right(out, w, "NaN", 3);
    return;
  }
  const bool neg = std::signbit(x);
  if (std::isinf(x)) {
    if (w >= 8 + (neg ? 1 : 0)) right(out, w, neg ? "-Infinity" : "Infinity", neg ? 9 : 8);
    else right(out, w, neg ? "-Inf" : "Inf", neg ? 4 : 3);
    return;
  }
  const double a = std::fabs(x);
  // No field here is wider than 16 columns: a value of 1e17 or more cannot fit.
  if (a >= 1e17) {
    fill(out, w, '*');
    return;
  }
  // q = |x| * 10^d rounded to an integer, exactly: |x| = m * 2^ex with m < 2^53, and
  // m * 10^d < 2^83 fits in 128 bits.
  int ex = 0;
  const double frac = std::frexp(a, &ex);                               // a = frac * 2^ex
  const uint64_t m = static_cast<uint64_t>(std::ldexp(frac, 53));      // exact
  ex -= 53;                                                             // a = m * 2^ex
  u128 n = static_cast<u128>(m) * kPow10u[d];
  u128 q;
  if (ex >= 0) {
    q = n << ex;  // a < 1e17 < 2^57, so ex <= 4 here
  } else if (-ex >= 128) {
    q = 0;  // far below half a unit of the last place
  } else {
    const int s = -ex;
    q = n >> s;
    const u128 rem = n - (q << s);
    const u128 half = static_cast<u128>(1) << (s - 1);
    if (rem > half || (rem == half && (q & 1))) ++q;
  }
  if ((q >> 64) != 0) {  // twenty digits or more: wider than any field
    fill(out, w, '*');
    return;
  }
  // Text: [-] integer digits . d fraction digits
  char buf[48];
  char* p = buf + sizeof buf;
  uint64_t v = static_cast<uint64_t>(q);
  for (int i = 0; i < d; ++i) {
    *--p = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  }
  *--p = '.';
  const bool int_zero = (v == 0);
  while (v != 0) {
    *--p = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  }
  const bool sign = neg && q != 0;
  if (sign) *--p = '-';
  int len = static_cast<int>(buf + sizeof buf - p);
  if (int_zero && len + 1 <= w) {
    // room for the 0 before the point (after the sign)
    if (sign) {
      p[0] = '0';
      *--p = '-';
    } else {
      *--p = '0';
    }
    ++len;
  }
  right(out, w, p, len);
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
