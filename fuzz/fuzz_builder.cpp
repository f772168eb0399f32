// Any two texts as the AME2020 and FRDM(2012) sources of a table (split at the
// first 0xFF; the last bit of the first byte picks the layout): the build ends
// with a table or with an InputError naming one of the two sources, and a
// table it makes reads back as a table of as many records.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <hicap/builder.hpp>
#include <hicap/error.hpp>
#include <hicap/table.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const hicap::Layout layout = data[0] & 1 ? hicap::Layout::TwoBlock : hicap::Layout::Best;
  const std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t cut = all.find('\xff');
  const std::string_view ame = all.substr(0, cut);
  const std::string_view frdm = cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1);
  hicap::BuiltTable t;
  try {
    t = hicap::build_table(ame, "ame", frdm, "frdm", layout);
  } catch (const hicap::InputError& e) {
    if (e.reason().empty() || (e.source() != "ame" && e.source() != "frdm")) std::abort();
    return 0;
  }
  if (t.mass_sources.size() != t.deformation_sources.size()) std::abort();
  const hicap::NuclideTable back = hicap::NuclideTable::from_text(t.text, "built");
  if (back.size() != t.mass_sources.size()) std::abort();
  return 0;
}
