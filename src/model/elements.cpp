#include <hicap/elements.hpp>

namespace hicap {
namespace {
// ELSYM: elements 1 to 110 in order of the charge number, then 111 to 118.
constexpr char kSymbols[] =
    "H HeLiBeB C N O F NeNaMgAlSiP S ClArK CaScTiV CrMnFeCoNiCuZnGaGeAsSeBrKr"
    "RbSrY ZrNbMoTcRuRhPdAgCdInSnSbTeI XeCsBaLaCePrNdPmSmEuGdTbDyHoErTmYbLuHf"
    "TaW ReOsIrPtAuHgTlPbBiPoAtRnFrRaAcThPaU NpPuAmCmBkCfEsFmMdNoLrRfDbSgBhHs"
    "MtDsRgCnNhFlMcLvTsOg";
static_assert(sizeof kSymbols - 1 == 2 * 118, "118 two-character symbols");
}  // namespace

std::string_view element_symbol(int32_t z) {
  if (z < 1 || z > 118) return "??";
  return std::string_view(kSymbols + 2 * (z - 1), 2);
}

}  // namespace hicap
