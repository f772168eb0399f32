// Chemical element symbols for the reaction line.
#pragma once

#include <cstdint>
#include <string_view>

namespace hicap {

// Two characters: the symbol of element z (a one-letter symbol followed by a
// blank), for z = 1..118; "??" for any other charge number.
std::string_view element_symbol(int32_t z);

// The symbol of element z without padding ("H", "Ca"), and the IUPAC systematic
// symbols beyond Og up to Z = 130 ("Uue", "Ubn", ..., "Utn"); empty outside 1..130.
std::string_view element_name(int32_t z);

// The charge number of a symbol of element_name in any letter case ("ca", "CA",
// "ubn"), or 0.
int32_t element_z(std::string_view symbol);

}  // namespace hicap
