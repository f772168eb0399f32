// Rendering of numbers in fixed-width text fields.
#pragma once

#include <cstdint>

namespace textio {

// Writes x into exactly w columns (w <= 16) with d digits after the point (d <= 9),
// right-justified. Rounding is to the nearest decimal of d places of the exact
// binary value; a value exactly halfway goes to the even last digit (the rule of
// std::to_chars). A value that rounds to zero has no sign; the 0 before the point
// is written when there is room. NaN and Infinity/Inf are right-justified; a text
// that does not fit gives w asterisks.
void render_fixed(char* out, double x, int w, int d);

// The same as render_fixed(out, x, 9, 4) for x in [+0, 1] (sign bit clear): the
// transmissions of "T.DAT". x outside that range is the caller's error.
void render_f9_4_unit(char* out, double x);

// A 16-bit integer right-justified in 7 columns.
void render_int7(char* out, int16_t v);

}  // namespace textio
