// Reading ions, chemical formulas and layers ("PuO2:0.45mg/cm2:11.5g/cm3").
#include <charconv>
#include <cmath>
#include <string>

#include <hicap/error.hpp>
#include <hicap/reaction.hpp>
#include <hicap/stopping.hpp>

#include "detail/stopping_data.hpp"
#include "text/lines.hpp"

namespace hicap {
namespace {

using detail::quoted;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

[[noreturn]] void fail(std::string_view what, std::string_view text, const std::string& why) {
  throw InputError("", 0, 0, quoted(text) + " is not " + std::string(what) + ": " + why);
}

// The longest number at the start of s ("0.45", "2", "1e-3"); its length in n
// (0 when s does not start with one).
double leading_number(std::string_view s, std::size_t& n) {
  std::size_t i = 0;
  while (i < s.size() && (is_digit(s[i]) || s[i] == '.')) ++i;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && is_digit(s[j])) {
      while (j < s.size() && is_digit(s[j])) ++j;
      i = j;
    }
  }
  double v = 0.0;
  const auto r = std::from_chars(s.data(), s.data() + i, v);
  if (i == 0 || r.ec != std::errc() || r.ptr != s.data() + i) {
    n = 0;
    return 0.0;
  }
  n = i;
  return v;
}

}  // namespace

Ion parse_ion(std::string_view text) {
  const NuclideId id = parse_nuclide(text);
  if (id.Z > detail::kLastStoppingZ)
    fail("an ion of the stopping tables", text,
         "charge number " + std::to_string(id.Z) + " is beyond them (Z = 1-" +
             std::to_string(detail::kLastStoppingZ) + ")");
  return Ion{id.Z, id.A};
}

double Material::mass_u() const {
  double m = 0.0;
  for (const MaterialPart& p : parts) m += p.atoms * p.mass_u;
  return m;
}

Material parse_material(std::string_view text) {
  const std::string_view what = "a chemical formula";
  const std::string_view s = detail::trim_blanks(text);
  if (s.empty()) fail(what, text, "it is empty");
  Material m;
  m.formula = std::string(s);
  std::size_t i = 0;
  int mass_number = 0;  // a nuclide typed at the start: "244PuO2"
  if (is_digit(s[0])) {
    while (i < s.size() && is_digit(s[i])) {
      if (i >= 3) fail(what, text, "a mass number has at most three digits");
      mass_number = mass_number * 10 + (s[i] - '0');
      ++i;
    }
    if (i == s.size() || !is_upper(s[i]))
      fail(what, text, "a mass number must be followed by an element symbol (e.g. 244Pu)");
  }
  while (i < s.size()) {
    if (!is_upper(s[i])) {
      if (is_lower(s[i]))
        fail(what, text,
             "element symbols start with a capital letter (e.g. PuO2, Au) at \"" +
                 std::string(s.substr(i)) + "\"");
      fail(what, text, "unexpected \"" + std::string(s.substr(i, 1)) + "\"");
    }
    std::size_t j = i + 1;
    while (j < s.size() && is_lower(s[j]) && j - i < 2) ++j;
    const std::string_view sym = s.substr(i, j - i);
    const int32_t z = element_z(sym);
    if (z == 0) fail(what, text, "unknown element \"" + std::string(sym) + "\"");
    const detail::StoppingElement* el = detail::stopping_element(z);
    if (el == nullptr)
      fail(what, text,
           "element " + std::string(sym) + " (Z = " + std::to_string(z) +
               ") is beyond the stopping tables (Z = 1-" +
               std::to_string(detail::kLastStoppingZ) + ")");
    i = j;
    double count = 1.0;
    if (i < s.size() && (is_digit(s[i]) || s[i] == '.')) {
      if (s[i] == '0' && i + 1 < s.size() && is_digit(s[i + 1]))
        fail(what, text,
             "the count \"" + std::string(s.substr(i, 2)) + "\" after " + std::string(sym) +
                 " starts with a zero (a zero typed for the letter O?)");
      std::size_t n = 0;
      count = leading_number(s.substr(i), n);
      if (n == 0 || !(count > 0.0) || !std::isfinite(count) || count > 1e6)
        fail(what, text, "the count after " + std::string(sym) + " is not a positive number");
      i += n;
    }
    double mass = el->weight;
    if (mass_number != 0) {
      if (mass_number < z)
        fail(what, text, "mass number " + std::to_string(mass_number) + " is smaller than Z = " +
                             std::to_string(z) + " of " + std::string(sym));
      mass = mass_number;
      mass_number = 0;
    }
    bool merged = false;
    for (MaterialPart& p : m.parts) {
      if (p.Z == z && p.mass_u == mass) {
        p.atoms += count;
        merged = true;
      }
    }
    if (!merged) m.parts.push_back(MaterialPart{z, count, mass});
  }
  if (m.parts.size() == 1) {
    // One element: the natural element's density, scaled to the nuclide's mass
    // for an enriched one (the same number of atoms per volume).
    const detail::StoppingElement* el = detail::stopping_element(m.parts[0].Z);
    m.density_g_cm3 = el->density * m.parts[0].mass_u / el->weight;
  }
  return m;
}

LayerSpec parse_layer(std::string_view text, bool thickness_required) {
  const std::string_view what = "a layer";
  const std::string_view s = detail::trim_blanks(text);
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t k = 0; k <= s.size(); ++k) {
    if (k == s.size() || s[k] == ':') {
      pieces.push_back(detail::trim_blanks(s.substr(start, k - start)));
      start = k + 1;
    }
  }
  if (pieces.size() > 3)
    fail(what, text, "expected MATERIAL[:THICKNESS[:DENSITY]], e.g. Ti:2um or PuO2:0.45mg/cm2:11.5g/cm3");
  if (!pieces[0].empty() && pieces[0][0] == '@') {
    fail(what, text, "\"@\" stands for each reaction's target nuclide, in a target layer only (e.g. --target @O2:0.5mg/cm2)");
  }
  LayerSpec layer;
  layer.material = parse_material(pieces[0]);
  if (pieces.size() == 3) {
    std::size_t n = 0;
    const double rho = leading_number(pieces[2], n);
    const std::string_view unit = pieces[2].substr(n);
    if (n == 0) fail(what, text, "the density \"" + std::string(pieces[2]) + "\" is not a number with its unit (e.g. 11.5g/cm3)");
    if (unit != "g/cm3")
      fail(what, text, "unknown density unit \"" + std::string(unit) + "\" (use g/cm3)");
    if (!(rho > 0.0) || rho > 30.0)
      fail(what, text, "a density must be positive and at most 30 g/cm3");
    layer.material.density_g_cm3 = rho;
  }
  if (pieces.size() < 2) {
    if (thickness_required)
      fail(what, text, "it needs a thickness, e.g. Ti:2um or PuO2:0.5mg/cm2");
    return layer;
  }
  const std::string_view t = pieces[1];
  const bool negative = !t.empty() && t[0] == '-';
  std::size_t n = 0;
  const double value = leading_number(negative ? t.substr(1) : t, n);
  if (n == 0) fail(what, text, "the thickness \"" + std::string(t) + "\" is not a number with its unit (e.g. 0.5mg/cm2, 2um)");
  if (negative || !(value > 0.0)) fail(what, text, "a thickness must be positive");
  const std::string_view unit = t.substr(n + (negative ? 1 : 0));
  double mg_cm2 = 0.0;
  if (unit == "mg/cm2") {
    mg_cm2 = value;
  } else if (unit == "ug/cm2") {
    mg_cm2 = value * 1e-3;
  } else if (unit == "g/cm2") {
    mg_cm2 = value * 1e3;
  } else if (unit == "um" || unit == "nm" || unit == "mm") {
    const double cm = unit == "um" ? value * 1e-4 : unit == "nm" ? value * 1e-7 : value * 1e-1;
    if (cm > 0.1) fail(what, text, "a thickness of more than 1 mm is not a target layer");
    if (!(layer.material.density_g_cm3 > 0.0))
      fail(what, text,
           "a thickness in " + std::string(unit) + " needs a density: the density of " +
               layer.material.formula + " is not built in; give it, e.g. " +
               layer.material.formula + ":" + std::string(t) + ":11.5g/cm3");
    mg_cm2 = cm * layer.material.density_g_cm3 * 1e3;
  } else {
    fail(what, text, "unknown thickness unit \"" + std::string(unit) + "\" (use mg/cm2, ug/cm2, g/cm2, um, nm or mm)");
  }
  if (mg_cm2 > 1000.0) fail(what, text, "a thickness above 1 g/cm2 is not a target layer");
  layer.thickness_mg_cm2 = mg_cm2;
  return layer;
}

}  // namespace hicap
