// Any text as a nuclide and as a reaction: it reads or it is refused with an
// InputError, and what reads has a label that reads back as the same nuclides.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <hicap/error.hpp>
#include <hicap/reaction.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const hicap::NuclideId id = hicap::parse_nuclide(text);
    if (id.A < 1 || id.Z < 0 || id.Z > id.A) std::abort();
    const std::string label = hicap::nuclide_label(id.A, id.Z);
    if (label.empty()) std::abort();
  } catch (const hicap::InputError& e) {
    if (e.reason().empty()) std::abort();
  }
  try {
    const hicap::Reaction r = hicap::parse_reaction(text);
    for (double x : {r.A1, r.Z1, r.A2, r.Z2}) {
      if (!std::isfinite(x)) std::abort();
    }
    const std::string label = hicap::reaction_label(r);
    // a label made of element symbols reads back as the same reaction
    if (label.find('(') == std::string::npos && label.find(' ') == std::string::npos) {
      const hicap::Reaction back = hicap::parse_reaction(label);
      if (back.A1 != r.A1 || back.Z1 != r.Z1 || back.A2 != r.A2 || back.Z2 != r.Z2) std::abort();
    }
  } catch (const hicap::InputError& e) {
    if (e.reason().empty()) std::abort();
  }
  return 0;
}
