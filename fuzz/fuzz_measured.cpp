// Any text as a file of measured data, read with options chosen by the first
// byte, and compared with the model of its reaction: it reads or it is refused
// with an InputError, and what reads has points with positive numbers and
// centre-of-mass energies the model can be evaluated at.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <hicap/compare.hpp>
#include <hicap/energy.hpp>
#include <hicap/error.hpp>
#include <hicap/measured.hpp>
#include <hicap/model.hpp>
#include <hicap/table.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned flags = data[0];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  hicap::MeasuredOptions o;
  if (flags & 1) o.energy = static_cast<hicap::EnergyKind>((flags >> 1) % 3);
  if (flags & 8) o.reaction = hicap::Reaction{48, 20, 208, 82};
  hicap::MeasuredSet set;
  try {
    set = hicap::parse_measured(text, "fuzz", o);
  } catch (const hicap::InputError& e) {
    if (e.reason().empty() || e.source() != "fuzz") std::abort();
    return 0;
  }
  if (set.points.empty()) std::abort();
  for (const hicap::MeasuredPoint& p : set.points) {
    if (!(p.energy > 0.0) || !(p.sigma >= 0.0) || !std::isfinite(p.energy)) std::abort();
  }
  // The model only for nuclides of the built-in table's range: the search of
  // an absurd one is a refusal elsewhere, not this reader's business.
  const hicap::Reaction& r = set.reaction;
  if (!(r.A1 >= 1 && r.A1 <= 300 && r.A2 >= 1 && r.A2 <= 300 && r.Z1 >= 0 && r.Z2 >= 0)) return 0;
  try {
    // refused when the table lacks one of the reaction's nuclides
    const hicap::Model m = hicap::evaluate(hicap::NuclideTable::builtin(), r);
    const hicap::Comparison c = hicap::compare(m, set, hicap::kDefaultKinematics);
    for (const hicap::ComparedPoint& p : c.points) {
      if (!hicap::usable_ecm(p.Ecm)) std::abort();
    }
    hicap::barrier_distributions(c);
  } catch (const hicap::InputError& e) {
    if (e.reason().empty()) std::abort();
  }
  return 0;
}
