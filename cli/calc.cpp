// hicap calc REACTION: the barrier, the energetics and the excitation function
// of one reaction, as a report, CSV or JSON.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <hicap/averaging.hpp>
#include <hicap/calculate.hpp>
#include <hicap/compare.hpp>
#include <hicap/energy.hpp>
#include <hicap/error.hpp>
#include <hicap/model.hpp>
#include <hicap/reaction.hpp>
#include <hicap/stopping.hpp>
#include <hicap/target.hpp>

#include "commands.hpp"
#include "json.hpp"
#include "scan_csv.hpp"

namespace hicap::cli {

namespace {

struct CalcOptions {
  std::vector<std::string> reaction;  // one argument, or the four numbers unquoted
  TableOption table;
  EnergyOptions energies;  // --ecm, --elab, --estar
  std::string lmax = "auto";
  PartialWaves waves;  // parsed from lmax
  KinematicsOption kinematics;
  Kinematics kin = kDefaultKinematics;  // parsed from kinematics
  Averaging averaging;
  std::string format = "text";
  bool partial_waves = false;
  bool allow_missing = false;
  bool mass_spread = false;
  std::string output;
  std::string spin_file;  // --spin-distribution FILE
  StackOption layers;     // --backing, --target
  TargetStack stack;      // parsed from them
  std::vector<BeamInTarget> beam;  // each energy through the stack
};

// The averaging the columns and the report describe: the typed one, or with a
// backing or a target the per-energy one (its first energy's, for the columns).
Averaging shown_averaging(const CalcOptions& o) {
  if (o.stack.empty() || o.beam.empty()) return o.averaging;
  return o.beam.front().averaging;
}

// The columns a backing or a target adds to each CSV row.
std::string stack_csv(const std::string& csv, const CalcOptions& o) {
  std::string out;
  std::size_t pos = 0, row = 0;
  while (pos < csv.size()) {
    const std::size_t end = csv.find('\n', pos);
    out.append(csv, pos, end - pos);
    if (row == 0) {
      out += ",Elab_beam_MeV,backing_loss_MeV,spread_in_target_MeV,target_loss_MeV,target_straggling_MeV";
    } else {
      const BeamInTarget& b = o.beam[row - 1];
      for (double x : {b.elab_beam, b.backing_loss, b.spread_enter, b.target.loss, b.target.straggling}) {
        out += ',';
        append_num(out, x);
      }
    }
    out += '\n';
    pos = end + 1;
    ++row;
  }
  return out;
}

using Row = AveragedPoint;

std::string waves_text(const CalcOptions& o, const Calculation& c) {
  if (o.waves.converged) {
    return "partial waves summed to convergence, up to L = " + std::to_string(c.lmax);
  }
  return "partial waves 0.." + std::to_string(o.waves.lmax);
}

std::string text_report(const Calculation& c, const NuclideTable& t, const CalcOptions& o) {
  const Model& m = c.model;
  const Reaction& r = m.reaction;
  const Barrier& b = m.barrier;
  const Energetics& e = m.energetics;
  std::string s;
  s += "hicap " + std::string(version()) + ": capture cross section\n";
  s += "reaction           " + reaction_label(r) + " -> " +
       nuclide_label(r.A1 + r.A2, r.Z1 + r.Z2) + "\n";
  s += "table              " + describe_table(t) + "\n";
  if (!m.lookup.all_found()) s += "missing nuclides   " + missing_list(m.lookup) + "\n";
  s += "averaging          " +
       (o.stack.empty() ? describe(o.averaging)
                        : std::string("per energy: the loss in the target as computed, the beam spread (") +
                              num(o.averaging.beam_spread) +
                              " MeV) and the backing's straggling in quadrature; lab energies") +
       "\n";
  s += "kinematics         " + describe_kinematics(o.kin) + "\n";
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
  s += "\nmasses (mass excess; source; least measured: " + std::string(m.lookup.least_measured()) + ")\n";
  s += masses_text(m.lookup, "  ");
  if (!o.stack.empty()) s += stack_text(o.stack, o.beam);
  const bool mid = !shown_averaging(o).sharp();
  s += "\nexcitation function (" + waves_text(o, c) +
       (mid ? "; averaged; energies of the beam entering the target, and mid-target)\n"
            : "; sigma_hi = sigma_cap * band, sigma_lo = sigma_cap / band)\n");
  s += "   Ecm/MeV   Elab/MeV     E*/MeV";
  if (mid) s += " Ecm_mid/MeV Elab_mid/MeV   E*_mid/MeV";
  s += "  sigma_cap/mb   sigma_hi/mb   sigma_lo/mb    sigma_T/mb  <L>/hbar  D/(mb/MeV)\n";
  for (std::size_t i = 0; i < c.size(); ++i) {
    const Row& w = c.points[i];
    s += format_text("%10.3f %10.3f %10.3f", w.Ecm, w.Elab, w.Estar);
    if (mid) s += format_text(" %11.3f %12.3f %12.3f", w.Ecm_mid, w.Elab_mid, w.Estar_mid);
    s += format_text(" %13.6g %13.6g %13.6g %13.6g %9.3f %11.5g\n", w.sigma_cap, w.sigma_hi, w.sigma_lo,
                     w.sigma_T, w.mean_L, c.D[i]);
  }
  if (!c.spread.empty()) {
    s += "\nmass spread: the built-in table's two estimate sets at the same Ecm (AME2020 estimates, FRDM(2012))\n";
    s += "   Ecm/MeV    Q_ame/MeV   Q_frdm/MeV  E*_ame/MeV E*_frdm/MeV  sigma_ame/mb sigma_frdm/mb\n";
    for (std::size_t i = 0; i < c.size(); ++i) {
      const MassSpreadPoint& p = c.spread[i];
      s += format_text("%10.3f %12.4f %12.4f %11.3f %11.3f %13.6g %13.6g\n", c.points[i].Ecm, p.Q_ame, p.Q_frdm,
                       p.Estar_ame, p.Estar_frdm, p.sigma_cap_ame, p.sigma_cap_frdm);
    }
  }
  if (o.partial_waves) {
    const bool sharp = shown_averaging(o).sharp();
    s += "\ntransmission T(L, Ecm)";
    s += sharp ? " and spin distribution sigma_L = pi/k^2 (2L+1) T\n   Ecm/MeV     L/hbar            T   sigma_L/mb\n"
               : "\n   Ecm/MeV     L/hbar            T\n";
    const std::size_t waves = c.waves();
    for (std::size_t i = 0; i < c.size(); ++i) {
      for (std::size_t l = 0; l < waves; ++l) {
        s += format_text("%10.3f %10zu %12.6g", c.points[i].Ecm, l, c.T[i * waves + l]);
        if (sharp) s += format_text(" %12.6g", c.sigma_L[i * waves + l]);
        s += '\n';
      }
    }
  }
  return s;
}

// The rows of an n x waves matrix kept flat.
std::vector<std::vector<double>> matrix(const std::vector<double>& flat, std::size_t n, std::size_t waves) {
  std::vector<std::vector<double>> rows(n);
  for (std::size_t i = 0; i < n; ++i) {
    rows[i].assign(flat.begin() + static_cast<std::ptrdiff_t>(i * waves),
                   flat.begin() + static_cast<std::ptrdiff_t>((i + 1) * waves));
  }
  return rows;
}

// The spin distribution for statistical-decay codes: a '#' header naming the
// reaction, the partial-wave sum and the units, then one block per energy (a
// '#' line with the energy in every frame and sigma_T, then lines "L sigma_L"
// up to the last open wave), blocks separated by two blank lines.
std::string spin_distribution_text(const Calculation& c, const CalcOptions& o) {
  const Reaction& r = c.model.reaction;
  std::string s = "# hicap " + std::string(version()) + ": spin distribution sigma_L = pi/k^2 (2L+1) T_L\n";
  s += "# reaction " + reaction_label(r) + " -> " + nuclide_label(r.A1 + r.A2, r.Z1 + r.Z2) + "\n";
  s += "# " + waves_text(o, c) + "; the sum of sigma_L over L is sigma_T\n";
  s += "# kinematics " + describe_kinematics(c.kinematics) + "\n";
  s += "# columns: L (hbar)  sigma_L (mb); one block per energy, blocks separated by two blank lines\n";
  const std::size_t waves = c.waves();
  for (std::size_t i = 0; i < c.size(); ++i) {
    const AveragedPoint& p = c.points[i];
    s += i == 0 ? "\n" : "\n\n";  // a blank line after the header, two between blocks
    s += "# " + reaction_label(r) + " Ecm " + num(p.Ecm) + " MeV, Elab " + num(p.Elab) + " MeV, E* " +
         num(p.Estar) + " MeV: sigma_T " + num(p.sigma_T) + " mb, sigma_cap " + num(p.sigma_cap) + " mb\n";
    const double* sigma = c.sigma_L.data() + i * waves;
    std::size_t last = waves;
    while (last > 1 && sigma[last - 1] == 0.0) --last;  // the closed waves past this energy's sum
    for (std::size_t l = 0; l < last; ++l) {
      s += std::to_string(l);
      s += ' ';
      append_num(s, sigma[l]);
      s += '\n';
    }
  }
  return s;
}

void run_calc(CalcOptions o, Context& ctx) {
  std::string text;
  for (const std::string& w : o.reaction) text += (text.empty() ? "" : " ") + w;
  CalcRequest q;
  q.reaction = parse_reaction(text);
  o.waves = parse_lmax(o.lmax, "--lmax");
  o.kin = o.kinematics.get();
  check_averaging(o.averaging);
  o.energies.apply(q);
  q.waves = o.waves;
  q.averaging = o.averaging;
  q.kinematics = o.kin;
  if (!o.spin_file.empty()) ctx.writer.check_outputs({{"-o", o.output}, {"--spin-distribution", o.spin_file}});
  if (!o.spin_file.empty() && !o.averaging.sharp()) {
    throw Failure(2, "--spin-distribution is written for sharp energies only: sigma_L of a beam averaged "
                     "over --target-loss or --beam-spread is not computed");
  }
  q.partial_waves = o.partial_waves || !o.spin_file.empty();
  q.missing = o.allow_missing ? Missing::as_zero : Missing::error;
  q.mass_spread = o.mass_spread;
  q.missing_hint = "--allow-missing computes with a mass excess of 0 for them";
  o.stack = o.layers.parse(o.averaging);
  o.stack = stack_for(o.stack, q.reaction);  // a target layer with "@": this reaction's
  if (!o.stack.empty()) {
    if (o.energies.elab.empty())
      throw Failure(2, "--backing and --target take the beam's energy before them: give it with --elab");
    if (!o.spin_file.empty())
      throw Failure(2, "--spin-distribution is written for sharp energies only, not through a backing or a target");
  }
  const NuclideTable table = o.table.load();
  Calculation c;
  if (o.stack.empty()) {
    c = calculate(table, q);
  } else {
    TargetCalculation tc = calculate_through(table, q, o.stack);
    c = std::move(tc.calc);
    o.beam = std::move(tc.beam);
  }
  const Model& m = c.model;
  for (const std::string& w : calc_warnings(c, o.waves, {"--lmax ", "--lmax auto", "<L>"})) {
    std::fprintf(stderr, "hicap: warning: %s\n", w.c_str());
  }

  std::string out;
  if (o.format == "csv") {
    out = excitation_csv(c.points, c.D, !shown_averaging(o).sharp(), o.partial_waves ? &c.T : nullptr,
                         o.partial_waves ? &c.sigma_L : nullptr, c.spread.empty() ? nullptr : &c.spread);
    if (!o.stack.empty()) {
      if (o.partial_waves)
        throw Failure(2, "--partial-waves in CSV is not written through a backing or a target; use --format json");
      out = stack_csv(out, o);
    }
  } else if (o.format == "json") {
    nlohmann::json j = model_json(m);
    j["hicap"] = {{"version", std::string(version())}, {"command", ctx.argv}};
    j["table"] = table_json(table);
    j["units"] = {{"energy", "MeV"}, {"length", "fm"}, {"cross_section", "mb"},
                  {"angular_momentum", "hbar"}, {"atomic_mass_unit_MeV", kAtomicMassUnit}};
    if (o.waves.converged) {
      j["lmax"] = "auto";
    } else {
      j["lmax"] = o.waves.lmax;
    }
    j["lmax_summed"] = c.lmax;
    j["averaging"] = averaging_json(shown_averaging(o));
    if (!o.stack.empty()) {
      j["averaging"]["description"] =
          "per energy: the computed loss in the target and the beam spread with the backing's "
          "straggling in quadrature; lab energies";
      j["averaging"].erase("target_loss_MeV");
      j["averaging"]["beam_spread_MeV"] = o.averaging.beam_spread;
      nlohmann::json st = stack_json(o.stack);
      st.update(beams_json(o.beam));
      j["target_stack"] = st;
    }
    j["kinematics"] = kinematics_name(o.kin);
    nlohmann::json f;
    std::vector<double> col(c.size());
    auto column = [&](const char* name, auto get) {
      for (std::size_t i = 0; i < c.size(); ++i) col[i] = get(c.points[i]);
      f[name] = col;
    };
    column("Ecm_MeV", [](const Row& w) { return w.Ecm; });
    column("Elab_MeV", [](const Row& w) { return w.Elab; });
    column("Estar_MeV", [](const Row& w) { return w.Estar; });
    if (!shown_averaging(o).sharp()) {
      column("Ecm_mid_MeV", [](const Row& w) { return w.Ecm_mid; });
      column("Elab_mid_MeV", [](const Row& w) { return w.Elab_mid; });
      column("Estar_mid_MeV", [](const Row& w) { return w.Estar_mid; });
    }
    column("sigma_cap_mb", [](const Row& w) { return w.sigma_cap; });
    column("sigma_hi_mb", [](const Row& w) { return w.sigma_hi; });
    column("sigma_lo_mb", [](const Row& w) { return w.sigma_lo; });
    column("sigma_T_mb", [](const Row& w) { return w.sigma_T; });
    column("mean_L_hbar", [](const Row& w) { return w.mean_L; });
    f["D_mb_per_MeV"] = c.D;
    if (!c.spread.empty()) {
      auto spread = [&](const char* name, double MassSpreadPoint::*field) {
        for (std::size_t i = 0; i < c.size(); ++i) col[i] = c.spread[i].*field;
        f[name] = col;
      };
      spread("Q_ame_MeV", &MassSpreadPoint::Q_ame);
      spread("Q_frdm_MeV", &MassSpreadPoint::Q_frdm);
      spread("Estar_ame_MeV", &MassSpreadPoint::Estar_ame);
      spread("Estar_frdm_MeV", &MassSpreadPoint::Estar_frdm);
      spread("sigma_cap_ame_mb", &MassSpreadPoint::sigma_cap_ame);
      spread("sigma_cap_frdm_mb", &MassSpreadPoint::sigma_cap_frdm);
    }
    j["excitation_function"] = f;
    if (o.partial_waves) {
      j["transmission"] = {{"L_hbar_first", 0}, {"T", matrix(c.T, c.size(), c.waves())}};
      if (!c.sigma_L.empty()) j["transmission"]["sigma_L_mb"] = matrix(c.sigma_L, c.size(), c.waves());
    }
    out = j.dump(1) + "\n";
  } else {
    out = text_report(c, table, o);
  }
  ctx.writer.write(o.output, out);
  if (!o.spin_file.empty()) ctx.writer.write(o.spin_file, spin_distribution_text(c, o));
}

}  // namespace

void add_calc_command(CLI::App& app, Context& ctx) {
  auto o = std::make_shared<CalcOptions>();
  CLI::App* cmd = app.add_subcommand(
      "calc",
      "Barrier, energetics and capture excitation function of one reaction.\n"
      "Energies in MeV, lengths in fm, cross sections in mb. Ecm from the projectile's\n"
      "lab energy Elab (target at rest) by --kinematics: relativistic (default),\n"
      "Ecm = sqrt(M1^2 + M2^2 + 2 M2 (Elab + M1)) - M1 - M2, or classical,\n"
      "Ecm = Elab M2/(M1+M2); atomic masses M = A u + mass excess, u = 931.49410242 MeV.\n"
      "E* = Ecm + Q.\n"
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
  o->energies.add(*cmd, "the model's grid");
  cmd->add_option("--lmax", o->lmax,
                  "auto (default): sum partial waves until the next one is closed, T = 0 in "
                  "double precision, so sigma_T is complete; or N: waves 0..N only (a warning "
                  "when T(N) > 1e-6); --lmax 100 gives the classic program's sums");
  add_averaging_options(*cmd, o->averaging);
  o->layers.add(*cmd, "--elab");
  o->kinematics.add(*cmd);
  cmd->add_option("--format", o->format, "text (default), csv or json")
      ->check(CLI::IsMember({"text", "csv", "json"}));
  cmd->add_flag("--partial-waves", o->partial_waves,
                "Add T(L, Ecm) and the spin distribution sigma_L = pi/k^2 (2L+1) T_L (mb): CSV rows "
                "per energy and L (columns L_hbar, T, sigma_L_mb); matrices in JSON");
  cmd->add_option("--spin-distribution", o->spin_file,
                  "Also write sigma_L (mb) at every energy to FILE for statistical-decay codes: one "
                  "block of lines \"L sigma_L\" per energy under a '#' line naming the reaction and "
                  "energy (sharp energies only)");
  cmd->add_flag("--allow-missing", o->allow_missing,
                "Compute with a mass excess of 0 for nuclides not in the table (a warning each)");
  cmd->add_flag("--mass-spread", o->mass_spread,
                "Also give, at each Ecm, Q, E* and sigma_cap under both estimate sets of the built-in "
                "table (columns Q_ame_MeV, Q_frdm_MeV, Estar_ame_MeV, Estar_frdm_MeV, sigma_cap_ame_mb, "
                "sigma_cap_frdm_mb: the runs with --estimates ame and frdm), and a warning where they "
                "differ by more than the band");
  cmd->add_option("-o,--output", o->output, "Write to FILE instead of standard output");
  cmd->callback([o, &ctx] { run_calc(*o, ctx); });
}

}  // namespace hicap::cli
