#include "json.hpp"

#include "common.hpp"

namespace hicap::cli {

nlohmann::json table_json(const NuclideTable& t) {
  nlohmann::json j;
  j["name"] = t.name();
  j["builtin"] = t.is_builtin();
  j["sha256"] = t.sha256();
  j["records"] = t.size();
  if (t.is_builtin()) j["sources"] = builtin_sources();
  // Masses the user gave in place of the table's, as --mass would give them again.
  nlohmann::json user = nlohmann::json::array();
  for (const UserMass& m : t.user_masses()) {
    user.push_back({{"nuclide", nuclide_label(m.A, m.Z)},
                    {"A", m.A},
                    {"Z", m.Z},
                    {"mass_excess_MeV", m.mass_excess},
                    {"assignment", user_mass_text(m)}});
  }
  j["user_masses"] = user;
  return j;
}

nlohmann::json averaging_json(const Averaging& a) {
  nlohmann::json j;
  j["applied"] = !a.sharp();
  j["description"] = describe(a);
  j["target_loss_MeV"] = a.target_loss;
  j["beam_spread_MeV"] = a.beam_spread;
  j["energies"] = a.sharp() ? "sharp"
                            : "Ecm, Elab, Estar of the beam entering the target; "
                              "*_mid in the middle of the target";
  j["method"] = "adaptive Gauss-Kronrod (15/7 points), estimated relative error below " +
                num(kAveragingTolerance);
  return j;
}

nlohmann::json model_json(const Model& m) {
  const Reaction& r = m.reaction;
  const Barrier& b = m.barrier;
  const Energetics& e = m.energetics;
  nlohmann::json j;
  // A and Z are whole numbers (check_reaction): written as integers.
  const auto whole = [](double x) { return static_cast<long>(x); };
  j["reaction"] = {
      {"label", reaction_label(r)},
      {"projectile", {{"A", whole(r.A1)}, {"Z", whole(r.Z1)}, {"label", nuclide_label(r.A1, r.Z1)}}},
      {"target", {{"A", whole(r.A2)}, {"Z", whole(r.Z2)}, {"label", nuclide_label(r.A2, r.Z2)}}},
      {"compound_nucleus",
       {{"A", whole(r.A1 + r.A2)},
        {"Z", whole(r.Z1 + r.Z2)},
        {"label", nuclide_label(r.A1 + r.A2, r.Z1 + r.Z2)}}}};
  j["barrier"] = {{"VB_MeV", b.VB},         {"RB_fm", b.RB},
                  {"W_MeV", b.W},           {"Estar_at_VB_MeV", b.Estar},
                  {"Delta_B_MeV", b.Delta_B}, {"Delta_tr_MeV", b.Delta_tr},
                  {"Lambda_B_fm", b.Lambda_B}, {"S2n_avg_MeV", b.S2n_avg},
                  {"light_system_rule", b.light_rule}};
  j["energetics"] = {{"Q_MeV", e.Q}, {"Q4n_MeV", e.Q4n}, {"Q2n_MeV", e.Q2n}};
  nlohmann::json missing = nlohmann::json::array();
  for (Role role : m.lookup.missing()) {
    missing.push_back({{"role", role_name(role)}, {"nuclide", m.lookup.label(role)}});
  }
  j["missing"] = missing;
  // The eleven nuclides whose masses the model used, and where each came from.
  const Lookup& l = m.lookup;
  nlohmann::json masses = nlohmann::json::array();
  for (const Role role : kAllRoles) {
    masses.push_back({{"role", role_name(role)},
                      {"nuclide", l.label(role)},
                      {"A", whole(l.A[role])},
                      {"Z", whole(l.Z[role])},
                      {"mass_excess_MeV", l.found[role] ? nlohmann::json(l.mass_excess(role))
                                                        : nlohmann::json(nullptr)},
                      {"source", l.source(role)}});
  }
  for (const NeighbourMass& n : l.neighbours) {
    masses.push_back({{"role", n.role},
                      {"nuclide", n.label()},
                      {"A", whole(n.A)},
                      {"Z", whole(n.Z)},
                      {"mass_excess_MeV", n.found ? nlohmann::json(n.mass_excess) : nlohmann::json(nullptr)},
                      {"source", n.source_text()}});
  }
  j["masses"] = masses;
  j["mass_source_least"] = l.least_measured();
  return j;
}

nlohmann::json beams_json(const std::vector<BeamInTarget>& beams) {
  nlohmann::json j;
  for (const BeamColumn& c : beam_columns()) {
    nlohmann::json col = nlohmann::json::array();
    for (const BeamInTarget& b : beams) col.push_back(c.get(b));
    j[c.name] = col;
  }
  return j;
}

nlohmann::json stack_json(const TargetStack& stack) {
  nlohmann::json layers = nlohmann::json::array();
  for (const LayerSpec& l : stack.backing) {
    layers.push_back({{"formula", l.material.formula}, {"thickness_mg_cm2", l.thickness_mg_cm2}});
  }
  nlohmann::json st = {{"backing", layers}, {"stopping_model", stopping_model_name()}};
  if (stack.target) {
    st["target"] = {{"formula", stack.target->material.formula},
                    {"thickness_mg_cm2", stack.target->thickness_mg_cm2}};
  }
  return st;
}

}  // namespace hicap::cli
