// Conversion of one free-form input value (already cut out of its record) to a double.
#pragma once

namespace hicap::detail {

// What can go wrong while reading free-form values. The numbers are those the
// console program shows in its diagnostics and exit statuses.
enum ReadError : int {
  kEndOfFile = 24,   // the records ended before every value was read
  kSyntax = 59,      // a character that cannot be part of a number
  kConversion = 64,  // number characters that do not make a number, or out of range
};

struct NumParse {
  double value;  // valid when err == 0
  int err;       // 0, or a ReadError: kSyntax, kConversion
};

// Accepted: [sign] digits [. [digits]] | [sign] . digits, optionally followed by an
// exponent: a letter E, D or Q (either case) and an optionally signed integer, or a
// sign and an integer directly after the digits (1.5+1 is 15.0). Also Inf and
// Infinity in any case, optionally signed, and NaN in any case without a sign. The result is the nearest double; a value
// below the smallest double becomes zero, one above the largest is error 64.
// A character that cannot belong to a number gives 59; number characters in a shape
// that is not a number (1.2.3, 1e, +, .) give 64.
NumParse parse_number(const char* begin, const char* end);

}  // namespace hicap::detail
