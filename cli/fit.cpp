// hicap fit FILE...: the barrier parameters VB, W (and RB) fitted to measured
// excitation functions, with their errors, correlations and the fitted curve.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <hicap/compare.hpp>
#include <hicap/error.hpp>
#include <hicap/fit.hpp>
#include <hicap/measured.hpp>

#include "commands.hpp"
#include "json.hpp"
#include "plotting.hpp"

namespace hicap::cli {

namespace {

// Holds every option as the text CLI11 stores, so an empty string means "not given" and the
// parsing and its error messages all happen later, in fit_options.
struct FitCommandOptions {
  std::vector<std::string> files;
  DataOptions data;
  TableOption table;
  std::string free;  // empty: VB and W, less the fixed ones
  std::vector<std::string> fix;
  // Kept as text rather than numbers so that an absent bound stays distinguishable from any value,
  // and so parse_double can name the option in its error message.
  std::string ecm_min, ecm_max;
  std::string format = "text";
  std::string output, curve, plot;
  std::string band = "scaled";  // of --curve and --plot
  bool energy_errors = false;
};

// Turns the command's text options into FitOptions. Each --fix entry is split at its first '=':
// "RB=10.5" gives the name "RB" and the value 10.5, while "RB=1=2" hands "1=2" to parse_double. A
// name that o.fixed already holds is rejected as fixed twice.
FitOptions fit_options(const FitCommandOptions& c) {
  FitOptions o;
  for (const std::string& f : c.fix) {
    const std::size_t eq = f.find('=');
    // A --fix entry with no '=' at all is rejected here, before its name is parsed.
    if (eq == std::string::npos) {
      throw InputError("option", 0, 0, "--fix takes NAME=VALUE, e.g. RB=10.5, not \"" + f + "\"");
    }
    const FitParameter p = parse_fit_parameter(f.substr(0, eq));
    if (o.fixed[p]) throw InputError("option", 0, 0, f.substr(0, eq) + " fixed twice");
    o.fixed[p] = parse_double(f.substr(eq + 1), "--fix " + f.substr(0, eq));
  }
  // An empty --free leaves the FitOptions default in place, which the help text gives as VB and W
  // less any fixed ones.
  if (!c.free.empty()) o.free = parse_fit_parameters(c.free);
  if (!c.ecm_min.empty()) o.ecm_min = parse_double(c.ecm_min, "--ecm-min");
  if (!c.ecm_max.empty()) o.ecm_max = parse_double(c.ecm_max, "--ecm-max");
  o.energy_errors = c.energy_errors;
  // These are the kinematics the data options carry. run_fit also passes fo.kinematics to compare
  // for the plot, so the fit and the plotted comparison convert energies alike.
  o.kinematics = c.data.kinematics.get();
  return o;
}

// An error in the table of parameters: five decimals, as the values, while it
// is of their size; a vast one (data whose errors dwarf the cross sections)
// in six significant digits, so that the line stays a table row.
std::string parameter_error_text(double e) {
  // NaN stands for the error of a fixed parameter and is shown as "-". Otherwise 0.123456 prints
  // as "0.12346", and 2.5e7 prints as "2.5e+07".
  if (std::isnan(e)) return "-";
  return printf_text(std::fabs(e) < 1e6 ? "%.5f" : "%.6g", e);
}

// Builds the text report in a fixed order: the table, the reaction and its sources, and the chi2
// definition. Then come the parameter table with its legend, the correlations, chi2 and ndf, the
// left-out points, and the masses behind the model's values.
std::string fit_text(const FitResult& r, const Model& model, const std::vector<MeasuredSet>& sets,
                        const NuclideTable& t) {
  std::string s = "table " + describe_table(t) + "\n";
  s += "fit of " + reaction_label(r.reaction) + " to";
  for (const MeasuredSet& m : sets) {
    s += " " + m.source + (m.reference.empty() ? "" : " (" + m.reference + ")");
  }
  s += "\n";
  for (const MeasuredSet& m : sets) {
    // Lab-energy sets get a line naming the kinematics used to convert them to Ecm.
    if (m.energy == EnergyKind::Lab) s += "  " + m.source + ": " + lab_energies_text(r.kinematics) + "\n";
    for (const std::string& n : m.notes) s += "  note: " + m.source + ": " + n + "\n";
  }
  s += "chi2 = sum over the points used of ((sigma_model - sigma)/dsigma)^2";
  // With --energy-errors the formula line also states the effective-variance term.
  s += r.energy_errors ? ", dsigma^2 = error^2 + (dsigma_model/dE dEcm)^2 (effective variance)\n"
                       : "\n";
  s += "\nparameter         fit        error  error_scaled     model   interval (chi2 = min + 1)\n";
  // Every parameter gets a row, free or not, so a fixed RB still shows its value and the model's
  // value beside it.
  for (std::size_t k = 0; k < kFitParameters; ++k) {
    const auto p = static_cast<FitParameter>(k);
    char line[240];
    const std::string name = std::string(fit_parameter_name(p)) + "/" + fit_parameter_unit(p);
    // A fixed parameter whose value equals the model's reads "fixed at the model's", one changed
    // by --fix reads just "fixed", and only a free one has an interval.
    const std::string interval =
        r.is_free[k] ? "[" + or_dash("%.5f", 1, r.interval_lo[k]) + ", " + or_dash("%.5f", 1, r.interval_hi[k]) + "]"
                     : std::string(r.value[k] == r.model[k] ? "fixed at the model's" : "fixed");
    // snprintf truncates at 240 bytes, so an overlong row is cut rather than overflowing the
    // buffer.
    std::snprintf(line, sizeof line, "%-9s %11.5f %12s %13s %9.4f   %s\n", name.c_str(), r.value[k],
                  parameter_error_text(r.error[k]).c_str(), parameter_error_text(r.error_scaled[k]).c_str(),
                  r.model[k], interval.c_str());
    s += line;
  }
  s += "error: 1 sigma from (J^T J)^-1 at the minimum; error_scaled: the same times "
       "sqrt(chi2/ndf) when that exceeds 1, else the same;\n"
       "interval: where chi2, minimised over the other free parameters, is its minimum + 1\n";
  s += r.quote_scaled() ? "quote error_scaled (chi2/ndf > 1: the points scatter more than their errors say)\n"
                        : "quote error (chi2/ndf <= 1)\n";
  // With one free parameter the matrix would be the single entry 1, so it is printed only for two
  // or more.
  if (r.free.size() > 1) {
    s += "\ncorrelation of the free parameters\n      ";
    for (FitParameter p : r.free) {
      char cell[16];
      std::snprintf(cell, sizeof cell, "%9s", fit_parameter_name(p));
      s += cell;
    }
    s += "\n";
    const std::size_t n = r.free.size();
    for (std::size_t a = 0; a < n; ++a) {
      char head[16];
      std::snprintf(head, sizeof head, "%-6s", fit_parameter_name(r.free[a]));
      s += head;
      // The correlation is stored row-major over r.free's order: with n = 2, entry (0, 1) sits at
      // index 0*2 + 1 = 1.
      for (std::size_t b = 0; b < n; ++b) s += printf_text("%9.4f", r.correlation[a * n + b]);
      s += "\n";
    }
  }
  // With ndf 0 the ratio and p-value would divide by zero, so both are printed as "-".
  s += "\nchi2 " + printf_text("%.6g", r.chi2) + ", ndf " + std::to_string(r.ndf) + ", chi2/ndf " +
       (r.ndf > 0 ? printf_text("%.4g", r.chi2 / r.ndf) : std::string("-")) + ", p " +
       (r.ndf > 0 ? printf_text("%.3g", r.p_value) : std::string("-")) +
       "; chi2 at the model's values " + printf_text("%.6g", r.chi2_start) + "\n";
  s += "points used " + std::to_string(r.points_used) + " of " + std::to_string(r.points.size()) +
       "\n";
  // Each unused point is listed with its source, line and the reason the fit gave.
  for (const FitPoint& p : r.points) {
    if (p.used) continue;
    s += "  left out: " + p.source + ":" + std::to_string(p.line) + " Ecm " +
         printf_text("%.3f", p.Ecm) + " MeV: " + p.left_out + "\n";
  }
  // The masses are those of the model's lookup, with the least measured source named, so the
  // reader sees what the starting values rest on.
  s += "\nmasses of the model's values (mass excess; source; least measured: " +
       std::string(model.lookup.least_measured()) + ")\n";
  s += masses_text(model.lookup, "  ");
  return s;
}

// Builds the JSON counterpart of fit_text. It holds the same quantities plus the covariance, the
// iteration count and the command line from argv, so a result records how it was made.
nlohmann::json fit_json(const FitResult& r, const Model& model, const std::vector<MeasuredSet>& sets,
                           const NuclideTable& t, const std::vector<std::string>& argv) {
  nlohmann::json j;
  j["hicap"] = {{"version", std::string(version())}, {"command", argv}};
  j["table"] = table_json(t);
  j["units"] = {{"VB", "MeV"}, {"W", "MeV"}, {"RB", "fm"}, {"energy", "MeV"}, {"cross_section", "mb"}};
  j["reaction"] = reaction_label(r.reaction);
  j["files"] = nlohmann::json::array();
  for (const MeasuredSet& m : sets) {
    j["files"].push_back(
        {{"source", m.source},
         {"reference", m.reference.empty() ? nlohmann::json(nullptr) : nlohmann::json(m.reference)},
         {"notes", m.notes},
         {"energies", energy_kind_name(m.energy)},
         {"kinematics", m.energy == EnergyKind::Lab ? nlohmann::json(kinematics_name(r.kinematics))
                                                    : nlohmann::json(nullptr)}});
  }
  // NaN (the errors of fixed parameters) is written as null.
  nlohmann::json params = nlohmann::json::object();
  // Keyed by parameter name for every parameter; "free" tells fixed from fitted, and a fixed one
  // has a null interval.
  for (std::size_t k = 0; k < kFitParameters; ++k) {
    params[fit_parameter_name(static_cast<FitParameter>(k))] = {
        {"value", r.value[k]},
        {"error", r.error[k]},
        {"error_scaled", r.error_scaled[k]},
        {"interval", r.is_free[k] ? nlohmann::json::array({r.interval_lo[k], r.interval_hi[k]}) : nlohmann::json(nullptr)},
        {"free", r.is_free[k]}};
  }
  j["parameters"] = params;
  nlohmann::json free = nlohmann::json::array();
  for (FitParameter p : r.free) free.push_back(fit_parameter_name(p));
  j["free"] = free;
  // The covariance uses the same row-major n×n layout as the correlation, so both are rebuilt here
  // as nested arrays in r.free's order.
  const std::size_t n = r.free.size();
  nlohmann::json cor = nlohmann::json::array(), cov = nlohmann::json::array();
  for (std::size_t a = 0; a < n; ++a) {
    nlohmann::json rc = nlohmann::json::array(), rv = nlohmann::json::array();
    for (std::size_t b = 0; b < n; ++b) {
      rc.push_back(r.correlation[a * n + b]);
      rv.push_back(r.covariance[a * n + b]);
    }
    cor.push_back(rc);
    cov.push_back(rv);
  }
  j["correlation"] = cor;
  j["covariance"] = cov;
  j["chi2"] = r.chi2;
  j["ndf"] = r.ndf;
  // NAN for ndf 0 keeps the key present; like the errors of fixed parameters, it is written as
  // null.
  j["chi2_per_ndf"] = r.ndf > 0 ? r.chi2 / r.ndf : NAN;
  j["p_value"] = r.ndf > 0 ? r.p_value : NAN;
  j["error_to_quote"] = r.quote_scaled() ? "error_scaled" : "error";
  j["warnings"] = r.warnings;
  j["chi2_model"] = r.chi2_start;
  j["points_used"] = r.points_used;
  j["energy_errors"] = r.energy_errors;
  j["iterations"] = r.iterations;
  nlohmann::json left = nlohmann::json::array();
  for (const FitPoint& p : r.points) {
    if (!p.used) {
      left.push_back({{"source", p.source}, {"line", p.line}, {"Ecm_MeV", p.Ecm}, {"reason", p.left_out}});
    }
  }
  j["points_left_out"] = left;
  // The model's values are listed by name, independent of the enum order used for "parameters".
  j["model"] = {{"VB", r.model[FitParameter::VB]}, {"RB", r.model[FitParameter::RB]}, {"W", r.model[FitParameter::W]}};
  // model_json is built once, and only its two mass keys are copied.
  const nlohmann::json mj = model_json(model);
  j["masses"] = mj["masses"];
  j["mass_source_least"] = mj["mass_source_least"];
  return j;
}

// The fitted curve with its band and the model's curve on the model's own grid.
std::string fit_curve_csv(const FitResult& r, const Model& m, bool scaled) {
  // The header order matches the write order below: four fields each followed by a comma, then the
  // model's cross section ending the row.
  std::string s = "Ecm_MeV,sigma_fit_mb,sigma_fit_lo_mb,sigma_fit_hi_mb,sigma_model_mb\n";
  for (double e : model_energies(m.excitation)) {
    // The negated test also skips NaN energies, not only those at or below zero.
    if (!(e > 0.0)) continue;
    // scaled selects the band from the scaled covariance, as --band describes; the model column
    // comes from capture_at at the same energy.
    const FitCurvePoint c = fit_curve(r, e, scaled);
    for (double x : {e, c.sigma, c.lo, c.hi}) {
      append_num(s, x);
      s += ',';
    }
    append_num(s, capture_at(m.excitation, e).sigma_cap);
    s += '\n';
  }
  return s;
}

// Runs the command in order: parse the options, check the outputs, load the table, read every set,
// fit, then report warnings and write the curve, the plot and the main output. The option and
// output checks come before any file is read or the fit is run.
void run_fit(const FitCommandOptions& o, Context& ctx) {
  const FitOptions fo = fit_options(o);
  const MeasuredOptions mo = o.data.options();
  // The format only matters when --plot is given; Png is a placeholder so the variable is always
  // set.
  const ImageFormat format = o.plot.empty() ? ImageFormat::Png : image_format(o.plot);
  std::vector<Writer::Output> outputs = {{"-o", o.output}};
  if (!o.curve.empty()) outputs.push_back({"--curve", o.curve});
  if (!o.plot.empty()) outputs.push_back({"--plot", o.plot});
  ctx.writer.check_outputs(outputs);
  const NuclideTable table = o.table.load();
  // Every data set of every file (an EXFOR file may hold several subentries).
  std::vector<MeasuredSet> sets;
  std::vector<std::string> labels;
  for (const std::string& f : o.files) {
    // One file can yield several sets; labels stays parallel to sets, so two sets from one file
    // share that file's name as their label.
    for (MeasuredSet& m : parse_measured_all(read_file(f), f, mo)) {
      sets.push_back(std::move(m));
      labels.push_back(std::filesystem::path(f).filename().string());
    }
  }
  // The first set's reaction picks the single model that every set is fitted against.
  const Model model = model_for(table, sets.front().reaction);
  FitResult r = fit(model, sets, fo);
  // Sets given twice first, then what the fit itself says.
  std::vector<std::string> notes;
  // Notes on repeated sets are put ahead of the fit's own warnings. All of them go to stderr
  // whatever --format is, so JSON on stdout stays parseable.
  for (const RepeatedSet& rep : repeated_sets(sets)) notes.push_back(rep.note);
  r.warnings.insert(r.warnings.begin(), notes.begin(), notes.end());
  for (const std::string& w : r.warnings) std::fprintf(stderr, "hicap: warning: %s\n", printable(w).c_str());

  // The option check allows only "scaled" or "unscaled", so anything but "scaled" means the
  // unscaled covariance.
  const bool scaled = o.band == "scaled";
  if (!o.curve.empty()) ctx.writer.write(o.curve, fit_curve_csv(r, model, scaled));
  if (!o.plot.empty()) {
    std::vector<Compared> data;
    for (std::size_t i = 0; i < sets.size(); ++i) {
      // Each set is compared with fo.kinematics and labelled with its file's name for the figure
      // legend.
      data.push_back({{model, sets[i], compare(model, sets[i], fo.kinematics)}, labels[i]});
    }
    Figure fig = fit_figure(model, data, r, format, scaled);
    name_table(fig, table);
    render(fig, format, o.plot, ctx.writer);
  }
  // JSON is dumped with an indent of 1 and given a trailing newline, to match the text output.
  const std::string out = o.format == "json"
                              ? fit_json(r, model, sets, table, ctx.argv).dump(1) + "\n"
                              : fit_text(r, model, sets, table);
  ctx.writer.write(o.output, out);
}

}  // namespace

// The options live in a shared_ptr that the callback captures, so they outlive this function.
// CLI11 fills them while parsing and then calls run_fit; ctx is captured by reference and must
// outlive the parse.
void add_fit_command(CLI::App& app, Context& ctx) {
  auto o = std::make_shared<FitCommandOptions>();
  CLI::App* cmd = app.add_subcommand(
      "fit",
      "Fits the barrier height VB, width W (and radius RB) of the capture formula to\n"
      "measured excitation functions of one reaction, from the model's values, by\n"
      "minimising chi2 = sum ((sigma_model - sigma)/dsigma)^2 over the points with an\n"
      "error (Levenberg-Marquardt), the chi2 that compare reports. Gives each value\n"
      "with its 1-sigma error from (J^T J)^-1 (and scaled by sqrt(chi2/ndf) when that\n"
      "exceeds 1: the error to quote then), its profile-likelihood interval (chi2 =\n"
      "minimum + 1), the correlations, chi2, ndf and p-value, the points left out and\n"
      "why, the model's values; warnings on standard error when chi2/ndf > 3 or p <\n"
      "0.01, when a parameter ends far from the model's, or when points lie outside the\n"
      "model's domain.\n"
      "Files are read as compare reads them.\n"
      "Examples:\n"
      "  hicap fit data/exp/48Ca_238U.txt --ecm-max 210.1\n"
      "  hicap fit data/exp/36S_208Pb.txt --free VB,W,RB --curve fit.csv --plot fit.png\n"
      "  hicap fit run.csv --reaction 48Ca+208Pb --fix RB=11.2 --format json");
  cmd->add_option("files", o->files, "Measured excitation functions of one reaction")->required();
  o->data.add(*cmd, true);
  o->table.add(*cmd);
  cmd->add_option("--free", o->free,
                  "The fitted parameters, e.g. VB,W (default; less any fixed) or VB,W,RB");
  cmd->add_option("--fix", o->fix,
                  "Fix a parameter at a value, e.g. RB=10.5 (MeV for VB and W, fm for RB); "
                  "parameters neither free nor fixed keep the model's values");
  cmd->add_option("--ecm-min", o->ecm_min, "Leave out points below this Ecm (MeV)");
  cmd->add_option("--ecm-max", o->ecm_max, "Leave out points above this Ecm (MeV)");
  cmd->add_flag("--energy-errors", o->energy_errors,
                "Add the points' energy errors by effective variance: dsigma^2 + "
                "(dsigma_model/dE dEcm)^2");
  cmd->add_option("--format", o->format, "text (default) or json")
      ->check(CLI::IsMember({"text", "json"}));
  cmd->add_option("-o,--output", o->output, "Write to FILE instead of standard output");
  cmd->add_option("--curve", o->curve,
                  "Write the fitted curve as CSV: Ecm_MeV, sigma_fit_mb and its 68 % band "
                  "sigma_fit_lo_mb, sigma_fit_hi_mb (linear propagation of the covariance), "
                  "sigma_model_mb, on the model's energy grid");
  // The value check here is what lets run_fit treat every value other than "scaled" as unscaled.
  cmd->add_option("--band", o->band,
                  "The 68 % band of --curve and --plot: scaled (default: from the errors to quote, "
                  "the covariance times chi2/ndf when that exceeds 1) or unscaled (the covariance "
                  "as it is)")
      ->check(CLI::IsMember({"scaled", "unscaled"}));
  cmd->add_option("--plot", o->plot,
                  "Draw data, the model with its band and the fit with its 68 % band into "
                  "FIG.svg, .png or .pdf (needs gnuplot)");
  cmd->callback([o, &ctx] { run_fit(*o, ctx); });
}

}  // namespace hicap::cli
