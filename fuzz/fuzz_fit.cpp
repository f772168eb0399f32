// Any text as a measured set of 48Ca+238U (at most its first 40 lines), fitted
// with the free parameters and the energy errors chosen by the first byte:
// bits 0-1 the free set (VB,W / VB,W,RB / VB), bit 2 energy errors, bits 3-4
// the kind of the energies. The reader refuses with an InputError, the fit
// with a FitError or an InputError; a fit that gives a result has positive,
// finite values, a finite chi2 and a finite covariance with a positive
// diagonal.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <hicap/error.hpp>
#include <hicap/fit.hpp>
#include <hicap/measured.hpp>
#include <hicap/model.hpp>
#include <hicap/table.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 2048) return 0;
  const unsigned flags = data[0];
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t at = 0;
  for (int lines = 0; lines < 40 && at != std::string::npos; ++lines) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  if (at != std::string::npos) text.resize(at);

  static const hicap::Reaction reaction{48, 20, 238, 92};
  static const hicap::Model model = hicap::evaluate(hicap::NuclideTable::builtin(), reaction);
  hicap::MeasuredOptions mo;
  mo.reaction = reaction;
  if ((flags >> 3) & 3) mo.energy = static_cast<hicap::EnergyKind>(((flags >> 3) & 3) - 1);
  hicap::FitOptions fo;
  using P = hicap::FitParameter;
  switch (flags & 3) {
    case 1: fo.free = {P::VB, P::W, P::RB}; break;
    case 2: fo.free = {P::VB}; break;
    default: fo.free = {P::VB, P::W}; break;
  }
  fo.energy_errors = (flags & 4) != 0;
  try {
    const std::vector<hicap::MeasuredSet> sets{hicap::parse_measured(text, "fuzz", mo)};
    const hicap::FitResult f = hicap::fit(model, sets, fo);
    if (!std::isfinite(f.chi2) || f.chi2 < 0.0) std::abort();
    const std::size_t n = f.free.size();
    if (n != fo.free.size() || f.covariance.size() != n * n) std::abort();
    for (const P p : f.free) {
      if (!std::isfinite(f.value[p]) || !(f.value[p] > 0.0)) std::abort();
    }
    for (double c : f.covariance) {
      if (!std::isfinite(c)) std::abort();
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (!(f.covariance[i * n + i] > 0.0)) std::abort();
    }
  } catch (const hicap::InputError& e) {
    if (e.reason().empty()) std::abort();
  } catch (const hicap::FitError& e) {
    if (std::string(e.what()).empty()) std::abort();
  }
  return 0;
}
