// The beam through a backing into a target, and the calculation at the
// energies it enters the target with.
#include <hicap/target.hpp>

#include <cmath>
#include <stdexcept>
#include <string>

#include <hicap/error.hpp>
#include <hicap/reaction.hpp>

namespace hicap {

TargetStack parse_target_stack(std::string_view backing, std::string_view target) {
  TargetStack st;
  if (!backing.empty()) {
    std::size_t pos = 0;
    for (;;) {
      const std::size_t end = backing.find(',', pos);
      st.backing.push_back(parse_layer(backing.substr(pos, end == std::string_view::npos ? end : end - pos), true));
      if (end == std::string_view::npos) break;
      pos = end + 1;
    }
  }
  if (!target.empty()) st.target = parse_target_layer(target);
  return st;
}

namespace {

// The layer's text with "@" replaced by a nuclide's label.
std::string with_nuclide(std::string_view text, const std::string& nuclide) {
  return nuclide + std::string(text.substr(text.find('@') + 1));
}

}  // namespace

LayerSpec parse_target_layer(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos || text[first] != '@') return parse_layer(text, true);
  // Checked as it would be for a heavy target nuclide, and told in the
  // user's own words.
  constexpr std::string_view kStandIn = "238U";
  LayerSpec layer;
  try {
    layer = parse_layer(with_nuclide(text.substr(first), std::string(kStandIn)), true);
  } catch (const InputError& e) {
    auto own = [&](std::string t) {
      for (std::size_t k = t.find(kStandIn); k != std::string::npos; k = t.find(kStandIn, k + 1)) {
        t.replace(k, kStandIn.size(), "@");
      }
      return t;
    };
    throw InputError(own(e.source()), e.line(), e.column(), own(e.reason()));
  }
  layer.any_target = std::string(text.substr(first));
  const std::size_t colon = layer.any_target.find(':');
  layer.material.formula = layer.any_target.substr(0, colon);
  return layer;
}

TargetStack stack_for(const TargetStack& stack, const Reaction& r) {
  if (!stack.target || stack.target->any_target.empty()) return stack;
  TargetStack s = stack;
  s.target = parse_layer(
      with_nuclide(stack.target->any_target, std::to_string(static_cast<int>(r.A2)) +
                                                 std::string(element_name(static_cast<int32_t>(r.Z2)))),
      true);
  return s;
}

std::span<const BeamColumn> beam_columns() {
  static constexpr BeamColumn kColumns[] = {
      {"Elab_beam_MeV", "elab_beam", [](const BeamInTarget& b) { return b.elab_beam; }},
      {"backing_loss_MeV", "backing_loss", [](const BeamInTarget& b) { return b.backing_loss; }},
      {"Elab_in_target_MeV", "elab_in_target", [](const BeamInTarget& b) { return b.elab_enter; }},
      {"spread_in_target_MeV", "spread_in_target", [](const BeamInTarget& b) { return b.spread_enter; }},
      {"target_loss_MeV", "target_loss", [](const BeamInTarget& b) { return b.target.loss; }},
      {"target_straggling_MeV", "target_straggling", [](const BeamInTarget& b) { return b.target.straggling; }},
      {"Elab_mid_MeV", "elab_mid", [](const BeamInTarget& b) { return b.elab_mid; }},
  };
  return kColumns;
}

BeamInTarget beam_in_target(const Ion& ion, const TargetStack& stack, double elab_beam,
                            const Averaging& given) {
  check_averaging(given);
  if (stack.target && given.target_loss != 0.0) {
    throw InputError("", 0, 0,
                     "a target layer's computed energy loss replaces a given target loss: give one of them");
  }
  if (stack.target && !stack.target->any_target.empty()) {
    throw std::logic_error("the target layer " + stack.target->any_target + " used before made a reaction's");
  }
  BeamInTarget b;
  b.elab_beam = elab_beam;
  b.backing = pass_layers(ion, stack.backing, elab_beam);
  b.elab_enter = b.backing.empty() ? elab_beam : b.backing.back().e_out;
  b.backing_loss = elab_beam - b.elab_enter;
  b.backing_straggling = b.backing.empty() ? 0.0 : b.backing.back().sd_out;
  b.spread_enter = std::hypot(given.beam_spread, b.backing_straggling);
  double loss = given.target_loss;
  if (stack.target) {
    b.target = pass_layer(ion, *stack.target, b.elab_enter);
    loss = b.target.loss;
  }
  b.elab_mid = b.elab_enter - 0.5 * loss;
  b.averaging = Averaging{loss, b.spread_enter};
  return b;
}

void check_target_layer(const TargetStack& stack, const Reaction& r) {
  if (!stack.target) return;
  bool holds = false;
  for (const MaterialPart& p : stack.target->material.parts) holds = holds || p.Z == r.Z2;
  if (!holds) {
    throw InputError("", 0, 0,
                     "the target layer " + stack.target->material.formula + " holds no " +
                         std::string(element_name(static_cast<int32_t>(r.Z2))) + ", the target of " +
                         reaction_label(r));
  }
}

BeamInTarget beam_for(const Model& m, const TargetStack& any, double elab_beam, const Averaging& given) {
  const TargetStack stack = stack_for(any, m.reaction);
  check_target_layer(stack, m.reaction);
  const Ion ion{static_cast<int>(m.reaction.Z1), static_cast<int>(m.reaction.A1)};
  return beam_in_target(ion, stack, elab_beam, given);
}

std::vector<BeamInTarget> beams_through(const CalcRequest& q, const TargetStack& any) {
  if (q.frame != EnergyFrame::Lab) {
    throw InputError("", 0, 0,
                     "a backing or a target layer takes the beam's laboratory energies before them");
  }
  check_reaction(q.reaction);
  const TargetStack stack = stack_for(any, q.reaction);
  const Ion ion{static_cast<int>(q.reaction.Z1), static_cast<int>(q.reaction.A1)};
  check_target_layer(stack, q.reaction);
  std::vector<BeamInTarget> beams;
  for (double e : q.energies) beams.push_back(beam_in_target(ion, stack, e, q.averaging));
  return beams;
}

CalcRequest entering_target(const CalcRequest& q, const std::vector<BeamInTarget>& beams) {
  CalcRequest r = q;
  r.energies.clear();
  r.averaging = Averaging{};
  r.averaging_per_energy.clear();
  for (const BeamInTarget& b : beams) {
    r.energies.push_back(b.elab_enter);
    r.averaging_per_energy.push_back(b.averaging);
  }
  return r;
}

TargetCalculation calculate_through(const NuclideTable& table, const CalcRequest& q,
                                    const TargetStack& stack) {
  TargetCalculation t;
  t.beam = beams_through(q, stack);
  t.calc = calculate(table, entering_target(q, t.beam));
  return t;
}

}  // namespace hicap
