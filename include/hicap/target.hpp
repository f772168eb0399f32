// The beam as it reaches and crosses a real target: through its backing into
// the target layer, whose computed loss and the spread the beam enters it with
// replace a typed target loss in the averaging of the cross sections.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <hicap/averaging.hpp>
#include <hicap/calculate.hpp>
#include <hicap/model.hpp>
#include <hicap/reaction.hpp>
#include <hicap/stopping.hpp>
#include <hicap/table.hpp>

namespace hicap {

// The layers the beam crosses: the backing (first layer first; the beam's
// energy is given before it) and the target layer.
struct TargetStack {
  std::vector<LayerSpec> backing;
  std::optional<LayerSpec> target;
  bool empty() const { return backing.empty() && !target; }
};

// The stack as typed: backing "LAYER[,LAYER...]" (may be empty) and target
// "LAYER" (may be empty), each layer as parse_layer reads it with a thickness,
// the target as parse_target_layer.
TargetStack parse_target_stack(std::string_view backing, std::string_view target);

// A target layer as typed, with a thickness. Its formula may start with "@",
// each reaction's target nuclide ("@O2:0.5mg/cm2" is 244PuO2 for 48Ca+244Pu
// and 248CmO2 for 48Ca+248Cm; "@:0.3mg/cm2" the target nuclide alone): one
// target layer for a scan over targets. Throws InputError as parse_layer does,
// for the formula with a heavy nuclide in place of "@".
LayerSpec parse_target_layer(std::string_view text);

// The stack with a target layer written for every reaction made reaction r's;
// any other stack as it is. Every calculation through a stack does this
// first: a layer with "@" is never used as it is.
TargetStack stack_for(const TargetStack& stack, const Reaction& r);

// One beam energy through the stack.
struct BeamInTarget {
  double elab_beam = 0.0;          // before the backing (MeV, lab)
  std::vector<Passage> backing;    // each backing layer, for a sharp beam
  double backing_loss = 0.0;       // all the backing
  double backing_straggling = 0.0; // sd the backing gives a sharp beam
  double elab_enter = 0.0;         // entering the target
  double spread_enter = 0.0;       // the beam's spread and the backing's straggling in quadrature
  Passage target;                  // through the target (sharp beam); zeros without one
  double elab_mid = 0.0;           // mid-target: elab_enter - target loss / 2
  // What the cross sections are averaged with at elab_enter: the target's
  // computed loss (or the given one without a target layer) and spread_enter.
  Averaging averaging;
};

// The quantities of a beam through the stack that every front end reports,
// in their order (MeV, lab): the name in the command line's JSON and in
// Python, and the value.
struct BeamColumn {
  const char* name;    // "Elab_beam_MeV"
  const char* python;  // "elab_beam"
  double (*get)(const BeamInTarget&);
};
std::span<const BeamColumn> beam_columns();

// Throws InputError when the stack has a target and `given` a target loss
// (one replaces the other), or an ion stops in a layer.
BeamInTarget beam_in_target(const Ion& ion, const TargetStack& stack, double elab_beam,
                            const Averaging& given);

// Throws InputError unless the stack's target layer (when it has one) holds
// the reaction's target element.
void check_target_layer(const TargetStack& stack, const Reaction& r);

// The beam of model m's reaction (its projectile the ion, mass number A) at
// elab_beam before the stack, after check_target_layer; `given` as for
// beam_in_target.
BeamInTarget beam_for(const Model& m, const TargetStack& stack, double elab_beam, const Averaging& given);

// Each of q's beam energies through the stack, q.averaging the beam's as
// given: InputError unless q.frame is EnergyFrame::Lab, for a reaction that is
// not one, or a target layer without the reaction's target element.
std::vector<BeamInTarget> beams_through(const CalcRequest& q, const TargetStack& stack);
// q with each energy the one entering the target, averaged with its own
// computed loss and spread (q.averaging then unused).
CalcRequest entering_target(const CalcRequest& q, const std::vector<BeamInTarget>& beams);

// calculate() for beam energies given before the stack: q.frame must be
// EnergyFrame::Lab; each energy enters the target at elab_enter and is
// averaged with its own loss and spread. q.averaging.beam_spread is the
// beam's spread before the backing; q.averaging.target_loss must be 0 when
// the stack has a target. The target layer must hold the reaction's target
// element. Points are those of the energies entering the target.
struct TargetCalculation {
  Calculation calc;
  std::vector<BeamInTarget> beam;  // one per energy
};
TargetCalculation calculate_through(const NuclideTable& table, const CalcRequest& q,
                                    const TargetStack& stack);

}  // namespace hicap
