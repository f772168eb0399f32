// Reading cross sections from EXFOR exchange files.
//
// A file is a sequence of records (lines) of 80 columns: a keyword in columns
// 1-10, a pointer in column 11 and text or six fields of 11 columns from
// column 12 on (BIB), or six fields of 11 columns from column 1 (COMMON and
// DATA tables, whose rows of more than six fields wrap onto further records);
// columns 67-80 identify the record and are not read. A blank field holds no
// value. An entry's subentry 001 holds the BIB and COMMON that apply to all its
// subentries.
#include "measured/exfor.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <hicap/error.hpp>
#include <hicap/reaction.hpp>

#include "detail/numparse.hpp"
#include "text/lines.hpp"

namespace hicap::detail {
namespace {

// A record read as fields has six fields of 11 columns, 66 columns in all.
constexpr std::size_t kField = 11;   // columns of a field
constexpr std::size_t kFields = 6;   // fields of a record
// Columns 67 on are never read; read_records cuts every line to this length before looking at its
// keyword.
constexpr std::size_t kRecord = 66;  // columns read of a record

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Text for a message: bytes that are not printable ASCII as \xHH.
std::string shown(std::string_view s) {
  std::string r;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7f) {
      r += ch;
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", static_cast<unsigned>(c));
      r += b;
    }
  }
  return r;
}

// Field k (0-5) of a record: columns 11k+1 to 11k+11; empty past its end.
std::string_view field(std::string_view rec, std::size_t k) {
  // Field k starts at column 11k + 1: field 1 covers columns 12-22 and field 5 columns 56-66. A
  // record that ends before a field's start gives an empty view, which every caller reads as a
  // blank field.
  const std::size_t b = k * kField;
  if (b >= rec.size()) return {};
  return rec.substr(b, std::min(kField, rec.size() - b));
}

// The keyword is columns 1-10 without blanks; a line shorter than 10 columns gives what it has.
std::string_view keyword(std::string_view rec) { return trim(rec.substr(0, std::min<std::size_t>(10, rec.size()))); }

// A line of a COMMON or DATA section, already cut to 66 columns, with its line number in the file.
struct Record {
  std::string_view text;  // columns 1-66
  std::size_t line = 0;
};

// One line of a BIB item. The line number is kept so that errors in the item's text can point at
// it.
struct BibLine {
  std::string_view text;  // columns 12-66
  char pointer = ' ';     // column 11
  std::size_t line = 0;
};

// One keyword of a BIB section with all its lines, the keyword's own line first and then its
// continuation lines.
struct BibItem {
  std::string keyword;
  std::size_t line = 0;
  std::vector<BibLine> lines;
};

// A table column. The name and the pointer share one field of the heading record; the unit is the
// same field of the unit record.
struct Heading {
  std::string name;  // columns 1-10 of its field
  char pointer = ' ';  // column 11 of its field
  std::string unit;
  std::size_t line = 0, column = 0;            // of the heading
  std::size_t unit_line = 0, unit_column = 0;  // of the unit
};

// A COMMON or DATA section: headings, units and rows of fields.
struct Table {
  std::string what;  // "COMMON" or "DATA"
  std::size_t line = 0;
  std::size_t fields = 0;
  std::optional<std::size_t> rows_said;
  std::vector<Record> records;  // the records inside the section
  std::size_t per_row = 1;      // records of a row
  std::size_t rows = 0;
  std::vector<Heading> headings;

  struct Cell {
    std::string_view text;
    std::size_t line, column;
  };
  // Row r's block starts at record (2 + r) * per_row, the first two blocks being headings and
  // units. Field k lies in record k / 6 of that block at position k % 6. With 8 fields, per_row is
  // 2, so cell(0, 7) reads record 5, field 1, at column 12.
  Cell cell(std::size_t r, std::size_t k) const {
    const Record& rec = records[(2 + r) * per_row + k / kFields];
    return {field(rec.text, k % kFields), rec.line, (k % kFields) * kField + 1};
  }
};

struct Subentry {
  std::string id;  // e.g. "D0639003"
  std::size_t line = 0;
  std::vector<BibItem> bib;
  std::optional<Table> common, data;

  // The text of a BIB keyword, its lines joined by blanks; empty when absent.
  std::string bib_text(std::string_view kw) const {
    std::string t;
    for (const BibItem& b : bib) {
      if (b.keyword != kw) continue;
      for (const BibLine& l : b.lines) {
        if (!t.empty()) t += ' ';
        t += trim(l.text);
      }
    }
    return t;
  }
};

// A count on a section record (columns 12-22 or 23-33); none when blank.
std::optional<std::size_t> count(std::string_view rec, std::size_t k, const std::string& source,
                                 std::size_t line) {
  // Only digits are allowed. The check on n before each digit keeps the product below the range of
  // size_t, since n never exceeds about 1e9. The column reported is the field's first, 12 for k =
  // 1 and 23 for k = 2.
  const std::string_view f = trim(field(rec, k));
  if (f.empty()) return std::nullopt;
  std::size_t n = 0;
  for (const char c : f) {
    if (c < '0' || c > '9' || n > 100000000) {
      throw InputError(source, line, k * kField + 1,
                       "\"" + shown(f) + "\" is not a count of fields or records");
    }
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

// Cuts the records of a section into headings, units and rows.
void finish(Table& t, const std::string& source) {
  // Tabs are refused because they would shift every later column of the fixed layout without
  // showing it.
  for (const Record& r : t.records) {
    const std::size_t tab = r.text.find('\t');
    if (tab != std::string_view::npos) {
      throw InputError(source, r.line, tab + 1,
                       "a tab in a record of fixed 11-column fields (" + t.what + ")");
    }
  }
  // A section of zero fields must hold no records at all, so no headings, units or rows are built
  // for it.
  if (t.fields == 0) {
    if (!t.records.empty()) {
      throw InputError(source, t.line, 12, t.what + " says it has no fields, but records follow");
    }
    return;
  }
  // per_row is the number of records needed for all fields, rounded up: 6 fields take 1 record, 7
  // to 12 take 2. The headings and units alone need twice that many.
  t.per_row = (t.fields + kFields - 1) / kFields;
  if (t.records.size() < 2 * t.per_row) {
    throw InputError(source, t.line, 12,
                     t.what + ": the headings and units of " + std::to_string(t.fields) +
                         " fields take " + std::to_string(2 * t.per_row) + " records, " +
                         std::to_string(t.records.size()) + " follow");
  }
  const std::size_t data_records = t.records.size() - 2 * t.per_row;
  // The records after headings and units must split into whole rows; one left over means a row cut
  // short.
  if (data_records % t.per_row != 0) {
    throw InputError(source, t.records.back().line, 0,
                     t.what + ": a row of " + std::to_string(t.fields) + " fields takes " +
                         std::to_string(t.per_row) + " records; the last row is incomplete");
  }
  t.rows = data_records / t.per_row;
  // The stated row count is checked only for DATA. A COMMON must hold exactly one row, because
  // Ref::cell always reads its row 0.
  if (t.what == "DATA" && t.rows_said && *t.rows_said != t.rows) {
    throw InputError(source, t.line, 23,
                     "DATA says " + std::to_string(*t.rows_said) + " rows, " +
                         std::to_string(t.rows) + " follow");
  }
  if (t.what == "COMMON" && t.rows != 1) {
    throw InputError(source, t.line, 0,
                     "COMMON holds " + std::to_string(t.rows) + " rows of values, not one");
  }
  // Headings and units of field k are taken from the same position in their blocks, and each
  // heading keeps both positions so that errors can point at the heading or the unit.
  for (std::size_t k = 0; k < t.fields; ++k) {
    const Record& h = t.records[k / kFields];
    const Record& u = t.records[t.per_row + k / kFields];
    const std::string_view f = field(h.text, k % kFields);
    Heading hd;
    hd.name = std::string(trim(f.substr(0, std::min<std::size_t>(10, f.size()))));
    // A pointer is read only when the field reaches its eleventh column and that column is not
    // blank.
    if (f.size() > 10 && f[10] != ' ') hd.pointer = f[10];
    hd.unit = std::string(trim(field(u.text, k % kFields)));
    hd.line = h.line;
    hd.column = (k % kFields) * kField + 1;
    hd.unit_line = u.line;
    hd.unit_column = hd.column;
    // Every field must have a heading, since columns are found only by their heading names.
    if (hd.name.empty()) {
      throw InputError(source, h.line, hd.column,
                       t.what + ": field " + std::to_string(k + 1) + " has no heading");
    }
    t.headings.push_back(std::move(hd));
  }
}

// Splits the file into subentries with a state machine. Outside, lines are ignored until SUBENT;
// in a subentry, BIB, COMMON and DATA open sections that run to their END record. A table is
// finished as soon as its END record is read, so errors in its shape point at that section.
std::vector<Subentry> read_records(std::string_view text, const std::string& source) {
  std::vector<Subentry> subs;
  enum class In { Outside, Subentry, Bib, Common, Data } in = In::Outside;
  std::size_t pos = 0, line_no = 0;
  // A three-byte prefix matching this literal is skipped before the first line; line numbers still
  // count from the first line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  // Valid only in the Common and Data states, after the section's slot has been emplaced on the
  // last subentry.
  auto table = [&]() -> Table& { return in == In::Common ? *subs.back().common : *subs.back().data; };
  std::string_view line;
  while (next_line(text, pos, line)) {
    ++line_no;
    // Cutting to 66 columns drops the identification columns, so text there never takes part in a
    // keyword, field or BIB text.
    if (line.size() > kRecord) line = line.substr(0, kRecord);
    const std::string_view kw = keyword(line);
    // Inside BIB every line up to ENDBIB belongs to the bibliography. A line with a keyword starts
    // a new item, and a line with blank keyword columns continues the last one.
    if (in == In::Bib) {
      if (kw == "ENDBIB") {
        in = In::Subentry;
        continue;
      }
      BibLine l{line.size() > 11 ? line.substr(11) : std::string_view{},
                line.size() > 10 ? line[10] : ' ', line_no};
      if (!kw.empty()) {
        subs.back().bib.push_back({std::string(kw), line_no, {}});
      } else if (subs.back().bib.empty()) {
        // Blank lines before the first keyword are skipped; text with no keyword there is an
        // error.
        if (trim(line).empty()) continue;
        throw InputError(source, line_no, 1, "BIB: a continuation record before any keyword");
      }
      subs.back().bib.back().lines.push_back(l);
      continue;
    }
    if (in == In::Common || in == In::Data) {
      const char* what = in == In::Common ? "COMMON" : "DATA";
      // A structural keyword inside a table can only mean that the table's END record is missing,
      // so reading stops there instead of taking the rest of the file as rows.
      if (kw == "ENDSUBENT" || kw == "ENDENTRY" || kw == "SUBENT" || kw == "ENTRY") {
        throw InputError(source, line_no, 1,
                         std::string(kw) + " inside the " + what + " section of subentry " +
                             shown(subs.back().id) + " (no END" + what + " before it)");
      }
      if (kw == (in == In::Common ? "ENDCOMMON" : "ENDDATA")) {
        finish(table(), source);
        in = In::Subentry;
      } else {
        table().records.push_back({line, line_no});
      }
      continue;
    }
    // Blank lines outside sections are skipped in every state.
    if (trim(line).empty()) continue;
    // These records close the current subentry: an entry's header or end lies between subentries,
    // and a NOSUBENT holds none.
    if (kw == "ENTRY" || kw == "ENDENTRY" || kw == "ENDSUBENT" || kw == "NOSUBENT") {
      in = In::Outside;
      continue;
    }
    if (kw == "SUBENT") {
      Subentry s;
      s.id = std::string(trim(field(line, 1)));
      s.line = line_no;
      if (s.id.empty()) throw InputError(source, line_no, 12, "SUBENT without its number");
      subs.push_back(std::move(s));
      in = In::Subentry;
      continue;
    }
    // Lines outside any subentry are skipped before any keyword check, so unknown keywords there
    // raise no error.
    if (in == In::Outside) continue;  // records between entries (a request, a library) are not data
    if (kw == "BIB") {
      in = In::Bib;
    } else if (kw == "COMMON" || kw == "DATA") {
      std::optional<Table>& slot = kw == "DATA" ? subs.back().data : subs.back().common;
      // A subentry may have at most one COMMON and one DATA.
      if (slot) {
        throw InputError(source, line_no, 1,
                         "subentry " + shown(subs.back().id) + " has a second " + std::string(kw));
      }
      slot.emplace();
      slot->what = std::string(kw);
      slot->line = line_no;
      // Field 1 of the section record gives the number of fields and must be present. Field 2, the
      // number of rows, may be blank and is checked later only for DATA.
      const std::optional<std::size_t> n = count(line, 1, source, line_no);
      if (!n) {
        throw InputError(source, line_no, 12,
                         std::string(kw) + " without its number of fields (columns 12-22)");
      }
      slot->fields = *n;
      slot->rows_said = count(line, 2, source, line_no);
      in = kw == "DATA" ? In::Data : In::Common;
    } else if (kw != "NOBIB" && kw != "NOCOMMON" && kw != "NODATA") {
      throw InputError(source, line_no, 1,
                       "unexpected record \"" + shown(kw) + "\" in subentry " + shown(subs.back().id));
    }
  }
  // An unfinished section at the end of the file is refused even though its records were read.
  if (in == In::Bib || in == In::Common || in == In::Data) {
    const char* what = in == In::Bib ? "BIB" : in == In::Common ? "COMMON" : "DATA";
    throw InputError(source, line_no, 0,
                     std::string("the file ends inside the ") + what + " section of subentry " +
                         shown(subs.back().id) + " (no END" + what + ")");
  }
  return subs;
}

// A number in a field: blank is none. Blanks may separate a mantissa from its
// exponent ("4.35  -06"); the exponent may be a sign and digits without E.
std::optional<double> number(const Table::Cell& c, const Heading& h, const std::string& source) {
  const std::string_view f = trim(c.text);
  if (f.empty()) return std::nullopt;
  auto bad = [&](const std::string& why) {
    return InputError(source, c.line, c.column, h.name + ": \"" + shown(f) + "\" " + why);
  };
  std::string s;
  bool gap = false;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const char ch = f[i];
    if (ch == ' ') {
      gap = true;
      continue;
    }
    if (gap) {
      const bool exponent = ch == '+' || ch == '-' || ch == 'E' || ch == 'e' || ch == 'D' || ch == 'd';
      // The search starts at position 1, so a leading sign of the mantissa does not count as an
      // exponent already seen.
      if (!exponent || s.find_first_of("EeDd+-", 1) != std::string::npos) throw bad("has blanks inside the number");
      gap = false;
    }
    // Only digits, the point, signs and the exponent letters E and D are allowed here, so text
    // such as "N/A" is refused before parsing.
    if (std::string_view("0123456789.+-EeDd").find(ch) == std::string_view::npos) throw bad("is not a number");
    s += ch;
  }
  const detail::NumParse p = detail::parse_number(s.data(), s.data() + s.size());
  if (p.err != 0) throw bad("is not a number");
  if (!std::isfinite(p.value)) throw bad("is not finite");
  return p.value;
}

// A reaction code of the REACTION keyword, with its pointer and free text.
struct ReactionCode {
  char pointer = ' ';
  std::string code;  // e.g. "(28-NI-64(16-S-36,FUS),,SIG,ER)", blanks removed
  std::string text;  // the first line of free text after it
  std::size_t line = 0;
};

// Reads the codes of the one REACTION item. A code starts on the first line, or on any line with a
// pointer once the parentheses of the previous code have closed. Lines inside open parentheses
// extend the code; the free text after a closed code keeps only its first non-empty piece.
std::vector<ReactionCode> reaction_codes(const Subentry& s, const std::string& source) {
  const BibItem* item = nullptr;
  for (const BibItem& b : s.bib) {
    if (b.keyword != "REACTION") continue;
    if (item != nullptr) {
      throw InputError(source, b.line, 1, "subentry " + shown(s.id) + " has a second REACTION");
    }
    item = &b;
  }
  std::vector<ReactionCode> out;
  if (item == nullptr) return out;
  int depth = 0;
  for (std::size_t i = 0; i < item->lines.size(); ++i) {
    const BibLine& l = item->lines[i];
    std::string_view t = l.text;
    // The first line must open a code even without a pointer; later lines open a new code only
    // when they carry a pointer.
    if (i == 0 || (depth == 0 && l.pointer != ' ')) {
      const std::size_t open = t.find_first_not_of(' ');
      if (open == std::string_view::npos || t[open] != '(') {
        throw InputError(source, l.line, 12, "REACTION without a code in parentheses");
      }
      out.push_back({l.pointer, "", "", l.line});
      t.remove_prefix(open);
    } else if (depth == 0) {
      // A line without a pointer after a closed code is free text, and only the first such text is
      // kept.
      if (out.back().text.empty()) out.back().text = std::string(trim(t));
      continue;
    }
    std::size_t j = 0;
    while (j < t.size()) {
      const char c = t[j++];
      if (c == '(') ++depth;
      if (c == ')') --depth;
      // Blanks are dropped from the code, so a code wrapped over lines joins into one string.
      if (c != ' ') out.back().code += c;
      if (depth == 0) break;
    }
    // Text after the closing parenthesis on the same line becomes the code's free text when it has
    // none yet.
    if (depth == 0 && out.back().text.empty()) out.back().text = std::string(trim(t.substr(j)));
  }
  if (depth != 0) {
    throw InputError(source, item->lines.back().line, 0, "REACTION: the code's parentheses do not close");
  }
  return out;
}

// The parts of s between the separators c (empty ones too).
std::vector<std::string_view> split_at(std::string_view s, char c) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (true) {
    const std::size_t j = s.find(c, i);
    parts.push_back(s.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
    if (j == std::string_view::npos) return parts;
    i = j + 1;
  }
}

// The position of the parenthesis that closes the one at `open`, or npos.
std::size_t closing(std::string_view s, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < s.size(); ++i) {
    if (s[i] == '(') ++depth;
    if (s[i] == ')' && --depth == 0) return i;
  }
  return std::string_view::npos;
}

// "28-NI-64": charge, symbol, mass number. A reason when it is not one nuclide.
std::string nuclide(std::string_view code, int& A, int& Z) {
  // Z must be one to three digits that element_z also gives for the symbol, and nonzero. A fourth
  // part, or a mass part that is not one to three digits, is refused as not one ground-state
  // isotope; mass 0 is refused as a natural element.
  const std::vector<std::string_view> parts = split_at(code, '-');
  auto whole = [](std::string_view d, int& v) {
    if (d.empty() || d.size() > 3) return false;
    v = 0;
    for (const char c : d) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    return true;
  };
  if (parts.size() < 3 || !whole(parts[0], Z) || element_z(parts[1]) != Z || Z == 0) {
    return shown(code) + " is not a nucleus (Z-SYMBOL-A)";
  }
  if (parts.size() > 3 || !whole(parts[2], A)) return shown(code) + " is not one isotope in its ground state";
  if (A == 0) return shown(code) + " is a natural element, not one isotope";
  if (A < Z) return shown(code) + " has fewer nucleons than protons";
  return {};
}

// What a reaction code says: the reaction of a fusion or fission cross
// section, or why it is not one.
struct Judged {
  std::string refusal;  // "is an S-factor (SFC), not a cross section"; empty when read
  Reaction reaction;
  std::string note;
  int neutrons = 0;     // x of an xn residue channel
};

// "3N" -> 3, "N" -> 1 (1..8); 0 for any other process.
int xn_process(std::string_view p) {
  if (p == "N") return 1;
  if (p.size() == 2 && p[1] == 'N' && p[0] >= '1' && p[0] <= '8') return p[0] - '0';
  return 0;
}

// After the outer parentheses are stripped, a code reads target(projectile,process) followed by
// six comma-separated subfields, SF4 to SF9. A combination of units in parentheses is read only
// when they are joined by "=", and then only the first unit. The checks then refuse anything but a
// whole measured cross section of the chosen process, and finally require two nuclei.
Judged judge(const std::string& code, bool residues) {
  Judged j;
  if (code.size() < 2 || code.front() != '(' || code.back() != ')') {
    j.refusal = "is not a reaction code";
    return j;
  }
  std::string_view s(code);
  s = s.substr(1, s.size() - 2);
  if (!s.empty() && s.front() == '(') {  // several reaction units combined
    const std::size_t end = closing(s, 0);
    if (end == std::string_view::npos) {
      j.refusal = "is not a reaction code";
      return j;
    }
    const std::string_view rest = s.substr(end + 1);
    // The operator is the text between the first unit's closing parenthesis and the next '('.
    const std::string_view op = rest.substr(0, rest.find('('));
    if (op == "=") {
      j.note = "the code states an equivalent reaction; the first one is read";
      s = s.substr(1, end - 1);
    } else {
      j.refusal = op == "//" || op == "/" ? "is a ratio of two reactions, not a cross section"
                                          : "combines several reactions (\"" + shown(op) + "\"), not one cross section";
      return j;
    }
  }
  const std::size_t open = s.find('(');
  const std::size_t close = open == std::string_view::npos ? open : closing(s, open);
  if (close == std::string_view::npos) {
    j.refusal = "is not a reaction code";
    return j;
  }
  const std::string_view inner = s.substr(open + 1, close - open - 1);
  const std::size_t comma = inner.find(',');
  if (comma == std::string_view::npos) {
    j.refusal = "is not a reaction code";
    return j;
  }
  const std::string_view target = s.substr(0, open), projectile = inner.substr(0, comma),
                         process = inner.substr(comma + 1);
  // The subfields start right after the parenthesis, so sf[0] is SF4 (the product), sf[1] SF5 (the
  // branch), sf[2] SF6 (the quantity), sf[4] SF8 (the modifier) and sf[5] SF9. ",,SIG,ER" splits
  // into four parts and is padded with empty ones to six.
  std::vector<std::string_view> sf = split_at(s.substr(close + 1), ',');  // SF4 (product) ... SF9 (data type)
  sf.resize(std::max<std::size_t>(sf.size(), 6));
  const std::string_view quantity = sf[2], modifier = sf[4];
  // The checks run in order and the first that fails gives the reason, so an SFC modifier is
  // reported before a quantity other than SIG. MSC is the one modifier accepted.
  if (modifier.find("SFC") != std::string_view::npos) {
    j.refusal = "is an S-factor (SFC), not a cross section";
  } else if (quantity != "SIG") {
    j.refusal = "is not a cross section (SIG) but " + shown(quantity);
  } else if (!modifier.empty() && modifier != "MSC") {
    j.refusal = "is a cross section with the modifier " + shown(modifier) + ", not the cross section";
  } else if (!sf[5].empty() && sf[5] != "EXP") {
    j.refusal = "is of the data type " + shown(sf[5]) + ", not a measured cross section";
  } else if (sf.size() > 6) {
    j.refusal = "is not a reaction code";
  } else if (residues && xn_process(process) == 0) {
    j.refusal = "is not an evaporation residue of an xn channel (1N ... 8N) but " + shown(process);
  } else if (!residues && process != "FUS" && process != "F") {
    j.refusal = "is not of fusion (FUS) or fission (F) but " + shown(process);
  } else if (!sf[1].empty()) {
    j.refusal = "is the branch " + shown(sf[1]) + " of the cross section, not all of it";
  }
  if (!j.refusal.empty()) return j;
  // The projectile is checked before the target, so when both are wrong the reason names the
  // projectile.
  int A1 = 0, Z1 = 0, A2 = 0, Z2 = 0;
  std::string why = nuclide(projectile, A1, Z1);
  if (why.empty()) why = nuclide(target, A2, Z2);
  if (!why.empty()) {
    j.refusal = "is not a reaction of two nuclei: " + why;
    return j;
  }
  j.reaction = {static_cast<double>(A1), static_cast<double>(Z1), static_cast<double>(A2),
                static_cast<double>(Z2)};
  if (residues) {
    j.neutrons = xn_process(process);
    // the product, when given, is the compound nucleus less x neutrons
    if (!sf[0].empty()) {
      // The residue must have Z1 + Z2 protons and A1 + A2 - x nucleons. For 16-S-36 on 28-NI-64 in
      // the 2N channel that is Z 44 and A 98, so "44-*-98" is accepted.
      const std::vector<std::string_view> p = split_at(sf[0], '-');
      const bool residue = p.size() == 3 && p[0] == std::to_string(Z1 + Z2) &&
                           p[2] == std::to_string(A1 + A2 - j.neutrons) &&
                           (p[1] == "*" || element_z(p[1]) == Z1 + Z2);
      if (!residue) j.refusal = "names the product " + shown(sf[0]) + ", not the residue of its xn channel";
    }
    return j;
  }
  // For fusion or fission a product is read only as the compound nucleus itself, with Z1 + Z2 and
  // A1 + A2; naming any other product refuses the code.
  if (!sf[0].empty()) {
    // a product is read only when it is the compound nucleus ("120-*-302")
    const std::vector<std::string_view> p = split_at(sf[0], '-');
    const bool compound = p.size() == 3 && p[0] == std::to_string(Z1 + Z2) &&
                          p[2] == std::to_string(A1 + A2) &&
                          (p[1] == "*" || element_z(p[1]) == Z1 + Z2);
    if (!compound) j.refusal = "is the production of " + shown(sf[0]) + ", not fusion or fission as a whole";
  }
  return j;
}

// Units -------------------------------------------------------------------

// Millibarn per unit of a cross section; 0 for a unit that is not one.
double area_scale(std::string_view u) {
  if (u == "MB") return 1.0;
  if (u == "B") return 1000.0;
  if (u == "MUB") return 1e-3;
  if (u == "NB") return 1e-6;
  if (u == "PB") return 1e-9;
  return 0.0;
}

// MeV per unit of an energy; 0 for a unit that is not one. per_nucleon: the
// unit is per nucleon of the projectile ("MEV/A").
double energy_scale(std::string_view u, bool& per_nucleon) {
  // A "/A" suffix marks the unit as per projectile nucleon: "MEV/A" returns 1 with per_nucleon
  // set, and the caller multiplies by A1. A bare "/A" is too short to count and is refused later
  // as not an energy.
  per_nucleon = u.size() > 2 && u.substr(u.size() - 2) == "/A";
  if (per_nucleon) u.remove_suffix(2);
  if (u == "MEV") return 1.0;
  if (u == "KEV") return 1e-3;
  if (u == "EV") return 1e-6;
  if (u == "GEV") return 1e3;
  return 0.0;
}

// Only three units map to an option value; NB and PB give none, so a cross-section unit option
// never matches them.
std::optional<SigmaUnit> sigma_unit_of(std::string_view u) {
  if (u == "MB") return SigmaUnit::Millibarn;
  if (u == "B") return SigmaUnit::Barn;
  if (u == "MUB") return SigmaUnit::Microbarn;
  return std::nullopt;
}

// A heading is error-like when it starts with "ERR-", or with the value name followed by "-ERR",
// with or without a leading sign. For the value DATA, "ERR-S", "DATA-ERR", "DATA-ERR1" and
// "+DATA-ERR" all match.
bool error_like(const std::string& name, const std::string& value) {
  return name.rfind("ERR-", 0) == 0 || name.rfind(value + "-ERR", 0) == 0 ||
         name.rfind("+" + value + "-ERR", 0) == 0 || name.rfind("-" + value + "-ERR", 0) == 0;
}

// Lines as "52, 53, 60-68".
std::string line_list(const std::vector<std::size_t>& lines) {
  // Runs of consecutive numbers collapse into first-last: 3, 4, 5, 9 gives "3-5, 9", and 7, 8
  // gives "7-8". Input in ascending order gives the shortest list, which the row loop provides.
  std::string s;
  for (std::size_t i = 0; i < lines.size();) {
    std::size_t k = i;
    while (k + 1 < lines.size() && lines[k + 1] == lines[k] + 1) ++k;
    if (!s.empty()) s += ", ";
    s += std::to_string(lines[i]);
    if (k > i) {
      s += '-';
      s += std::to_string(lines[k]);
    }
    i = k + 1;
  }
  return s;
}

// Six significant digits, the printf %g style, so 16 prints as "16" and 1e-6 as "1e-06".
std::string fmt(double x) {
  char b[40];
  std::snprintf(b, sizeof b, "%.6g", x);
  return b;
}

// "Montagnoli et al., PR/C 82 (2010) 064609" from REFERENCE and AUTHOR.
std::string reference_of(const Subentry& s, const Subentry* common) {
  std::string ref = s.bib_text("REFERENCE"), auth = s.bib_text("AUTHOR");
  // REFERENCE and AUTHOR missing from the subentry are taken from its entry's subentry 001.
  if (ref.empty() && common != nullptr) ref = common->bib_text("REFERENCE");
  if (auth.empty() && common != nullptr) auth = common->bib_text("AUTHOR");
  std::string who;
  if (!auth.empty() && auth.front() == '(') {
    const std::size_t end = auth.find_first_of(",)");
    std::string first = auth.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    const std::size_t dot = first.rfind('.');
    if (dot != std::string::npos) first = first.substr(dot + 1);
    who = std::string(trim(first));
    if (end != std::string::npos && auth[end] == ',') who += " et al.";
  }
  std::string where;
  if (!ref.empty() && ref.front() == '(') {
    const std::size_t end = closing(ref, 0);
    const std::string code = ref.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    const std::vector<std::string_view> p = split_at(code, ',');
    const std::string year(p.back().substr(0, 4));
    if (p[0] == "J" && p.size() >= 5) {
      where = std::string(p[1]) + " " + std::string(p[2]) + " (" + year + ") " + std::string(p[p.size() - 2]);
    } else {
      where = code;
      if (year.size() == 4) where += " (" + year + ")";
    }
  }
  if (who.empty()) return shown(where);
  if (where.empty()) return shown(who);
  return shown(who + ", " + where);
}

// A quantity found in the DATA of a subentry (one value per row) or in a COMMON
// (one value for all rows).
struct Ref {
  // A column found by its heading. A default Ref has no table and tests false, which lets finding
  // and testing share one expression.
  const Table* table = nullptr;
  std::size_t k = 0;
  std::string where;  // "" for DATA, else "the COMMON of subentry X"
  explicit operator bool() const { return table != nullptr; }
  const Heading& heading() const { return table->headings[k]; }
  // A COMMON holds one value for all rows, so cell ignores the row and reads the COMMON's only
  // row.
  bool constant() const { return table->what == "COMMON"; }
  Table::Cell cell(std::size_t row) const { return table->cell(constant() ? 0 : row, k); }
};

// What one subentry gives for one reaction.
class SetBuilder {
 public:
  // levels_ is searched in order: the subentry's DATA, then its COMMON, then the COMMON of its
  // entry's subentry 001. A heading in DATA therefore shadows the same heading in either COMMON.
  SetBuilder(const Subentry& s, const Subentry* common, char pointer, const std::string& source,
             const MeasuredOptions& o)
      : s_(s), common_(common), pointer_(pointer), source_(source), o_(o) {
    if (s.data) levels_.push_back({&*s.data, ""});
    if (s.common) levels_.push_back({&*s.common, "the COMMON of subentry " + shown(s.id)});
    if (common != nullptr && common->common) {
      levels_.push_back({&*common->common, "the COMMON of subentry " + shown(common->id)});
    }
  }

  MeasuredSet build(const ReactionCode& code, const Judged& judged);

 private:
  struct Level {
    const Table* table;
    std::string where;
  };

  // The column of this pointer (or of none) with the heading `name` in one level.
  Ref find_in(const Level& l, const std::string& name) const {
    Ref r;
    for (std::size_t k = 0; k < l.table->headings.size(); ++k) {
      const Heading& h = l.table->headings[k];
      if (h.name != name) continue;
      if (pointer_ != ' ' && h.pointer != ' ' && h.pointer != pointer_) continue;
      if (r) {
        throw InputError(source_, h.line, h.column,
                         l.table->what + " of subentry " + shown(s_.id) + " has several columns " +
                             shown(name) + " (pointers " + std::string(1, r.heading().pointer) +
                             ", " + std::string(1, h.pointer) + "): choose one by its pointer");
      }
      r = Ref{l.table, k, l.where};
    }
    return r;
  }
  Ref find(const std::string& name, bool data_only = false) const {
    for (const Level& l : levels_) {
      // DATA is the first level whenever the subentry has one, so a data-only search looks at DATA
      // alone and stops at the first COMMON.
      if (data_only && l.table->what != "DATA") break;
      if (Ref r = find_in(l, name)) return r;
    }
    return {};
  }
  // Each column read is recorded in used_, so the report of unread columns leaves it out.
  std::optional<double> value(const Ref& r, std::size_t row) {
    if (!used(r.table, r.k)) used_.push_back({r.table, r.k});
    return number(r.cell(row), r.heading(), source_);
  }
  bool used(const Table* t, std::size_t k) const {
    return std::find(used_.begin(), used_.end(), std::pair{t, k}) != used_.end();
  }
  InputError unit_error(const Ref& r, const std::string& why) const {
    const Heading& h = r.heading();
    return InputError(source_, h.unit_line, h.unit_column,
                      shown(h.name) + " in \"" + shown(h.unit) + "\" " + why);
  }

  const Subentry& s_;
  const Subentry* common_;
  char pointer_;
  const std::string& source_;
  const MeasuredOptions& o_;
  std::vector<Level> levels_;
  // The columns read so far, as pairs of table and column index, kept for the report of unread and
  // unused columns at the end of build.
  std::vector<std::pair<const Table*, std::size_t>> used_;
};

// Builds one measured set from the subentry in this order: the energy, its error, the values,
// their errors, then each row. Rows that cannot give a point are listed by line in the notes
// rather than refused. Unknown units, conflicting options or a set without points throw.
MeasuredSet SetBuilder::build(const ReactionCode& code, const Judged& judged) {
  MeasuredSet set;
  set.source = source_;
  set.reaction = judged.reaction;
  set.exfor_subentry = s_.id;
  set.exfor_reaction = code.code;
  set.exfor_text = code.text;
  set.residue_neutrons = judged.neutrons;
  set.reference = reference_of(s_, common_);
  if (!judged.note.empty()) set.notes.push_back(judged.note);
  const std::string name = "subentry " + shown(s_.id) +
                           (pointer_ != ' ' ? " pointer " + std::string(1, pointer_) : "");

  // Energies: EN-CM, EN or the middle of EN-MIN and EN-MAX, from DATA before COMMON.
  Ref en, en_max;
  // Within each level EN-CM is preferred to EN, and only then is a pair of EN-MIN and EN-MAX taken
  // from that same level. A lone EN-MIN or EN-MAX is dropped and the search goes on to the next
  // level.
  for (const Level& l : levels_) {
    if ((en = find_in(l, "EN-CM")) || (en = find_in(l, "EN"))) break;
    en = find_in(l, "EN-MIN");
    en_max = find_in(l, "EN-MAX");
    if (en && en_max) break;
    en = en_max = {};
  }
  if (!en) {
    throw InputError(source_, s_.line, 0,
                     name + ": no energy (EN-CM, EN, or EN-MIN and EN-MAX) in DATA or COMMON");
  }
  set.energy = en.heading().name == "EN-CM" ? EnergyKind::CentreOfMass : EnergyKind::Lab;
  bool per_nucleon = false;
  // The scale takes a value to MeV. Per nucleon it is also multiplied by A1, so 5 MEV/A with a
  // projectile of mass number 16 gives 80 MeV.
  double e_scale = energy_scale(en.heading().unit, per_nucleon);
  if (e_scale == 0.0) throw unit_error(en, "is not an energy (EV, KEV, MEV, GEV, or per nucleon MEV/A)");
  if (per_nucleon && set.energy == EnergyKind::CentreOfMass) {
    throw unit_error(en, "is per nucleon: a centre-of-mass energy is not");
  }
  if (per_nucleon) {
    e_scale *= set.reaction.A1;
    set.notes.push_back("energies: " + en.heading().name + " in " + en.heading().unit +
                        " is per projectile nucleon; laboratory energy = " + fmt(set.reaction.A1) +
                        " x value");
  }
  if (en_max) {
    bool pn = false;
    // The two bounds must give the same combined scale, so EN-MIN in MEV with EN-MAX in KEV is
    // refused although the two could be converted.
    if (energy_scale(en_max.heading().unit, pn) * (pn ? set.reaction.A1 : 1.0) != e_scale) {
      throw unit_error(en_max, "differs from the unit of EN-MIN");
    }
    set.notes.push_back("energies: the middle of EN-MIN and EN-MAX");
  }
  if (en.constant()) {
    set.notes.push_back("energy: " + en.heading().name + " from " + en.where + ", the same for every point");
  }
  if (o_.energy && *o_.energy != set.energy) {
    throw InputError(source_, en.heading().line, en.heading().column,
                     "the energy option contradicts the heading " + en.heading().name);
  }
  // The energy error is sought at every level; a PER-CENT one is taken from each point's energy in
  // the row loop.
  Ref en_err = find("EN-ERR");
  double en_err_scale = 0.0;
  bool en_err_percent = false;
  if (en_err) {
    bool pn = false;
    en_err_percent = en_err.heading().unit == "PER-CENT";
    en_err_scale = en_err_percent ? 0.0 : energy_scale(en_err.heading().unit, pn);
    if (!en_err_percent && en_err_scale == 0.0) throw unit_error(en_err, "is not an energy or PER-CENT");
    if (pn) en_err_scale *= set.reaction.A1;
  }

  // Values: DATA (or the column the options name) and its upper limits.
  const std::string v = o_.value.empty() ? "DATA" : o_.value;
  // The value and its upper and lower bounds come from DATA only; an upper bound alone, without
  // the value column, is enough to read upper limits.
  const Ref val = find(v, true), max = find(v + "-MAX", true), min = find(v + "-MIN", true);
  if (!val && !max) {
    std::string heads;
    if (s_.data) {
      for (const Heading& h : s_.data->headings) {
        heads += (heads.empty() ? "" : ", ") + shown(h.name) +
                 (h.pointer != ' ' ? " " + std::string(1, h.pointer) : "");
      }
    }
    throw InputError(source_, s_.data ? s_.data->line : s_.line, 0,
                     name + ": no column " + shown(v) + " in DATA (headings: " + heads + ")");
  }
  double v_scale = 0.0;
  // The value and its bounds must share one unit, and that unit becomes v_scale for every row.
  for (const Ref* r : {&val, &max, &min}) {
    if (!*r) continue;
    const double sc = area_scale(r->heading().unit);
    if (sc == 0.0) {
      const std::string what = r->heading().unit == "NO-DIM" ? " is a number without dimension"
                                                             : " is not an area";
      throw unit_error(*r, "is not a cross section: \"" + shown(r->heading().unit) + "\"" + what +
                               " (B, MB, MUB, NB or PB)");
    }
    if (v_scale != 0.0 && sc != v_scale) throw unit_error(*r, "differs from the unit of " + v);
    v_scale = sc;
  }
  // The option is checked against the value's unit, or the upper bound's when only that column
  // exists.
  const Ref& unit_ref = val ? val : max;
  if (o_.sigma_unit && sigma_unit_of(unit_ref.heading().unit) != o_.sigma_unit) {
    throw InputError(source_, unit_ref.heading().unit_line, unit_ref.heading().unit_column,
                     "the cross-section unit option contradicts the unit " +
                         shown(unit_ref.heading().unit) + " of " + shown(v));
  }

  // Errors of each point: <value>-ERR (for DATA also ERR-T, then ERR-S), and
  // asymmetric ones +<value>-ERR, -<value>-ERR.
  Ref err;
  // Level by level, the value's own error is preferred; for DATA a total error comes before a
  // statistical one. So a DATA column ERR-T is taken before a DATA-ERR in a COMMON.
  for (const Level& l : levels_) {
    if ((err = find_in(l, v + "-ERR"))) break;
    if (v == "DATA" && ((err = find_in(l, "ERR-T")) || (err = find_in(l, "ERR-S")))) break;
  }
  const Ref plus = find("+" + v + "-ERR"), minus = find("-" + v + "-ERR");
  struct ErrUnit {
    bool percent = false;
    double scale = 0.0;
  };
  // A PER-CENT error keeps a scale of 1 only as a sign that its unit is known; the percentage
  // itself is applied per row to the value.
  auto err_unit = [&](const Ref& r) {
    ErrUnit u;
    if (!r) return u;
    u.percent = r.heading().unit == "PER-CENT";
    u.scale = u.percent ? 1.0 : area_scale(r.heading().unit);
    if (u.scale == 0.0) throw unit_error(r, "is neither PER-CENT nor a cross-section unit");
    return u;
  };
  const ErrUnit eu = err_unit(err), pu = err_unit(plus), mu = err_unit(minus);
  // The error option must agree with every error column found, PER-CENT or not.
  if (o_.error) {
    for (const Ref* r : std::initializer_list<const Ref*>{&err, &plus, &minus}) {
      if (*r && (r->heading().unit == "PER-CENT") != (*o_.error == ErrorKind::Percent)) {
        throw InputError(source_, r->heading().unit_line, r->heading().unit_column,
                         "the error option contradicts the unit " + shown(r->heading().unit) +
                             " of " + shown(r->heading().name));
      }
    }
  }
  if (err) {
    const std::string& n = err.heading().name;
    set.notes.push_back(
        "errors: " + n + (n == "ERR-S" ? " (statistical)" : n == "ERR-T" ? " (total)" : "") +
        (err.constant() ? " from " + err.where + ", the same for every point" : ""));
  }
  if (!err && !plus && !minus) set.notes.push_back("errors: none given");

  // Each list holds the file lines of rows in one case, for the notes after the loop.
  std::vector<std::size_t> no_energy, no_value, zero_no_error, negative, lower_limit, one_sided;
  std::vector<std::size_t> limits, zero_limits, no_error;
  bool asymmetric = false;
  const std::size_t rows = s_.data ? s_.data->rows : 0;
  const double nan = std::nan("");
  // A number that overflows when put in MeV or mb (1e308 B) is no measurement.
  auto finite = [&](double x, const Ref& ref, std::size_t r) {
    if (std::isfinite(x)) return x;
    const Table::Cell c = ref.cell(r);
    throw InputError(source_, c.line, c.column, ref.heading().name + ": the value is too large");
  };
  for (std::size_t r = 0; r < rows; ++r) {
    MeasuredPoint p;
    // A row's line is the line of its first record, the one holding field 1.
    p.line = s_.data->cell(r, 0).line;
    const std::optional<double> e = value(en, r);
    std::optional<double> e2;
    if (en_max) e2 = value(en_max, r);
    if (!e || (en_max && !e2)) {
      no_energy.push_back(p.line);
      continue;
    }
    // Bounds of 10 and 12 MEV give a point at 11 MeV; the mean is scaled after it is taken, so
    // per-nucleon bounds are averaged first.
    p.energy = finite((en_max ? (*e + *e2) / 2.0 : *e) * e_scale, en, r);
    if (!(p.energy > 0.0)) {
      const Table::Cell c = en.cell(r);
      throw InputError(source_, c.line, c.column, en.heading().name + ": the energy must be positive");
    }
    if (en_err) {
      if (const std::optional<double> de = value(en_err, r)) {
        // A PER-CENT error is taken from the point's energy in MeV: 2 per cent of 80 MeV is 1.6
        // MeV. The absolute value is kept, so a sign in the file is dropped.
        p.energy_error =
            finite(std::fabs(en_err_percent ? p.energy * (*de / 100.0) : *de * en_err_scale), en_err, r);
      }
    }
    const std::optional<double> x = val ? value(val, r) : std::nullopt;
    const std::optional<double> xmax = max ? value(max, r) : std::nullopt;
    // A row without a value is an upper limit when its upper bound is positive. A lower bound
    // alone is noted but not read, and a row with neither is skipped.
    if (!x) {
      if (xmax && *xmax > 0.0) {
        p.sigma = finite(*xmax * v_scale, max, r);
        p.upper_limit = true;
        p.error = p.error_minus = p.error_plus = nan;
        limits.push_back(p.line);
        set.points.push_back(p);
      } else if (min && value(min, r)) {
        lower_limit.push_back(p.line);
      } else {
        no_value.push_back(p.line);
      }
      continue;
    }
    const double sigma = finite(*x * v_scale, val, r);
    // A PER-CENT error is taken from the scaled value, so 10 per cent of 4 mb is 0.4 mb. A zero,
    // blank or NaN error counts as no error.
    auto error_of = [&](const Ref& ref, const ErrUnit& u) -> std::optional<double> {
      if (!ref) return std::nullopt;
      const std::optional<double> d = value(ref, r);
      if (!d) return std::nullopt;
      const double a = finite(std::fabs(u.percent ? sigma * (*d / 100.0) : *d * u.scale), ref, r);
      if (!(a > 0.0)) return std::nullopt;
      return a;
    };
    const std::optional<double> sym = error_of(err, eu);
    std::optional<double> up = error_of(plus, pu), down = error_of(minus, mu);
    // A symmetric error fills either side the asymmetric columns leave empty.
    if (!up) up = sym;
    if (!down) down = sym;
    // Errors are read before the sign is checked, so the error columns of skipped rows still count
    // as read.
    if (sigma < 0.0) {
      negative.push_back(p.line);
      continue;
    }
    // A measured zero is kept only as an upper limit, set by its error above zero: 0 with an error
    // of 0.3 mb becomes a limit of 0.3 mb.
    if (sigma == 0.0) {
      if (!up) {
        zero_no_error.push_back(p.line);
        continue;
      }
      // nothing seen: the error above zero is the limit
      p.sigma = *up;
      p.upper_limit = true;
      p.error = p.error_minus = p.error_plus = nan;
      zero_limits.push_back(p.line);
      set.points.push_back(p);
      continue;
    }
    p.sigma = sigma;
    p.error_plus = up ? *up : nan;
    p.error_minus = down ? *down : nan;
    if (up && down) {
      // With errors on both sides the larger is used as the point's error, so +0.2 and -0.5 give
      // 0.5.
      p.error = std::max(*up, *down);
      if (*up != *down) asymmetric = true;
    } else if (up || down) {
      p.error = up ? *up : *down;
      one_sided.push_back(p.line);
    } else {
      p.error = nan;
      no_error.push_back(p.line);
    }
    set.points.push_back(p);
  }
  if (!limits.empty()) set.notes.push_back("upper limits (" + v + "-MAX): lines " + line_list(limits));
  if (!zero_limits.empty()) {
    set.notes.push_back("upper limits (a value of zero: the error above it is the limit): lines " +
                        line_list(zero_limits));
  }
  // This note is written only when some error column exists; without one, a single note already
  // says that no errors were given.
  if (!no_error.empty() && (err || plus || minus)) {
    set.notes.push_back("no error given: lines " + line_list(no_error));
  }
  if (!no_value.empty()) set.notes.push_back(v + " blank: rows skipped, lines " + line_list(no_value));
  if (!no_energy.empty()) set.notes.push_back("energy blank: rows skipped, lines " + line_list(no_energy));
  if (!lower_limit.empty()) {
    set.notes.push_back("lower limits (" + v + "-MIN) not read: lines " + line_list(lower_limit));
  }
  if (!zero_no_error.empty()) {
    set.notes.push_back("zero value without an error: rows skipped, lines " + line_list(zero_no_error));
  }
  if (!negative.empty()) set.notes.push_back("negative value: rows skipped, lines " + line_list(negative));
  if (asymmetric) {
    set.notes.push_back("asymmetric errors (+" + v + "-ERR, -" + v +
                        "-ERR): both kept, the larger is used in chi2");
  }
  if (!one_sided.empty()) {
    set.notes.push_back("an error on one side only, used as the error: lines " + line_list(one_sided));
  }

  // Other errors (systematic, partial, digitizing): reported, not added.
  for (const Level& l : levels_) {
    for (std::size_t k = 0; k < l.table->headings.size(); ++k) {
      const Heading& h = l.table->headings[k];
      if (pointer_ != ' ' && h.pointer != ' ' && h.pointer != pointer_) continue;
      // The chosen error column is also skipped by its position, in case no row gave it a value to
      // mark it used.
      if (used(l.table, k) || (err && err.table == l.table && err.k == k)) continue;
      // The asymmetric columns of DATA are skipped here even when no row used them, since they are
      // the point errors themselves.
      if (!error_like(h.name, v) || (l.table->what == "DATA" && (plus || minus) &&
                                     (h.name == "+" + v + "-ERR" || h.name == "-" + v + "-ERR"))) {
        continue;
      }
      const Ref r{l.table, k, l.where};
      const bool percent = h.unit == "PER-CENT";
      const double sc = percent ? 1.0 : area_scale(h.unit);
      std::optional<double> first;
      bool same = true;
      // A COMMON column holds one value, so only its first row is read.
      const std::size_t n = r.constant() ? 1 : rows;
      for (std::size_t row = 0; row < n; ++row) {
        const std::optional<double> d = value(r, row);
        if (!d) continue;
        if (!first) first = d;
        same = same && *d == *first;
      }
      if (!first) continue;
      if (sc == 0.0 || !same) {
        set.notes.push_back("error " + h.name + (r.constant() ? " in " + r.where : " (a column)") +
                            (sc == 0.0 ? " in " + shown(h.unit) : " differing from row to row") +
                            ": not used");
        continue;
      }
      // A PER-CENT error is stored as the percentage with the percent flag; an area error is
      // stored in millibarn.
      set.systematic.push_back({h.name, *first * sc, percent});
      set.notes.push_back("error " + h.name + " " + fmt(*first) + " " + shown(h.unit) +
                          (r.constant() ? " (" + r.where + ")" : "") +
                          ": reported separately, not added to the points' errors");
    }
  }
  // Columns of this reaction that were not read.
  std::string unread;
  for (const Level& l : levels_) {
    for (std::size_t k = 0; k < l.table->headings.size(); ++k) {
      const Heading& h = l.table->headings[k];
      if (pointer_ != ' ' && h.pointer != ' ' && h.pointer != pointer_) continue;
      // Error-like columns are left out here because the previous loop has already reported them.
      if (used(l.table, k) || (err && err.table == l.table && err.k == k) || error_like(h.name, v)) continue;
      unread += (unread.empty() ? "" : ", ") + shown(h.name) + (l.where.empty() ? "" : " (" + l.where + ")");
    }
  }
  if (!unread.empty()) set.notes.push_back("not read: " + unread);

  // Rows that were all skipped leave nothing to compare, so a set without points is refused.
  if (set.points.empty()) throw InputError(source_, s_.line, 0, name + ": no point with a value");
  // A reaction given as an option must match the one read from the code in all four numbers.
  if (o_.reaction && (o_.reaction->A1 != set.reaction.A1 || o_.reaction->Z1 != set.reaction.Z1 ||
                      o_.reaction->A2 != set.reaction.A2 || o_.reaction->Z2 != set.reaction.Z2)) {
    throw InputError(source_, code.line, 12,
                     name + " is the reaction " + reaction_label(set.reaction) + ", not " +
                         reaction_label(*o_.reaction));
  }
  return set;
}

// The superseding subentry a STATUS (SPSDD,X) names; empty when there is none.
std::string superseded_by(const Subentry& s) {
  // "(SPSDD,X)" names X as the subentry that supersedes this one; a bare "(SPSDD)" gives "another
  // subentry", so the result is empty only when STATUS has no SPSDD.
  const std::string st = s.bib_text("STATUS");
  const std::size_t at = st.find("(SPSDD");
  if (at == std::string::npos) return {};
  const std::size_t end = st.find(')', at);
  std::string by = st.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6);
  if (!by.empty() && by.front() == ',') by.erase(0, 1);
  return by.empty() ? "another subentry" : by;
}

}  // namespace

bool is_exfor(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::size_t pos = 0;
  std::string_view line;
  while (next_line(text, pos, line)) {
    if (trim(line).empty()) continue;
    const std::string_view kw = keyword(line);
    // Only the first non-blank line decides. Its keyword must be ENTRY or SUBENT and start in
    // column 1, so a line indented by blanks is not taken as a record.
    return (kw == "ENTRY" || kw == "SUBENT") && line.substr(0, kw.size()) == kw;
  }
  return false;
}

std::vector<MeasuredSet> read_exfor(std::string_view text, const std::string& source,
                                    const MeasuredOptions& o) {
  // A pointer is one non-blank character, the one column 11 would hold.
  if (o.pointer.size() > 1 || (o.pointer.size() == 1 && o.pointer[0] == ' ')) {
    throw InputError("option", 0, 0, "a pointer is one character (column 11), not \"" + shown(o.pointer) + "\"");
  }
  const std::vector<Subentry> subs = read_records(text, source);
  // A subentry named in the options must exist; the error lists the subentries that do.
  if (!o.subentry.empty() &&
      std::none_of(subs.begin(), subs.end(), [&](const Subentry& s) { return s.id == o.subentry; })) {
    std::string ids;
    for (const Subentry& s : subs) ids += (ids.empty() ? "" : ", ") + shown(s.id);
    throw InputError(source, 0, 0, "no subentry " + shown(o.subentry) + " (subentries: " + ids + ")");
  }
  // The subentry 001 of each subentry's entry: the last one before it with the
  // same first five characters, found in one pass over the file.
  std::vector<const Subentry*> common_of(subs.size(), nullptr);
  {
    // Maps the first five characters of a subentry 001's id to that subentry. Only 8-character ids
    // take part, and a later 001 with the same prefix replaces the earlier one.
    std::unordered_map<std::string, const Subentry*> first_of_entry;
    for (std::size_t i = 0; i < subs.size(); ++i) {
      const std::string& id = subs[i].id;
      if (id.size() != 8) continue;
      if (id.compare(5, 3, "001") == 0) {
        first_of_entry[id.substr(0, 5)] = &subs[i];
      } else if (const auto it = first_of_entry.find(id.substr(0, 5)); it != first_of_entry.end()) {
        common_of[i] = it->second;
      }
    }
  }
  std::vector<MeasuredSet> sets;
  std::vector<std::string> refused;  // "D0639003: ..." for each subentry not read
  std::vector<std::size_t> refused_line;
  for (std::size_t i = 0; i < subs.size(); ++i) {
    const Subentry& s = subs[i];
    if (!o.subentry.empty() && s.id != o.subentry) continue;
    const std::vector<ReactionCode> codes = reaction_codes(s, source);
    // A subentry without codes or without DATA is skipped silently, except when it is the one the
    // options name.
    if (codes.empty() || !s.data) {
      if (!o.subentry.empty()) {
        throw InputError(source, s.line, 0,
                         "subentry " + shown(s.id) + " has no " + (codes.empty() ? "REACTION" : "DATA"));
      }
      continue;  // subentry 001, or one without data
    }
    const Subentry* common = common_of[i];
    const std::string by = superseded_by(s);
    // A superseded subentry is read only when named in the options, and then it carries a note
    // saying so.
    if (!by.empty() && o.subentry.empty()) {
      refused.push_back(shown(s.id) + " is superseded by " + shown(by) + " (STATUS SPSDD); read it by naming it");
      refused_line.push_back(s.line);
      continue;
    }
    // The reaction: the one the pointer option names, the only one, or the only
    // one that is a fusion or fission cross section.
    std::vector<Judged> judged;
    for (const ReactionCode& c : codes) judged.push_back(judge(c.code, o.residues));
    auto label = [&](std::size_t k) {
      return shown(s.id) + (codes[k].pointer != ' ' ? " pointer " + std::string(1, codes[k].pointer) : "");
    };
    std::optional<std::size_t> pick;
    std::string pick_note;
    // With a pointer option, a code with that pointer is picked. A sole code without a pointer is
    // also picked, so the option applies to a subentry with one unmarked reaction.
    if (!o.pointer.empty()) {
      for (std::size_t k = 0; k < codes.size(); ++k) {
        if (codes[k].pointer == o.pointer[0] || (codes.size() == 1 && codes[k].pointer == ' ')) pick = k;
      }
      if (!pick) {
        std::string ps;
        for (const ReactionCode& c : codes) ps += (ps.empty() ? "" : ", ") + std::string(1, c.pointer);
        refused.push_back(shown(s.id) + " has no reaction with pointer " + shown(o.pointer) +
                          " (pointers: " + ps + ")");
        refused_line.push_back(codes[0].line);
        continue;
      }
    } else if (codes.size() == 1) {
      pick = 0;
    } else {
      // Without a pointer option and with several codes, the pick is the one code that judge
      // accepts. Several accepted codes are an error asking for a pointer; none refuses every
      // code.
      std::vector<std::size_t> ok;
      for (std::size_t k = 0; k < codes.size(); ++k) {
        if (judged[k].refusal.empty()) ok.push_back(k);
      }
      if (ok.size() > 1) {
        std::string list;
        for (const std::size_t k : ok) {
          list += (list.empty() ? "" : "; ") + std::string(1, codes[k].pointer) + ": " +
                  shown(codes[k].code) + (codes[k].text.empty() ? "" : " " + shown(codes[k].text));
        }
        throw InputError(source, codes[ok[0]].line, 11,
                         "subentry " + shown(s.id) + " holds several cross sections (" + list +
                             "): choose one by its pointer");
      }
      if (ok.size() == 1) {
        pick = ok[0];
        for (std::size_t k = 0; k < codes.size(); ++k) {
          if (k == ok[0]) continue;
          pick_note += (pick_note.empty() ? "" : "; ") + std::string("pointer ") + codes[k].pointer + " " +
                       shown(codes[k].code) + " " + judged[k].refusal;
        }
        pick_note = "read pointer " + std::string(1, codes[ok[0]].pointer) + " of REACTION; not read: " + pick_note;
      } else {
        for (std::size_t k = 0; k < codes.size(); ++k) {
          refused.push_back(label(k) + ": " + shown(codes[k].code) + " " + judged[k].refusal);
          refused_line.push_back(codes[k].line);
        }
        continue;
      }
    }
    const std::size_t k = *pick;
    // The picked code may still be refused, for example when the pointer option names a code that
    // is not a cross section.
    if (!judged[k].refusal.empty()) {
      refused.push_back(label(k) + ": " + shown(codes[k].code) + " " + judged[k].refusal);
      refused_line.push_back(codes[k].line);
      continue;
    }
    // The builder gets the code's own pointer. For an unmarked code it gets the option's pointer,
    // so headings marked with that pointer are still matched.
    const char pointer = codes[k].pointer != ' ' ? codes[k].pointer : (o.pointer.empty() ? ' ' : o.pointer[0]);
    MeasuredSet set = SetBuilder(s, common, pointer, source, o).build(codes[k], judged[k]);
    if (!pick_note.empty()) set.notes.insert(set.notes.begin(), pick_note);
    // Each insertion goes to the front, so the superseded note ends up before the note on the
    // pick.
    if (!by.empty()) set.notes.insert(set.notes.begin(), "superseded by " + by + " (STATUS SPSDD)");
    sets.push_back(std::move(set));
  }
  if (sets.empty()) {
    // With one refusal its own message and line are thrown; several are joined into one message.
    if (refused.size() == 1) throw InputError(source, refused_line[0], 0, refused[0]);
    std::string why;
    for (const std::string& r : refused) why += "; " + r;
    throw InputError(source, 0, 0,
                     refused.empty() ? "no subentry with a REACTION and DATA"
                                     : "no fusion or fission cross section to read" + why);
  }
  if (!refused.empty()) {
    std::string why;
    for (const std::string& r : refused) why += (why.empty() ? "" : "; ") + r;
    // The refusals of other subentries are attached to the first set read, so the notes still
    // record them.
    sets.front().notes.push_back("other subentries not read: " + why);
  }
  return sets;
}

}  // namespace hicap::detail
