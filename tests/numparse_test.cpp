// One value of free-form input to a double: every accepted form and every refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "detail/numparse.hpp"

namespace {

// One input text with the value and error code expected for it; the refusal table leaves value at
// zero, and only err is compared there.
struct Row {
  const char* text;
  double value;
  // Zero means accepted; the refusal table below uses 59 for a syntax error and 64 for a
  // conversion error or a value past the largest double.
  int err;
};

const double kInf = std::numeric_limits<double>::infinity();

TEST(ParseNumber, AcceptedForms) {
  // Underflow is accepted and gives zero, while overflow is refused. A sign directly after the
  // mantissa starts an exponent, so "1.5+1" is 15 and "-2.5-3" is -0.0025.
  const Row rows[] = {
      {"12", 12.0, 0},         {"12.", 12.0, 0},         {".5", 0.5, 0},
      {"-3.25", -3.25, 0},     {"+7", 7.0, 0},           {"1.5E+01", 15.0, 0},
      {"1.5e1", 15.0, 0},      {"1.5D1", 15.0, 0},       {"1.5d-1", 0.15, 0},
      {"1.5Q1", 15.0, 0},      {"1.5q+1", 15.0, 0},      {"1.5+1", 15.0, 0},
      {"1.5-1", 0.15, 0},      {"-2.5-3", -0.0025, 0},   {"0", 0.0, 0},
      {"000.000", 0.0, 0},     {"-21.748519", -21.748519, 0},
      {"47.307732", 47.307732, 0}, {"0.1", 0.1, 0},      {"1e22", 1e22, 0},
      {"1e23", 1e23, 0},       {"123456789012345678901234567890", 1.2345678901234568e29, 0},
      {"0.000000000000000000000000000001", 1e-30, 0},
      {"9007199254740993", 9007199254740992.0, 0},  // halfway: ties to even
      {"1.7976931348623157e308", 1.7976931348623157e308, 0},
      {"4.9e-324", 4.9e-324, 0},
      {"1e-400", 0.0, 0},      {"2.5e-99999999999", 0.0, 0},
      {"inf", kInf, 0},        {"-Inf", -kInf, 0},       {"INFINITY", kInf, 0},
      {"+infinity", kInf, 0},
  };
  for (const Row& r : rows) {
    // The end pointer comes from strlen, so parse_number reads exactly the characters of the text
    // and never the terminating NUL.
    const auto got = hicap::detail::parse_number(r.text, r.text + std::strlen(r.text));
    EXPECT_EQ(got.err, 0) << r.text;
    // The doubles are compared exactly, so each accepted form must round to the same double as the
    // literal in the table.
    EXPECT_EQ(got.value, r.value) << r.text;
  }
}

TEST(ParseNumber, SignOfZeroIsKept) {
  const char* t = "-0.0";
  // The 4 is the length of "-0.0". The test needs signbit here because -0.0 == 0.0, so an equality
  // check would also pass for +0.
  auto v = hicap::detail::parse_number(t, t + 4);
  EXPECT_EQ(v.err, 0);
  EXPECT_TRUE(std::signbit(v.value));
  t = "-1e-999";
  v = hicap::detail::parse_number(t, t + 7);
  EXPECT_EQ(v.err, 0);
  // This only shows the result is a zero; the signbit check after it shows the minus survived the
  // underflow of -1e-999.
  EXPECT_EQ(v.value, 0.0);
  EXPECT_TRUE(std::signbit(v.value));
}

TEST(ParseNumber, NaNInAnyCase) {
  for (const char* t : {"NaN", "nan", "NAN", "nAn"}) {
    const auto v = hicap::detail::parse_number(t, t + std::strlen(t));
    EXPECT_EQ(v.err, 0) << t;
    // NaN never equals itself, so isnan is the only usable check.
    EXPECT_TRUE(std::isnan(v.value)) << t;
  }
}

TEST(ParseNumber, Refusals) {
  const Row rows[] = {
      // a character that cannot belong to a number: syntax error
      {"abc", 0, 59}, {"12x", 0, 59}, {"T", 0, 59}, {"F", 0, 59}, {"'12'", 0, 59},
      {"(1)", 0, 59}, {"infx", 0, 59}, {"nana", 0, 59}, {"1,5", 0, 59}, {"1_000", 0, 59},
      // a NaN has no sign
      {"-nan", 0, 59}, {"+NaN", 0, 59}, {"-NAN", 0, 59},
      // only number characters, but not a number: conversion error
      {"1.2.3", 0, 64}, {"1e5e5", 0, 64}, {"+", 0, 64}, {"-", 0, 64}, {".", 0, 64},
      {"e5", 0, 64}, {"D", 0, 64}, {"1e", 0, 64}, {"1e+", 0, 64}, {"--5", 0, 64},
      {"1+", 0, 64}, {"1.5E+1.0", 0, 64},
      // beyond the largest double
      {"1e400", 0, 64}, {"-1.8e308", 0, 64}, {"1e99999999999999999999", 0, 64},
  };
  for (const Row& r : rows) {
    const auto got = hicap::detail::parse_number(r.text, r.text + std::strlen(r.text));
    EXPECT_EQ(got.err, r.err) << r.text;
  }
}

// The fast path and the general path must agree with the standard conversion.
TEST(ParseNumber, MatchesStrtodOnManyDecimals) {
  unsigned long long seed = 12345;
  char buf[64];
  for (int i = 0; i < 200000; ++i) {
    // A 64-bit linear congruential step from a fixed seed, so the 200000 inputs are the same on
    // every run; the unsigned multiply wraps modulo 2^64, which is defined behaviour.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // The mantissa is below 10^17, so it has at most 17 digits.
    const unsigned long long mant = (seed >> 11) % 100000000000000000ull;
    // This gives 0 to 19; taken mod 18 below, 18 and 19 act as 0 and 1 fraction digits.
    const int digits_after = static_cast<int>((seed >> 3) % 20);
    // Decimal exponents from -40 to 39.
    const int exp = static_cast<int>((seed >> 40) % 80) - 40;
    // div is 10^(digits_after % 18), at most 10^17. For example, 3 gives 1000, and mant 1234567
    // then prints as "1234.567".
    const unsigned long long div = [&] {
      unsigned long long p = 1;
      for (int k = 0; k < digits_after % 18; ++k) p *= 10;
      return p;
    }();
    int len;
    // Zero padding keeps the fraction's leading zeros: mant 1000005 with div 1000 prints
    // "1000.005", not "1000.5".
    if (div > 1)
      len = std::snprintf(buf, sizeof buf, "%llu.%0*llu", mant / div, digits_after % 18, mant % div);
    else
      len = std::snprintf(buf, sizeof buf, "%llu", mant);
    // Every third input gets an exponent, such as "1234.567e-12". The longest text, 17 digits with
    // a point and "e-40", fits the 64-byte buffer.
    if (i % 3 == 0) len += std::snprintf(buf + len, sizeof buf - static_cast<size_t>(len), "e%d", exp);
    const std::string s(buf, static_cast<size_t>(len));
    const auto got = hicap::detail::parse_number(s.data(), s.data() + s.size());
    ASSERT_EQ(got.err, 0) << s;
    // ASSERT stops at the first mismatch, and the failure message shows the text that was parsed.
    ASSERT_EQ(got.value, std::strtod(s.c_str(), nullptr)) << s;
  }
}

}  // namespace
