// hicap er REACTION: the evaporation-residue cross section of each xn channel,
// with its 68 % band and each channel's maximum, as a report, CSV or JSON.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <hicap/averaging.hpp>
#include <hicap/calculate.hpp>
#include <hicap/er.hpp>
#include <hicap/error.hpp>
#include <hicap/reaction.hpp>
#include <hicap/stopping.hpp>
#include <hicap/target.hpp>

#include "commands.hpp"
#include "json.hpp"

namespace hicap::cli {

namespace {

// Options that CLI11 fills for er. run_er receives a copy and turns it into an ErRequest.
struct ErOptions {
  std::vector<std::string> reaction;
  TableOption table;
  EnergyOptions energies;  // --ecm, --elab, --estar
  // Parsed by parse_channels in run_er, which reports errors under the name --channels.
  std::string channels = "1n,2n,3n,4n,5n,6n";
  KinematicsOption kinematics;
  Averaging averaging;
  std::string format = "text";
  std::string output;
  StackOption layers;           // --backing, --target
  double beam_current = 0.0;    // --beam-current (particle uA)
  double efficiency = 1.0;      // --separator-efficiency
  // Switches run_er to searching each channel's best beam energy instead of computing an
  // excitation function.
  bool optimise = false;
  bool mass_spread = false;     // --mass-spread
};

// A value for CSV: empty where it could not be computed.
void cell(std::string& s, double x) {
  // The separator is written first, so each call adds exactly one column even when the value is
  // NaN or infinite and the cell stays empty. The first column of a row is written with append_num
  // directly, without a leading comma.
  s += ',';
  if (std::isfinite(x)) append_num(s, x);
}

// Non-finite values become JSON null (a default-constructed json), so no NaN reaches the output.
nlohmann::json value(double x) { return std::isfinite(x) ? nlohmann::json(x) : nlohmann::json(); }

// The header and the rows use the same conditions in the same order. There are three columns per
// channel, the mid-target pair when mid is set, four beam columns when the beam passes through
// layers, events per channel when r.events is set, and four plus two per channel for the estimate
// sets. r.beam and r.estimate_sets are indexed by point. For example, channels 3n and 4n with no
// extras give 5 + 6 = 11 columns.
std::string csv(const ErResult& r, bool mid) {
  std::string s = "Ecm_MeV,Elab_MeV,Estar_MeV,sigma_cap_mb,P_CN";
  for (int x : r.channels) {
    const std::string c = channel_name(x);
    s += ",sigma_" + c + "_pb,sigma_" + c + "_lo_pb,sigma_" + c + "_hi_pb";
  }
  if (mid) s += ",Elab_mid_MeV,Estar_mid_MeV";
  if (!r.beam.empty()) s += ",Elab_beam_MeV,backing_loss_MeV,target_loss_MeV,spread_in_target_MeV";
  if (r.events) {
    for (int x : r.channels) s += ",events_" + channel_name(x) + "_per_day";
  }
  if (!r.estimate_sets.empty()) {
    s += ",Q_ame_MeV,Q_frdm_MeV,Estar_ame_MeV,Estar_frdm_MeV";
    for (int x : r.channels) s += ",sigma_" + channel_name(x) + "_ame_pb,sigma_" + channel_name(x) + "_frdm_pb";
  }
  s += '\n';
  for (std::size_t i = 0; i < r.points.size(); ++i) {
    const ErPoint& p = r.points[i];
    append_num(s, p.Ecm);
    cell(s, p.Elab);
    cell(s, p.Estar);
    cell(s, p.sigma_cap);
    cell(s, p.P_CN);
    for (std::size_t j = 0; j < r.channels.size(); ++j) {
      cell(s, p.sigma[j]);
      cell(s, p.lo[j]);
      cell(s, p.hi[j]);
    }
    if (mid) {
      cell(s, p.Elab_mid);
      cell(s, p.Estar_mid);
    }
    if (!r.beam.empty()) {
      const BeamInTarget& b = r.beam[i];
      for (double v : {b.elab_beam, b.backing_loss, b.target.loss, b.spread_enter}) cell(s, v);
    }
    // p.events is written without checking r.events. The header has matching columns only when
    // r.events is set, so p.events must be empty otherwise.
    for (double e : p.events) cell(s, e);
    if (!r.estimate_sets.empty()) {
      const ErSpreadPoint& e = r.estimate_sets[i];
      for (double v : {e.Q_ame, e.Q_frdm, e.Estar_ame, e.Estar_frdm}) cell(s, v);
      for (std::size_t j = 0; j < r.channels.size(); ++j) {
        cell(s, e.sigma_ame[j]);
        cell(s, e.sigma_frdm[j]);
      }
    }
    s += '\n';
  }
  return s;
}

// Shared by the text and JSON outputs, so both describe the band with the same words.
std::string band_text(bool spread, const std::string& other) {
  std::string s = "68 % band of the fitted parameters' covariance";
  if (spread) s += ", spanning the masses of the table " + other + " too";
  return s;
}

// Builds the report: a header block describing the setup, the cascade of nuclides, the
// cross-section table over the requested energies, and each channel's maximum.
std::string text(const ErResult& r, const NuclideTable& t, const ErOptions& o) {
  const Model& m = r.model;
  const Reaction& re = m.reaction;
  std::string s;
  s += "hicap " + std::string(version()) + ": evaporation-residue cross sections\n";
  s += "reaction           " + reaction_label(re) + " -> " + nuclide_label(re.A1 + re.A2, re.Z1 + re.Z2) + "\n";
  s += "table              " + describe_table(t) + "\n";
  // When the beam passes through a backing and target, the averaging is described by the stack
  // rather than by the averaging options.
  s += "averaging          " +
       (r.beam.empty() ? describe(o.averaging)
                       : std::string("through the backing and the target: each energy's computed loss in the "
                                     "target and its spread entering it (--beam-spread and the backing's "
                                     "straggling in quadrature); lab energies")) +
       "\n";
  s += "kinematics         " + describe_kinematics(r.kinematics) + "\n";
  // E*(VB) is the excitation energy at the barrier, VB + Q. For example, VB 200.0000 and Q
  // −160.0000 give 40.0000 MeV.
  s += "capture barrier    VB " + printf_text("%.4f", m.barrier.VB) + " MeV, Q " +
       printf_text("%.4f", m.energetics.Q) + " MeV, E*(VB) " + printf_text("%.4f", m.barrier.VB + m.energetics.Q) +
       " MeV\n";
  s += "band               " + band_text(r.mass_spread, r.mass_spread_table) + "\n";
  if (r.events) {
    s += "events per day     " + printf_text("%.6g", o.beam_current) + " particle uA on " +
         printf_text("%.6g", r.target_atoms) + " target atoms/cm2, separator efficiency " +
         printf_text("%.6g", o.efficiency) + "\n";
  }
  // The layers are parsed again from the options to describe the stack next to the computed
  // losses.
  if (!r.beam.empty()) s += stack_text(stack_for(o.layers.parse(o.averaging), r.model.reaction), r.beam);
  s += "\ncascade (mass excess; source; S_n to the next; liquid-drop barrier; FRDM(2012) E_mic)\n";
  for (std::size_t i = 0; i < r.cascade.size(); ++i) {
    const CascadeNuclide& n = r.cascade[i];
    // The first cascade member is the compound nucleus. Member i is labelled with the channel for
    // i emitted neutrons.
    s += format_text("  %-8s %-3s", n.label().c_str(), i == 0 ? "CN" : channel_name(static_cast<int>(i)).c_str());
    if (n.found) {
      s += format_text(" %12.6f MeV  %-17s", n.mass_excess, std::string(source_name(n.source)).c_str());
    } else {
      s += "            - MeV  missing          ";
    }
    // A non-finite S_n, where the next nuclide's mass is unknown, prints as a dash.
    s += std::isfinite(n.S_n) ? format_text(" S_n %7.3f MeV", n.S_n) : std::string(" S_n       - MeV");
    s += format_text("  B_LD %6.3f MeV", n.B_LD);
    s += n.has_E_mic ? format_text("  E_mic %6.2f MeV\n", n.E_mic) : std::string("  E_mic      - MeV\n");
  }
  const bool mid = !o.averaging.sharp() || !r.beam.empty();
  s += mid ? "\ncross sections (pb, averaged over the target and the beam; energies entering the target and mid-target;"
             " lo .. hi the band)\n"
           : "\ncross sections (pb; lo .. hi the band)\n";
  s += "   Ecm/MeV   Elab/MeV     E*/MeV";
  if (mid) s += " Elab_mid/MeV   E*_mid/MeV";
  s += "  sigma_cap/mb       P_CN";
  for (int x : r.channels) s += format_text("  %26s", (channel_name(x) + " sigma [lo .. hi]").c_str());
  if (r.events) {
    for (int x : r.channels) s += format_text("  %9s", (channel_name(x) + "/day").c_str());
  }
  s += '\n';
  for (const ErPoint& p : r.points) {
    s += format_text("%10.3f %10.3f %10.3f", p.Ecm, p.Elab, p.Estar);
    if (mid) s += format_text(" %12.3f %12.3f", p.Elab_mid, p.Estar_mid);
    s += format_text(" %13.6g %10.4g", p.sigma_cap, p.P_CN);
    for (std::size_t j = 0; j < r.channels.size(); ++j) {
      // A non-finite channel value replaces the whole "sigma [lo .. hi]" cell with one dash of the
      // same width.
      if (!std::isfinite(p.sigma[j])) {
        s += format_text("  %26s", "-");
        continue;
      }
      s += format_text("  %8.3g [%7.2g .. %7.2g]", p.sigma[j], p.lo[j], p.hi[j]);
    }
    for (double e : p.events) s += format_text("  %9.3g", e);
    s += '\n';
  }
  s += "\nmaxima over these energies\n";
  for (const ErMaximum& mx : r.maxima) {
    // A channel with no maximum in the computed range is reported as "none" rather than given
    // numbers.
    if (!mx.found) {
      s += format_text("  %-3s none: the channel gives nothing at these energies\n", channel_name(mx.x).c_str());
      continue;
    }
    s += format_text("  %-3s E* %7.2f MeV  Elab %8.2f MeV  Ecm %8.2f MeV  sigma %9.3g pb  [%.2g .. %.2g]\n",
                     channel_name(mx.x).c_str(), mx.Estar, mx.Elab, mx.Ecm, mx.sigma, mx.lo, mx.hi);
  }
  return s;
}

// Starts from the model's JSON and adds the run's details, the residue-model parameters with their
// covariance and fit information, the cascade, the residue columns, the optional beam and event
// data, the maxima and the warnings.
nlohmann::json json(const ErResult& r, const NuclideTable& t, const ErOptions& o, const Context& ctx) {
  nlohmann::json j = model_json(r.model);
  j["hicap"] = {{"version", std::string(version())}, {"command", ctx.argv}};
  j["table"] = table_json(t);
  j["units"] = {{"energy", "MeV"}, {"capture_cross_section", "mb"}, {"residue_cross_section", "pb"}};
  j["averaging"] = averaging_json(o.averaging);
  j["kinematics"] = kinematics_name(r.kinematics);
  nlohmann::json par = nlohmann::json::object();
  for (ErParameter p : kAllErParameters) {
    par[er_parameter_name(p)] = {{"value", r.fit.p[p]}, {"unit", er_parameter_unit(p)}};
  }
  // r.fit.covariance is a flat row-major array. Element (a, b) sits at a·kErParameters + b, so
  // with kErParameters = n, element (1, 2) is at index n + 2.
  std::vector<std::vector<double>> cov(kErParameters, std::vector<double>(kErParameters));
  for (std::size_t a = 0; a < kErParameters; ++a) {
    for (std::size_t b = 0; b < kErParameters; ++b) cov[a][b] = r.fit.covariance[a * kErParameters + b];
  }
  // The names follow kAllErParameters, the same order used for the parameter object, and label the
  // rows and columns of the matrix.
  std::vector<std::string> names;
  for (ErParameter p : kAllErParameters) names.emplace_back(er_parameter_name(p));
  j["er_model"] = {{"parameters", par},
                   {"covariance", {{"order", names}, {"matrix", cov}}},
                   {"fitted_to", {{"file", "data/er/train.csv"},
                                  {"sha256", r.fit.data_sha256},
                                  {"points", r.fit.points},
                                  {"chi2", r.fit.chi2},
                                  {"ndf", r.fit.ndf}}},
                   {"band", band_text(r.mass_spread, r.mass_spread_table)}};
  nlohmann::json cas = nlohmann::json::array();
  for (std::size_t i = 0; i < r.cascade.size(); ++i) {
    const CascadeNuclide& n = r.cascade[i];
    cas.push_back({{"nuclide", n.label()},
                   {"A", n.A},
                   {"Z", n.Z},
                   {"after", i == 0 ? std::string("compound nucleus") : channel_name(static_cast<int>(i))},
                   {"mass_excess_MeV", n.found ? nlohmann::json(n.mass_excess) : nlohmann::json()},
                   {"mass_source", n.found ? std::string(source_name(n.source)) : std::string("missing")},
                   {"S_n_MeV", value(n.S_n)},
                   {"B_LD_MeV", n.B_LD},
                   {"E_mic_MeV", n.has_E_mic ? nlohmann::json(n.E_mic) : nlohmann::json()}});
  }
  j["cascade"] = cas;
  nlohmann::json f;
  // A column of numbers, one per element of rows (points or estimate-set points).
  auto column_of = [&](const std::string& name, const auto& rows, auto get) {
    nlohmann::json c = nlohmann::json::array();
    for (const auto& p : rows) c.push_back(value(get(p)));
    f[name] = c;
  };
  auto column = [&](const std::string& name, auto get) { column_of(name, r.points, get); };
  column("Ecm_MeV", [](const ErPoint& p) { return p.Ecm; });
  column("Elab_MeV", [](const ErPoint& p) { return p.Elab; });
  column("Estar_MeV", [](const ErPoint& p) { return p.Estar; });
  if (!o.averaging.sharp()) {
    column("Elab_mid_MeV", [](const ErPoint& p) { return p.Elab_mid; });
    column("Estar_mid_MeV", [](const ErPoint& p) { return p.Estar_mid; });
  }
  column("sigma_cap_mb", [](const ErPoint& p) { return p.sigma_cap; });
  column("P_CN", [](const ErPoint& p) { return p.P_CN; });
  for (std::size_t k = 0; k < r.channels.size(); ++k) {
    const std::string c = channel_name(r.channels[k]);
    // k is captured by value, so each lambda reads its own channel's index in p.sigma, p.lo and
    // p.hi.
    column("sigma_" + c + "_pb", [k](const ErPoint& p) { return p.sigma[k]; });
    column("sigma_" + c + "_lo_pb", [k](const ErPoint& p) { return p.lo[k]; });
    column("sigma_" + c + "_hi_pb", [k](const ErPoint& p) { return p.hi[k]; });
  }
  if (!r.estimate_sets.empty()) {
    auto spread = [&](const std::string& name, auto get) { column_of(name, r.estimate_sets, get); };
    spread("Q_ame_MeV", [](const ErSpreadPoint& e) { return e.Q_ame; });
    spread("Q_frdm_MeV", [](const ErSpreadPoint& e) { return e.Q_frdm; });
    spread("Estar_ame_MeV", [](const ErSpreadPoint& e) { return e.Estar_ame; });
    spread("Estar_frdm_MeV", [](const ErSpreadPoint& e) { return e.Estar_frdm; });
    for (std::size_t k = 0; k < r.channels.size(); ++k) {
      const std::string c = channel_name(r.channels[k]);
      spread("sigma_" + c + "_ame_pb", [k](const ErSpreadPoint& e) { return e.sigma_ame[k]; });
      spread("sigma_" + c + "_frdm_pb", [k](const ErSpreadPoint& e) { return e.sigma_frdm[k]; });
    }
  }
  if (!r.beam.empty()) {
    nlohmann::json b = beams_json(r.beam);
    b["stopping_model"] = stopping_model_name();
    j["beam_through_target"] = b;
  }
  if (r.events) {
    j["events"] = {{"beam_current_particle_uA", o.beam_current},
                   {"target_atoms_per_cm2", r.target_atoms},
                   {"separator_efficiency", o.efficiency}};
    for (std::size_t k = 0; k < r.channels.size(); ++k) {
      // Event columns go into f as well, so they appear under "residues" next to the cross
      // sections, one per channel.
      column(("events_" + channel_name(r.channels[k]) + "_per_day").c_str(),
             [k](const ErPoint& p) { return p.events[k]; });
    }
  }
  j["residues"] = f;
  nlohmann::json mx = nlohmann::json::object();
  for (const ErMaximum& m : r.maxima) {
    // Maxima are keyed by channel name. A channel without a maximum gets null.
    mx[channel_name(m.x)] = m.found ? nlohmann::json{{"Estar_MeV", m.Estar}, {"Elab_MeV", m.Elab},
                                                     {"Ecm_MeV", m.Ecm}, {"sigma_pb", m.sigma},
                                                     {"sigma_lo_pb", m.lo}, {"sigma_hi_pb", m.hi}}
                                    : nlohmann::json();
  }
  j["maxima"] = mx;
  j["warnings"] = r.warnings;
  return j;
}

// The optimum beam energy of each channel, as text, CSV or JSON.
void write_optima(const std::vector<ErOptimum>& opt, const ErRequest& q, const NuclideTable& table,
                  const ErOptions& o, Context& ctx) {
  // Event figures are written only for a positive beam current, in all three formats.
  const bool events = q.beam_current_pua > 0.0;
  std::string s;
  if (o.format == "csv") {
    s = "channel,Elab_beam_MeV,Elab_in_target_MeV,Elab_mid_MeV,Estar_mid_MeV,sigma_pb,sigma_lo_pb,sigma_hi_pb";
    if (events) s += ",events_per_day";
    s += '\n';
    for (const ErOptimum& x : opt) {
      s += channel_name(x.x);
      const bool f = x.found;
      // Each optimum holds a one-channel point, so index 0 is its channel. When nothing was found,
      // every cell gets NaN, which leaves it empty while the channel's row stays.
      for (double v : {x.elab_beam, x.beam.elab_enter, x.point.Elab_mid, x.point.Estar_mid,
                       x.point.sigma[0], x.point.lo[0], x.point.hi[0]}) {
        cell(s, f ? v : NAN);
      }
      if (events) cell(s, f ? x.point.events[0] : NAN);
      s += '\n';
    }
  } else if (o.format == "json") {
    nlohmann::json j;
    j["hicap"] = {{"version", std::string(version())}, {"command", ctx.argv}};
    j["reaction"] = reaction_label(q.calc.reaction);
    j["table"] = table_json(table);
    nlohmann::json a = nlohmann::json::array();
    for (const ErOptimum& x : opt) {
      nlohmann::json e = {{"channel", channel_name(x.x)}, {"found", x.found}};
      // missing names what the table lacks for that channel. It is present even when found is
      // false.
      if (!x.missing.empty()) e["missing"] = x.missing;
      if (x.found) {
        e.update({{"Elab_beam_MeV", x.elab_beam}, {"Elab_in_target_MeV", x.beam.elab_enter},
                  {"Elab_mid_MeV", x.point.Elab_mid}, {"Estar_mid_MeV", x.point.Estar_mid},
                  {"sigma_pb", x.point.sigma[0]}, {"sigma_lo_pb", x.point.lo[0]},
                  {"sigma_hi_pb", x.point.hi[0]}});
        if (events) e["events_per_day"] = x.point.events[0];
      }
      a.push_back(e);
    }
    j["optima"] = a;
    s = j.dump(1) + "\n";
  } else {
    s = "hicap " + std::string(version()) + ": beam energies of the largest residue cross sections\n";
    s += "reaction           " + reaction_label(q.calc.reaction) + "\n";
    s += "table              " + describe_table(table) + "\n";
    s += "searched           the cross section averaged over the target and the beam, on a 1 MeV grid of beam\n"
         "                   energies, then to 0.01 MeV\n\n";
    s += "channel  Elab_beam/MeV  Elab_in/MeV  Elab_mid/MeV  E*_mid/MeV    sigma/pb  [lo .. hi]";
    if (events) s += "          events/day";
    s += '\n';
    for (const ErOptimum& x : opt) {
      // A missing mass is checked before found, so such a channel gets the "cannot be computed"
      // line rather than "none".
      if (!x.missing.empty()) {
        s += format_text("%-7s  cannot be computed: %s not in the table\n", channel_name(x.x).c_str(),
                         x.missing.c_str());
        continue;
      }
      if (!x.found) {
        s += format_text("%-7s  none: the channel gives nothing over its range\n", channel_name(x.x).c_str());
        continue;
      }
      s += format_text("%-7s %14.2f %12.2f %13.2f %11.2f %11.3g  [%.2g .. %.2g]", channel_name(x.x).c_str(),
                       x.elab_beam, x.beam.elab_enter, x.point.Elab_mid, x.point.Estar_mid, x.point.sigma[0],
                       x.point.lo[0], x.point.hi[0]);
      if (events) s += format_text("  %18.3g", x.point.events[0]);
      s += '\n';
    }
  }
  ctx.writer.write(o.output, s);
}

// The options arrive by value. The reaction words are joined with single spaces, so "48 20 244 94"
// given as four words becomes one string. The request is built from the options, the
// stack-without-beam-energy case is rejected, and the table is loaded before the optimise checks,
// so table errors come first.
void run_er(ErOptions o, Context& ctx) {
  std::string rt;
  for (const std::string& w : o.reaction) rt += (rt.empty() ? "" : " ") + w;
  ErRequest q;
  q.calc.reaction = parse_reaction(rt);
  q.channels = parse_channels(o.channels, "--channels");
  q.calc.kinematics = o.kinematics.get();
  check_averaging(o.averaging);
  o.energies.apply(q.calc);
  q.calc.averaging = o.averaging;
  q.stack = o.layers.parse(o.averaging);
  // Layers slow the beam from its energy before them, so they need --elab. --optimise is exempt
  // because it searches that energy itself.
  if (!q.stack.empty() && o.energies.elab.empty() && !o.optimise) {
    throw Failure(2, "--backing and --target take the beam's energy before them: give it with --elab");
  }
  q.beam_current_pua = o.beam_current;
  q.separator_efficiency = o.efficiency;
  q.estimate_sets = o.mass_spread;
  const NuclideTable table = o.table.load();
  if (o.optimise && o.mass_spread) {
    throw Failure(2, "--mass-spread adds columns to the excitation function: it is not computed with --optimise");
  }
  if (o.optimise) {
    if (o.energies.any()) {
      throw Failure(2, "--optimise searches the beam energy itself: give no --ecm, --elab or --estar");
    }
    // The search runs over lab beam energies, so the frame is set to Lab.
    q.calc.frame = EnergyFrame::Lab;
    const std::vector<ErOptimum> opt = optimise_er(table, q);
    for (const ErOptimum& x : opt) {
      if (x.missing.empty()) continue;
      std::fprintf(stderr, "hicap: the %s channel cannot be computed: %s not in the table %s\n",
                   channel_name(x.x).c_str(), x.missing.c_str(), table.name().c_str());
      // A channel that cannot be computed sets status 1, but the other channels' optima are still
      // written.
      ctx.status = 1;
    }
    write_optima(opt, q, table, o, ctx);
    return;
  }
  const ErResult r = calculate_er(table, q);
  // Warnings go to stderr before the report is written.
  for (const std::string& w : r.warnings) std::fprintf(stderr, "hicap: warning: %s\n", w.c_str());
  std::string out;
  if (o.format == "csv") {
    out = csv(r, !o.averaging.sharp() || !r.beam.empty());
  } else if (o.format == "json") {
    out = json(r, table, o, ctx).dump(1) + "\n";
  } else {
    out = text(r, table, o);
  }
  ctx.writer.write(o.output, out);
  // The status is set after the output is written, so incomplete results are still delivered in
  // full.
  if (r.incomplete) ctx.status = 1;
}

}  // namespace

// Reads the residue measurements from data_file, or uses the built-in training set when no file is
// given. It compares each measurement with the model and writes rows, group summaries and a total
// in the chosen format.
void run_validate_er(const NuclideTable& table, const std::string& data_file, const std::string& format,
                     const std::string& output, Context& ctx) {
  std::vector<ErMeasurement> own;
  if (!data_file.empty()) own = read_er_measurements(read_file(data_file), data_file);
  // data refers either to the built-in set or to own. own is declared first in the same scope, so
  // it lives as long as data.
  const std::vector<ErMeasurement>& data = data_file.empty() ? er_training_set() : own;
  const std::string name = data_file.empty() ? "data/er/train.csv (built in)" : data_file;
  const ErValidation v = validate_er(table, data);
  std::string s;
  if (format == "csv") {
    s = "id,reaction,channel,group,Estar_MeV,sigma_pb,sigma_plus_pb,sigma_minus_pb,is_upper_limit,"
        "model_pb,model_lo_pb,model_hi_pb,log10_model_over_measured,inside_band\n";
    for (const ErComparison& c : v.rows) {
      const ErMeasurement& m = *c.m;
      s += csv_field(m.id) + "," + csv_field(reaction_label(m.reaction)) + "," + csv_field(m.channel) + "," +
           csv_field(m.group);
      // Rows that could not be computed leave the model cells empty. Upper limits leave the plus
      // and minus error cells empty.
      cell(s, c.computed ? c.Estar : NAN);
      cell(s, m.sigma);
      cell(s, m.upper_limit ? NAN : m.plus);
      cell(s, m.upper_limit ? NAN : m.minus);
      s += m.upper_limit ? ",1" : ",0";
      cell(s, c.computed ? c.sigma : NAN);
      cell(s, c.computed ? c.lo : NAN);
      cell(s, c.computed ? c.hi : NAN);
      cell(s, c.computed ? c.residual : NAN);
      // Empty when not computed or for an upper limit. Otherwise it is 1 when lo ≤ measured ≤ hi.
      // For example, lo 2, hi 8 and measured 5 give 1, and measured 9 gives 0.
      s += !c.computed || m.upper_limit ? "," : (c.lo <= m.sigma && m.sigma <= c.hi ? ",1" : ",0");
      s += '\n';
    }
  } else if (format == "json") {
    nlohmann::json j;
    j["hicap"] = {{"version", std::string(version())}, {"command", ctx.argv}};
    j["data"] = name;
    j["table"] = table_json(table);
    // Converts one group summary to JSON. The same lambda serves every group and the total, so
    // they share one layout.
    auto group = [](const ErGroupSummary& g) {
      return nlohmann::json{{"group", g.group},         {"points", g.points},
                            {"rms_log10", g.rms_log10}, {"inside_band", g.inside},
                            {"limits", g.limits},       {"limits_respected", g.limits_respected},
                            {"not_computed", g.not_computed}};
    };
    nlohmann::json gs = nlohmann::json::array();
    for (const ErGroupSummary& g : v.groups) gs.push_back(group(g));
    j["groups"] = gs;
    j["total"] = group(v.total);
    nlohmann::json rows = nlohmann::json::array();
    for (const ErComparison& c : v.rows) {
      rows.push_back({{"id", c.m->id},
                      {"reaction", reaction_label(c.m->reaction)},
                      {"channel", c.m->channel},
                      {"group", c.m->group},
                      {"sigma_pb", c.m->sigma},
                      {"is_upper_limit", c.m->upper_limit},
                      {"Estar_MeV", c.computed ? value(c.Estar) : nlohmann::json()},
                      {"model_pb", c.computed ? value(c.sigma) : nlohmann::json()},
                      {"model_lo_pb", c.computed ? value(c.lo) : nlohmann::json()},
                      {"model_hi_pb", c.computed ? value(c.hi) : nlohmann::json()},
                      {"reference", c.m->reference},
                      {"source", c.m->source_read}});
    }
    j["points"] = rows;
    s = j.dump(1) + "\n";
  } else {
    s = "The residue model against measured evaporation-residue cross sections: " + name + "\n";
    s += "table " + describe_table(table) + "; energies recomputed with its masses (Elab, else Ecm, else E*)\n\n";
    s += "id      reaction       ch   group        E*/MeV  measured/pb     model/pb  [band]                 log10\n";
    for (const ErComparison& c : v.rows) {
      const ErMeasurement& m = *c.m;
      s += format_text("%-7s %-14s %-4s %-10s", m.id.c_str(), reaction_label(m.reaction).c_str(),
                       m.channel.c_str(), m.group.c_str());
      if (!c.computed) {
        // A row that could not be computed shows a dash for E*, the measured value with "<" for a
        // limit, and "not computed".
        s += format_text("  %8s %11.3g%s  not computed\n", "-", m.sigma, m.upper_limit ? "<" : " ");
        continue;
      }
      s += format_text("  %8.2f %11.3g%s %11.3g  [%8.2g .. %8.2g] %+7.2f\n", c.Estar, m.sigma,
                       m.upper_limit ? "<" : " ", c.sigma, c.lo, c.hi, c.residual);
    }
    s += "\ngroup        points  rms log10(model/measured)  inside band  limits respected  not computed\n";
    // The groups are copied and the total appended, so one loop prints all of them in the same
    // format.
    std::vector<ErGroupSummary> all = v.groups;
    all.push_back(v.total);
    for (const ErGroupSummary& g : all) {
      s += format_text("%-12s %6d %26.3f %12d %11d of %-4d %12d\n", g.group.c_str(), g.points, g.rms_log10,
                       g.inside, g.limits_respected, g.limits, g.not_computed);
    }
    s += "(\"<\": an upper limit; the band is the parameters' 68 % band and the mass-estimate spread;\n"
         " it does not hold the model's own error, about 1 in log10: see docs/model.md)\n";
  }
  ctx.writer.write(output, s);
}

void add_er_command(CLI::App& app, Context& ctx) {
  auto o = std::make_shared<ErOptions>();
  CLI::App* cmd = app.add_subcommand(
      "er",
      "Evaporation-residue cross sections sigma_xn (pb) of one reaction: the capture\n"
      "model's partial waves times the fusion probability P_CN and the survival W_xn of\n"
      "a neutron-evaporation cascade against fission, summed over L; six global\n"
      "parameters fitted to measured residue cross sections (docs/model.md). Each value\n"
      "has a 68 % band (the parameters' covariance, and the two mass-estimate sets where\n"
      "a nuclide's mass is not measured). CSV columns: Ecm_MeV, Elab_MeV, Estar_MeV,\n"
      "sigma_cap_mb, P_CN, then per channel sigma_3n_pb, sigma_3n_lo_pb, sigma_3n_hi_pb.\n"
      "A channel whose nuclides have no mass is empty, with exit status 1.\n"
      "Examples:\n"
      "  hicap er 48Ca+244Pu\n"
      "  hicap er 48Ca+244Pu --estar 20:60:0.5 --channels 3n,4n --format csv -o pu.csv\n"
      "  hicap er 48Ca+208Pb --elab 215:240:1 --target-loss 3");
  // Between one and four words: a single "48Ca+244Pu", or "48 20 244 94" as four words. run_er
  // joins them again.
  cmd->add_option("reaction", o->reaction, "Reaction: 48Ca+244Pu, ca48+pu244 or 48 20 244 94")
      ->required()
      ->expected(1, 4);
  o->table.add(*cmd);
  o->energies.add(*cmd, "E* from the lowest channel's threshold to 20 MeV above the highest's, in 0.5 MeV steps");
  cmd->add_option("--channels", o->channels, "Channels, e.g. 2n,3n,4n (1n ... 8n; default 1n-6n)");
  add_averaging_options(*cmd, o->averaging);
  o->kinematics.add(*cmd);
  cmd->add_option("--format", o->format, "text (default), csv or json")
      ->check(CLI::IsMember({"text", "csv", "json"}));
  // "--elab" is passed to the layer options, matching the check in run_er that the layers need a
  // lab energy.
  o->layers.add(*cmd, "--elab");
  cmd->add_option("--beam-current", o->beam_current,
                  "Beam current in particle microamperes: with --target, residues per day of each "
                  "channel (the cross section averaged over the target, times the target's atoms per "
                  "cm2, the beam's particles per second and --separator-efficiency)");
  cmd->add_option("--separator-efficiency", o->efficiency,
                  "Fraction of the residues the separator delivers and counts (default 1)");
  cmd->add_flag("--mass-spread", o->mass_spread,
                "Also give, at each Ecm, Q, E* and each channel's sigma under both estimate sets of the "
                "built-in table (columns Q_ame_MeV, Q_frdm_MeV, Estar_ame_MeV, Estar_frdm_MeV, "
                "sigma_3n_ame_pb, sigma_3n_frdm_pb, ...: the runs with --estimates ame and frdm)");
  cmd->add_flag("--optimise", o->optimise,
                "Find, for each channel, the beam energy (before any backing) that gives the largest "
                "cross section averaged over the target, with its mid-target E* and events per day");
  cmd->add_option("-o,--output", o->output, "Write to FILE instead of standard output");
  // run_er takes the options by value, so each call works on a copy of *o.
  cmd->callback([o, &ctx] { run_er(*o, ctx); });
}

}  // namespace hicap::cli
