// Fixed-point and integer fields, byte for byte.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "textio/fixed.hpp"

namespace {

std::string F(double x, int w, int d) {
  char buf[32];
  textio::render_fixed(buf, x, w, d);
  return std::string(buf, static_cast<size_t>(w));
}

const double kInf = std::numeric_limits<double>::infinity();

TEST(RenderFixed, Examples) {
  struct Row {
    double x;
    int w, d;
    const char* text;
  } rows[] = {
      {0.5, 9, 4, "   0.5000"},
      {-152.5, 10, 3, "  -152.500"},
      {12345678.9, 15, 7, "***************"},
      {999999.994, 9, 2, "999999.99"},
      {999999.996, 9, 2, "*********"},
      {3.436754e-9, 15, 7, "      0.0000000"},
      {-2.5, 15, 7, "     -2.5000000"},
      {1.0e7, 15, 7, "***************"},
      {kInf, 15, 7, "       Infinity"},
      {-kInf, 9, 3, "-Infinity"},
      {std::nan(""), 9, 4, "      NaN"},
      {-0.00001, 9, 4, "   0.0000"},
      {-0.0, 9, 4, "   0.0000"},
      // edges of a field
      {9999999.99999994, 15, 7, "9999999.9999999"},
      {-999999.9999999, 15, 7, "-999999.9999999"},
      {-9999999.0, 15, 7, "***************"},
      {-0.5, 7, 4, "-0.5000"},
      {-0.5, 6, 4, "-.5000"},   // no room for the 0
      {0.5, 5, 4, ".5000"},
      {0.5, 4, 4, "****"},
      {-0.00004999, 6, 4, "0.0000"},
      {-0.00005001, 7, 4, "-0.0001"},
      {kInf, 7, 2, "    Inf"},
      {-kInf, 4, 2, "-Inf"},
      {-kInf, 3, 2, "***"},
      {1e300, 15, 7, "***************"},
      {5e-324, 9, 4, "   0.0000"},
      {190.0, 9, 2, "   190.00"},
      {12.0, 9, 2, "    12.00"},
      {1000000.0, 9, 2, "*********"},
      {-1.0, 10, 3, "    -1.000"},
      {0.125, 5, 2, " 0.12"},   // exact tie: to the even digit
      {0.375, 5, 2, " 0.38"},
      {2.5, 4, 0, "  2."},
  };
  for (const auto& r : rows) EXPECT_EQ(F(r.x, r.w, r.d), r.text) << r.x << " F(" << r.w << "," << r.d << ")";
}

// The decimal rounding is that of std::to_chars with a precision, on many values.
TEST(RenderFixed, AgreesWithExactConversion) {
  unsigned long long seed = 99;
  for (int i = 0; i < 300000; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    double x;
    const unsigned long long bits = seed;
    if (i % 2 == 0) {
      std::memcpy(&x, &bits, sizeof x);
      if (!std::isfinite(x)) continue;
      x = std::fmod(x, 1e9);
    } else {
      x = static_cast<double>(static_cast<long long>(seed >> 20) % 2000000000) / 1024.0;
    }
    const int d = (i % 3 == 0) ? 7 : (i % 3 == 1 ? 4 : 2);
    const int w = d == 7 ? 15 : 9;
    char ref[400];
    auto r = std::to_chars(ref, ref + sizeof ref, x, std::chars_format::fixed, d);
    std::string s(ref, r.ptr);
    // Sign only when something other than zeros is shown; the 0 before the point
    // kept when there is room (always, for these widths and values that fit).
    bool all_zero = s.find_first_not_of("-0.") == std::string::npos;
    if (all_zero && s[0] == '-') s.erase(0, 1);
    std::string expected = s.size() > static_cast<size_t>(w) ? std::string(w, '*')
                                                             : std::string(w - s.size(), ' ') + s;
    ASSERT_EQ(F(x, w, d), expected) << x;
  }
}

// The transmissions' own path gives the bytes of the general one on [0, 1]:
// random values, exact ties at every fourth decimal, their neighbours, the ends
// of the range and subnormals.
TEST(RenderF94Unit, AgreesWithGeneralRenderer) {
  auto check = [](double x) {
    char fast[9];
    textio::render_f9_4_unit(fast, x);
    ASSERT_EQ(std::string(fast, 9), F(x, 9, 4)) << x;
  };
  unsigned long long seed = 7;
  for (int i = 0; i < 400000; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const double u = static_cast<double>(seed >> 11) / 9007199254740992.0;  // [0, 1)
    // Uniform, and spread over the exponents down to 1e-300.
    check(i % 2 == 0 ? u : std::pow(u, 1.0 + static_cast<double>(i % 997)));
  }
  for (int k = 0; k <= 20000; ++k) {
    const double mid = static_cast<double>(k) / 20000.0;
    check(mid);
    check(std::nextafter(mid, 0.0));
    check(std::nextafter(mid, 2.0) <= 1.0 ? std::nextafter(mid, 2.0) : 1.0);
  }
  // Around the band in which the product by 10^4 is too close to a half to
  // decide alone.
  for (int k = 0; k < 10000; k += 7) {
    for (double d : {-0x1.2p-30, -0x1p-30, -0x1.cp-31, 0x1.cp-31, 0x1p-30, 0x1.2p-30, 0x1p-20}) {
      check((static_cast<double>(k) + 0.5 + d) / 10000.0);
    }
  }
  const double exact_ties[] = {0.03125, 0.09375, 0.15625, 0.21875, 0.96875};
  for (double x : exact_ties) check(x);
  EXPECT_EQ(F(0.03125, 9, 4), "   0.0312");  // a tie in binary: to the even digit
  check(0.0);
  check(1.0);
  check(std::nextafter(1.0, 0.0));
  check(std::numeric_limits<double>::denorm_min());
  check(std::numeric_limits<double>::min());
  check(0.99995);
  check(0.00005);
}

TEST(RenderInt7, Values) {
  struct Row {
    int16_t v;
    const char* text;
  } rows[] = {{48, "     48"}, {0, "      0"}, {-1, "     -1"}, {32767, "  32767"}, {-32768, " -32768"}};
  for (const auto& r : rows) {
    char buf[8];
    textio::render_int7(buf, r.v);
    EXPECT_EQ(std::string(buf, 7), r.text);
  }
}

}  // namespace
