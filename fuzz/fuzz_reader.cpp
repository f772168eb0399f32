// Any bytes as a table: every statement either reads or ends with its diagnostic,
// positions only move forward, and every value read renders in every field the
// program uses exactly as the standard library's exact conversion says.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "textio/fixed.hpp"
#include "detail/freeform.hpp"

namespace {

void check_render(double x, int w, int d) {
  char out[32];
  std::memset(out, '?', sizeof out);
  textio::render_fixed(out, x, w, d);
  for (int i = w; i < 32; ++i) {
    if (out[i] != '?') std::abort();  // wrote outside its field
  }
  std::string expected;
  if (x != x) {
    expected = "NaN";
  } else if (x == __builtin_inf() || x == -__builtin_inf()) {
    expected = x < 0 ? "-Infinity" : "Infinity";
    if (static_cast<int>(expected.size()) > w) expected = x < 0 ? "-Inf" : "Inf";
  } else {
    char ref[400];
    auto r = std::to_chars(ref, ref + sizeof ref, x, std::chars_format::fixed, d);
    expected.assign(ref, r.ptr);
    if (expected.find_first_not_of("-0.") == std::string::npos && expected[0] == '-') expected.erase(0, 1);
    const bool zero_int = expected.compare(expected[0] == '-' ? 1 : 0, 2, "0.") == 0;
    if (static_cast<int>(expected.size()) > w && zero_int) expected.erase(expected[0] == '-' ? 1 : 0, 1);
  }
  std::string field = static_cast<int>(expected.size()) > w ? std::string(w, '*')
                                                            : std::string(w - expected.size(), ' ') + expected;
  if (std::memcmp(out, field.data(), static_cast<size_t>(w)) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // NUL after the end
  const int n = size > 0 ? 1 + data[0] % hicap::detail::kMaxTargets : 5;
  hicap::detail::MemoryRecords src{text.data(), text.size(), 0};
  double vals[hicap::detail::kMaxTargets];
  for (int guard = 0; src.pos < src.size; ++guard) {
    const size_t before = src.pos;
    unsigned mask = 0;
    const int err = hicap::detail::parse_statement(src, n, vals, mask);
    if (err != 0 && err != 24 && err != 59 && err != 64) std::abort();
    if (err != 0) break;
    if (src.pos <= before) std::abort();  // a statement always consumes a record
    if (mask >> n) std::abort();
    for (int i = 0; i < n; ++i) {
      if (!(mask & (1u << i))) continue;
      check_render(vals[i], 15, 7);
      check_render(vals[i], 9, 4);
      check_render(vals[i], 9, 2);
      check_render(vals[i], 10, 3);
      check_render(vals[i], 5, 4);
    }
  }
  return 0;
}
