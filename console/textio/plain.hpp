// The table's common statement, n plain numbers on one record, read by shorter
// routes than the general free-form reader. Each route reads a statement exactly
// as the general reader does (the same values to the bit, the same extent), or
// declines it by returning 0, and the general reader takes it from the same
// start. data[size] is the reader's end mark and kPad zero bytes follow it, so
// the scans need no bound test.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace textio::plain {

// Zero bytes that must follow the end mark: the routes look up to 48 characters
// ahead of a statement's start.
constexpr size_t kPad = 64;

// The search key of a statement whose first two values are whole numbers in
// [0, 65535): (A << 16) | Z; kNoKey for any other.
constexpr uint32_t kNoKey = ~uint32_t{0};
// The key of two values; false for any pair without one. -0 is 0, as the
// comparison of a search has it.
bool small_key(double a, double z, uint32_t& key);

// The statement at pos converted: n values of [-] digits [. digits], apart by
// blanks, with at most 19 digits and no more than 2^53 in units of the last
// digit, so that one division gives the nearest double. Returns where the next
// statement starts, the n values in vals; 0 for any other statement.
size_t convert(const char* data, size_t size, size_t pos, int n, double* vals);

// Where the next statement starts when the last value of a plain statement ends
// at q: after the record's end, or after the rest of the record (which is not
// read) when a blank, comma, slash or CR LF follows the value; 0 when something
// else follows, and the value goes on.
inline size_t after_last_value(const char* data, size_t size, const char* q) {
  const char* const end = data + size;
  const char c = q == end ? '\n' : *q;
  if (c == '\n') return q == end ? size : static_cast<size_t>(q - data) + 1;
  if (c == ' ' || c == '\t' || c == ',' || c == '/' || (c == '\r' && q[1] == '\n')) {
    const void* nl = std::memchr(q, '\n', static_cast<size_t>(end - q));
    return nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - data) + 1 : size;
  }
  return 0;
}

// Length of the run of decimal digits at p, at most 8; p[0..8) readable.
inline size_t digit_run8(const char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    const uint64_t x = v ^ 0x3030303030303030u;  // a digit becomes 0..9
    // The high bit of a byte is set unless it is a digit. A carry out of a byte
    // can only come from one that is no digit, and disturbs only the bytes after
    // it: the first byte flagged is the first that is no digit.
    const uint64_t t = ((x + 0x7676767676767676u) | x) & 0x8080808080808080u;
    return static_cast<size_t>(std::countr_zero(t)) >> 3;  // 64 >> 3 when none
  } else {
    size_t k = 0;
    while (k < 8 && static_cast<unsigned>(p[k] - '0') < 10u) ++k;
    return k;
  }
}

// Moves q past a run of digits; returns its length.
inline size_t skip_digits(const char*& q) {
  size_t k = digit_run8(q);
  q += k;
  size_t total = k;
  while (k == 8) {
    k = digit_run8(q);
    q += k;
    total += k;
  }
  return total;
}

// The value of the k digits (1 to 7) at p, p[0..8) readable.
inline uint32_t small_digits(const char* p, size_t k) {
  if constexpr (std::endian::native == std::endian::little) {
    if (k <= 4) {  // mass and charge numbers: the same in 32 bits
      uint32_t w;
      std::memcpy(&w, p, 4);
      uint32_t y = (w ^ 0x30303030u) << (8 * (4 - k));
      y = y * 10 + (y >> 8);
      return (((y & 0x00FF00FFu) * (1 + (100u << 16))) >> 16) & 0xFFFFu;
    }
    uint64_t v;
    std::memcpy(&v, p, 8);
    // The digits as byte values, the first one highest, led by zero bytes.
    uint64_t x = (v ^ 0x3030303030303030u) << (8 * (8 - k));
    x = x * 10 + (x >> 8);  // pairs of digits
    x = (((x & 0x000000FF000000FFu) * (100 + (uint64_t{1000000} << 32))) +
         (((x >> 16) & 0x000000FF000000FFu) * (1 + (uint64_t{10000} << 32)))) >> 32;
    return static_cast<uint32_t>(x);
  } else {
    uint32_t m = 0;
    for (size_t i = 0; i < k; ++i) m = m * 10 + static_cast<uint32_t>(p[i] - '0');
    return m;
  }
}

// The statement at pos recognised without converting it (n >= 3): n values, each
// [-] digits [. digits] with 1 to 15 digits, on one record and apart by blanks,
// the first two unsigned whole numbers of at most seven digits, the last one
// followed as after_last_value allows. convert reads every such statement, to
// the same end. Returns where the next statement starts, and the key; 0 for any
// other statement.
inline size_t skim(const char* data, size_t size, size_t pos, int n, uint32_t& key) {
  if (n < 3) return 0;
  const char* q = data + pos;
  while (*q == ' ' || *q == '\t') ++q;
  const size_t ka = digit_run8(q);
  if (ka - 1 >= 7) return 0;  // none, or more than seven
  const uint32_t a = small_digits(q, ka);
  q += ka;
  if (*q != ' ' && *q != '\t') return 0;
  do ++q; while (*q == ' ' || *q == '\t');
  const size_t kz = digit_run8(q);
  if (kz - 1 >= 7) return 0;
  const uint32_t z = small_digits(q, kz);
  q += kz;
  for (int i = 2; i < n; ++i) {
    if (*q != ' ' && *q != '\t') return 0;
    do ++q; while (*q == ' ' || *q == '\t');
    q += *q == '-';
    size_t digits = skip_digits(q);
    if (*q == '.') digits += skip_digits(++q);
    if (digits - 1 >= 15) return 0;  // none, or more than 15
  }
  const size_t next = after_last_value(data, size, q);
  key = ((a < 65535) & (z < 65535)) != 0 ? (a << 16 | z) : kNoKey;
  return next;
}

}  // namespace textio::plain
