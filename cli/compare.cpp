// hicap compare FILE...: the model against measured excitation functions, point
// by point and per file. hicap validate: the same for the measured set that
// comes with the program, with the built-in table.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <hicap/compare.hpp>
#include <hicap/error.hpp>
#include <hicap/measured.hpp>

#include "commands.hpp"
#include "json.hpp"
#include "plotting.hpp"

namespace hicap::cli {

namespace {

// Per set compared, the notes of the core on a set that repeats an earlier one.
std::vector<std::vector<std::string>> repeated_notes(const std::vector<Compared>& all) {
  // The pointers are collected in the same order as all, so the index each RepeatedSet carries is
  // a position in all. notes gets one list per compared set, empty where nothing repeats, so
  // callers can read repeats[i] for every i. The pointers are only used inside this call, while
  // all is unchanged.
  std::vector<const MeasuredSet*> sets;
  for (const Compared& c : all) sets.push_back(&c.measured);
  std::vector<std::vector<std::string>> notes(all.size());
  // One set can collect several notes. Sets that repeat nothing keep an empty list.
  for (const RepeatedSet& r : repeated_sets(sets)) notes[r.index].push_back(r.note);
  return notes;
}

// Barrier distributions per point of a comparison, by energy; NaN where there is none.
struct DColumns {
  // D, dD and Dmodel are measured and model values placed by point index. Each is NaN where the
  // distribution comparison gave that point nothing.
  std::vector<double> D, dD, Dmodel;
  std::vector<double> Dexact;  // the model's analytic D at every point
};
// Every column is aligned with c.points. D, dD and Dmodel start as all NaN, and then each entry of
// the distribution comparison is written back to the point it names through measured[k].index.
// d.model[k] is read with the same k as d.measured[k], so the two lists must run in parallel. For
// example, with 5 points and measured values at indices 1 to 3, D ends as [NaN, a, b, c, NaN].
DColumns d_columns(const Compared& cc) {
  const Comparison& c = cc.comparison;
  DColumns out;
  const std::size_t n = c.points.size();
  // Pre-filling with NaN is what lets the text report print dashes and csv_num leave cells empty
  // at points without a distribution value.
  out.D.assign(n, NAN);
  out.dD.assign(n, NAN);
  out.Dmodel.assign(n, NAN);
  // Dexact is filled from the model's excitation function for each point in order, so it has one
  // entry per point whether or not the data give a distribution there.
  for (const ComparedPoint& p : c.points) out.Dexact.push_back(barrier_distribution_at(cc.model.excitation, p.Ecm));
  const DistributionComparison d = barrier_distributions(c);
  for (std::size_t k = 0; k < d.measured.size(); ++k) {
    const std::size_t i = d.measured[k].index;
    out.D[i] = d.measured[k].D;
    out.dD[i] = d.measured[k].error;
    out.Dmodel[i] = d.model[k].D;
  }
  return out;
}

// Builds the one-line summary used per file and for "all files". The "(N in chi2)" clause appears
// only when fewer or more points enter chi2 than there are points. The upper-limit clause appears
// only when the set has limits. For example, 12 points with 10 in chi2 and no limits gives "...
// chi2 per point X (10 in chi2)".
std::string summary_line(std::size_t points, std::size_t inside, double mlog, double chi2,
                         std::size_t in_chi2, std::size_t limits, std::size_t consistent) {
  std::string s = "points " + std::to_string(points) + ", inside the band " +
                  std::to_string(inside) + ", mean |log10(model/measured)| " +
                  or_dash("%.3f", 1, mlog) + ", chi2 per point " + or_dash("%.4g", 1, chi2);
  // An equal count means every point entered chi2, so the clause is left out.
  if (in_chi2 != points) s += " (" + std::to_string(in_chi2) + " in chi2)";
  if (limits > 0) {
    s += ", upper limits " + std::to_string(limits) + " (" + std::to_string(consistent) +
         " consistent with the model)";
  }
  return s + "\n";
}

// What a file's data are called: their reference with the file's name, or the name.
std::string data_name(const Comparison& k, const MeasuredSet& m) {
  // The source is the file's label, with the EXFOR subentry appended when the set has one. A
  // reference, when present, goes first and the source follows in brackets. For example, reference
  // R, label f.x4 and subentry S give "R [f.x4 S]", and with no reference the result is just "f.x4
  // S".
  const std::string source = m.exfor_subentry.empty() ? k.source : k.source + " " + m.exfor_subentry;
  return k.reference.empty() ? source : k.reference + " [" + source + "]";
}

// A single positive energy error is enough to give the whole file's table a dEcm column. Points
// without one then print a dash in that column.
bool has_energy_errors(const Comparison& k) {
  for (const ComparedPoint& p : k.points) {
    if (p.Ecm_error > 0.0) return true;
  }
  return false;
}

// For each compared set this writes a header with the name, reaction and barrier (VB, RB, W), the
// EXFOR reaction line if there is one, the masses, the lab energies for lab-frame data and the
// notes. It then writes a column header, one row per point and the summary line. A combined total
// follows only when more than one set was compared.
std::string text_report(const std::vector<Compared>& all, bool with_d, const NuclideTable& t) {
  std::string s = "table " + describe_table(t) + "\n";
  for (const Compared& c : all) {
    const Comparison& k = c.comparison;
    const Barrier& b = c.model.barrier;
    const MeasuredSet& m = c.measured;
    const bool de = has_energy_errors(k);
    s += "\n" + data_name(k, m) + ": " + reaction_label(k.reaction) + "   VB " + printf_text("%.3f", b.VB) +
         " MeV, RB " + printf_text("%.3f", b.RB) + " fm, W " + printf_text("%.3f", b.W) + " MeV\n";
    if (!m.exfor_reaction.empty()) {
      s += "   EXFOR " + m.exfor_subentry + " " + m.exfor_reaction +
           (m.exfor_text.empty() ? "" : ", the authors' words: \"" + m.exfor_text + "\"") + "\n";
    }
    s += "   masses (least measured: " + std::string(c.model.lookup.least_measured()) + ")\n";
    s += masses_text(c.model.lookup, "     ");
    // Lab energies are listed only when the data were given in the lab frame.
    if (k.energy == EnergyKind::Lab) s += "   " + lab_energies_text(k.kinematics) + "\n";
    for (const std::string& n : k.notes) s += "  note: " + n + "\n";
    s += de ? "   Ecm/MeV  dEcm/MeV" : "   Ecm/MeV";
    s += "  sigma_exp/mb     error/mb  sigma_model/mb  band  model/exp  in band      pull";
    s += with_d ? "  D_exp/(mb/MeV)  error/(mb/MeV)  D_model/(mb/MeV)  D_model_exact/(mb/MeV)\n"
                : "\n";
    // D columns are computed only when asked for. The empty DColumns is never indexed, because
    // every access below is guarded by with_d.
    const DColumns d = with_d ? d_columns(c) : DColumns{};
    for (std::size_t i = 0; i < k.points.size(); ++i) {
      const ComparedPoint& p = k.points[i];
      char line[300];
      s += printf_text("%10.3f", p.Ecm);
      if (de) s += p.Ecm_error > 0.0 ? printf_text(" %9.3f", p.Ecm_error) : "         -";
      // An upper limit: "<" before the limit; "limit ok" when the model's
      // lower band edge is below it, "limit no" when not.
      const std::string sigma = p.upper_limit ? "<" + printf_text("%.5g", p.sigma_exp)
                                              : printf_text("%.5g", p.sigma_exp);
      // The label is chosen by the kind of point: "lim ok" or "lim no" for an upper limit, and
      // "yes" or "no" for band membership otherwise. It is padded to 7 characters by %-7s so the
      // pull column stays aligned.
      const char* in = p.upper_limit ? (p.consistent ? "lim ok" : "lim no") : p.inside ? "yes" : "no";
      std::snprintf(line, sizeof line, " %13s %12s %15.5g %5.2f %10.4g  %-7s %9s", sigma.c_str(),
                    or_dash("%.4g", 1, p.error).c_str(), p.sigma_model, p.band, p.ratio, in,
                    or_dash("%.3g", 1, p.pull).c_str());
      s += line;
      if (with_d) {
        if (std::isnan(d.D[i])) {
          s += "               -              -                 -";
        } else {
          std::snprintf(line, sizeof line, " %15.5g %14s %17.5g", d.D[i],
                        or_dash("%.4g", 1, d.dD[i]).c_str(), d.Dmodel[i]);
          s += line;
        }
        std::snprintf(line, sizeof line, " %23.5g", d.Dexact[i]);
        s += line;
      }
      s += '\n';
    }
    s += summary_line(k.points.size(), k.inside, k.mean_abs_log10, k.chi2_per_point, k.in_chi2,
                      k.limits, k.limits_consistent);
  }
  // The totals are recomputed by total() from copies of all the comparisons, not added up from the
  // printed per-file lines.
  if (all.size() > 1) {
    std::vector<Comparison> cs;
    for (const Compared& c : all) cs.push_back(c.comparison);
    const ComparisonTotal tt = total(cs);
    s += "\nall files: " + summary_line(tt.points, tt.inside, tt.mean_abs_log10, tt.chi2_per_point,
                                        tt.in_chi2, tt.limits, tt.limits_consistent);
  }
  return s;
}

// A NaN leaves the cell empty. The caller writes the separating commas itself.
void csv_num(std::string& s, double x) {
  if (!std::isnan(x)) append_num(s, x);
}

// Writes one row per point for every file. The header and the rows follow the same order: six
// numbers, inside and pull, then the four D columns only with with_d, then dEcm, upper_limit,
// consistent and in_chi2. Asking for D therefore moves every later column four places to the
// right.
std::string csv_report(const std::vector<Compared>& all, bool with_d) {
  std::string s = "file,reaction,Ecm_MeV,sigma_exp_mb,error_mb,sigma_model_mb,band,ratio,inside,pull";
  s += with_d ? ",D_exp_mb_per_MeV,D_exp_error_mb_per_MeV,D_model_mb_per_MeV,D_model_exact_mb_per_MeV" : "";
  s += ",dEcm_MeV,upper_limit,consistent,in_chi2\n";
  for (const Compared& c : all) {
    const Comparison& k = c.comparison;
    const DColumns d = with_d ? d_columns(c) : DColumns{};
    std::string source = k.source;
    // The file column joins the source and the EXFOR subentry in the same way data_name does, but
    // without the reference.
    if (!c.measured.exfor_subentry.empty()) source += " " + c.measured.exfor_subentry;
    const std::string file = csv_field(source), reaction = csv_field(reaction_label(k.reaction));
    for (std::size_t i = 0; i < k.points.size(); ++i) {
      const ComparedPoint& p = k.points[i];
      s += file + "," + reaction + ",";
      // Each of the six values is followed by a comma. A NaN error or ratio leaves its cell empty.
      for (double x : {p.Ecm, p.sigma_exp, p.error, p.sigma_model, p.band, p.ratio}) {
        csv_num(s, x);
        s += ',';
      }
      s += p.inside ? "1," : "0,";
      csv_num(s, p.pull);
      if (with_d) {
        s += ',';
        csv_num(s, d.D[i]);
        s += ',';
        csv_num(s, d.dD[i]);
        s += ',';
        csv_num(s, d.Dmodel[i]);
        s += ',';
        csv_num(s, d.Dexact[i]);
      }
      s += ',';
      // The energy error is written with append_num directly rather than with csv_num.
      append_num(s, p.Ecm_error);
      s += p.upper_limit ? ",1," : ",0,";
      // consistent is 1 or 0 only for upper limits and empty for ordinary points. An empty cell
      // therefore means "not a limit", which is different from 0, an inconsistent limit.
      s += p.upper_limit ? (p.consistent ? "1," : "0,") : ",";
      s += p.in_chi2 ? "1\n" : "0\n";
    }
  }
  return s;
}

// Maps a ComparisonTotal to the JSON summary object. It is used for each file (a total over one
// comparison) and for the overall total.
nlohmann::json summary_json(const ComparisonTotal& t) {
  return {{"points", t.points},
          {"inside_band", t.inside},
          {"points_in_chi2", t.in_chi2},
          {"upper_limits", t.limits},
          {"upper_limits_consistent", t.limits_consistent},
          {"mean_abs_log10_ratio", t.mean_abs_log10},
          {"chi2_per_point", t.chi2_per_point}};
}

// Builds one JSON object: the program version and argv, the table, the units, a "files" array with
// one entry per compared set, and the total over all of them. Both compare and validate use it.
// validate passes with_d as false, so its files carry no barrier_distribution.
nlohmann::json json_report(const std::vector<Compared>& all, bool with_d, const NuclideTable& t,
                           const std::vector<std::string>& argv) {
  nlohmann::json j;
  j["hicap"] = {{"version", std::string(version())}, {"command", argv}};
  j["table"] = table_json(t);
  j["units"] = {{"energy", "MeV"}, {"cross_section", "mb"}, {"barrier_distribution", "mb/MeV"}};
  j["files"] = nlohmann::json::array();
  std::vector<Comparison> cs;
  // The repeat notes are found across all sets before the loop, so each file's warnings can take
  // its own list by index i.
  const std::vector<std::vector<std::string>> repeats = repeated_notes(all);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Compared& c = all[i];
    const Comparison& k = c.comparison;
    cs.push_back(k);
    nlohmann::json f;
    f["source"] = k.source;
    const MeasuredSet& m = c.measured;
    // A missing reference is written as null rather than as an empty string.
    f["reference"] = k.reference.empty() ? nlohmann::json(nullptr) : nlohmann::json(k.reference);
    if (!m.exfor_subentry.empty()) {
      f["exfor"] = {{"subentry", m.exfor_subentry}, {"reaction", m.exfor_reaction}, {"text", m.exfor_text}};
    }
    f["notes"] = k.notes;
    f["warnings"] = comparison_warnings(c);
    // A file's warnings are its comparison warnings followed by its repeat notes. These are the
    // same messages run_compare prints to stderr.
    for (const std::string& w : repeats[i]) f["warnings"].push_back(w);
    f["energies"] = energy_kind_name(k.energy);
    // The kinematics name matters only for lab-frame energies. It is null otherwise.
    f["kinematics"] = k.energy == EnergyKind::Lab ? nlohmann::json(kinematics_name(k.kinematics))
                                                  : nlohmann::json(nullptr);
    nlohmann::json sys = nlohmann::json::array();
    for (const SystematicError& e : m.systematic) {
      sys.push_back({{"name", e.name}, {"value", e.value}, {"unit", e.percent ? "percent" : "mb"}});
    }
    f["systematic_errors"] = sys;
    f["model"] = model_json(c.model);
    // The per-file summary is total() over a one-element list, so file and overall summaries are
    // computed the same way.
    f["summary"] = summary_json(total({k}));
    nlohmann::json pts = nlohmann::json::array();
    for (const ComparedPoint& p : k.points) {
      // NaN (no error, no pull) is written as null.
      pts.push_back({{"Ecm_MeV", p.Ecm},
                     {"Ecm_error_MeV", p.Ecm_error},
                     {"sigma_exp_mb", p.sigma_exp},
                     {"error_mb", p.error},
                     {"error_minus_mb", p.error_minus},
                     {"error_plus_mb", p.error_plus},
                     {"sigma_model_mb", p.sigma_model},
                     {"band", p.band},
                     {"ratio", p.ratio},
                     {"inside", p.inside},
                     {"upper_limit", p.upper_limit},
                     {"consistent", p.upper_limit ? nlohmann::json(p.consistent) : nlohmann::json(nullptr)},
                     {"in_chi2", p.in_chi2},
                     {"pull", p.pull},
                     {"line", p.line}});
    }
    f["points"] = pts;
    if (with_d) {
      // This takes the distribution comparison directly, so it lists only the energies that have a
      // measured D, each with its own Ecm. The text and CSV reports instead align D with every
      // point.
      const DistributionComparison d = barrier_distributions(k);
      nlohmann::json bd = nlohmann::json::array();
      for (std::size_t i = 0; i < d.measured.size(); ++i) {
        bd.push_back({{"Ecm_MeV", d.measured[i].Ecm},
                      {"D_exp_mb_per_MeV", d.measured[i].D},
                      {"D_exp_error_mb_per_MeV", d.measured[i].error},
                      {"D_model_mb_per_MeV", d.model[i].D},
                      {"D_model_exact_mb_per_MeV", barrier_distribution_at(c.model.excitation, d.measured[i].Ecm)}});
      }
      f["barrier_distribution"] = bd;
    }
    j["files"].push_back(f);
  }
  // With a single file, this total equals that file's own summary.
  const ComparisonTotal tt = total(cs);
  j["total"] = summary_json(tt);
  return j;
}

struct CompareOptions {
  std::vector<std::string> files;
  DataOptions data;
  TableOption table;
  std::string format = "text";
  bool barrier_distribution = false;
  std::string output;
};

// The options and the table are read once. Each file may give several comparisons (one per usable
// EXFOR subentry), and all of them are flattened into one list in file order. Warnings go to
// stderr before the report is built, so they appear even when the report goes to a file. The
// format picks the report, and the writer sends it to o.output.
void run_compare(const CompareOptions& o, Context& ctx) {
  const MeasuredOptions mo = o.data.options();
  const Kinematics kin = o.data.kinematics.get();
  const NuclideTable table = o.table.load();
  std::vector<Compared> all;
  for (const std::string& f : o.files) {
    // The full path is used to read the file. Only its file name becomes the label shown in the
    // reports.
    for (Compared& c : compare_text(table, read_file(f), f, std::filesystem::path(f).filename().string(), mo, kin)) {
      all.push_back(std::move(c));
    }
  }
  // Repeats are looked for across all files together, so a set that repeats one from another file
  // is also reported.
  const std::vector<std::vector<std::string>> repeats = repeated_notes(all);
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (const std::string& w : comparison_warnings(all[i])) {
      std::fprintf(stderr, "hicap: warning: %s\n", printable(w).c_str());
    }
    // Repeat notes use the same warning prefix as the comparison warnings, and both pass through
    // printable before printing.
    for (const std::string& w : repeats[i]) std::fprintf(stderr, "hicap: warning: %s\n", printable(w).c_str());
  }
  std::string out;
  if (o.format == "csv") {
    out = csv_report(all, o.barrier_distribution);
  } else if (o.format == "json") {
    // dump(1) indents by one space. The trailing newline ends the output like the text and CSV
    // reports do.
    out = json_report(all, o.barrier_distribution, table, ctx.argv).dump(1) + "\n";
  } else {
    out = text_report(all, o.barrier_distribution, table);
  }
  ctx.writer.write(o.output, out);
}

// validate ------------------------------------------------------------------

struct ValidateOptions {
  TableOption table;  // --estimates, --mass, --mass-file only: the table is the built-in one
  std::string format = "text";
  std::string plots;
  std::string plot_format = "png";
  std::string output;
  bool er = false;         // the residue model instead of capture
  std::string er_data;     // --er-data FILE
};

// Each comparison of the bundled sets becomes a Compared whose label is its source name, which
// run_validate later uses to name plot files.
std::vector<Compared> bundled_comparisons(const NuclideTable& table) {
  std::vector<Compared> all;
  for (ModelComparison& c : validate_bundled(table)) {
    // The name is copied before c is moved into the new element, so it is not read from a
    // moved-from object.
    const std::string name = c.comparison.source;
    all.push_back({std::move(c), name});
  }
  return all;
}

// The heading depends on whether the table's estimates are AME. The table is described only when
// user masses were added. Then come one row per reaction with its barrier, counts, mean log ratio,
// chi2 and file, and a total row whose VB column is blank.
std::string validate_text(const std::vector<Compared>& all, const NuclideTable& table) {
  std::string s =
      "The model against the measured capture and fusion excitation functions that come\n";
  s += table.estimates() == Estimates::Ame
           ? "with hicap (EXFOR, CC BY 4.0), built-in table with AME2020 estimates, evaluated\n"
             "at each measured energy.\n"
           : "with hicap (EXFOR, CC BY 4.0), built-in table, evaluated at each measured energy.\n";
  if (!table.user_masses().empty()) s += "Table: " + describe_table(table) + "\n";
  s += "\n"
      "reaction        VB/MeV  points  in band  mean|log10(model/exp)|  chi2/point  file\n";
  std::vector<Comparison> cs;
  for (const Compared& c : all) {
    const Comparison& k = c.comparison;
    cs.push_back(k);
    // %zu matches the std::size_t counts of points and inside.
    s += format_text("%-14s %7.2f %7zu %8zu %23.3f %11.4g  %s\n", reaction_label(k.reaction).c_str(),
                     c.model.barrier.VB, k.points.size(), k.inside, k.mean_abs_log10,
                     k.chi2_per_point, k.source.c_str());
  }
  const ComparisonTotal t = total(cs);
  s += format_text("%-14s %7s %7zu %8zu %23.3f %11.4g\n", "total", "", t.points, t.inside,
                   t.mean_abs_log10, t.chi2_per_point);
  return s;
}

std::string validate_csv(const std::vector<Compared>& all) {
  std::string s = "reaction,file,VB_MeV,points,inside_band,mean_abs_log10_ratio,chi2_per_point\n";
  std::vector<Comparison> cs;
  auto row = [&](const std::string& r, const std::string& f, double vb, std::size_t n,
                 std::size_t in, double ml, double chi2) {
    s += csv_field(r) + "," + csv_field(f) + ",";
    if (!std::isnan(vb)) append_num(s, vb);
    s += "," + std::to_string(n) + "," + std::to_string(in) + ",";
    append_num(s, ml);
    s += ',';
    append_num(s, chi2);
    s += '\n';
  };
  for (const Compared& c : all) {
    const Comparison& k = c.comparison;
    cs.push_back(k);
    row(reaction_label(k.reaction), k.source, c.model.barrier.VB, k.points.size(), k.inside,
        k.mean_abs_log10, k.chi2_per_point);
  }
  const ComparisonTotal t = total(cs);
  row("total", "", NAN, t.points, t.inside, t.mean_abs_log10, t.chi2_per_point);
  return s;
}

// The table is loaded first, so a bad table option fails before the option checks. --er-data
// without --er, and --plots with --er, both fail with status 2. With --er the residue validation
// takes over completely. Otherwise the bundled sets are compared, plots are drawn if asked for,
// and the report is written last.
void run_validate(const ValidateOptions& o, Context& ctx) {
  const NuclideTable table = o.table.load();
  if (!o.er_data.empty() && !o.er) throw Failure(2, "--er-data needs --er");
  if (o.er) {
    if (!o.plots.empty()) throw Failure(2, "--plots draws capture excitation functions; not with --er");
    run_validate_er(table, o.er_data, o.format, o.output, ctx);
    return;
  }
  const std::vector<Compared> all = bundled_comparisons(table);
  std::string out;
  if (o.format == "csv") {
    out = validate_csv(all);
  } else if (o.format == "json") {
    out = json_report(all, false, table, ctx.argv).dump(1) + "\n";
  } else {
    out = validate_text(all, table);
  }
  if (!o.plots.empty()) {
    std::error_code ec;
    // create_directories succeeds when the directory already exists. Only a real error code stops
    // the run, with status 1.
    std::filesystem::create_directories(o.plots, ec);
    if (ec) throw Failure(1, "cannot create " + o.plots + ": " + ec.message());
    // image_format is given the made-up file name "x.<format>", so the format is read from its
    // extension. For example, "svg" gives "x.svg".
    const ImageFormat format = image_format("x." + o.plot_format);
    for (const Compared& c : all) {
      // The plot file is named from the label without its extension. For example, "48Ca_238U.txt"
      // with png gives DIR/48Ca_238U.png.
      const std::string stem = std::filesystem::path(c.label).stem().string();
      // Each figure shows one reaction: its model and its own comparison.
      Figure fig = make_figure(PlotKind::Excitation, c.model, {c}, format);
      name_table(fig, table);
      render(fig, format, o.plots + "/" + stem + "." + extension(format), ctx.writer);
    }
  }
  ctx.writer.write(o.output, out);
}

}  // namespace

// The options live in a shared_ptr copied into the callback, so they outlive this function. CLI11
// fills them during parsing, and the callback then runs the comparison.
void add_compare_command(CLI::App& app, Context& ctx) {
  auto o = std::make_shared<CompareOptions>();
  CLI::App* cmd = app.add_subcommand(
      "compare",
      "The model against measured excitation functions, at each measured energy.\n"
      "Per point: Ecm, measured sigma and error, the model's sigma and band factor F,\n"
      "model/measured, inside the band (sigma/F <= measured <= sigma*F), pull\n"
      "(model - measured)/error. Per file: points, points inside the band, mean\n"
      "|log10(model/measured)|, chi-squared per point.\n"
      "Files: '#' comments with '# A1 Z1 A2 Z2: 48 20 208 82' and '# columns: Ecm_MeV\n"
      "sigma_mb dsigma_mb', or CSV whose header names the columns (Ecm|Elab|Estar,\n"
      "sigma_mb|b|ub, dsigma_mb|b|ub|percent), or EXFOR exchange files (.x4): every\n"
      "subentry with a fusion or fission cross section (--subentry, --pointer, --value).\n"
      "Examples:\n"
      "  hicap compare data/exp/48Ca_238U.txt\n"
      "  hicap compare run.csv --reaction 48Ca+208Pb --energy lab --barrier-distribution\n"
      "  hicap compare D0639003.x4 --pointer 1 --format json");
  cmd->add_option("files", o->files, "Measured excitation functions")->required();
  o->data.add(*cmd, true);
  o->table.add(*cmd);
  cmd->add_option("--format", o->format,
                  "text (default), csv (the points, one row each) or json")
      ->check(CLI::IsMember({"text", "csv", "json"}));
  cmd->add_flag("--barrier-distribution", o->barrier_distribution,
                "Add D(E) = d2(E sigma)/dE2 of the data (with its error) and of the model at "
                "the same energies, by three-point differences");
  cmd->add_option("-o,--output", o->output, "Write to FILE instead of standard output");
  cmd->callback([o, &ctx] { run_compare(*o, ctx); });
}

// Only the estimates and mass options of the table are registered (add_estimates and add_masses).
// The table itself stays the built-in one, as the note on ValidateOptions::table says.
void add_validate_command(CLI::App& app, Context& ctx) {
  auto o = std::make_shared<ValidateOptions>();
  CLI::App* cmd = app.add_subcommand(
      "validate",
      "The model with the built-in table against the measured excitation functions that\n"
      "come with hicap: points inside the band and mean |log10(model/measured)| per\n"
      "reaction and in total.\n"
      "Example: hicap validate --plots validation");
  cmd->add_option("--format", o->format, "text (default), csv or json")
      ->check(CLI::IsMember({"text", "csv", "json"}));
  o->table.add_estimates(*cmd);
  cmd->add_option("--plots", o->plots,
                  "Also draw each reaction's excitation function with its data into DIR "
                  "(needs gnuplot)");
  cmd->add_option("--plot-format", o->plot_format, "png (default), svg or pdf")
      ->check(CLI::IsMember({"png", "svg", "pdf"}));
  cmd->add_option("-o,--output", o->output, "Write the table to FILE instead of standard output");
  o->table.add_masses(*cmd);
  cmd->add_flag("--er", o->er,
                "The residue model instead: each measured evaporation-residue cross section of "
                "data/er/train.csv with the model's value and band, then per group (hot, cold, "
                "asymmetric) the rms of log10(model/measured), the points inside the band and "
                "the upper limits respected");
  cmd->add_option("--er-data", o->er_data,
                  "With --er: measured residue cross sections from FILE (the layout of "
                  "data/er/train.csv) instead of the built-in set");
  cmd->callback([o, &ctx] { run_validate(*o, ctx); });
}

}  // namespace hicap::cli
