// The shorter routes for the table's common statement: whatever they accept, the
// converting route reads to the same end, with the same search key; and the
// little tools under them agree with a character-by-character reading.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "textio/plain.hpp"

namespace {

using textio::plain::kNoKey;
using textio::plain::kPad;

// Text with the reader's end mark and zero padding after it.
std::string padded(const std::string& text) { return text + std::string(kPad + 1, '\0'); }

TEST(Plain, SmallDigitsEveryNumberOfUpToSevenDigits) {
  char buf[32];
  long wrong = 0;
  for (unsigned v = 0; v < 10000000; ++v) {
    for (bool lead : {false, true}) {
      const int n = std::snprintf(buf, sizeof buf, lead ? "%07u" : "%u", v);
      std::memset(buf + n, ' ', 16);  // what follows does not count
      if (textio::plain::small_digits(buf, static_cast<size_t>(n)) != v) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(Plain, DigitRunsAsCharacterByCharacter) {
  std::mt19937_64 rng(7);
  const char alphabet[] = "0123456789 .-/\t\n\r\x80\xff:\x2f";
  for (int i = 0; i < 200000; ++i) {
    char w[24];
    for (char& c : w) c = alphabet[rng() % (sizeof alphabet - 1)];
    if (rng() % 3 == 0) std::memset(w, '7', rng() % 20);  // long runs too
    size_t expect = 0;
    while (expect < 8 && w[expect] >= '0' && w[expect] <= '9') ++expect;
    ASSERT_EQ(textio::plain::digit_run8(w), expect) << std::string(w, 8);
    const char* q = w;
    size_t run = 0;
    while (run < 16 && w[run] >= '0' && w[run] <= '9') ++run;
    if (run < 16) {
      EXPECT_EQ(textio::plain::skip_digits(q), run);
      EXPECT_EQ(q, w + run);
    }
  }
}

// One statement of five values: the shortcut and the converting route.
struct Read {
  size_t skim_next;
  uint32_t key;
  size_t convert_next;
  double vals[5];
};

Read read(const std::string& text) {
  const std::string t = padded(text);
  Read r{};
  r.key = 12345;
  r.skim_next = textio::plain::skim(t.data(), text.size(), 0, 5, r.key);
  r.convert_next = textio::plain::convert(t.data(), text.size(), 0, 5, r.vals);
  return r;
}

void expect_agree(const std::string& text) {
  const Read r = read(text);
  if (r.skim_next == 0) return;
  ASSERT_NE(r.convert_next, 0u) << text;
  EXPECT_EQ(r.skim_next, r.convert_next) << text;
  uint32_t key = 0;
  const bool keyed = textio::plain::small_key(r.vals[0], r.vals[1], key);
  EXPECT_EQ(r.key, keyed ? key : kNoKey) << text;
}

TEST(Plain, ShapesTheShortcutTakesOrLeaves) {
  using namespace std::string_literals;
  struct Row {
    std::string text;
    bool skimmed;
  } rows[] = {
      {"209 77 12.560000 -0.042 0.001\n", true},
      {"1 0 8.071318 0.000 0.000\n", true},
      {"  \t48\t20  -44.2 0.1 0.2  \n1 2 3 4 5\n", true},
      {"48 20 -44.2 0.1 0.2", true},                  // the last record, no line end
      {"48 20 -44.2 0.1 0.2\r\n", true},
      {"48 20 -44.2 0.1 0.2 trailing words\n", true},  // the rest is not read
      {"48 20 -44.2 0.1 0.2,\n", true},
      {"48 20 -44.2 0.1 .5\n", true},
      {"48 20 -44.2 0.1 -5.\n", true},
      {"0048 0020 1 2 3\n", true},                     // key 48, 20
      {"1234567 7654321 1 2 3\n", true},              // no key
      {"65535 1 1 2 3\n", true},                       // no key: 65535 is out
      {"65534 1 1 2 3\n", true},
      {"48 20 123456789012345 0 0\n", true},           // 15 digits
      {"48 20 1234567890123456 0 0\n", false},         // 16
      {"48 20 12345678.9012345 0 0\n", true},
      {"12345678 20 1 2 3\n", false},                  // eight digits of A
      {"-0 20 1 2 3\n", false},                        // signed A
      {"48.0 20 1 2 3\n", false},                      // A with a point
      {"48 20 -44.2 0.1\n0.2\n", false},               // runs on
      {"48 20 -44.2 0.1 0.2x\n", false},
      {"48 20 -44.2 0.1 -\n", false},
      {"48 20 -44.2 0.1 .\n", false},
      {"48 20 -44.2 0.1 1.2.3\n", false},
      {"48 20 -44.2 0.1 0.2\r", false},                // a stray carriage return
      {"48 20 -44.2,0.1 0.2\n", false},
      {"48 20 2*1 0 0\n", false},
      {"48 20 1e3 0 0\n", false},
      {"48 20 +1 0 0\n", false},
      {"\n48 20 1 2 3\n", false},
      {"48 20 1 2 3", true},
      {"48 20 1 2\0 3\n"s, false},
  };
  for (const Row& row : rows) {
    const std::string& text = row.text;
    EXPECT_EQ(read(text).skim_next != 0, row.skimmed) << text;
    expect_agree(text);
  }
  uint32_t key = 0;
  const std::string t = padded("0048 0020 1 2 3\n");
  ASSERT_NE(textio::plain::skim(t.data(), 16, 0, 5, key), 0u);
  EXPECT_EQ(key, (48u << 16) | 20u);
}

// Random records from fragments near and far from the common shape.
TEST(Plain, WhateverTheShortcutTakesConvertsToTheSameEnd) {
  using namespace std::string_literals;
  const std::string fragments[] = {"0", "1", "48", "208", "65534", "65535", "1234567", "12345678", "0048", "-", ".",
                             "-0", "5.", ".5", "-.5", "12.560000", "-0.042", "123456789012345",
                             "1234567890123456", "9007199254740993", "1e3", "x", "2*", ",", "/", " ", "  ",
                             "\t", "\r", "\n", "\r\n", "\0"s};
  std::mt19937 rng(11);
  long skimmed = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    const int pieces = 1 + static_cast<int>(rng() % 14);
    for (int p = 0; p < pieces; ++p) {
      if (rng() % 3 == 0) {
        text += fragments[rng() % (sizeof fragments / sizeof *fragments)];
      } else {
        text += std::to_string(rng() % 300);
        if (rng() % 2) {
          text += '.';
          text += std::to_string(rng() % 1000000);
        }
        text += ' ';
      }
    }
    if (read(text).skim_next != 0) ++skimmed;
    expect_agree(text);
    if (HasFailure()) break;
  }
  EXPECT_GT(skimmed, 1000);  // the comparison above is not empty
}

}  // namespace
