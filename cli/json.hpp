// The parts of the JSON documents that several commands write.
#pragma once

#include <nlohmann/json.hpp>

#include <hicap/averaging.hpp>
#include <hicap/model.hpp>
#include <hicap/table.hpp>

namespace hicap::cli {

// Name, SHA-256, record count and, for the built-in table, its sources.
nlohmann::json table_json(const NuclideTable& t);
// reaction, barrier, energetics and missing nuclides of a model, units in the keys.
nlohmann::json model_json(const Model& m);
// Which averaging over the target and the beam the cross sections hold.
nlohmann::json averaging_json(const Averaging& a);

}  // namespace hicap::cli
