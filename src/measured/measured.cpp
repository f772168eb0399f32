/*
 * Reads measured cross sections either from an EXFOR exchange file, which is handed to read_exfor,
 * or from a plain table of columns. A table may hold "# key: value" lines for the reaction, the
 * reference and the column names, or a first line of names, followed by data lines. At the first
 * data line, settle turns the column names and the options into one ColumnLayout. read_point then
 * reads each data line into a point in mb, and add_notes scales energies given per nucleon and
 * records which points stay out of chi2. Energies are converted to the centre of mass on demand.
 * Sets holding the same points are found by hashing first and then comparing exactly.
 */
#include <hicap/measured.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cmath>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <hicap/error.hpp>
#include <hicap/model.hpp>

#include <hicap/text.hpp>

#include "detail/numparse.hpp"

#include "measured/exfor.hpp"
#include "text/lines.hpp"

namespace hicap {
namespace {

// One field of a line: its text and its 1-based column.
struct Field {
  std::string_view text;
  std::size_t column;
};

// Strips blanks and tabs at both ends and a carriage return at the end, so a CRLF line ending
// never reaches a field.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Fields of a line: split at commas when it has any (fields may then be empty),
// else at runs of blanks and tabs.
std::vector<Field> split(std::string_view line) {
  std::vector<Field> f;
  // One comma anywhere makes the whole line comma-separated, so "1 2,3" gives the fields "1 2" and
  // "3".
  const bool csv = line.find(',') != std::string_view::npos;
  std::size_t i = 0;
  const std::size_t n = line.size();
  if (csv) {
    // Empty fields are kept: "1,,3" gives "1" at column 1, "" at column 3 and "3" at column 4, and
    // a trailing comma adds a last empty field.
    while (true) {
      std::size_t j = line.find(',', i);
      if (j == std::string_view::npos) j = n;
      std::string_view raw = line.substr(i, j - i);
      std::size_t lead = 0;
      while (lead < raw.size() && (raw[lead] == ' ' || raw[lead] == '\t')) ++lead;
      // The column is that of the first non-blank character. In "a, b" the second raw field " b"
      // starts at i = 2 with one leading blank, giving column 4.
      f.push_back({trim(raw), i + lead + 1});
      if (j == n) break;
      i = j + 1;
    }
    return f;
  }
  // Without commas, blanks, tabs and carriage returns all separate fields, and no field is ever
  // empty.
  while (i < n) {
    while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i == n) break;
    std::size_t j = i;
    while (j < n && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    f.push_back({line.substr(i, j - i), i + 1});
    i = j;
  }
  return f;
}

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

enum class Role { Skip, Energy, Sigma, Error, EnergyError, Limit, Reference };

// What a column name says about its column.
struct Column {
  Role role = Role::Skip;
  std::optional<EnergyKind> energy;
  std::optional<SigmaUnit> unit;  // of the cross section, or of an absolute error
  std::optional<ErrorKind> error;
  std::string name;
  bool per_nucleon = false;  // a laboratory energy (or its error) in MeV per nucleon
};

std::optional<SigmaUnit> sigma_unit_word(const std::string& w) {
  if (w == "mb") return SigmaUnit::Millibarn;
  if (w == "b") return SigmaUnit::Barn;
  if (w == "ub" || w == "\xc2\xb5" "b" || w == "\xce\xbc" "b") return SigmaUnit::Microbarn;
  return std::nullopt;
}

bool percent_word(const std::string& w) { return w == "%" || w == "percent" || w == "pct"; }

// Reads a column name such as "Ecm_MeV", "E* (MeV)", "sigma[b]", "dsigma_%".
Column read_column(std::string_view name, const std::string& source, std::size_t line,
                   std::size_t column) {
  Column c;
  c.name = std::string(name);
  // The lowercase copy turns brackets, spaces and slashes into underscores before it is split, so
  // "sigma[b]" gives the tokens sigma and b, and "MeV/u" gives mev and u. Empty tokens from runs
  // of underscores are skipped.
  std::string s = lower(name);
  for (char& ch : s) {
    if (ch == '(' || ch == ')' || ch == '[' || ch == ']' || ch == ' ' || ch == '/') ch = '_';
  }
  std::vector<std::string> tok;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = s.find('_', i);
    if (j == std::string::npos) j = s.size();
    if (j > i) tok.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  if (tok.empty()) return c;
  std::string base = tok[0];
  std::vector<std::string> units(tok.begin() + 1, tok.end());
  // A percent sign glued to the name becomes a unit, so "dsigma%" reads as base dsigma with unit
  // %. A lone "%" keeps its base.
  if (base.size() > 1 && base.back() == '%') {
    base.pop_back();
    units.insert(units.begin(), "%");
  }
  // Joins a split energy name: "E_cm_MeV" gives base "ecm" with units "mev", and "dE_lab" gives
  // "delab".
  if ((base == "e" || base == "de") && !units.empty() &&
      (units[0] == "cm" || units[0] == "lab" || units[0] == "star" || units[0] == "x" ||
       units[0] == "exc")) {
    base += units[0];
    units.erase(units.begin());
  }
  auto bad_unit = [&](const std::string& u) {
    throw InputError(source, line, column,
                     "column \"" + c.name + "\": unknown unit \"" + u + "\"");
  };
  // The whole lowered and underscored name is compared here, so "Upper Limit" matches as
  // "upper_limit".
  const std::string joined = s;
  if (joined == "limit" || joined == "upper_limit" || joined == "ul" || joined == "upper") {
    c.role = Role::Limit;
    return c;
  }
  if (joined == "reference" || joined == "ref") {
    c.role = Role::Reference;
    return c;
  }
  // An energy (ecm, elab, estar, ...) or, with a leading d, its error.
  const bool derr = base.size() > 1 && base[0] == 'd' && base != "dsigma" && base != "dxs";
  const std::string eb = derr ? base.substr(1) : base;
  // Plain "e" or "energy" leaves c.energy unset, so the kind comes later from the option or
  // defaults to centre of mass.
  if (eb == "ecm" || eb == "elab" || eb == "estar" || eb == "e*" || eb == "ex" ||
      eb == "eexc" || eb == "e" || (eb == "energy" && !derr)) {
    c.role = derr ? Role::EnergyError : Role::Energy;
    if (eb == "ecm") c.energy = EnergyKind::CentreOfMass;
    if (eb == "elab") c.energy = EnergyKind::Lab;
    if (eb == "estar" || eb == "e*" || eb == "ex" || eb == "eexc") {
      c.energy = EnergyKind::Excitation;
    }
    // MeV, or MeV per nucleon: "MeV_per_u", "MeV/u", "MeV/A".
    if (units.size() >= 2 && units[0] == "mev" &&
        ((units.size() == 2 && (units[1] == "u" || units[1] == "a")) ||
         (units.size() == 3 && units[1] == "per" && (units[2] == "u" || units[2] == "a")))) {
      if (c.energy != EnergyKind::Lab) {
        throw InputError(source, line, column,
                         "column \"" + c.name + "\": MeV per nucleon only for laboratory energies");
      }
      c.per_nucleon = true;
      return c;
    }
    // No unit means MeV, and any unit word other than mev is refused.
    for (const auto& u : units) {
      if (u != "mev") bad_unit(u);
    }
    return c;
  }
  const bool sigma = base == "sigma" || base == "xs";
  const bool error = base == "dsigma" || base == "err" || base == "error" || base == "dxs";
  // Any other name stays Skip, and its fields are never read.
  if (!sigma && !error) return c;
  c.role = sigma ? Role::Sigma : Role::Error;
  // A cross-section unit on an error column makes that error absolute in the unit. Percent is
  // accepted only on error columns, so "sigma_%" throws. When several units are given, the last
  // one read decides.
  for (const auto& u : units) {
    if (auto su = sigma_unit_word(u)) {
      c.unit = su;
      if (error) c.error = ErrorKind::Absolute;
    } else if (error && percent_word(u)) {
      c.error = ErrorKind::Percent;
    } else {
      bad_unit(u);
    }
  }
  return c;
}

bool starts_number(std::string_view f) {
  // An empty first field counts as numeric, so a line starting with a comma is read as data, not
  // taken as a header.
  if (f.empty()) return true;
  const char ch = f[0];
  return std::isdigit(static_cast<unsigned char>(ch)) || ch == '+' || ch == '-' || ch == '.';
}

bool same_reaction(const Reaction& a, const Reaction& b) {
  // Only nucleon and proton numbers are compared.
  return a.A1 == b.A1 && a.Z1 == b.Z1 && a.A2 == b.A2 && a.Z2 == b.Z2;
}

template <class T>
void agree(std::optional<T>& have, const std::optional<T>& option, const Column& c,
           const std::string& what, const std::string& source, std::size_t line) {
  // The column's own value wins when it has one, and the option only fills a gap. An option equal
  // to the column's value passes, and a different one throws.
  if (!have) {
    have = option;
  } else if (option && *option != *have) {
    throw InputError(source, line, 0,
                     "the " + what + " option contradicts column \"" + c.name + "\"");
  }
}

}  // namespace

EnergyKind parse_energy_kind(std::string_view w) {
  if (w == "cm") return EnergyKind::CentreOfMass;
  if (w == "lab") return EnergyKind::Lab;
  if (w == "estar") return EnergyKind::Excitation;
  // Errors from option words name the source "option" with no line or column.
  throw InputError("option", 0, 0,
                   "energy must be cm, lab or estar, not \"" + std::string(w) + "\"");
}

SigmaUnit parse_sigma_unit(std::string_view w) {
  if (w == "mb") return SigmaUnit::Millibarn;
  if (w == "b") return SigmaUnit::Barn;
  if (w == "ub") return SigmaUnit::Microbarn;
  throw InputError("option", 0, 0,
                   "cross-section unit must be mb, b or ub, not \"" + std::string(w) + "\"");
}

ErrorKind parse_error_kind(std::string_view w) {
  if (w == "abs") return ErrorKind::Absolute;
  if (w == "percent") return ErrorKind::Percent;
  throw InputError("option", 0, 0,
                   "error must be abs or percent, not \"" + std::string(w) + "\"");
}

const char* energy_kind_name(EnergyKind k) {
  switch (k) {
    case EnergyKind::CentreOfMass: return "cm";
    case EnergyKind::Lab: return "lab";
    case EnergyKind::Excitation: return "estar";
  }
  // Reached only for a value outside the three enumerators.
  return "?";
}

namespace {

// The meaning of the columns, settled at the first data line.
constexpr std::size_t kNone = SIZE_MAX;
// Field indices of each quantity in a data line, with kNone for a quantity that has no column.
struct ColumnLayout {
  std::size_t energy = kNone, sigma = kNone, error = kNone;
  std::size_t energy_error = kNone, limit = kNone, reference = kNone;
  EnergyKind kind = EnergyKind::CentreOfMass;
  bool per_nucleon = false;  // energies and their errors in MeV per nucleon
  double sigma_scale = 1.0, error_scale = 1.0;  // to mb
  ErrorKind error_kind = ErrorKind::Absolute;
  std::size_t need = 0;  // fields a data line must have
};

double unit_scale(SigmaUnit u) {
  // Factors to mb: barns times 1000, microbarns times 0.001.
  return u == SigmaUnit::Barn ? 1000.0 : u == SigmaUnit::Microbarn ? 0.001 : 1.0;
}

// first_fields: the number of fields of the first data line, which decides
// for unnamed columns whether there is a third one of errors.
ColumnLayout settle(std::vector<Column>& columns, std::size_t header_line,
                    std::size_t first_fields, const MeasuredOptions& options,
                    const std::string& source) {
  // Unnamed columns are set by the first data line alone. If it has 3 or more fields, a third
  // column of errors is assumed, and each later line then needs 3 fields as well.
  if (columns.empty()) {  // no names: energy, cross section, error (when there)
    columns.resize(first_fields >= 3 ? 3 : 2);
    columns[0] = {Role::Energy, {}, {}, {}, "1", false};
    columns[1] = {Role::Sigma, {}, {}, {}, "2", false};
    if (first_fields >= 3) columns[2] = {Role::Error, {}, {}, {}, "3", false};
  }
  ColumnLayout l;
  // Each role may appear in one column only. Skip columns may repeat.
  for (std::size_t k = 0; k < columns.size(); ++k) {
    const Role r = columns[k].role;
    std::size_t* slot = r == Role::Energy        ? &l.energy
                        : r == Role::Sigma       ? &l.sigma
                        : r == Role::Error       ? &l.error
                        : r == Role::EnergyError ? &l.energy_error
                        : r == Role::Limit       ? &l.limit
                        : r == Role::Reference   ? &l.reference
                                                 : nullptr;
    if (slot == nullptr) continue;
    if (*slot != kNone) {
      throw InputError(source, header_line, 0,
                       "two columns hold the same quantity: \"" + columns[*slot].name +
                           "\" and \"" + columns[k].name + "\"");
    }
    *slot = k;
  }
  if (l.energy == kNone || l.sigma == kNone) {
    const char* what = l.energy == kNone ? "energies" : "cross sections";
    throw InputError(source, header_line, 0,
                     std::string("no column of ") + what +
                         " (names such as Ecm_MeV, sigma_mb, dsigma_mb)");
  }
  // The energy kind comes from the column, else from the option, else it is the centre of mass.
  std::optional<EnergyKind> energy = columns[l.energy].energy;
  agree(energy, options.energy, columns[l.energy], "energy", source, header_line);
  std::optional<SigmaUnit> unit = columns[l.sigma].unit;
  agree(unit, options.sigma_unit, columns[l.sigma], "cross-section unit", source, header_line);
  std::optional<ErrorKind> kind;
  if (l.error != kNone) {
    kind = columns[l.error].error;
    agree(kind, options.error, columns[l.error], "error", source, header_line);
  }
  l.kind = energy.value_or(EnergyKind::CentreOfMass);
  l.per_nucleon = columns[l.energy].per_nucleon;
  if (l.energy_error != kNone) {
    const Column& de = columns[l.energy_error];
    // An energy-error column that names a kind must match the energy column's kind, and both
    // columns must agree on per-nucleon units.
    if ((de.energy && *de.energy != l.kind) || de.per_nucleon != l.per_nucleon) {
      throw InputError(source, header_line, 0,
                       "column \"" + de.name + "\" is not an error of the energies of column \"" +
                           columns[l.energy].name + "\"");
    }
  }
  const SigmaUnit sigma_unit = unit.value_or(SigmaUnit::Millibarn);
  l.sigma_scale = unit_scale(sigma_unit);
  l.error_kind = kind.value_or(ErrorKind::Absolute);
  // An error column without its own unit uses the cross section's unit: with "sigma_b, dsigma" the
  // errors are scaled by 1000 as well.
  if (l.error != kNone) l.error_scale = unit_scale(columns[l.error].unit.value_or(sigma_unit));
  l.need = 0;
  // need is the highest used index plus one, so an unused trailing column is not required. With
  // energy 0, sigma 1 and reference 4, need is 5.
  for (std::size_t k : {l.energy, l.sigma, l.error, l.energy_error, l.limit, l.reference}) {
    if (k != kNone) l.need = std::max(l.need, k + 1);
  }
  return l;
}

double number(const Field& f, const std::string& source, std::size_t line) {
  // An empty field throws before parsing. Infinite and NaN values are refused after parsing.
  if (f.text.empty()) throw InputError(source, line, f.column, "empty value");
  const detail::NumParse p = detail::parse_number(f.text.data(), f.text.data() + f.text.size());
  if (p.err != 0) {
    throw InputError(source, line, f.column, "\"" + std::string(f.text) + "\" is not a number");
  }
  if (!std::isfinite(p.value)) {
    throw InputError(source, line, f.column, "\"" + std::string(f.text) + "\" is not finite");
  }
  return p.value;
}

// A field that may say "none": empty or "-".
bool blank(const Field& f) { return f.text.empty() || f.text == "-"; }

bool limit_word(const Field& f, const std::string& source, std::size_t line) {
  const std::string w = lower(f.text);
  if (w == "1" || w == "yes" || w == "y" || w == "true" || w == "<" || w == "ul") return true;
  // An empty field or "-" means not a limit. Any word outside both lists throws.
  if (w.empty() || w == "0" || w == "no" || w == "n" || w == "false" || w == "-") return false;
  throw InputError(source, line, f.column,
                   "\"" + std::string(f.text) + "\" does not say whether the point is an upper limit"
                   " (yes, no, 1, 0, <)");
}

struct ReadPoint {
  MeasuredPoint point;
  // Set when a 0 with an error is turned into a limit, so that add_notes can list its line.
  bool zero_is_limit = false;  // a cross section of 0 with an error, read as a limit
  std::string reference;
};

ReadPoint read_point(const std::vector<Field>& fs, const ColumnLayout& l, const std::string& source,
                     std::size_t line) {
  // Too few fields throws, and fields beyond need are ignored.
  if (fs.size() < l.need) {
    throw InputError(source, line, 0,
                     "expected " + std::to_string(l.need) + " columns, found " +
                         std::to_string(fs.size()));
  }
  ReadPoint rp;
  MeasuredPoint& p = rp.point;
  p.line = line;
  p.energy = number(fs[l.energy], source, line);
  if (!(p.energy > 0.0)) throw InputError(source, line, fs[l.energy].column, "energy must be positive");
  // The cross section, or "<value" for an upper limit.
  Field sf = fs[l.sigma];
  // "<12" marks an upper limit. The column moves past the '<' so that errors point into the
  // number.
  if (!sf.text.empty() && sf.text.front() == '<') {
    p.upper_limit = true;
    sf.text = trim(sf.text.substr(1));
    sf.column += 1;
  }
  const double s = number(sf, source, line);
  // A negative value or "<0" throws here. A plain 0 passes on to the check further down.
  if (s < 0.0 || (s == 0.0 && p.upper_limit)) {
    throw InputError(source, line, sf.column, "cross section must be positive");
  }
  // A limit column can set the limit flag but never clears one set by '<'.
  if (l.limit != kNone && limit_word(fs[l.limit], source, line)) p.upper_limit = true;
  p.sigma = s * l.sigma_scale;
  // NaN stands for "no error" through add_notes and the repeat checks.
  p.error = NAN;
  if (l.error != kNone && !blank(fs[l.error])) {
    const double e = number(fs[l.error], source, line);
    if (e < 0.0) throw InputError(source, line, fs[l.error].column, "error must not be negative");
    // A percent error is taken from the cross section already in mb: 2 b at 5 % gives 2000 * 0.05
    // = 100 mb. An absolute error is scaled by its own unit.
    p.error = l.error_kind == ErrorKind::Percent ? p.sigma * (e / 100.0) : e * l.error_scale;
  }
  // A 0 with an absolute error of 0.3 mb becomes an upper limit of 0.3 mb with no error.
  if (s == 0.0) {
    // A cross section of 0 with an error: below the error.
    if (!(p.error > 0.0)) {
      throw InputError(source, line, sf.column,
                       "cross section must be positive (0 only with an error, for an upper limit)");
    }
    if (l.error_kind == ErrorKind::Percent) {
      throw InputError(source, line, sf.column,
                       "a cross section of 0 with an error in per cent says nothing");
    }
    p.upper_limit = true;
    rp.zero_is_limit = true;
    p.sigma = p.error;
    p.error = NAN;
  }
  // Errors are symmetric here, and both sides start equal to the one error.
  p.error_minus = p.error_plus = p.error;
  if (l.energy_error != kNone && !blank(fs[l.energy_error])) {
    const double de = number(fs[l.energy_error], source, line);
    if (de < 0.0) {
      throw InputError(source, line, fs[l.energy_error].column, "energy error must not be negative");
    }
    p.energy_error = de;
  }
  // The reference text is kept as written, and an empty one is not collected.
  if (l.reference != kNone) rp.reference = std::string(fs[l.reference].text);
  return rp;
}

std::string lines_text(const std::vector<std::size_t>& lines) {
  std::string s;
  // Lists at most 8 lines: 10 lines give "1, 2, 3, 4, 5, 6, 7, 8, ...".
  for (std::size_t i = 0; i < lines.size() && i < 8; ++i) {
    s += (i == 0 ? "" : ", ") + std::to_string(lines[i]);
  }
  if (lines.size() > 8) s += ", ...";
  return s;
}

// Energies per nucleon to MeV, and what the reader decided that the user
// should know: points left out of chi2 and why.
void add_notes(MeasuredSet& set, const ColumnLayout& l, const std::vector<std::size_t>& zero_limits) {
  // The scaling needs the reaction, so it runs here after parse_columns has set it: 5 MeV/u with
  // A1 = 48 gives 240 MeV.
  if (l.per_nucleon) {
    for (MeasuredPoint& p : set.points) {
      p.energy *= set.reaction.A1;
      p.energy_error *= set.reaction.A1;
    }
    set.notes.push_back("laboratory energies per nucleon multiplied by the projectile's A = " +
                        std::to_string(static_cast<int>(set.reaction.A1)));
  }
  std::vector<std::size_t> none, zero, limits;
  for (const MeasuredPoint& p : set.points) {
    // The groups are exclusive and upper limits are tested first, so a zero read as a limit is
    // also counted among the limits.
    if (p.upper_limit) {
      limits.push_back(p.line);
    } else if (std::isnan(p.error)) {
      none.push_back(p.line);
    } else if (p.error == 0.0) {
      zero.push_back(p.line);
    }
  }
  auto count = [](std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  if (!zero_limits.empty()) {
    set.notes.push_back("cross sections of 0 with an error read as upper limits at the error (line " +
                        lines_text(zero_limits) + ")");
  }
  if (!limits.empty()) {
    set.notes.push_back(count(limits.size(), "upper limit", "upper limits") +
                        ", left out of chi2 and fits (line " + lines_text(limits) + ")");
  }
  if (!none.empty()) {
    set.notes.push_back(count(none.size(), "point", "points") +
                        " without an error, compared but left out of chi2 and fits (line " +
                        lines_text(none) + ")");
  }
  if (!zero.empty()) {
    set.notes.push_back(count(zero.size(), "point", "points") +
                        " with an error of 0, compared but left out of chi2 and fits (line " +
                        lines_text(zero) + ")");
  }
}

}  // namespace

namespace {

MeasuredSet parse_columns(std::string_view text, std::string source,
                          const MeasuredOptions& options) {
  MeasuredSet set;
  set.source = source;
  // A reaction can come from a "# A1 Z1 A2 Z2:" line or from a "# reaction:" line.
  std::optional<Reaction> numbers_reaction, named_reaction;
  std::size_t reaction_line = 0, named_line = 0;
  // Every line that names the reaction names the same one.
  auto same_as_before = [&](const Reaction& r, std::size_t line, std::size_t column) {
    // Each later reaction line is checked against the first numbers line, or against the first
    // named reaction if no numbers line has come yet.
    const std::optional<Reaction>& first = numbers_reaction ? numbers_reaction : named_reaction;
    const std::size_t first_line = numbers_reaction ? reaction_line : named_line;
    if (first && !same_reaction(*first, r)) {
      throw InputError(source, line, column,
                       "names the reaction " + reaction_label(r) + ", but line " +
                           std::to_string(first_line) + " named " + reaction_label(*first));
    }
  };
  std::vector<Column> columns;
  std::size_t header_line = 0;
  std::optional<ColumnLayout> layout;
  std::vector<std::size_t> zero_limits;  // lines of cross sections 0 read as limits
  std::vector<std::string> references;   // of a reference column, each once

  std::size_t line_no = 0;
  std::size_t pos = 0;
  std::string_view line;
  while (detail::next_line(text, pos, line)) {
    ++line_no;
    const std::string_view body = trim(line);
    if (body.empty()) continue;

    if (body.front() == '#') {
      const std::string_view c = trim(body.substr(1));
      const std::size_t colon = c.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string key = lower(trim(c.substr(0, colon)));
      const std::string_view value = trim(c.substr(colon + 1));
      // value and body are views into line, so the pointer difference gives the value's real
      // column in the line.
      const std::size_t value_column = static_cast<std::size_t>(value.data() - line.data()) + 1;
      if (key == "a1 z1 a2 z2") {
        Reaction r;
        try {
          r = parse_reaction(value);
        } catch (const InputError& e) {
          // A bad numbers line throws, reported at this line and at the value's column.
          throw InputError(source, line_no, value_column, e.reason());
        }
        same_as_before(r, line_no, value_column);
        if (!numbers_reaction) {
          numbers_reaction = r;
          reaction_line = line_no;
        }
      } else if (key == "reaction") {
        std::optional<Reaction> r;
        try {
          // A "reaction" value that does not parse is ignored rather than refused.
          r = parse_reaction(value);
        } catch (const InputError&) {
          // free text such as "48Ca + 238U, fission": only the numbers line names it then
        }
        if (r) {
          same_as_before(*r, line_no, value_column);
          if (!named_reaction) named_reaction = r;
          // reaction_line takes the first named line only while no numbers line exists. A later
          // numbers line overwrites it, so errors point to the numbers line when there is one.
          if (!numbers_reaction && !named_line) reaction_line = line_no;
          if (!named_line) named_line = line_no;
        }
      } else if (key == "reference" && set.reference.empty()) {
        set.reference = std::string(value);
      } else if (key == "columns" && !layout) {
        columns.clear();
        for (const Field& f : split(value)) {
          columns.push_back(read_column(f.text, source, line_no, value_column + f.column - 1));
        }
        header_line = line_no;
      }
      continue;
    }

    // The whole line is split, not the trimmed body, so field columns are true positions.
    const std::vector<Field> fields = split(line);
    // The first line that does not start with a number becomes the header, but only when no header
    // has been seen. After that, such a line is read as data and fails as not a number.
    if (!layout && header_line == 0 && !starts_number(fields[0].text)) {
      for (const Field& f : fields) {
        columns.push_back(read_column(f.text, source, line_no, f.column));
      }
      header_line = line_no;
      continue;
    }
    // The layout is fixed once, at the first data line, using that line's field count.
    if (!layout) layout = settle(columns, header_line, fields.size(), options, source);
    ReadPoint rp = read_point(fields, *layout, source, line_no);
    if (rp.zero_is_limit) zero_limits.push_back(line_no);
    if (!rp.reference.empty() &&
        std::find(references.begin(), references.end(), rp.reference) == references.end()) {
      references.push_back(rp.reference);
    }
    set.points.push_back(rp.point);
  }

  // This guarantees a data line was read, so layout is set from here on.
  if (set.points.empty()) throw InputError(source, 0, 0, "no measured points");
  set.energy = layout->kind;
  // The reference from a comment line wins. Otherwise the distinct values of the reference column
  // are joined with "; " in order of first appearance.
  if (set.reference.empty()) {
    for (const std::string& r : references) set.reference += (set.reference.empty() ? "" : "; ") + r;
  }
  const std::optional<Reaction> in_text = numbers_reaction ? numbers_reaction : named_reaction;
  // A reaction given as an option must agree with the one named in the text. The text's reaction
  // is used, else the option's, else reading fails.
  if (in_text && options.reaction && !same_reaction(*in_text, *options.reaction)) {
    throw InputError(source, reaction_line, 0,
                     "names the reaction " + reaction_label(*in_text) + ", not " +
                         reaction_label(*options.reaction));
  }
  if (in_text) {
    set.reaction = *in_text;
  } else if (options.reaction) {
    set.reaction = *options.reaction;
  } else {
    throw InputError(source, 0, 0,
                     "no reaction: name it in a line \"# A1 Z1 A2 Z2: 48 20 208 82\" or as an option");
  }
  add_notes(set, *layout, zero_limits);
  return set;
}

}  // namespace

std::vector<MeasuredSet> parse_measured_all(std::string_view whole, std::string source,
                                            const MeasuredOptions& options) {
  // The byte-order mark is skipped before the EXFOR test, so it sees the first real record.
  const std::string_view text = skip_byte_order_mark(whole);
  if (detail::is_exfor(text)) return detail::read_exfor(text, source, options);
  std::vector<MeasuredSet> one;
  one.push_back(parse_columns(text, std::move(source), options));
  return one;
}

MeasuredSet parse_measured(std::string_view text, std::string source,
                           const MeasuredOptions& options) {
  std::vector<MeasuredSet> sets = parse_measured_all(text, source, options);
  // More than one set is refused, and the message lists their subentries so one can be chosen.
  if (sets.size() > 1) {
    std::string ids;
    for (const MeasuredSet& s : sets) ids += (ids.empty() ? "" : ", ") + s.exfor_subentry;
    throw InputError(source, 0, 0,
                     "holds " + std::to_string(sets.size()) + " data sets (subentries " + ids +
                         "): choose one by its subentry");
  }
  return std::move(sets.front());
}

double centre_of_mass_energy(double energy, EnergyKind kind, const Model& model, Kinematics k) {
  switch (kind) {
    case EnergyKind::CentreOfMass:
      return energy;
    case EnergyKind::Lab:
      return LabFrame(model.lookup, k).ecm(energy);
    case EnergyKind::Excitation:
      // From E* = Ecm + Q: E* = 40 MeV with Q = -150 MeV gives Ecm = 190 MeV.
      return energy - model.energetics.Q;
  }
  return energy;
}

double centre_of_mass_energy_error(double energy, double error, EnergyKind kind,
                                   const Model& model, Kinematics k) {
  if (error == 0.0) return 0.0;
  // The error is half the spread of the converted energies at energy ± error. For an excitation
  // energy the shift is constant, so the error is unchanged. For a lab energy it follows the slope
  // of the conversion.
  return std::fabs(centre_of_mass_energy(energy + error, kind, model, k) -
                   centre_of_mass_energy(energy - error, kind, model, k)) /
         2.0;
}

namespace {

// The fields of a point that make it the same measurement (not its line).
bool same_value(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Compares the reaction, energy kind, residue neutrons and every point in order. Source lines are
// ignored.
bool same_points(const MeasuredSet& a, const MeasuredSet& b) {
  const Reaction &ra = a.reaction, &rb = b.reaction;
  if (ra.A1 != rb.A1 || ra.Z1 != rb.Z1 || ra.A2 != rb.A2 || ra.Z2 != rb.Z2) return false;
  if (a.energy != b.energy || a.residue_neutrons != b.residue_neutrons || a.points.size() != b.points.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.points.size(); ++i) {
    const MeasuredPoint &p = a.points[i], &q = b.points[i];
    if (!same_value(p.energy, q.energy) || !same_value(p.sigma, q.sigma) || !same_value(p.error, q.error) ||
        !same_value(p.error_minus, q.error_minus) || !same_value(p.error_plus, q.error_plus) ||
        !same_value(p.energy_error, q.energy_error) || p.upper_limit != q.upper_limit) {
      return false;
    }
  }
  return true;
}

// A hash of what same_points compares (NaN as one value), so that many sets
// are matched in one pass.
std::size_t points_hash(const MeasuredSet& s) {
  // Mixes fewer fields than same_points compares, so sets that compare equal always hash equal.
  // Hash matches are then confirmed by same_points.
  std::size_t h = std::hash<std::size_t>{}(s.points.size());
  auto mix = [&h](double x) {
    if (std::isnan(x)) x = NAN;
    if (x == 0.0) x = 0.0;  // -0 and 0 are one value
    h ^= std::hash<double>{}(x) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  };
  mix(s.reaction.A1);
  mix(s.reaction.Z1);
  mix(s.reaction.A2);
  mix(s.reaction.Z2);
  for (const MeasuredPoint& p : s.points) {
    mix(p.energy);
    mix(p.sigma);
    mix(p.error);
  }
  return h;
}

std::string set_name(const MeasuredSet& s) {
  return s.exfor_subentry.empty() ? s.source : s.source + " (" + s.exfor_subentry + ")";
}

}  // namespace

// Each set is compared only with earlier sets that were not themselves repeats. One pair is
// reported per repeat, holding the later and then the earlier index. A third copy therefore pairs
// with the first copy, and a set with no points is never reported.
std::vector<RepeatedSet> repeated_sets(std::span<const MeasuredSet* const> sets) {
  std::vector<RepeatedSet> out;
  std::unordered_multimap<std::size_t, std::size_t> seen;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const MeasuredSet& s = *sets[i];
    const std::size_t h = points_hash(s);
    const auto [from, to] = seen.equal_range(h);
    bool repeated = false;
    for (auto it = from; it != to && !repeated; ++it) {
      const MeasuredSet& e = *sets[it->second];
      if (s.points.empty() || !same_points(e, s)) continue;
      repeated = true;
      out.push_back({i, it->second,
                     set_name(s) + " (set " + std::to_string(i + 1) + ") holds the same " +
                         std::to_string(s.points.size()) + (s.points.size() == 1 ? " point as " : " points as ") +
                         set_name(e) + " (set " + std::to_string(it->second + 1) + "): they count twice"});
    }
    // A repeated set stays out of the table, so later copies match the first one.
    if (!repeated) seen.emplace(h, i);
  }
  return out;
}

std::vector<RepeatedSet> repeated_sets(const std::vector<MeasuredSet>& sets) {
  // The pointers refer into sets and are used only during the call.
  std::vector<const MeasuredSet*> p;
  p.reserve(sets.size());
  for (const MeasuredSet& s : sets) p.push_back(&s);
  return repeated_sets(p);
}

}  // namespace hicap
