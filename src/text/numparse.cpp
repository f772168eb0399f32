#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

#include "detail/numeric.hpp"
#include "detail/numparse.hpp"

namespace hicap::detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_number_char(char c) {
  switch (c) {
    case '+': case '-': case '.':
    case 'e': case 'E': case 'd': case 'D': case 'q': case 'Q':
      return true;
    default:
      return is_digit(c);
  }
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_word(const char* b, const char* e, const char* word) {
  for (; b != e; ++b, ++word) {
    if (*word == '\0' || lower(*b) != *word) return false;
  }
  return *word == '\0';
}

NumParse parse_general(const char* b, const char* e);

}  // namespace

NumParse parse_number(const char* b, const char* e) {
  // Fast path for the table's own shape: [sign] digits [. digits], at most 19
  // digits, no exponent. The digits make an exact integer and the power of ten is
  // exact, so one correctly rounded division gives the nearest double.
  {
    const char* p = b;
    const bool neg = p != e && *p == '-';
    if (p != e && (*p == '-' || *p == '+')) ++p;
    uint64_t m = 0;
    const char* q = p;
    while (q != e && is_digit(*q)) m = m * 10 + static_cast<uint64_t>(*q++ - '0');
    int digits = static_cast<int>(q - p);
    int frac = 0;
    if (q != e && *q == '.') {
      const char* f = ++q;
      while (q != e && is_digit(*q)) m = m * 10 + static_cast<uint64_t>(*q++ - '0');
      frac = static_cast<int>(q - f);
      digits += frac;
    }
    if (q == e && digits > 0 && digits <= 19 && m <= (uint64_t{1} << 53)) {
      const double v = static_cast<double>(m) / kExactPow10[frac];
      return {neg ? -v : v, 0};
    }
  }
  return parse_general(b, e);
}

namespace {
NumParse parse_general(const char* b, const char* e) {
  // Words first: they are the only values with letters other than exponent letters.
  const char* p = b;
  bool neg = false;
  if (p != e && (*p == '+' || *p == '-')) {
    neg = (*p == '-');
    ++p;
  }
  for (const char* q = b; q != e; ++q) {
    if (!is_number_char(*q)) {
      if (equals_word(p, e, "inf") || equals_word(p, e, "infinity")) {
        double inf = std::numeric_limits<double>::infinity();
        return {neg ? -inf : inf, 0};
      }
      // A NaN has no sign: "+NaN" and "-nan" are words like any other.
      if (p == b && equals_word(p, e, "nan")) return {std::numeric_limits<double>::quiet_NaN(), 0};
      return {0.0, kSyntax};
    }
  }

  // Mantissa: digits with at most one point, at least one digit. The value is
  // m * 10^dec_scale; up to 19 significant digits are gathered exactly.
  const char* mant_begin = p;
  uint64_t m = 0;
  int sig = 0;
  bool truncated = false;  // a non-zero digit beyond the 19 gathered
  long long dec_scale = 0;
  int digits = 0;
  bool nonzero = false;
  bool point = false;
  int int_sig = 0;    // integer digits from the first non-zero one
  int frac_zero = 0;  // zeros after the point before the first non-zero digit
  for (; p != e; ++p) {
    char c = *p;
    if (is_digit(c)) {
      ++digits;
      if (!nonzero && c == '0') {
        if (point) {
          ++frac_zero;
          --dec_scale;
        }
        continue;
      }
      nonzero = true;
      if (!point) ++int_sig;
      if (sig < 19) {
        m = m * 10 + static_cast<uint64_t>(c - '0');
        ++sig;
        if (point) --dec_scale;
      } else {
        if (c != '0') truncated = true;
        if (!point) ++dec_scale;
      }
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return {0.0, kConversion};
  const char* mant_end = p;
  // Decimal exponent of the first significant digit, before the written exponent.
  const long long lead_exp = int_sig > 0 ? int_sig - 1 : -(frac_zero + 1);

  // Exponent: a letter and an optionally signed integer, or a sign and an integer.
  long long exp = 0;
  if (p != e) {
    if (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D' || *p == 'q' || *p == 'Q') ++p;
    else if (*p != '+' && *p != '-') return {0.0, kConversion};
    bool eneg = false;
    if (p != e && (*p == '+' || *p == '-')) {
      eneg = (*p == '-');
      ++p;
    }
    if (p == e) return {0.0, kConversion};
    for (; p != e; ++p) {
      if (!is_digit(*p)) return {0.0, kConversion};
      if (exp < 100000000) exp = exp * 10 + (*p - '0');
    }
    if (eneg) exp = -exp;
  }

  if (!nonzero) return {neg ? -0.0 : 0.0, 0};

  // Exact fast path: the digits fit a double exactly and so does the power of ten;
  // one correctly rounded multiplication or division gives the nearest double.
  long long scale = exp + dec_scale;
  if (!truncated && m <= (uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
    double v = static_cast<double>(m);
    v = scale < 0 ? v / kExactPow10[-scale] : v * kExactPow10[scale];
    return {neg ? -v : v, 0};
  }

  // General case: hand a normalised text to the standard library's exact conversion.
  // (A rare path: exponents, long mantissas.)
  std::string text;
  if (neg) text += '-';
  text.append(mant_begin, mant_end);
  text += 'e';
  text += std::to_string(exp);
  double v = 0.0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the range in one direction or the other: the position of the first
    // significant digit tells which.
    if (lead_exp + exp > 0) return {0.0, kConversion};
    return {neg ? -0.0 : 0.0, 0};
  }
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return {0.0, kConversion};
  return {v, 0};
}

}  // namespace

}  // namespace hicap::detail
