// hicap table build|write|show|info: making, storing and inspecting nuclide tables.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <hicap/builder.hpp>
#include <hicap/error.hpp>
#include <hicap/reaction.hpp>
#include <hicap/table.hpp>

#include "commands.hpp"

namespace hicap::cli {

namespace {

struct TableCliOptions {
  std::string ame, frdm, layout = "best", output;
  bool force = false;
  std::vector<std::string> nuclides;
  TableOption table;
};

void run_build(const TableCliOptions& o, const Writer& writer) {
  const Estimates e = o.table.estimates_choice();
  const std::string ame = read_file(o.ame);
  const std::string frdm = read_file(o.frdm);
  const BuiltTable t = build_table(ame, o.ame, frdm, o.frdm,
                                   o.layout == "two-block" ? Layout::TwoBlock : Layout::Best, e);
  writer.write(o.output, t.text, !o.force);
}

// A regular file of no bytes holds nothing to lose (the classic program leaves
// one when it runs without its table): table write replaces it without --force.
bool empty_regular_file(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

void run_write(const TableCliOptions& o, const Writer& writer) {
  const std::string_view text = builtin_table_text(o.table.estimates_choice());
  writer.write(o.output, text, !o.force && !empty_regular_file(o.output));
}

void run_show(const TableCliOptions& o, const Writer& writer) {
  const NuclideTable t = o.table.load();
  std::string out = "table " + describe_table(t) + "\n";
  for (const std::string& text : o.nuclides) {
    const NuclideId id = parse_nuclide(text);
    const std::string label = nuclide_label(id.A, id.Z);
    const std::ptrdiff_t i = t.index_of(id.A, id.Z);
    if (i < 0) {
      out += label + ": not in the table\n";
      continue;
    }
    const std::size_t k = static_cast<std::size_t>(i);
    const Nuclide& n = t.record(k);
    out += label + " (A " + std::to_string(id.A) + ", Z " + std::to_string(id.Z) + ", record " +
           std::to_string(k + 1) + ")\n";
    out += "  mass excess " + num(n.mass_excess) + " MeV   source: " +
           std::string(source_name(t.mass_source(k))) + "\n";
    out += "  beta2 " + num(n.beta2) + "   beta4 " + num(n.beta4) + "   source: " +
           std::string(describe(t.deformation_source(k))) + "\n";
  }
  writer.write("", out);
}

void run_info(const TableCliOptions& o, const Writer& writer) {
  const NuclideTable t = o.table.load();
  std::string out;
  out += "table    " + t.name() + "\n";
  out += "records  " + std::to_string(t.size()) + "\n";
  out += "SHA-256  " + t.sha256() + "\n";
  if (const std::optional<Estimates> e = t.estimates()) {
    out += "sources  masses (--estimates " + std::string(estimates_name(*e)) +
           "): " + std::string(describe(*e)) + "; deformations beta2, beta4: FRDM(2012)\n";
    for (const std::string& s : builtin_sources()) out += "         " + s + "\n";
  }
  if (!t.user_masses().empty()) {
    out += "user masses (MeV), replacing the table's:\n";
    for (const UserMass& m : t.user_masses()) out += "         " + user_mass_text(m) + "\n";
  }
  writer.write("", out);
}

}  // namespace

void add_table_command(CLI::App& app, Context& ctx) {
  auto o = std::make_shared<TableCliOptions>();
  CLI::App* table = app.add_subcommand(
      "table", "Nuclide tables: build one from the mass evaluations, store the built-in one, "
               "look nuclides up.\nExample: hicap table show 48Ca 249Cf 297Lv");
  table->require_subcommand(1);

  CLI::App* build = table->add_subcommand(
      "build",
      "Build a table (records 'A Z mass-excess/MeV beta2 beta4') from AME2020 and FRDM(2012).\n"
      "A malformed source line is an error naming the file, line and reason; nothing is\n"
      "written then.\n"
      "Example: hicap table build --ame data/ame2020-mass.mas20.txt --frdm data/frdm2012_masses.csv -o t.txt");
  build->add_option("--ame", o->ame, "AME2020 mass file (mass.mas20, or its CSV form)")->required();
  build->add_option("--frdm", o->frdm, "FRDM(2012) CSV file")->required();
  build->add_option("--layout", o->layout,
                    "best (one record per nuclide, best mass) or two-block (measured, then theoretical)")
      ->check(CLI::IsMember({"best", "two-block"}));
  build->add_option("-o,--output", o->output,
                    "Write to FILE instead of standard output (an existing FILE only with --force)");
  o->table.add_estimates(*build);
  build->add_flag("--force", o->force, "Replace an existing file");
  build->callback([o, &ctx] { run_build(*o, ctx.writer); });

  CLI::App* write = table->add_subcommand(
      "write",
      "Write the built-in table, by default to MQ7_Beta4.txt in the working directory,\n"
      "where the classic program (hicap without arguments) reads it; --estimates ame\n"
      "writes the variant with AME2020 estimates.\n"
      "Example: hicap table write && hicap");
  o->output.clear();
  write->add_option("-o,--output", o->output, "File to write (default MQ7_Beta4.txt)");
  o->table.add_estimates(*write);
  write->add_flag("--force", o->force, "Replace an existing file");
  write->callback([o, &ctx] {
    TableCliOptions w = *o;
    if (w.output.empty()) w.output = "MQ7_Beta4.txt";
    run_write(w, ctx.writer);
  });

  CLI::App* show = table->add_subcommand(
      "show",
      "Mass excess (MeV), beta2 and beta4 of nuclides, and where each value came from.\n"
      "Example: hicap table show 208Pb pb208 \"208 82\"");
  show->add_option("nuclides", o->nuclides, "Nuclides: 208Pb, pb208 or \"208 82\" (A Z)")->required();
  o->table.add(*show);
  show->callback([o, &ctx] { run_show(*o, ctx.writer); });

  CLI::App* info = table->add_subcommand(
      "info", "Which table, its record count, the SHA-256 of its text and its sources.\n"
              "Example: hicap table info --table nuclides.txt");
  o->table.add(*info);
  info->callback([o, &ctx] { run_info(*o, ctx.writer); });
}

}  // namespace hicap::cli
