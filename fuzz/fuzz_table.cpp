// Any text as a nuclide table, and the model of a reaction chosen by the first
// four bytes evaluated with it: the table loads or is refused with an
// InputError, and a model whose nuclides are all found can be evaluated at its
// own grid's energies without touching memory it does not own.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <hicap/error.hpp>
#include <hicap/model.hpp>
#include <hicap/table.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const hicap::Reaction r{static_cast<double>(data[0] % 64 + 1), static_cast<double>(data[1] % 32),
                          static_cast<double>(data[2]), static_cast<double>(data[3] % 120)};
  const std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);
  hicap::NuclideTable t = hicap::NuclideTable::builtin();
  try {
    t = hicap::NuclideTable::from_text(text, "fuzz");
  } catch (const hicap::InputError& e) {
    if (e.reason().empty() || e.source() != "fuzz") std::abort();
    return 0;
  }
  for (std::size_t i = 0; i < t.size(); ++i) {
    const hicap::Nuclide& n = t.record(i);
    if (t.find(n.A, n.Z) == nullptr && n.A == n.A && n.Z == n.Z) std::abort();
  }
  // A reaction that is not one, or whose nuclides the table lacks, is refused
  // with an InputError; any other reaction computes.
  try {
    const hicap::Model m = hicap::evaluate(t, r);
    int k = 0;
    for (double e : hicap::model_energies(m.excitation)) {
      if (++k > 50) break;
      if (e > 0.0) hicap::evaluate_at(m.excitation, e, 120);
    }
  } catch (const hicap::InputError& e) {
    if (e.reason().empty()) std::abort();
  }
  return 0;
}
