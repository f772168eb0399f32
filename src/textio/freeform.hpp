// Free-form (list-directed) reading of one input statement from a sequence of records.
#pragma once

#include <cstddef>
#include <cstring>

#include "textio/diag.hpp"
#include "textio/numparse.hpp"

namespace textio {

constexpr int kMaxTargets = 8;

// Records of a text held in memory: a record ends at a line feed, one carriage
// return before it is dropped, and a last line without a line end is a record.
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
inline bool ends_value(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/'; }

// Reads one statement of n targets (n <= kMaxTargets) from src, which must
// start at the statement's first record. Targets that receive a value are set in
// vals and flagged in mask; nulls, a slash and running out leave them alone.
// Returns 0, or the diagnostic: 24 when the records end before the n targets
// are served, 59 or 64 for a value that is not a number. On return src stands
// at the record after the last one the statement used.
template <class Src>
int parse_statement(Src& src, int n, double* vals, unsigned& mask) {
  mask = 0;
  int filled = 0;
  bool value_since_comma = false;
  const char* b;
  const char* e;
  if (!src.next(b, e)) return kEndOfFile;
  for (;;) {
    while (b != e && is_blank(*b)) ++b;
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
    const char* t = b;
    while (b != e && !ends_value(*b)) ++b;
    value_since_comma = true;
    // r*c stands for r copies of c, r* for r nulls.
    long long repeat = 1;
    const char* vb = t;
    const char* star = static_cast<const char*>(std::memchr(t, '*', static_cast<size_t>(b - t)));
    if (star != nullptr) {
      if (star == t) return kSyntax;
      repeat = 0;
      for (const char* q = t; q != star; ++q) {
        if (*q < '0' || *q > '9') return kSyntax;
        if (repeat < kMaxTargets + 1) repeat = repeat * 10 + (*q - '0');
      }
      if (repeat == 0) return kSyntax;
      vb = star + 1;
      if (vb == b) {
        filled += static_cast<int>(repeat > n ? n : repeat);
        if (filled >= n) return 0;
        continue;
      }
    }
    const NumParse np = parse_number(vb, b);
    if (np.err != 0) return np.err;
    for (; repeat > 0 && filled < n; --repeat, ++filled) {
      vals[filled] = np.value;
      mask |= 1u << filled;
    }
    if (filled >= n) return 0;
  }
}

}  // namespace textio
