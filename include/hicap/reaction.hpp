// A reaction: projectile (partner 1) on target (partner 2), by mass and charge
// number, as the model reads them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hicap {

struct Reaction {
  double A1 = 0.0, Z1 = 0.0;  // projectile
  double A2 = 0.0, Z2 = 0.0;  // target
};

// One nuclide, as in "208Pb", "pb208", "Pb-208" or "208 82".
struct NuclideId {
  int A = 0, Z = 0;
};

// Parses a nuclide: mass number and element symbol in either order (symbols H
// to Og and the systematic Uue..Utn of Z = 119..130, in any letter case, an
// optional '-' between), or "A Z". Throws
// InputError for text that is not a nuclide, for A or Z not a positive whole
// number, and for Z > A; its what() is one line that quotes the text and says
// what is wrong (no source, line or column: the text is short).
NuclideId parse_nuclide(std::string_view text);

// Parses a reaction as physicists write it: "48Ca+208Pb", "48Ca + 208Pb",
// "ca48+pb208", or four numbers "48 20 208 82" (blanks or commas). Throws
// InputError with a one-line reason otherwise, as parse_nuclide does.
Reaction parse_reaction(std::string_view text);

// Checks a reaction given by its numbers as parse_reaction checks typed ones:
// A and Z positive whole numbers up to 9999, Z <= A. Throws InputError with a
// one-line reason otherwise, e.g. "\"48.5 20 208 82\" is not a reaction: \"48.5\"
// is not a positive whole number".
void check_reaction(const Reaction& r);

// "48Ca+208Pb"; numbers that are not whole give the four numbers instead.
std::string reaction_label(const Reaction& r);
// "208Pb"
std::string nuclide_label(double A, double Z);

// Two characters: the symbol of element z (a one-letter symbol followed by a
// blank), for z = 1..118; "??" for any other charge number.
std::string_view element_symbol(int32_t z);

// The symbol of element z without padding ("H", "Ca"); empty outside 1..118.
std::string_view element_name(int32_t z);

// The charge number of a symbol in any letter case ("ca", "CA"), or 0.
int32_t element_z(std::string_view symbol);

}  // namespace hicap
