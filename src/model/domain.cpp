/*
 * Classifies centre-of-mass energies against a model's barrier height and compound mass, and turns
 * the classes into a tag and human-readable warnings. domain_flags ORs bits for deep below the
 * barrier, far above it, and a light system. domain_word joins the set bits with '+' in a fixed
 * order. domain_warnings scans a whole energy list and keeps only the lowest and highest energy of
 * each class. It then emits at most one warning per class.
 */
#include <hicap/domain.hpp>

#include <algorithm>
#include <limits>

#include "detail/message.hpp"

namespace hicap {

unsigned domain_flags(const Model& m, double Ecm) {
  const double VB = m.excitation.VB;
  // Starts from kDomainInside and ORs the other bits onto it, so several can be set at once.
  unsigned f = kDomainInside;
  if (Ecm < kDomainBelowVB * VB) f |= kDomainDeepBelow;
  if (Ecm > kDomainAboveVB * VB) f |= kDomainFarAbove;
  // The light bit depends only on A1 + A2, not on Ecm, so it is the same at every energy.
  if (m.reaction.A1 + m.reaction.A2 < kDomainLightACN) f |= kDomainLight;
  return f;
}

std::string domain_word(unsigned flags) {
  std::string w;
  auto add = [&](unsigned bit, const char* name) {
    if ((flags & bit) == 0) return;
    if (!w.empty()) w += '+';
    w += name;
  };
  // The order of these calls fixes the order of the names. For example, the below and light bits
  // give "deep_below_barrier+light_system"; with none of the three bits set the result is empty.
  add(kDomainDeepBelow, "deep_below_barrier");
  add(kDomainFarAbove, "far_above_barrier");
  add(kDomainLight, "light_system");
  return w;
}

namespace {

std::string range_text(double lo, double hi) {
  // A single energy prints as one value, a span as lo-hi.
  return lo == hi ? "Ecm " + detail::message_number(lo) + " MeV" : "Ecm " + detail::message_number(lo) + "-" +
                                                                  detail::message_number(hi) + " MeV";
}

}  // namespace

std::vector<std::string> domain_warnings(const Model& m, std::span<const double> Ecm) {
  std::vector<std::string> w;
  if (Ecm.empty()) return w;
  const double VB = m.excitation.VB;
  const double inf = std::numeric_limits<double>::infinity();
  // Each range starts at +inf/-inf, so lo > hi afterwards means no energy fell in it, which the
  // two tests below rely on.
  double below_lo = inf, below_hi = -inf, above_lo = inf, above_hi = -inf;
  for (double e : Ecm) {
    const unsigned f = domain_flags(m, e);
    // Only the extremes are kept, so flagged energies 5, 7 and 6 report one range from 5 to 7,
    // even if unflagged energies lie between them.
    if (f & kDomainDeepBelow) below_lo = std::min(below_lo, e), below_hi = std::max(below_hi, e);
    if (f & kDomainFarAbove) above_lo = std::min(above_lo, e), above_hi = std::max(above_hi, e);
  }
  // The light warning needs only a non-empty list, because the early return above comes first.
  if (m.reaction.A1 + m.reaction.A2 < kDomainLightACN) {
    w.push_back("a light system (compound nucleus A = " + detail::message_number(m.reaction.A1 + m.reaction.A2) +
                " < " + std::to_string(kDomainLightACN) +
                "): the model is made for heavy systems; on the light ones it was checked on it misses "
                "measured fusion by factors 1.6-6 on average, most below the barrier");
  }
  if (below_lo <= below_hi) {
    w.push_back(range_text(below_lo, below_hi) + " lies deep below the barrier (below " +
                detail::message_number(kDomainBelowVB) + " VB = " + detail::message_number(kDomainBelowVB * VB) +
                " MeV): there the model has been seen to miss measured fusion by factors of 10 and more "
                "(fusion hindrance)");
  }
  if (above_lo <= above_hi) {
    w.push_back(range_text(above_lo, above_hi) + " lies far above the barrier (above " +
                detail::message_number(kDomainAboveVB) + " VB = " + detail::message_number(kDomainAboveVB * VB) +
                " MeV): the model has not been checked there (the measured sets reach 1.41 VB)");
  }
  return w;
}

}  // namespace hicap
