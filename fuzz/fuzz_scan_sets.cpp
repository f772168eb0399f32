// Any text as a list of nuclides for a scan ("48Ca, Ca:40-48, Cf, Z:96-98"),
// expanded on the built-in table: it expands or is refused with an InputError;
// what expands is one non-empty group per item, each nuclide with 1 <= Z <= A.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <hicap/error.hpp>
#include <hicap/nuclide_set.hpp>
#include <hicap/table.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const std::vector<hicap::NuclideGroup> groups =
        hicap::expand_nuclides(hicap::NuclideTable::builtin(), text, "--targets");
    for (const hicap::NuclideGroup& g : groups) {
      if (g.nuclides.empty()) std::abort();
      for (const hicap::NuclideId& n : g.nuclides) {
        if (!(n.Z >= 1 && n.Z <= n.A)) std::abort();
      }
    }
  } catch (const hicap::InputError& e) {
    if (e.reason().empty() || e.source() != "--targets") std::abort();
  }
  return 0;
}
