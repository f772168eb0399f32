// Any text as a backing and a target layer (the two separated by a newline):
// they read or are refused with an InputError; what reads is a stack whose
// layers have a positive areal density, and a 48Ca beam of 245 MeV goes
// through it, made 48Ca+244Pu's, to finite energies, or is refused (an ion
// that stops, a layer without Pu) with an InputError.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <hicap/calculate.hpp>
#include <hicap/error.hpp>
#include <hicap/reaction.hpp>
#include <hicap/stopping.hpp>
#include <hicap/target.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = text.find('\n');
  const std::string backing = nl == std::string::npos ? std::string() : text.substr(0, nl);
  const std::string target = nl == std::string::npos ? text : text.substr(nl + 1);
  try {
    const hicap::TargetStack any = hicap::parse_target_stack(backing, target);
    for (const hicap::LayerSpec& l : any.backing) {
      if (!(l.thickness_mg_cm2 > 0.0) || !l.any_target.empty()) std::abort();
    }
    if (any.target && !(any.target->thickness_mg_cm2 > 0.0)) std::abort();
    hicap::CalcRequest q;
    q.reaction = hicap::parse_reaction("48Ca+244Pu");
    q.frame = hicap::EnergyFrame::Lab;
    q.energies = {245.0};
    const std::vector<hicap::BeamInTarget> b = hicap::beams_through(q, any);
    if (b.size() != 1) std::abort();
    for (double x : {b[0].elab_enter, b[0].elab_mid, b[0].spread_enter, b[0].averaging.target_loss}) {
      if (!std::isfinite(x) || x < 0.0) std::abort();
    }
    if (b[0].elab_enter > 245.0) std::abort();
  } catch (const hicap::InputError& e) {
    if (e.reason().empty()) std::abort();
  }
  return 0;
}
