/*
 * Validates centre-of-mass energies: usable_ecm tests one, ecm_fault words why it fails, and
 * check_ecm throws an InputError carrying that text.
 */
#include <hicap/energy.hpp>

#include <charconv>
#include <cmath>

#include <hicap/error.hpp>

namespace hicap {

bool usable_ecm(double Ecm) { return std::isfinite(Ecm) && Ecm >= kLeastEcm; }

std::string ecm_fault(double Ecm) {
  // A usable energy gives an empty string. The checks run in order: non-finite first, then not
  // positive. So zero and negatives read "not positive", and only positive values under kLeastEcm
  // reach the last message.
  if (usable_ecm(Ecm)) return "";
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, Ecm);
  const std::string text = "the centre-of-mass energy " + std::string(buf, r.ptr) + " MeV is not ";
  if (!std::isfinite(Ecm)) return text + "finite";
  if (!(Ecm > 0.0)) return text + "positive";
  return "the centre-of-mass energy " + std::string(buf, r.ptr) + " MeV is below 1e-300 MeV, where pi/k^2 overflows";
}

void check_ecm(double Ecm, const std::string& source, std::size_t line, std::size_t column) {
  if (!usable_ecm(Ecm)) throw InputError(source, line, column, ecm_fault(Ecm));
}

}  // namespace hicap
