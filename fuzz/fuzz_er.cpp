// Any text as a file of measured residue cross sections (the training file's
// CSV or EXFOR), then the residue model at the first few points read: it
// reads or it is refused with an InputError naming the file, and what reads
// has positive cross sections, channels 0..8, and model values that are
// numbers of zero or more.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <hicap/er.hpp>
#include <hicap/error.hpp>
#include <hicap/table.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<hicap::ErMeasurement> read;
  try {
    read = hicap::read_er_measurements(text, "fuzz");
  } catch (const hicap::InputError& e) {
    if (e.reason().empty()) std::abort();
    return 0;
  }
  for (const hicap::ErMeasurement& m : read) {
    if (!(m.sigma > 0.0) || !std::isfinite(m.sigma) || m.x < 0 || m.x > hicap::kErMaxChannel) std::abort();
    if (!(m.plus >= 0.0) || !(m.minus >= 0.0)) std::abort();
  }
  // The model only for nuclides of the built-in table's range, and a few points.
  std::vector<hicap::ErMeasurement> some;
  for (const hicap::ErMeasurement& m : read) {
    const hicap::Reaction& r = m.reaction;
    if (r.A1 >= 1 && r.A1 <= 300 && r.A2 >= 1 && r.A2 <= 300 && some.size() < 3) some.push_back(m);
  }
  try {
    for (const hicap::ErComparison& c :
         hicap::compare_er(hicap::NuclideTable::builtin(), some, hicap::er_stored_fit().p, false)) {
      if (c.computed && !(c.sigma >= 0.0 && std::isfinite(c.sigma))) std::abort();
    }
  } catch (const hicap::InputError& e) {
    if (e.reason().empty()) std::abort();
  }
  return 0;
}
