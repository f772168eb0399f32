#include "sources.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

#include <hicap/error.hpp>

#include "decimal.hpp"

namespace hicap::detail {
namespace {

// AME2020 keV to the table's MeV with 6 decimals; FRDM(2012) MeV and
// deformations are taken as they are, to 6 and 3 decimals.
constexpr int kKeVPerMeVDigits = 3;
constexpr int kMassDecimals = 6;
constexpr int kBetaDecimals = 3;

// Walks a text line by line; LF ends a line, a CR before it is dropped, and
// the last line may lack its LF.
class Lines {
 public:
  explicit Lines(std::string_view text) : rest_(text) {}

  bool next(std::string_view& line) {
    if (rest_.empty()) return false;
    const std::size_t end = rest_.find('\n');
    line = rest_.substr(0, end);
    rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++number_;
    return true;
  }
  std::size_t number() const { return number_; }

 private:
  std::string_view rest_;
  std::size_t number_ = 0;
};

bool is_blank(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

// A field with the blanks around it removed; `column` moves to its first
// character.
std::string_view trim(std::string_view s, std::size_t& column) {
  const std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const std::size_t e = s.find_last_not_of(" \t");
  column += b;
  return s.substr(b, e - b + 1);
}

std::string quoted(std::string_view s) {
  std::string q = "'";
  q.append(s);
  q += '\'';
  return q;
}

// One field of a source line, with what is needed to report it.
struct Field {
  std::string_view text;  // trimmed
  std::size_t column;     // 1-based; of the line start when the field is empty
  std::string_view label; // the column's name
};

class Reporter {
 public:
  explicit Reporter(std::string_view source) : source_(source) {}
  [[noreturn]] void fail(std::size_t line, std::size_t column, std::string reason) const {
    throw InputError(std::string(source_), line, column, std::move(reason));
  }
  int integer(const Field& f, std::size_t line) const {
    int v = 0;
    const char* b = f.text.data();
    const char* e = b + f.text.size();
    const auto [end, ec] = std::from_chars(b, e, v);
    if (f.text.empty() || ec != std::errc() || end != e || v < 0)
      fail(line, f.column, std::string(f.label) + ": not a count of nucleons: " + quoted(f.text));
    return v;
  }
  std::string decimal(const Field& f, std::size_t line, int shift, int decimals) const {
    std::optional<std::string> v = rescale_decimal(f.text, shift, decimals);
    if (!v) fail(line, f.column, std::string(f.label) + ": not a number: " + quoted(f.text));
    return std::move(*v);
  }
  // N + Z = A, A > 0.
  void nucleons(int z, int n, int a, std::size_t line) const {
    if (a < 1 || static_cast<long long>(z) + n != a)
      fail(line, 0, "N + Z is not A (Z=" + std::to_string(z) + " N=" + std::to_string(n) +
                        " A=" + std::to_string(a) + ")");
  }

 private:
  std::string_view source_;
};

// Each (Z, A) once in a table; a repeat is reported at its own line.
template <typename Nuclide>
void check_unique(std::vector<Nuclide> nuclides, const Reporter& report) {
  std::sort(nuclides.begin(), nuclides.end(), [](const Nuclide& x, const Nuclide& y) {
    if (x.z != y.z) return x.z < y.z;
    if (x.a != y.a) return x.a < y.a;
    return x.line < y.line;
  });
  for (std::size_t i = 1; i < nuclides.size(); ++i) {
    const Nuclide& p = nuclides[i - 1];
    const Nuclide& q = nuclides[i];
    if (p.z == q.z && p.a == q.a)
      report.fail(q.line, 0, "nuclide A=" + std::to_string(q.a) + " Z=" + std::to_string(q.z) +
                                 " given again (first on line " + std::to_string(p.line) + ")");
  }
}

// ---- CSV -------------------------------------------------------------------

// Splits a CSV line at its commas (no quoting in these tables).
void split_csv(std::string_view line, std::vector<std::string_view>& fields,
               std::vector<std::size_t>& starts) {
  fields.clear();
  starts.clear();
  std::size_t b = 0;
  for (;;) {
    const std::size_t e = line.find(',', b);
    fields.push_back(line.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
    starts.push_back(b + 1);
    if (e == std::string_view::npos) break;
    b = e + 1;
  }
}

// A CSV table: the header names the columns; `wanted` are looked up in it.
class Csv {
 public:
  Csv(std::string_view text, const Reporter& report, std::vector<std::string_view> wanted)
      : lines_(text), report_(report), names_(std::move(wanted)) {
    std::string_view header;
    while (lines_.next(header) && is_blank(header)) {
    }
    if (is_blank(header)) report_.fail(0, 0, "no header line: the table is empty");
    split_csv(header, fields_, starts_);
    header_line_ = lines_.number();
    width_ = fields_.size();
    for (std::string_view name : names_) {
      std::size_t k = 0;
      while (k < fields_.size() && trim_copy(fields_[k]) != name) ++k;
      if (k == fields_.size())
        report_.fail(lines_.number(), 0, "no column " + quoted(name) + " in the header");
      index_.push_back(k);
    }
  }

  // The next data row; false at the end. Blank lines are passed over.
  bool next() {
    std::string_view line;
    do {
      if (!lines_.next(line)) return false;
    } while (is_blank(line));
    split_csv(line, fields_, starts_);
    return true;
  }
  std::size_t line() const { return lines_.number(); }
  std::size_t header_line() const { return header_line_; }

  // After the wanted columns of a row are read: a row with more or fewer
  // fields than the header has its columns shifted (a comma too many, a line
  // cut short), and none of its values can be trusted.
  void end_row() const {
    if (fields_.size() != width_)
      report_.fail(line(), 0,
                   "the line has " + std::to_string(fields_.size()) + " fields, the header " +
                       std::to_string(width_));
  }

  // Wanted column i of the current row.
  Field field(std::size_t i) const {
    const std::size_t k = index_[i];
    if (k >= fields_.size())
      report_.fail(line(), 0,
                   "missing column " + quoted(names_[i]) + " (field " + std::to_string(k + 1) +
                       "; the line has " + std::to_string(fields_.size()) + ")");
    std::size_t column = starts_[k];
    const std::string_view text = trim(fields_[k], column);
    return Field{text, column, names_[i]};
  }

 private:
  static std::string_view trim_copy(std::string_view s) {
    std::size_t c = 0;
    return trim(s, c);
  }

  Lines lines_;
  const Reporter& report_;
  std::vector<std::string_view> names_;
  std::vector<std::size_t> index_;
  std::vector<std::string_view> fields_;
  std::vector<std::size_t> starts_;
  std::size_t header_line_ = 0;
  std::size_t width_ = 0;
};

[[noreturn]] void no_rows(const Reporter& report, std::size_t header_line) {
  report.fail(header_line, 0, "a header and no nuclides after it");
}

std::vector<AmeNuclide> read_ame_csv(std::string_view text, const Reporter& report) {
  enum { N, Z, A, Mass, Estimated };
  Csv csv(text, report, {"N", "Z", "A", "Mass_excess_keV", "Mass_excess_keV_estimated"});
  std::vector<AmeNuclide> out;
  while (csv.next()) {
    AmeNuclide nuc;
    nuc.line = csv.line();
    const int n = report.integer(csv.field(N), nuc.line);
    nuc.z = report.integer(csv.field(Z), nuc.line);
    nuc.a = report.integer(csv.field(A), nuc.line);
    report.nucleons(nuc.z, n, nuc.a, nuc.line);
    const Field mass = csv.field(Mass);
    if (mass.text.empty()) report.fail(nuc.line, mass.column, "Mass_excess_keV: no value");
    nuc.mass_excess = report.decimal(mass, nuc.line, kKeVPerMeVDigits, kMassDecimals);
    const Field flag = csv.field(Estimated);
    if (flag.text == "True") {
      nuc.estimated = true;
    } else if (flag.text != "False") {
      report.fail(nuc.line, flag.column,
                  "Mass_excess_keV_estimated: neither True nor False: " + quoted(flag.text));
    }
    csv.end_row();
    out.push_back(std::move(nuc));
  }
  if (out.empty()) no_rows(report, csv.header_line());
  return out;
}

// ---- mass.mas20 -------------------------------------------------------------

// Columns (1-based, inclusive) of the Fortran format
// a1,i3,i5,i5,i5,1x,a3,a4,1x,f14.6,...
struct Span {
  std::size_t first, last;
  std::string_view label;
};
constexpr Span kNz{2, 4, "N-Z"};
constexpr Span kN{5, 9, "N"};
constexpr Span kZ{10, 14, "Z"};
constexpr Span kA{15, 19, "A"};
constexpr Span kMass{29, 42, "mass excess"};
// Blank columns between fields (1x), and the first column of the uncertainty
// after the mass excess: a character there means the line's columns are shifted.
constexpr std::size_t kBlankColumns[] = {20, 28, 43};

Field fixed_field(std::string_view line, const Span& s) {
  std::size_t column = s.first;
  const std::string_view text = trim(line.substr(s.first - 1, s.last - s.first + 1), column);
  return Field{text, text.empty() ? s.first : column, s.label};
}

std::vector<AmeNuclide> read_mas20(std::string_view text, const Reporter& report) {
  // The header ends with the column titles ("N-Z    N    Z   A  EL ...") and a
  // line of units; the nuclides follow, one per line.
  Lines lines(text);
  std::string_view line;
  bool titles = false;
  while (!titles && lines.next(line)) {
    std::size_t c = 0;
    titles = trim(line, c).substr(0, 3) == "N-Z";
  }
  if (!titles)
    report.fail(0, 0,
                "not an AME2020 mass table: neither a CSV header naming Mass_excess_keV nor "
                "the column titles of mass.mas20 (a line starting 'N-Z')");
  if (!lines.next(line) || line.find("keV") == std::string_view::npos)
    report.fail(lines.number(), 0, "expected the line of units (keV) after the column titles");

  const std::size_t units_line = lines.number();
  std::vector<AmeNuclide> out;
  while (lines.next(line)) {
    if (is_blank(line)) continue;
    AmeNuclide nuc;
    nuc.line = lines.number();
    if (line.size() < kMass.last)
      report.fail(nuc.line, line.size() + 1,
                  "line too short: the mass excess takes columns 29-42, the line has " +
                      std::to_string(line.size()));
    for (std::size_t c : kBlankColumns) {
      if (c <= line.size() && line[c - 1] != ' ')
        report.fail(nuc.line, c,
                    "column " + std::to_string(c) + " is not blank: the columns are shifted");
    }
    const int nz = [&] {
      const Field f = fixed_field(line, kNz);
      int v = 0;
      const auto [end, ec] = std::from_chars(f.text.data(), f.text.data() + f.text.size(), v);
      if (f.text.empty() || ec != std::errc() || end != f.text.data() + f.text.size())
        report.fail(nuc.line, f.column, "N-Z: not an integer: " + quoted(f.text));
      return v;
    }();
    const int n = report.integer(fixed_field(line, kN), nuc.line);
    nuc.z = report.integer(fixed_field(line, kZ), nuc.line);
    nuc.a = report.integer(fixed_field(line, kA), nuc.line);
    report.nucleons(nuc.z, n, nuc.a, nuc.line);
    if (nz != n - nuc.z)
      report.fail(nuc.line, kNz.first, "N-Z is " + std::to_string(nz) + ", N - Z is " +
                                           std::to_string(n - nuc.z));

    const Field mass = fixed_field(line, kMass);
    if (mass.text.empty()) report.fail(nuc.line, mass.column, "mass excess: no value");
    if (mass.text == "*")
      report.fail(nuc.line, mass.column, "mass excess: '*', not calculable");
    // '#' in place of the decimal point: an estimate.
    std::string value(mass.text);
    const std::size_t hash = value.find('#');
    if (hash != std::string::npos) {
      nuc.estimated = true;
      value[hash] = '.';
    }
    std::optional<std::string> v = rescale_decimal(value, kKeVPerMeVDigits, kMassDecimals);
    if (!v) report.fail(nuc.line, mass.column, "mass excess: not a number: " + quoted(mass.text));
    nuc.mass_excess = std::move(*v);
    out.push_back(std::move(nuc));
  }
  if (out.empty()) no_rows(report, units_line);
  return out;
}

bool looks_like_csv(std::string_view text) {
  Lines lines(text);
  std::string_view line;
  while (lines.next(line)) {
    if (is_blank(line)) continue;
    std::vector<std::string_view> fields;
    std::vector<std::size_t> starts;
    split_csv(line, fields, starts);
    return std::any_of(fields.begin(), fields.end(), [](std::string_view f) {
      std::size_t c = 0;
      return trim(f, c) == "Mass_excess_keV";
    });
  }
  return false;
}

}  // namespace

std::vector<AmeNuclide> read_ame(std::string_view text, std::string_view name) {
  const Reporter report(name);
  std::vector<AmeNuclide> out = looks_like_csv(text) ? read_ame_csv(text, report)
                                                     : read_mas20(text, report);
  check_unique(out, report);
  return out;
}

std::vector<FrdmNuclide> read_frdm(std::string_view text, std::string_view name) {
  const Reporter report(name);
  enum { Z, N, A, Beta2, Beta4, Mth };
  Csv csv(text, report, {"Z", "N", "A", "beta2", "beta4", "M_th"});
  std::vector<FrdmNuclide> out;
  while (csv.next()) {
    FrdmNuclide nuc;
    nuc.line = csv.line();
    nuc.z = report.integer(csv.field(Z), nuc.line);
    const int n = report.integer(csv.field(N), nuc.line);
    nuc.a = report.integer(csv.field(A), nuc.line);
    report.nucleons(nuc.z, n, nuc.a, nuc.line);
    nuc.beta2 = report.decimal(csv.field(Beta2), nuc.line, 0, kBetaDecimals);
    nuc.beta4 = report.decimal(csv.field(Beta4), nuc.line, 0, kBetaDecimals);
    nuc.mass_excess = report.decimal(csv.field(Mth), nuc.line, 0, kMassDecimals);
    csv.end_row();
    out.push_back(std::move(nuc));
  }
  if (out.empty()) no_rows(report, csv.header_line());
  check_unique(out, report);
  return out;
}

}  // namespace hicap::detail
