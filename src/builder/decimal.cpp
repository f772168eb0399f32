#include "decimal.hpp"

#include <charconv>
#include <cstddef>

namespace hicap::detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Exponents beyond this are refused: no table value comes near it, and it keeps
// the digit strings small.
constexpr int kMaxExponent = 400;

}  // namespace

std::optional<std::string> rescale_decimal(std::string_view text, int shift, int decimals) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  // Mantissa: all its digits in `digits`, the value being digits * 10^scale.
  std::string digits;
  int scale = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (is_digit(c)) {
      digits += c;
      if (point) --scale;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits.empty()) return std::nullopt;

  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i == text.size() || !is_digit(text[i])) return std::nullopt;
    // from_chars does not take a leading '+'.
    if (text[start] == '+') ++start;
    int exponent = 0;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(text.data() + start, last, exponent);
    if (ec != std::errc() || end != last) return std::nullopt;
    if (exponent > kMaxExponent || exponent < -kMaxExponent) return std::nullopt;
    scale += exponent;
    i = text.size();
  }
  if (i != text.size()) return std::nullopt;

  // The result in units of 10^-decimals: digits * 10^(scale - shift + decimals).
  const int up = scale - shift + decimals;
  std::string units;
  if (up >= 0) {
    units = digits;
    units.append(static_cast<std::size_t>(up), '0');
  } else {
    const std::size_t drop = static_cast<std::size_t>(-up);
    std::string dropped;
    if (drop >= digits.size()) {
      units.assign(1, '0');
      dropped.assign(drop - digits.size(), '0');
      dropped += digits;
    } else {
      units = digits.substr(0, digits.size() - drop);
      dropped = digits.substr(digits.size() - drop);
    }
    // Half to even: above one half rounds up, exactly one half rounds to the
    // even neighbour, below stays.
    bool round_up = false;
    if (dropped[0] > '5') {
      round_up = true;
    } else if (dropped[0] == '5') {
      const bool beyond_half = dropped.find_first_not_of('0', 1) != std::string::npos;
      const bool odd = (units.back() - '0') % 2 == 1;
      round_up = beyond_half || odd;
    }
    if (round_up) {
      std::size_t k = units.size();
      while (k > 0 && units[k - 1] == '9') units[--k] = '0';
      if (k == 0) {
        units.insert(units.begin(), '1');
      } else {
        ++units[k - 1];
      }
    }
  }

  const std::size_t lead = units.find_first_not_of('0');
  units.erase(0, lead == std::string::npos ? units.size() : lead);
  const std::size_t places = static_cast<std::size_t>(decimals);
  if (units.size() < places + 1) units.insert(0, places + 1 - units.size(), '0');

  std::string out;
  out.reserve(units.size() + 2);
  if (negative) out += '-';
  out.append(units, 0, units.size() - places);
  if (places > 0) {
    out += '.';
    out.append(units, units.size() - places, places);
  }
  return out;
}

}  // namespace hicap::detail
