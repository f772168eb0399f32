// Decimal text arithmetic for the table builder: numbers of the source tables
// are rescaled and rounded digit by digit, never through binary floating point.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hicap::detail {

// The number written in `text` divided by 10^shift and rounded to `decimals`
// places (round half to even), written as [-]digits.digits with exactly
// `decimals` places and no leading zeros but one before the point.
//
// `text` is a plain decimal number: an optional sign, digits with at most one
// decimal point (at least one digit in all), and an optional exponent
// ("1.3e-05"). The sign is kept as written, also when the result is zero
// ("-0.0" gives "-0.000"): a source that prints a negative zero means it.
// Returns nothing when `text` is not such a number.
std::optional<std::string> rescale_decimal(std::string_view text, int shift, int decimals);

}  // namespace hicap::detail
