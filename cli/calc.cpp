// hicap calc REACTION: the barrier, the energetics and the excitation function
// of one reaction, as a report, CSV or JSON.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <hicap/averaging.hpp>
#include <hicap/compare.hpp>
#include <hicap/energy.hpp>
#include <hicap/error.hpp>
#include <hicap/model.hpp>
#include <hicap/reaction.hpp>

#include "commands.hpp"
#include "json.hpp"
#include "scan_csv.hpp"

namespace hicap::cli {

namespace {

struct CalcOptions {
  std::vector<std::string> reaction;  // one argument, or the four numbers unquoted
  TableOption table;
  std::string ecm, elab, estar;
  int lmax = 100;
  Averaging averaging;
  std::string format = "text";
  bool partial_waves = false;
  bool allow_missing = false;
  std::string output;
};

using Row = AveragedPoint;

std::string text_report(const Model& m, const NuclideTable& t, const std::vector<Row>& rows,
                        const CalcOptions& o, const std::vector<std::vector<double>>& T) {
  const Reaction& r = m.reaction;
  const Barrier& b = m.barrier;
  const Energetics& e = m.energetics;
  std::string s;
  s += "hicap " + std::string(version()) + ": capture cross section\n";
  s += "reaction           " + reaction_label(r) + " -> " +
       nuclide_label(r.A1 + r.A2, r.Z1 + r.Z2) + "\n";
  s += "table              " + describe_table(t) + "\n";
  if (!m.lookup.all_found()) s += "missing nuclides   " + missing_list(m.lookup) + "\n";
  s += "averaging          " + describe(o.averaging) + "\n";
  s += "\nbarrier\n";
  s += "  VB         " + printf_text("%12.4f", b.VB) + " MeV   mean of the Gaussian barrier distribution\n";
  s += "  RB         " + printf_text("%12.4f", b.RB) + " fm    model barrier radius (10 pi RB^2: high-energy limit of sigma)\n";
  s += "  W          " + printf_text("%12.4f", b.W) + " MeV   standard deviation of the barrier distribution\n";
  s += "  E*(VB)     " + printf_text("%12.4f", b.Estar) + " MeV   excitation energy at VB\n";
  s += "  Delta_B    " + printf_text("%12.4f", b.Delta_B) + " MeV   shell (curvature) correction of the barrier\n";
  s += "  Delta_tr   " + printf_text("%12.4f", b.Delta_tr) + " MeV   neutron-transfer correction of the barrier\n";
  s += "  Lambda_B   " + printf_text("%12.4f", b.Lambda_B) + " fm    reduced wavelength at VB\n";
  s += "  <S2n>      " + printf_text("%12.4f", b.S2n_avg) + " MeV   average two-neutron separation energy\n";
  s += std::string("  light-system rule ") + (b.light_rule ? "applied" : "not applied") + "\n";
  s += "\nenergetics\n";
  s += "  Q          " + printf_text("%12.4f", e.Q) + " MeV   of fusion\n";
  s += "  Q4n        " + printf_text("%12.4f", e.Q4n) + " MeV   four-neutron transfer\n";
  s += "  Q2n        " + printf_text("%12.4f", e.Q2n) + " MeV   two-neutron transfer\n";
  const bool mid = !o.averaging.sharp();
  s += "\nexcitation function (partial waves 0.." + std::to_string(o.lmax) +
       (mid ? "; averaged; energies of the beam entering the target, and mid-target)\n"
            : "; sigma_hi = sigma_cap * band, sigma_lo = sigma_cap / band)\n");
  s += "   Ecm/MeV   Elab/MeV     E*/MeV";
  if (mid) s += " Ecm_mid/MeV Elab_mid/MeV   E*_mid/MeV";
  s += "  sigma_cap/mb   sigma_hi/mb   sigma_lo/mb    sigma_T/mb  <L>/hbar\n";
  for (const Row& w : rows) {
    s += format_text("%10.3f %10.3f %10.3f", w.Ecm, w.Elab, w.Estar);
    if (mid) s += format_text(" %11.3f %12.3f %12.3f", w.Ecm_mid, w.Elab_mid, w.Estar_mid);
    s += format_text(" %13.6g %13.6g %13.6g %13.6g %9.3f\n", w.sigma_cap, w.sigma_hi, w.sigma_lo,
                     w.sigma_T, w.mean_L);
  }
  if (o.partial_waves) {
    s += "\ntransmission T(L, Ecm)\n   Ecm/MeV     L/hbar            T\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
      for (std::size_t l = 0; l < T[i].size(); ++l) {
        s += format_text("%10.3f %10zu %12.6g\n", rows[i].Ecm, l, T[i][l]);
      }
    }
  }
  return s;
}

}  // namespace

namespace {

void run_calc(const CalcOptions& o, Context& ctx) {
  std::string text;
  for (const std::string& w : o.reaction) text += (text.empty() ? "" : " ") + w;
  const Reaction r = parse_reaction(text);
  check_lmax(o.lmax, "--lmax");
  check_averaging(o.averaging);
  const int given = !o.ecm.empty() + !o.elab.empty() + !o.estar.empty();
  if (given > 1) throw Failure(2, "give at most one of --ecm, --elab and --estar");
  const NuclideTable table = o.table.load();
  const Model m = evaluate(table, r, Missing::as_zero);
  if (!m.lookup.all_found()) {
    const std::string list = missing_list(m.lookup);
    if (!o.allow_missing) {
      throw Failure(2, reaction_label(r) + ": not in the table " + table.name() + ": " + list +
                           " (--allow-missing computes with a mass excess of 0 for them)");
    }
    for (Role role : m.lookup.missing()) {
      std::fprintf(stderr, "hicap: warning: %s %s is not in the table; its mass excess is taken as 0\n",
                   role_name(role), m.lookup.label(role).c_str());
    }
  }

  const LabFrame kin(m.lookup);
  const double Q = m.energetics.Q;
  std::vector<double> ecm;
  if (!o.ecm.empty()) {
    ecm = parse_values(o.ecm, "--ecm");
  } else if (!o.elab.empty()) {
    for (double e : parse_values(o.elab, "--elab")) ecm.push_back(kin.ecm(e));
  } else if (!o.estar.empty()) {
    for (double e : parse_values(o.estar, "--estar")) ecm.push_back(e - Q);
  } else {
    ecm = model_energies(m.excitation);
  }
  for (double e : ecm) check_ecm(e);

  std::vector<Row> rows;
  rows.reserve(ecm.size());
  std::vector<std::vector<double>> T;
  for (double e : ecm) {
    std::span<double> t;
    if (o.partial_waves) {
      T.emplace_back(static_cast<std::size_t>(o.lmax) + 1);
      t = T.back();
    }
    rows.push_back(average_at(m, e, o.averaging, o.lmax, t));
  }

  std::string out;
  if (o.format == "csv") {
    out = excitation_csv(rows, !o.averaging.sharp(), o.partial_waves ? &T : nullptr);
  } else if (o.format == "json") {
    nlohmann::json j = model_json(m);
    j["hicap"] = {{"version", std::string(version())}, {"command", ctx.argv}};
    j["table"] = table_json(table);
    j["units"] = {{"energy", "MeV"}, {"length", "fm"}, {"cross_section", "mb"},
                  {"angular_momentum", "hbar"}, {"atomic_mass_unit_MeV", kAtomicMassUnit}};
    j["lmax"] = o.lmax;
    j["averaging"] = averaging_json(o.averaging);
    nlohmann::json f;
    std::vector<double> col(rows.size());
    auto column = [&](const char* name, auto get) {
      for (std::size_t i = 0; i < rows.size(); ++i) col[i] = get(rows[i]);
      f[name] = col;
    };
    column("Ecm_MeV", [](const Row& w) { return w.Ecm; });
    column("Elab_MeV", [](const Row& w) { return w.Elab; });
    column("Estar_MeV", [](const Row& w) { return w.Estar; });
    if (!o.averaging.sharp()) {
      column("Ecm_mid_MeV", [](const Row& w) { return w.Ecm_mid; });
      column("Elab_mid_MeV", [](const Row& w) { return w.Elab_mid; });
      column("Estar_mid_MeV", [](const Row& w) { return w.Estar_mid; });
    }
    column("sigma_cap_mb", [](const Row& w) { return w.sigma_cap; });
    column("sigma_hi_mb", [](const Row& w) { return w.sigma_hi; });
    column("sigma_lo_mb", [](const Row& w) { return w.sigma_lo; });
    column("sigma_T_mb", [](const Row& w) { return w.sigma_T; });
    column("mean_L_hbar", [](const Row& w) { return w.mean_L; });
    j["excitation_function"] = f;
    if (o.partial_waves) j["transmission"] = {{"L_hbar_first", 0}, {"T", T}};
    out = j.dump(1) + "\n";
  } else {
    out = text_report(m, table, rows, o, T);
  }
  write_output(o.output, out);
}

}  // namespace

void add_calc_command(CLI::App& app, Context& ctx) {
  auto o = std::make_shared<CalcOptions>();
  CLI::App* cmd = app.add_subcommand(
      "calc",
      "Barrier, energetics and capture excitation function of one reaction.\n"
      "Energies in MeV, lengths in fm, cross sections in mb. Ecm from the projectile's\n"
      "lab energy: Ecm = Elab M2/(M1+M2), atomic masses M = A u + mass excess,\n"
      "u = 931.49410242 MeV. E* = Ecm + Q.\n"
      "CSV holds only a header line and numbers (the table is named in the text and\n"
      "JSON formats).\n"
      "Examples:\n"
      "  hicap calc 48Ca+208Pb\n"
      "  hicap calc ca48+pb208 --ecm 170:200:0.5 --format csv -o ca-pb.csv\n"
      "  hicap calc \"48 20 248 96\" --estar 30,35,40 --format json");
  cmd->add_option("reaction", o->reaction,
                  "Reaction: 48Ca+208Pb, ca48+pb208 or 48 20 208 82 (A1 Z1 A2 Z2)")
      ->required()
      ->expected(1, 4);
  o->table.add(*cmd);
  auto* ecm = cmd->add_option("--ecm", o->ecm,
                              "Centre-of-mass energies (MeV): FROM:TO:STEP or a list a,b,c; "
                              "default: the model's grid");
  auto* elab = cmd->add_option("--elab", o->elab, "Lab energies of the projectile (MeV)");
  auto* estar = cmd->add_option("--estar", o->estar, "Excitation energies E* of the compound nucleus (MeV)");
  ecm->excludes(elab)->excludes(estar);
  elab->excludes(estar);
  cmd->add_option("--lmax", o->lmax, "Highest partial wave (default 100)");
  add_averaging_options(*cmd, o->averaging);
  cmd->add_option("--format", o->format, "text (default), csv or json")
      ->check(CLI::IsMember({"text", "csv", "json"}));
  cmd->add_flag("--partial-waves", o->partial_waves,
                "Add T(L, Ecm): CSV rows per energy and L (columns L_hbar, T); a matrix in JSON");
  cmd->add_flag("--allow-missing", o->allow_missing,
                "Compute with a mass excess of 0 for nuclides not in the table (a warning each)");
  cmd->add_option("-o,--output", o->output, "Write to FILE instead of standard output");
  cmd->callback([o, &ctx] { run_calc(*o, ctx); });
}

}  // namespace hicap::cli
