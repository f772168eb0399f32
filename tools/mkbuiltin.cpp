// Writes the built-in nuclide tables as C++ source: the Best layout built from
// the AME2020 and FRDM(2012) files, once for each choice of estimates, with
// their per-record sources and SHA-256, and what the table reader makes of
// each text (records, index, binding-energy grid) as constant data, every
// double written exactly.
//
//   mkbuiltin AME_FILE FRDM_FILE OUTPUT.cpp
//
// The output is written to OUTPUT.cpp.tmp and renamed into place, so an
// interrupted build never leaves a partial file behind.
#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <hicap/builder.hpp>
#include <hicap/error.hpp>

#include "table/data.hpp"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot open for reading");
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) throw std::runtime_error(path + ": read error");
  return std::move(s).str();
}

// A C++ string literal of `s`. Three-digit octal escapes cannot run into a
// following digit.
std::string literal(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (u < 0x20 || u >= 0x7F || c == '?') {  // '?' would start a trigraph in old modes
      out += '\\';
      out += static_cast<char>('0' + (u >> 6));
      out += static_cast<char>('0' + ((u >> 3) & 7));
      out += static_cast<char>('0' + (u & 7));
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// `s` as adjacent literals: one per line of the text, or `width` characters each.
std::string literals(std::string_view s, std::size_t width) {
  std::string out;
  while (!s.empty()) {
    std::size_t n = width == 0 ? s.find('\n') : width;
    n = n == std::string_view::npos ? s.size() : std::min(s.size(), width == 0 ? n + 1 : n);
    out += "    ";
    out += literal(s.substr(0, n));
    out += '\n';
    s.remove_prefix(n);
  }
  if (out.empty()) out = "    \"\"\n";
  return out;
}

// A double as a C++ expression of exactly its value: a hexadecimal literal, or
// its bits for an infinity or a NaN.
std::string exact(double x) {
  if (x == 0.0 && !std::signbit(x)) return "0";
  char buf[64];
  if (std::isfinite(x)) {
    std::snprintf(buf, sizeof buf, "%a", x);
  } else {
    std::snprintf(buf, sizeof buf, "std::bit_cast<double>(UINT64_C(0x%016" PRIx64 "))",
                  std::bit_cast<std::uint64_t>(x));
  }
  return buf;
}

// One built variant: its text and sources, and the table parsed from the text.
struct Variant {
  std::string prefix;  // of the names of its arrays, e.g. "kFrdm"
  hicap::BuiltTable built;
  std::shared_ptr<hicap::NuclideTable::Data> parsed;
};

// The definitions of one variant's arrays and of its BuiltinTableData. The
// index of `shared` (an earlier variant) is used in place of a copy when it is
// the same (the variants hold the same nuclides in the same order).
std::string variant_data(const Variant& v, const Variant* shared) {
  const hicap::BuiltTable& t = v.built;
  const hicap::NuclideTable::Data& d = *v.parsed;
  const std::string& p = v.prefix;
  std::string out;
  out += "const char " + p + "Text[] =\n" + literals(t.text, 0) + "    ;\n\n";
  out += "const char " + p + "MassSources[] =\n" + literals(t.mass_sources, 100) + "    ;\n\n";
  out += "const char " + p + "DeformationSources[] =\n" + literals(t.deformation_sources, 100) +
         "    ;\n\n";
  out += "const Nuclide " + p + "Records[] = {\n";
  for (const hicap::Nuclide& r : d.records) {
    out += "    {" + exact(r.A) + ", " + exact(r.Z) + ", " + exact(r.mass_excess) + ", " +
           exact(r.beta2) + ", " + exact(r.beta4) + "},\n";
  }
  out += "};\n\n";
  const bool same_index = shared != nullptr &&
                          std::equal(d.dense.begin(), d.dense.end(), shared->parsed->dense.begin(),
                                     shared->parsed->dense.end()) &&
                          std::equal(d.odd.begin(), d.odd.end(), shared->parsed->odd.begin(),
                                     shared->parsed->odd.end());
  const std::string index = same_index ? shared->prefix : p;
  if (!same_index) {
    // The index, one line for each A.
    out += "const int32_t " + p + "Dense[] = {\n";
    for (int a = 0; a < hicap::kIndexA; ++a) {
      const int32_t* row = d.dense.data() + static_cast<std::size_t>(a) * hicap::kIndexZ;
      out += "   ";
      for (int z = 0; z < hicap::kIndexZ; ++z) {
        out += ' ';
        out += std::to_string(row[z]);
        out += ',';
      }
      out += '\n';
    }
    out += "};\n\n";
    out += "const std::size_t " + p + "Odd[] = {";
    for (const std::size_t i : d.odd) out += std::to_string(i) + ", ";
    out += d.odd.empty() ? "0};\n\n" : "};\n\n";
  }
  // Grid cells by rows of N, each row cut after its last non-zero cell and the
  // trailing empty rows left out (the rest is zero, as in an empty grid).
  int rows = hicap::detail::kMaxN;
  auto row_end = [&](int n) {
    int end = hicap::detail::kMaxZ;
    while (end > 0 && std::bit_cast<std::uint64_t>(d.grid->cell[n][end - 1]) == 0) --end;
    return end;
  };
  while (rows > 0 && row_end(rows - 1) == 0) --rows;
  out += "const Grid " + p + "Grid = {{\n";
  for (int n = 0; n < rows; ++n) {
    out += "    {";
    const int end = row_end(n);
    for (int z = 0; z < end; ++z) out += exact(d.grid->cell[n][z]) + (z + 1 < end ? ", " : "");
    out += "},\n";
  }
  out += "}};\n\n";
  out += "}  // namespace\n\n";
  out += "const BuiltinTableData " + p + " = {\n";
  out += "    " + p + "Text, " + std::to_string(t.text.size()) + ",\n";
  out += "    " + p + "MassSources, " + p + "DeformationSources,\n";
  out += "    " + literal(d.sha256) + ",\n";
  out += "    " + p + "Records, " + std::to_string(d.records.size()) + ",\n";
  out += "    " + index + "Dense, " + index + "Odd, " + std::to_string(d.odd.size()) + ",\n";
  out += "    &" + p + "Grid,\n";
  out += "};\n\n";
  return out;
}

std::string source_file(const Variant& frdm, const Variant& ame) {
  std::string out;
  out.reserve(2 * (frdm.built.text.size() * 5 + 2 * frdm.built.mass_sources.size()) + 4096);
  out += "// Generated by mkbuiltin from data/ame2020-mass.mas20.txt and\n";
  out += "// data/frdm2012_masses.csv (the Best layout, with FRDM(2012) and with AME2020\n";
  out += "// estimates for the nuclides without a measured mass).\n";
  out += "// Do not edit: the build rewrites it when the data or the builder change.\n";
  out += "#include \"builtin_data.hpp\"\n\n";
  out += "#include <bit>\n#include <cstdint>\n\n";
  out += "namespace hicap::detail {\n\n";
  out += "namespace {\n\n";
  out += variant_data(frdm, nullptr);
  out += "namespace {\n\n";
  out += variant_data(ame, &frdm);
  out += "}  // namespace hicap::detail\n";
  return out;
}

void write_atomically(const std::string& path, const std::string& content) {
  const std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) throw std::runtime_error(tmp + ": cannot open for writing");
  const bool written = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    std::remove(tmp.c_str());
    throw std::runtime_error(tmp + ": write error");
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::remove(tmp.c_str());
    throw std::runtime_error(path + ": cannot rename into place: " + ec.message());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s AME_FILE FRDM_FILE OUTPUT.cpp\n",
                 argc > 0 ? argv[0] : "mkbuiltin");
    return 2;
  }
  try {
    const std::string ame = read_file(argv[1]);
    const std::string frdm = read_file(argv[2]);
    auto variant = [&](hicap::Estimates e, std::string prefix) {
      Variant v{std::move(prefix),
                hicap::build_table(ame, argv[1], frdm, argv[2], hicap::Layout::Best, e), nullptr};
      // The reader of tables at run time parses the text here, once.
      v.parsed = hicap::parse_table(v.built.text, "built-in");
      if (v.parsed->records.size() != v.built.mass_sources.size()) {
        throw std::runtime_error("the built table has " + std::to_string(v.parsed->records.size()) +
                                 " records but " + std::to_string(v.built.mass_sources.size()) +
                                 " sources");
      }
      return v;
    };
    const Variant with_frdm = variant(hicap::Estimates::Frdm, "kBuiltinFrdm");
    const Variant with_ame = variant(hicap::Estimates::Ame, "kBuiltinAme");
    write_atomically(argv[3], source_file(with_frdm, with_ame));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkbuiltin: %s\n", e.what());
    return 1;
  }
  return 0;
}
