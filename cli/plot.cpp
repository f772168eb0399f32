// hicap plot REACTION: the excitation function with its band, the barrier
// distribution or the partial-wave transmissions, with measured data, drawn by
// gnuplot.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <hicap/er.hpp>
#include <hicap/error.hpp>
#include <hicap/measured.hpp>

#include "commands.hpp"
#include "plotting.hpp"

namespace hicap::cli {

namespace {

struct PlotOptions {
  std::vector<std::string> reaction;
  std::vector<std::string> data;
  DataOptions data_options;
  TableOption table;
  std::string kind = "excitation";
  std::string x = "ecm";
  std::string xrange, yrange, title;
  bool ratio = false;
  Averaging averaging;
  StackOption layers;  // --backing, --target
  std::string output;
  std::string script;
  std::string channels = "1n,2n,3n,4n,5n,6n";  // --channels, of --kind er
};

// The reactions to draw: four numbers are one reaction ("48 20 238 92"
// unquoted), anything else one reaction per argument.
std::vector<Reaction> reactions_of(const std::vector<std::string>& args) {
  bool numbers = args.size() == 4;
  for (const std::string& a : args) numbers = numbers && a.find_first_not_of("0123456789.") == std::string::npos;
  if (numbers) return {parse_reaction(args[0] + " " + args[1] + " " + args[2] + " " + args[3])};
  std::vector<Reaction> rs;
  for (const std::string& a : args) rs.push_back(parse_reaction(a));
  return rs;
}

// "FROM:TO" with FROM < TO.
void range_of(const std::string& text, const char* what, bool& has, double& lo, double& hi) {
  if (text.empty()) return;
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) throw InputError(what, 0, 0, "give FROM:TO, e.g. 20:60");
  lo = parse_double(text.substr(0, colon), what);
  hi = parse_double(text.substr(colon + 1), what);
  if (!(lo < hi)) throw InputError(what, 0, 0, "FROM must be below TO");
  has = true;
}

// A word the shell reads back as the directory itself: as it is when it holds only
// characters that mean nothing to the shell, else in single quotes.
std::string shell_word(const std::string& given) {
  // "./-dir", never an option of cd
  const std::string text = given.rfind('-', 0) == 0 ? "./" + given : given;
  const bool plain = !text.empty() && text.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789_./+-,:=@%") == std::string::npos;
  if (plain) return text;
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The files of --data: each argument a comma-separated list, empty items skipped.
std::vector<std::string> data_files(const std::vector<std::string>& items) {
  std::vector<std::string> files;
  for (const std::string& item : items) {
    std::size_t pos = 0;
    while (pos <= item.size()) {
      std::size_t e = item.find(',', pos);
      if (e == std::string::npos) e = item.size();
      if (e > pos) files.push_back(item.substr(pos, e - pos));
      pos = e + 1;
    }
  }
  return files;
}

// The figure drawn into -o, or its script and data written into --script DIR.
void draw(Figure fig, const NuclideTable& table, const PlotOptions& o, ImageFormat format,
          const Writer& writer) {
  name_table(fig, table);
  if (o.script.empty()) {
    render(fig, format, o.output, writer);
    return;
  }
  write_script(fig, o.script);
  const std::string out = "wrote " + printable(o.script) + "/plot.gp and its data; draw with: cd " +
                          shell_word(o.script) + " && gnuplot plot.gp\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
}

void run_plot(const PlotOptions& o, const Writer& writer) {
  const std::vector<Reaction> rs = reactions_of(o.reaction);
  if (o.output.empty() && o.script.empty()) throw Failure(2, "give the plot file with -o FILE");
  const PlotKind kind = plot_kind(o.kind);
  if (rs.size() > 1 && kind != PlotKind::Excitation) {
    throw Failure(2, "--kind " + o.kind + " draws one reaction; several go on one frame with --kind excitation");
  }
  // -o - writes the picture to standard output, as PNG
  const ImageFormat format =
      o.output.empty() || o.output == "-" ? ImageFormat::Png : image_format(o.output);
  FigureOptions fo;
  fo.x = x_axis(o.x);
  range_of(o.xrange, "--xrange", fo.has_xrange, fo.x0, fo.x1);
  range_of(o.yrange, "--yrange", fo.has_yrange, fo.y0, fo.y1);
  if (fo.has_yrange && !(fo.y0 > 0.0)) throw InputError("--yrange", 0, 0, "the cross-section axis is logarithmic: FROM must be above 0");
  fo.title = o.title;
  fo.ratio = o.ratio;
  check_averaging(o.averaging);
  fo.averaging = o.averaging;
  fo.stack = o.layers.parse(o.averaging);
  const bool averaged = !fo.averaging.sharp() || !fo.stack.empty();
  if (averaged && kind != PlotKind::Excitation && kind != PlotKind::Residues) {
    throw Failure(2, "--target-loss, --beam-spread, --backing and --target average the cross sections: "
                     "--kind excitation or er only");
  }
  if (!fo.stack.empty() && kind == PlotKind::Excitation) {
    if (fo.x != XAxis::Elab)
      throw Failure(2, "--backing and --target take the beam's energy before them: draw with --x elab");
    if (!o.data.empty())
      throw Failure(2, "--data with --backing or --target: measured energies are not the beam's before "
                       "the layers; draw the data with --target-loss and --beam-spread instead");
  }
  const Kinematics kin = o.data_options.kinematics.get();
  fo.kinematics = kin;
  const NuclideTable table = o.table.load();
  if (o.channels != PlotOptions{}.channels && kind != PlotKind::Residues) {
    throw Failure(2, "--channels chooses the channels of --kind er");
  }
  if (kind == PlotKind::Residues) {
    if (o.ratio || !o.xrange.empty() || !o.yrange.empty() || o.x != "ecm") {
      throw Failure(2, "--kind er draws against E* on its own ranges: --x, --xrange, --yrange and --ratio are "
                       "for --kind excitation");
    }
    ErRequest q;
    q.calc.reaction = rs[0];
    q.calc.kinematics = kin;
    q.channels = parse_channels(o.channels, "--channels");
    if (averaged) {
      // Averaged over the target (and through a backing): beam energies
      // before the layers every MeV over the channels' range, drawn at their
      // mid-target E*, where measured points are quoted.
      q.stack = fo.stack;
      q.calc.averaging = fo.averaging;
      q.calc.frame = EnergyFrame::Lab;
      q.calc.energies = er_beam_energies(table, q, 1.0);
    }
    const ErResult r = calculate_er(table, q);
    for (const std::string& w : r.warnings) std::fprintf(stderr, "hicap: warning: %s\n", w.c_str());
    // --data: files of residue cross sections (the training file's layout or
    // EXFOR); the points of this reaction are drawn.
    std::vector<ErMeasurement> measured;
    for (const std::string& f : data_files(o.data)) {
      bool any = false;
      for (ErMeasurement& m : read_er_measurements(read_file(f), f, o.data_options.options())) {
        if (reaction_label(m.reaction) != reaction_label(rs[0])) continue;
        any = true;
        measured.push_back(std::move(m));
      }
      if (!any) throw Failure(2, f + " holds no residue cross section of " + reaction_label(rs[0]));
    }
    const std::vector<ErComparison> data = compare_er(table, measured, er_stored_fit().p, false);
    draw(residue_figure(r, data, averaged, format), table, o, format, writer);
    return;
  }
  std::vector<Model> models;
  for (const Reaction& r : rs) models.push_back(model_for(table, r));
  // --data FILE (of the one reaction drawn, or naming its reaction) or
  // REACTION=FILE, several separated by commas.
  std::vector<Compared> data;
  for (std::string f : data_files(o.data)) {
    MeasuredOptions mo = o.data_options.options();
    if (rs.size() == 1) mo.reaction = rs[0];  // every file must be of this reaction, or name none
    if (const std::size_t eq = f.find('='); eq != std::string::npos) {
      mo.reaction = parse_reaction(f.substr(0, eq));
      f = f.substr(eq + 1);
    }
    const std::string label = std::filesystem::path(f).filename().string();
    for (Compared& c : compare_text(table, read_file(f), f, label, mo, kin)) {
      bool drawn = false;
      for (const Reaction& r : rs) drawn = drawn || reaction_label(r) == reaction_label(c.model.reaction);
      if (!drawn) {
        throw Failure(2, f + " holds " + reaction_label(c.model.reaction) +
                             ", which is not drawn (give REACTION=FILE or add the reaction)");
      }
      data.push_back(std::move(c));
    }
  }
  draw(kind == PlotKind::Excitation ? excitation_figure(models, data, fo, format)
                                    : make_figure(kind, models[0], data, format),
       table, o, format, writer);
}

}  // namespace

void add_plot_command(CLI::App& app, Context& ctx) {
  auto o = std::make_shared<PlotOptions>();
  CLI::App* cmd = app.add_subcommand(
      "plot",
      "Draws with gnuplot into an .svg, .png or .pdf file:\n"
      "  excitation     capture cross sections (log scale) of one or several reactions\n"
      "                 on one frame, each with its uncertainty band, VB marked,\n"
      "                 measured points with error bars (named by their reference)\n"
      "  barrier        barrier distribution D(E) = d2(E sigma)/dE2 of the model and\n"
      "                 of the data (three-point differences)\n"
      "  partial-waves  transmission T(L, E) as a heat map with the mean L\n"
      "  er             evaporation-residue channels against E* with their bands and\n"
      "                 measured points; with --backing/--target (or --target-loss)\n"
      "                 averaged over the target and drawn at the mid-target E*\n"
      "Examples:\n"
      "  hicap plot 48Ca+238U --data data/exp/48Ca_238U.txt -o ca-u.png\n"
      "  hicap plot 48Ca+248Cm 50Ti+249Cf 54Cr+248Cm --x estar --xrange 20:60 -o she.png\n"
      "  hicap plot 48Ca+238U --kind partial-waves -o ca-u-T.svg --script ca-u-T\n"
      "  hicap plot 48Ca+244Pu --x elab --backing Ti:2um --target PuO2:0.5mg/cm2 -o ca-pu.png");
  cmd->add_option("reactions", o->reaction,
                  "Reactions: 48Ca+238U 50Ti+249Cf ..., or one as 48 20 238 92")
      ->required();
  cmd->add_option("--data", o->data,
                  "Measured excitation functions: FILE (of the reaction drawn, or naming its "
                  "reaction) or REACTION=FILE, several separated by commas");
  cmd->add_option("--x", o->x, "Across: ecm (default), estar, elab or ecm-over-vb (excitation)")
      ->check(CLI::IsMember({"ecm", "estar", "elab", "ecm-over-vb"}));
  cmd->add_option("--xrange", o->xrange, "FROM:TO on the --x axis (excitation)");
  cmd->add_option("--yrange", o->yrange, "FROM:TO in mb (excitation)");
  cmd->add_option("--title", o->title, "Title of the figure");
  cmd->add_flag("--ratio", o->ratio, "A panel model / data under the frame (excitation with --data)");
  o->data_options.add(*cmd, false);
  o->table.add(*cmd);
  add_averaging_options(*cmd, o->averaging);
  o->layers.add(*cmd, "--x elab");
  cmd->add_option("--kind", o->kind,
                  "excitation (default), barrier, partial-waves or er (the residue channels against E* "
                  "with their bands; --data then reads files of residue cross sections: the layout of "
                  "data/er/train.csv, or EXFOR subentries of (HI,xN) channels)")
      ->check(CLI::IsMember({"excitation", "barrier", "partial-waves", "er"}));
  cmd->add_option("--channels", o->channels, "The channels of --kind er (default 1n,2n,3n,4n,5n,6n)");
  cmd->add_option("-o,--output", o->output,
                  "The picture: FILE.svg, FILE.png or FILE.pdf (- for PNG on standard output)");
  cmd->add_option("--script", o->script,
                  "Write the gnuplot script (plot.gp) and its data files into DIR instead "
                  "of drawing; the script draws plot.<ext> there");
  cmd->callback([o, &ctx] { run_plot(*o, ctx.writer); });
}

}  // namespace hicap::cli
