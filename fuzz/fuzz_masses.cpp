// Any text as user masses: the whole of it read as a mass file, each of its
// lines as one assignment (--mass), the masses that read applied to the
// built-in table, and one reaction on the new table evaluated. Each step reads
// or is refused with an InputError; a model that is accepted has a finite,
// positive barrier height and width.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <hicap/error.hpp>
#include <hicap/model.hpp>
#include <hicap/reaction.hpp>
#include <hicap/table.hpp>

namespace {

void check_mass(const hicap::UserMass& m) {
  if (!(m.Z >= 1 && m.Z <= m.A && m.A <= 9999)) std::abort();
  if (!std::isfinite(m.mass_excess)) std::abort();
}

// The masses applied, then 48Ca on the first nuclide given (the nuclide the
// user cared to change), or 48Ca+238U when none is of a heavy element.
void evaluate_with(const std::vector<hicap::UserMass>& masses) {
  try {
    const hicap::NuclideTable t = hicap::NuclideTable::builtin().with_masses(masses);
    hicap::Reaction r{48, 20, 238, 92};
    if (!masses.empty() && masses[0].A <= 320) {
      r.A2 = masses[0].A;
      r.Z2 = masses[0].Z;
    }
    const hicap::Model m = hicap::evaluate(t, r);
    const hicap::Barrier& b = m.barrier;
    if (!std::isfinite(b.VB) || !std::isfinite(b.W) || !(b.VB > 0.0) || !(b.W > 0.0)) std::abort();
  } catch (const hicap::InputError& e) {
    if (e.reason().empty()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const std::vector<hicap::UserMass> file = hicap::parse_mass_file(text, "fuzz.txt");
    for (const hicap::UserMass& m : file) check_mass(m);
    evaluate_with(file);
  } catch (const hicap::InputError& e) {
    if (e.reason().empty() || e.source() != "fuzz.txt") std::abort();
  }
  std::vector<hicap::UserMass> given;
  std::string_view rest(text);
  while (!rest.empty() && given.size() < 8) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    try {
      given.push_back(hicap::parse_user_mass(line, "--mass"));
      check_mass(given.back());
    } catch (const hicap::InputError& e) {
      if (e.reason().empty() || e.source() != "--mass") std::abort();
    }
  }
  if (!given.empty()) evaluate_with(given);
  return 0;
}
