/*
 * Parses nuclides and reactions as users write them, and turns reactions back into labels.
 * parse_nuclide takes two numeric fields "A Z" or a symbolic form read by symbolic; parse_reaction
 * takes four numbers or "projectile+target" with symbolic sides. Every accepted value passes
 * check, which needs A >= 1, Z >= 1 and Z <= A. All errors throw InputError with an empty source
 * and the quoted trimmed text. check_reaction applies the same rules to a Reaction already in
 * doubles, and nuclide_label and reaction_label write mass number and element name, falling back
 * to "(A=..,Z=..)".
 */
#include <hicap/reaction.hpp>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include <hicap/error.hpp>

#include "detail/numparse.hpp"
#include "text/lines.hpp"

namespace hicap {
namespace {

using detail::NumParse;
using detail::parse_number;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// ASCII letters only, independent of the locale.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

using detail::quoted;
std::string_view trim(std::string_view s) { return detail::trim_blanks(s); }

[[noreturn]] void fail(const char* what, std::string_view text, const std::string& why) {
  throw InputError("", 0, 0, quoted(text) + " is not a " + what + ": " + why);
}

// A positive whole number of at most 4 digits, or -1.
int whole(std::string_view s) {
  // A sign or decimal point gives -1; "0" gives 0, which callers reject as below 1.
  if (s.empty() || s.size() > 4) return -1;
  int v = 0;
  for (char c : s) {
    if (!is_digit(c)) return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// A number "A Z" pair part: a positive whole number written as a number (48,
// 48.0, 4.8e1), as the console program would read it.
bool whole_value(std::string_view s, int& out) {
  const NumParse p = parse_number(s.data(), s.data() + s.size());
  // "4.8e1" is accepted as 48; "48.5" fails the floor test; NaN fails the range test because its
  // comparisons are false.
  if (p.err != 0 || !(p.value >= 1.0 && p.value <= 9999.0) || p.value != std::floor(p.value)) {
    return false;
  }
  out = static_cast<int>(p.value);
  return true;
}

void check(const char* what, std::string_view text, int A, int Z) {
  if (A < 1) fail(what, text, "the mass number must be a positive whole number");
  if (Z < 1) fail(what, text, "the charge number must be a positive whole number");
  if (Z > A) {
    fail(what, text,
         "Z = " + std::to_string(Z) + " is larger than A = " + std::to_string(A) +
             " (mass and charge number swapped?)");
  }
}


// "Ca40-48" or "40-48Ca": a run of isotopes written as one nuclide. Returns the
// way a set of isotopes is written ("Ca:40-48"), or nothing for anything else.
std::string isotope_run(std::string_view t) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    return t.substr(from, i - from);
  };
  auto letters = [&] {
    const std::size_t from = i;
    while (i < t.size() && is_alpha(t[i])) ++i;
    return t.substr(from, i - from);
  };
  std::string_view sym, lo, hi;
  // Symbol first: "Ca40-48" gives sym "Ca", lo "40", hi "48". A colon after the letters returns
  // nothing, so "Ca:40" is not turned into a hint.
  if (!t.empty() && is_alpha(t[0])) {
    sym = letters();
    if (i < t.size() && t[i] == ':') return {};
    lo = digits();
    if (i >= t.size() || t[i] != '-') return {};
    ++i;
    hi = digits();
  } else {
    lo = digits();
    if (i >= t.size() || t[i] != '-') return {};
    ++i;
    hi = digits();
    sym = letters();
  }
  // Trailing characters or an unknown symbol give nothing, so no hint is offered for them.
  if (i != t.size() || sym.empty() || lo.empty() || hi.empty() || element_z(sym) == 0) return {};
  return std::string(sym) + ":" + std::string(lo) + "-" + std::string(hi);
}

// "208Pb", "pb208", "Pb-208", "Pb 208"; no "A Z" form here.
bool symbolic(std::string_view t, NuclideId& id, std::string& why) {
  // A run is refused here with a hint pointing to the set form, rather than read as one nuclide.
  if (const std::string run = isotope_run(t); !run.empty()) {
    why = "did you mean " + run + " (a set of isotopes, as scans take them)?";
    return false;
  }
  std::size_t i = 0;
  std::string_view num, sym;
  // Digits first covers "208Pb", "208-Pb" and "208 Pb"; any number of dashes and blanks between
  // them is skipped.
  if (!t.empty() && is_digit(t[0])) {
    while (i < t.size() && is_digit(t[i])) ++i;
    num = t.substr(0, i);
    while (i < t.size() && (t[i] == '-' || is_space(t[i]))) ++i;
    sym = t.substr(i);
  } else {
    while (i < t.size() && is_alpha(t[i])) ++i;
    sym = t.substr(0, i);
    while (i < t.size() && (t[i] == '-' || is_space(t[i]))) ++i;
    num = t.substr(i);
  }
  if (sym.empty() || num.empty()) {
    why = "write it as mass number and element symbol, e.g. 208Pb";
    return false;
  }
  // In the digits-first form sym is all the rest, so "208Pb2" fails here; in the letters-first
  // form whole rejects a non-digit tail.
  for (char c : sym) {
    if (!is_alpha(c)) {
      why = "write it as mass number and element symbol, e.g. 208Pb";
      return false;
    }
  }
  const int z = element_z(sym);
  if (z == 0) {
    why = "unknown element symbol " + quoted(sym);
    return false;
  }
  const int a = whole(num);
  if (a < 1) {
    why = "the mass number must be a positive whole number";
    return false;
  }
  id = {a, z};
  return true;
}

}  // namespace

NuclideId parse_nuclide(std::string_view text) {
  const std::string_view t = trim(text);
  const std::vector<std::string_view> parts = detail::split_fields(t);
  NuclideId id;
  // Two fields, neither starting with a letter, mean the numeric pair "208 82"; "Pb 208" starts
  // with a letter and goes to symbolic.
  if (parts.size() == 2 && !parts[0].empty() && !parts[1].empty() && !is_alpha(parts[0][0]) &&
      !is_alpha(parts[1][0])) {
    if (!whole_value(parts[0], id.A)) fail("nuclide", t, "the mass number must be a positive whole number");
    if (!whole_value(parts[1], id.Z)) fail("nuclide", t, "the charge number must be a positive whole number");
  } else {
    std::string why;
    if (!symbolic(t, id, why)) fail("nuclide", t, why);
  }
  // Applied to symbolic forms as well: "2Pb" parses but fails because Z = 82 exceeds A = 2.
  check("nuclide", t, id.A, id.Z);
  return id;
}

Reaction parse_reaction(std::string_view text) {
  const std::string_view t = trim(text);
  if (t.empty()) fail("reaction", t, "write it as 48Ca+208Pb or as four numbers A1 Z1 A2 Z2");
  const std::size_t plus = t.find('+');
  Reaction r;
  // Without '+', only the four-number form is possible.
  if (plus == std::string_view::npos) {
    const std::vector<std::string_view> parts = detail::split_fields(t);
    if (parts.size() != 4) fail("reaction", t, "write it as 48Ca+208Pb or as four numbers A1 Z1 A2 Z2");
    int v[4];
    for (int i = 0; i < 4; ++i) {
      if (!whole_value(parts[static_cast<std::size_t>(i)], v[i])) {
        fail("reaction", t, quoted(parts[static_cast<std::size_t>(i)]) + " is not a positive whole number");
      }
    }
    check("reaction", t, v[0], v[1]);
    check("reaction", t, v[2], v[3]);
    r = {static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2]),
         static_cast<double>(v[3])};
    return r;
  }
  // A second '+' is refused, so "1H+2H+3H" is not read as two partners.
  if (t.find('+', plus + 1) != std::string_view::npos) {
    fail("reaction", t, "a reaction has two partners, projectile+target");
  }
  NuclideId p, g;
  std::string why;
  // Each side is trimmed, so "48Ca + 208Pb" is read like "48Ca+208Pb".
  const std::string_view left = trim(t.substr(0, plus)), right = trim(t.substr(plus + 1));
  if (!symbolic(left, p, why)) fail("reaction", t, "projectile " + quoted(left) + ": " + why);
  if (!symbolic(right, g, why)) fail("reaction", t, "target " + quoted(right) + ": " + why);
  check("reaction", t, p.A, p.Z);
  check("reaction", t, g.A, g.Z);
  return {static_cast<double>(p.A), static_cast<double>(p.Z), static_cast<double>(g.A),
          static_cast<double>(g.Z)};
}

void check_reaction(const Reaction& r) {
  const double v[4] = {r.A1, r.Z1, r.A2, r.Z2};
  std::string number[4], text;
  for (int i = 0; i < 4; ++i) {
    char buf[32];
    // "%.17g" shows each double exactly, so a value such as 48.000000000000007 appears as given
    // rather than rounded to 48.
    std::snprintf(buf, sizeof buf, "%.17g", v[i]);
    number[i] = buf;
    text += (i > 0 ? " " : "") + number[i];
  }
  for (int i = 0; i < 4; ++i) {
    // The range and floor test runs before the int casts in check, so those casts only see whole
    // numbers 1..9999.
    if (!(v[i] >= 1.0 && v[i] <= 9999.0) || v[i] != std::floor(v[i])) {
      fail("reaction", text, quoted(number[i]) + " is not a positive whole number");
    }
  }
  check("reaction", text, static_cast<int>(r.A1), static_cast<int>(r.Z1));
  check("reaction", text, static_cast<int>(r.A2), static_cast<int>(r.Z2));
}

std::string nuclide_label(double A, double Z) {
  const bool whole_numbers =
      A == std::floor(A) && Z == std::floor(Z) && A >= 0 && A < 1e6 && Z >= 0 && Z < 1e6;
  const std::string_view sym = whole_numbers ? element_name(static_cast<int32_t>(Z)) : std::string_view();
  if (sym.empty()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "(A=%g,Z=%g)", A, Z);
    return buf;
  }
  // The mass number followed by element_name(Z); a Z with an empty name took the numeric form
  // above.
  return std::to_string(static_cast<long>(A)) + std::string(sym);
}

std::string reaction_label(const Reaction& r) {
  return nuclide_label(r.A1, r.Z1) + "+" + nuclide_label(r.A2, r.Z2);
}

}  // namespace hicap
