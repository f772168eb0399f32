// The parts of the JSON documents that several commands write.
#pragma once

#include <nlohmann/json.hpp>

#include <hicap/averaging.hpp>
#include <hicap/model.hpp>
#include <hicap/table.hpp>
#include <hicap/target.hpp>

namespace hicap::cli {

// Name, SHA-256, record count and, for the built-in table, its sources.
nlohmann::json table_json(const NuclideTable& t);
// reaction, barrier, energetics and missing nuclides of a model, units in the keys.
nlohmann::json model_json(const Model& m);
// Which averaging over the target and the beam the cross sections hold.
nlohmann::json averaging_json(const Averaging& a);
// Each beam energy through a backing and a target, one array per quantity
// (Elab_beam_MeV, backing_loss_MeV, Elab_in_target_MeV, spread_in_target_MeV,
// target_loss_MeV, target_straggling_MeV, Elab_mid_MeV).
nlohmann::json beams_json(const std::vector<BeamInTarget>& beams);
// The layers as given: backing (formula, thickness_mg_cm2, first first), the
// stopping model, and the target.
nlohmann::json stack_json(const TargetStack& stack);

}  // namespace hicap::cli
