// hicap stopping ION TARGET[:THICKNESS[:DENSITY]]: stopping powers of an ion in
// an element or a compound, and with a thickness the energy leaving the layer,
// the loss in it and the straggling; as text, CSV or JSON.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <hicap/error.hpp>
#include <hicap/reaction.hpp>
#include <hicap/stopping.hpp>

#include "commands.hpp"

namespace hicap::cli {

namespace {

struct StoppingOptions {
  std::string ion, target;
  std::string mev_per_u, elab;
  std::string format = "text";
  std::string output;
};

std::string stopping_csv(const std::vector<StoppingRow>& rows, bool layer) {
  std::string s = "Elab_MeV,MeV_per_u,dEdx_e_MeV_cm2_mg,dEdx_n_MeV_cm2_mg,dEdx_MeV_cm2_mg,dEdx_keV_um";
  if (layer) s += ",Elab_out_MeV,energy_loss_MeV,straggling_MeV";
  s += '\n';
  for (const StoppingRow& r : rows) {
    for (double x : {r.elab, r.mev_per_u, r.s.electronic, r.s.nuclear, r.s.total()}) {
      append_num(s, x);
      s += ',';
    }
    if (!std::isnan(r.kev_um)) append_num(s, r.kev_um);
    if (layer) {
      for (double x : {r.passage.e_out, r.passage.loss, r.passage.straggling}) {
        s += ',';
        append_num(s, x);
      }
    }
    s += '\n';
  }
  return s;
}

std::string density_text(const LayerSpec& l) {
  if (!(l.material.density_g_cm3 > 0.0)) return "density not known";
  return printf_text("%.4g", l.material.density_g_cm3) + " g/cm3";
}

std::string stopping_text(const Ion& ion, const LayerSpec& layer, const std::vector<StoppingRow>& rows) {
  const bool thick = layer.thickness_mg_cm2 > 0.0;
  std::string s = "hicap " + std::string(version()) + ": stopping of " + nuclide_label(ion.A, ion.Z) +
                  " in " + layer.material.formula + "\n";
  s += "target     " + layer.material.formula + " (" + printf_text("%.6g", layer.material.mass_u()) +
       " u per formula unit; " + density_text(layer) + ")";
  if (thick) s += ", " + printf_text("%.6g", layer.thickness_mg_cm2) + " mg/cm2";
  s += "\nmodel      " + stopping_model_name() + "\n";
  s += "units      dE/dx in MeV/(mg/cm2) and keV/um; energies in MeV (laboratory)";
  if (thick) s += "; straggling: standard deviation of the energy leaving";
  s += "\n\n   Elab/MeV    MeV/u   dEdx_e     dEdx_n     dEdx    keV/um";
  if (thick) s += "   Elab_out/MeV  loss/MeV  straggling/MeV";
  s += '\n';
  for (const StoppingRow& r : rows) {
    s += format_text("%11.4f %8.4f %9.5g %10.4g %9.5g", r.elab, r.mev_per_u, r.s.electronic, r.s.nuclear,
                     r.s.total());
    s += or_dash(" %9.5g", 10, r.kev_um);
    if (thick) s += format_text(" %14.4f %9.4f %15.4f", r.passage.e_out, r.passage.loss, r.passage.straggling);
    s += '\n';
  }
  return s;
}

void run_stopping(const StoppingOptions& o, Context& ctx) {
  const Ion ion = parse_ion(o.ion);
  const LayerSpec layer = parse_layer(o.target, false);
  const bool thick = layer.thickness_mg_cm2 > 0.0;
  std::vector<double> elabs;
  if (!o.elab.empty()) {
    elabs = parse_values(o.elab, "--elab");
  } else {
    const std::vector<double> per_u =
        o.mev_per_u.empty() ? default_stopping_mev_per_u() : parse_values(o.mev_per_u, "--mev-per-u");
    for (double e : per_u) elabs.push_back(e * ion.A);
  }
  const std::vector<StoppingRow> rows = stopping_table(ion, layer, elabs);

  std::string out;
  if (o.format == "csv") {
    out = stopping_csv(rows, thick);
  } else if (o.format == "json") {
    nlohmann::json j;
    j["hicap"] = {{"version", std::string(version())}, {"command", ctx.argv}};
    j["model"] = stopping_model_name();
    j["references"] = stopping_references();
    j["ion"] = {{"nuclide", nuclide_label(ion.A, ion.Z)}, {"Z", ion.Z}, {"A", ion.A}};
    nlohmann::json t = {{"formula", layer.material.formula}, {"mass_u", layer.material.mass_u()}};
    t["density_g_cm3"] = layer.material.density_g_cm3 > 0.0 ? nlohmann::json(layer.material.density_g_cm3)
                                                            : nlohmann::json(nullptr);
    if (thick) t["thickness_mg_cm2"] = layer.thickness_mg_cm2;
    j["target"] = t;
    j["units"] = {{"energy", "MeV"}, {"stopping", "MeV/(mg/cm2)"}, {"linear_stopping", "keV/um"}};
    nlohmann::json f;
    auto column = [&](const char* name, auto get) {
      nlohmann::json col = nlohmann::json::array();
      for (const StoppingRow& r : rows) col.push_back(get(r));
      f[name] = col;
    };
    column("Elab_MeV", [](const StoppingRow& r) { return r.elab; });
    column("MeV_per_u", [](const StoppingRow& r) { return r.mev_per_u; });
    column("dEdx_e_MeV_cm2_mg", [](const StoppingRow& r) { return r.s.electronic; });
    column("dEdx_n_MeV_cm2_mg", [](const StoppingRow& r) { return r.s.nuclear; });
    column("dEdx_MeV_cm2_mg", [](const StoppingRow& r) { return r.s.total(); });
    column("dEdx_keV_um", [](const StoppingRow& r) {
      return std::isnan(r.kev_um) ? nlohmann::json(nullptr) : nlohmann::json(r.kev_um);
    });
    if (thick) {
      column("Elab_out_MeV", [](const StoppingRow& r) { return r.passage.e_out; });
      column("energy_loss_MeV", [](const StoppingRow& r) { return r.passage.loss; });
      column("straggling_MeV", [](const StoppingRow& r) { return r.passage.straggling; });
    }
    j["stopping"] = f;
    out = j.dump(1) + "\n";
  } else {
    out = stopping_text(ion, layer, rows);
  }
  ctx.writer.write(o.output, out);
}

}  // namespace

void add_stopping_command(CLI::App& app, Context& ctx) {
  auto o = std::make_shared<StoppingOptions>();
  CLI::App* cmd = app.add_subcommand(
      "stopping",
      "Stopping powers of an ion in an element or compound; with a thickness, the\n"
      "energy leaving the layer, the loss in it and the energy straggling.\n"
      "TARGET: a formula (Au, PuO2, Cm2O3, CH2, 244Pu) with an optional thickness\n"
      "(mg/cm2, ug/cm2, g/cm2, um, nm, mm) and density (g/cm3), e.g. Ti:2um or\n"
      "PuO2:0.45mg/cm2:11.5g/cm3. Elements have their densities built in.\n"
      "Examples:\n"
      "  hicap stopping 48Ca Au\n"
      "  hicap stopping 48Ca PuO2:0.5mg/cm2:11.5g/cm3 --elab 240,245 --format csv");
  cmd->add_option("ion", o->ion, "Ion: 48Ca, ca48 or \"48 20\"")->required();
  cmd->add_option("target", o->target, "TARGET[:THICKNESS[:DENSITY]]")->required();
  auto* mpu = cmd->add_option("--mev-per-u", o->mev_per_u,
                              "Energies per nucleon (MeV/u): FROM:TO:STEP or a,b,c; default 2:10:1");
  auto* elab = cmd->add_option("--elab", o->elab, "Lab energies of the ion (MeV): FROM:TO:STEP or a,b,c");
  mpu->excludes(elab);
  cmd->add_option("--format", o->format, "text (default), csv or json")
      ->check(CLI::IsMember({"text", "csv", "json"}));
  cmd->add_option("-o,--output", o->output, "Write to FILE instead of standard output");
  cmd->callback([o, &ctx] { run_stopping(*o, ctx); });
}

}  // namespace hicap::cli
