// Free-form (list-directed) reading of one input statement from a sequence of records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "detail/numeric.hpp"
#include "detail/numparse.hpp"

namespace hicap::detail {

constexpr int kMaxTargets = 8;

// Records of a text held in memory: a record ends at a line feed, one carriage
// return before it is dropped, and a last line without a line end is a record.
// data[size] must be readable and hold a character that is neither a digit nor a
// blank (a NUL, as std::string and the units provide): the reader relies on it
// to stop its digit and blank scans without testing for the record's end.
struct MemoryRecords {
  const char* data;
  size_t size;
  size_t pos;  // start of the next record

  bool next(const char*& b, const char*& e) {
    if (pos >= size) return false;
    const char* s = data + pos;
    const void* nl = std::memchr(s, '\n', size - pos);
    if (nl != nullptr) {
      e = static_cast<const char*>(nl);
      pos = static_cast<size_t>(e - data) + 1;
      if (e > s && e[-1] == '\r') --e;
    } else {
      e = data + size;
      pos = size;
    }
    b = s;
    return true;
  }
};

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Characters that end a value: blank, tab, comma, slash.
struct ValueEnds {
  bool table[256] = {};
  constexpr ValueEnds() {
    table[static_cast<unsigned char>(' ')] = true;
    table[static_cast<unsigned char>('\t')] = true;
    table[static_cast<unsigned char>(',')] = true;
    table[static_cast<unsigned char>('/')] = true;
  }
};
inline constexpr ValueEnds kValueEnds{};
inline bool ends_value(char c) { return kValueEnds.table[static_cast<unsigned char>(c)]; }

// Every record a source hands out is followed, at *e, by a character that is
// neither a digit nor a blank: a line end or the terminator described above.

// Reads one statement of n targets (n <= kMaxTargets) from src, which must
// start at the statement's first record. Targets that receive a value are set in
// vals and flagged in mask; nulls, a slash and running out leave them alone.
// Returns 0, or the diagnostic: 24 when the records end before the n targets
// are served, 59 or 64 for a value that is not a number. On return src stands
// at the record after the last one the statement used. When bad is given, it
// receives the start of the value that is not a number (for messages that
// point at it).
template <class Src>
int parse_statement(Src& src, int n, double* vals, unsigned& mask, const char** bad = nullptr) {
  mask = 0;
  int filled = 0;
  bool value_since_comma = false;
  const char* b;
  const char* e;
  if (!src.next(b, e)) return kEndOfFile;
  for (;;) {
    while (is_blank(*b)) ++b;  // stops at *e at the latest
    if (b == e) {
      if (!src.next(b, e)) return kEndOfFile;
      continue;
    }
    const char c = *b;
    if (c == ',') {
      ++b;
      if (!value_since_comma && ++filled >= n) return 0;  // a null value
      value_since_comma = false;
      continue;
    }
    if (c == '/') return 0;
    // The common shape, [-] digits [. digits] ending at a separator, is converted
    // while it is scanned (exactly: see parse_number); anything else takes the
    // general route below.
    {
      const char* q = b;
      const bool neg = *q == '-';
      if (neg) ++q;
      const char* d0 = q;
      uint64_t m = 0;
      while (static_cast<unsigned>(*q - '0') < 10u) m = m * 10 + static_cast<uint64_t>(*q++ - '0');
      int frac = 0;
      if (q != e && *q == '.') {
        const char* f = ++q;
        while (static_cast<unsigned>(*q - '0') < 10u) m = m * 10 + static_cast<uint64_t>(*q++ - '0');
        frac = static_cast<int>(q - f);
      }
      const int digits = static_cast<int>(q - d0) - (frac > 0 || (q > d0 && q[-1] == '.') ? 1 : 0);
      if (digits > 0 && digits <= 19 && m <= (uint64_t{1} << 53) && (q == e || ends_value(*q))) {
        const double v = static_cast<double>(m) / kExactPow10[frac];
        vals[filled] = neg ? -v : v;
        mask |= 1u << filled;
        b = q;
        value_since_comma = true;
        if (++filled >= n) return 0;
        continue;
      }
    }
    const char* t = b;
    const char* star = nullptr;
    for (; b != e && !ends_value(*b); ++b) {
      if (*b == '*' && star == nullptr) star = b;
    }
    value_since_comma = true;
    // r*c stands for r copies of c, r* for r nulls.
    long long repeat = 1;
    const char* vb = t;
    if (star != nullptr) {
      if (star == t) {
        if (bad != nullptr) *bad = t;
        return kSyntax;
      }
      repeat = 0;
      for (const char* q = t; q != star; ++q) {
        if (*q < '0' || *q > '9') {
          if (bad != nullptr) *bad = t;
          return kSyntax;
        }
        if (repeat < kMaxTargets + 1) repeat = repeat * 10 + (*q - '0');
      }
      if (repeat == 0) {
        if (bad != nullptr) *bad = t;
        return kSyntax;
      }
      vb = star + 1;
      if (vb == b) {
        filled += static_cast<int>(repeat > n ? n : repeat);
        if (filled >= n) return 0;
        continue;
      }
    }
    const NumParse np = parse_number(vb, b);
    if (np.err != 0) {
      if (bad != nullptr) *bad = t;
      return np.err;
    }
    for (; repeat > 0 && filled < n; --repeat, ++filled) {
      vals[filled] = np.value;
      mask |= 1u << filled;
    }
    if (filled >= n) return 0;
  }
}

}  // namespace hicap::detail
