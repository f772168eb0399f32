// Chemical element symbols for the reaction line.
#pragma once

#include <cstdint>
#include <string_view>

namespace hicap {

// Two characters: the symbol of element z (a one-letter symbol followed by a
// blank), for z = 1..118; "??" for any other charge number.
std::string_view element_symbol(int32_t z);

}  // namespace hicap
