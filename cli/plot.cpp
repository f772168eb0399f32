// hicap plot REACTION: the excitation function with its band, the barrier
// distribution or the partial-wave transmissions, with measured data, drawn by
// gnuplot.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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
  std::string output;
  std::string script;
};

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

void run_plot(const PlotOptions& o) {
  std::string text;
  for (const std::string& w : o.reaction) text += (text.empty() ? "" : " ") + w;
  const Reaction r = parse_reaction(text);
  if (o.output.empty() && o.script.empty()) throw Failure(2, "give the plot file with -o FILE");
  // -o - writes the picture to standard output, as PNG
  const ImageFormat format =
      o.output.empty() || o.output == "-" ? ImageFormat::Png : image_format(o.output);
  const NuclideTable table = o.table.load();
  const Model m = model_for(table, r);
  MeasuredOptions mo = o.data_options.options();
  const Kinematics kin = o.data_options.kinematics.get();
  mo.reaction = r;  // every file must be of this reaction, or name none
  std::vector<Compared> data;
  for (const std::string& f : o.data) {
    for (Compared& c : compare_text(table, read_file(f), f, std::filesystem::path(f).filename().string(), mo, kin)) {
      data.push_back(std::move(c));
    }
  }
  const Figure fig = make_figure(plot_kind(o.kind), m, data, format);
  if (!o.script.empty()) {
    write_script(fig, o.script);
    const std::string out = "wrote " + printable(o.script) + "/plot.gp and its data; draw with: cd " +
                            shell_word(o.script) + " && gnuplot plot.gp\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return;
  }
  render(fig, format, o.output);
}

}  // namespace

void add_plot_command(CLI::App& app, Context& /*ctx*/) {
  auto o = std::make_shared<PlotOptions>();
  CLI::App* cmd = app.add_subcommand(
      "plot",
      "Draws one reaction with gnuplot into an .svg, .png or .pdf file:\n"
      "  excitation     capture cross section (log scale) with its uncertainty band,\n"
      "                 VB marked, measured points with error bars\n"
      "  barrier        barrier distribution D(E) = d2(E sigma)/dE2 of the model and\n"
      "                 of the data (three-point differences)\n"
      "  partial-waves  transmission T(L, E) as a heat map with the mean L\n"
      "Examples:\n"
      "  hicap plot 48Ca+238U --data data/exp/48Ca_238U.txt -o ca-u.png\n"
      "  hicap plot 48Ca+238U --kind partial-waves -o ca-u-T.svg --script ca-u-T");
  cmd->add_option("reaction", o->reaction, "Reaction: 48Ca+238U, ca48+u238 or 48 20 238 92")
      ->required()
      ->expected(1, 4);
  cmd->add_option("--data", o->data, "Measured excitation functions of this reaction");
  o->data_options.add(*cmd, false);
  o->table.add(*cmd);
  cmd->add_option("--kind", o->kind, "excitation (default), barrier or partial-waves")
      ->check(CLI::IsMember({"excitation", "barrier", "partial-waves"}));
  cmd->add_option("-o,--output", o->output,
                  "The picture: FILE.svg, FILE.png or FILE.pdf (- for PNG on standard output)");
  cmd->add_option("--script", o->script,
                  "Write the gnuplot script (plot.gp) and its data files into DIR instead "
                  "of drawing; the script draws plot.<ext> there");
  cmd->callback([o] { run_plot(*o); });
}

}  // namespace hicap::cli
