#include <hicap/reaction.hpp>

#include <iterator>

namespace hicap {
namespace {
// ELSYM: elements 1 to 110 in order of the charge number, then 111 to 118.
constexpr char kSymbols[] =
    "H HeLiBeB C N O F NeNaMgAlSiP S ClArK CaScTiV CrMnFeCoNiCuZnGaGeAsSeBrKr"
    "RbSrY ZrNbMoTcRuRhPdAgCdInSnSbTeI XeCsBaLaCePrNdPmSmEuGdTbDyHoErTmYbLuHf"
    "TaW ReOsIrPtAuHgTlPbBiPoAtRnFrRaAcThPaU NpPuAmCmBkCfEsFmMdNoLrRfDbSgBhHs"
    "MtDsRgCnNhFlMcLvTsOg";
static_assert(sizeof kSymbols - 1 == 2 * 118, "118 two-character symbols");

// IUPAC systematic symbols of the elements not yet named, up to the grid's
// Z = 130: one letter per digit (n u b t q p h s o e for 0..9).
constexpr std::string_view kSystematic[] = {"Uue", "Ubn", "Ubu", "Ubb", "Ubt", "Ubq",
                                            "Ubp", "Ubh", "Ubs", "Ubo", "Ube", "Utn"};
constexpr int32_t kLastNamed = 118;
constexpr int32_t kLastSymbol = kLastNamed + static_cast<int32_t>(std::size(kSystematic));
}  // namespace

std::string_view element_symbol(int32_t z) {
  if (z < 1 || z > 118) return "??";
  return std::string_view(kSymbols + 2 * (z - 1), 2);
}

std::string_view element_name(int32_t z) {
  if (z > kLastNamed && z <= kLastSymbol) return kSystematic[z - kLastNamed - 1];
  if (z < 1 || z > kLastNamed) return {};
  const std::string_view s = element_symbol(z);
  return s[1] == ' ' ? s.substr(0, 1) : s;
}

int32_t element_z(std::string_view symbol) {
  if (symbol.empty() || symbol.size() > 3) return 0;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (int32_t z = 1; z <= kLastSymbol; ++z) {
    const std::string_view s = element_name(z);
    if (s.size() != symbol.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < s.size(); ++i) same = same && lower(s[i]) == lower(symbol[i]);
    if (same) return z;
  }
  return 0;
}

}  // namespace hicap
