// hicap data list|path|write: the measured excitation functions that come with
// the program, wherever it was installed.
#include <unistd.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <hicap/error.hpp>
#include <hicap/measured.hpp>
#include <hicap/reaction.hpp>

#include "commands.hpp"

namespace hicap::cli {

namespace {

struct DataCliOptions {
  std::string name, output;
  bool force = false;
};

// The bundled set of that name ("48Ca_238U.txt", or without ".txt").
const BundledFile& bundled_named(const std::string& name) {
  // A set matches on its exact name, or when the given name is the set's name without ".txt". For
  // example, "48Ca_238U" is 4 characters shorter than "48Ca_238U.txt", has the same start, and
  // leaves exactly ".txt", so it matches. The first match in bundled order is returned, and no
  // match throws an InputError that points to hicap data list.
  for (const BundledFile& f : bundled_measured()) {
    if (f.name == name || (name.size() + 4 == f.name.size() && f.name.substr(0, name.size()) == name &&
                           f.name.substr(name.size()) == ".txt")) {
      return f;
    }
  }
  throw InputError("data", 0, 0, "no measured set named \"" + name + "\" comes with hicap; hicap data list names them");
}

// Where the sets lie as files: beside an installed program (PREFIX/bin/hicap
// and PREFIX/share/hicap/exp, wherever PREFIX is), then in the source tree the
// program was built from (a run from the build folder).
std::vector<std::filesystem::path> set_folders() {
  namespace fs = std::filesystem;
  // If /proc/self/exe cannot be read, the error code is set and the installed location is skipped.
  // For example, /usr/local/bin/hicap gives /usr/local/share/hicap/exp. The source-tree folder
  // from the build macro is always added second, so an installed copy takes precedence.
  std::vector<fs::path> dirs;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) dirs.push_back(exe.parent_path().parent_path() / "share" / "hicap" / "exp");
  dirs.emplace_back(HICAP_SOURCE_DATA_DIR "/exp");
  return dirs;
}

// The first folder that holds a regular file of that name wins. Filesystem errors count as "not
// there" rather than failing. The path is normalised lexically only, without resolving links.
std::optional<std::string> set_file(std::string_view name) {
  namespace fs = std::filesystem;
  for (const fs::path& dir : set_folders()) {
    const fs::path p = dir / name;
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p.lexically_normal().string();
  }
  return std::nullopt;
}

// Each bundled text is parsed to get its reaction, number of points and reference. The list always
// goes to standard output through the empty name.
void list_sets(const Writer& writer) {
  std::string out = format_text("%-18s %-12s %6s  %s\n", "name", "reaction", "points", "reference");
  for (const BundledFile& f : bundled_measured()) {
    const MeasuredSet s = parse_measured(f.text, std::string(f.name));
    out += format_text("%-18s %-12s %6zu  %s\n", std::string(f.name).c_str(), reaction_label(s.reaction).c_str(),
                       s.points.size(), s.reference.c_str());
  }
  writer.write("", out);
}

// A set that is known but not found as a file ends with status 1, which is the exit status the
// help text promises.
void print_set_path(const DataCliOptions& o, const Writer& writer) {
  const BundledFile& f = bundled_named(o.name);
  const std::optional<std::string> path = set_file(f.name);
  if (!path) {
    throw Failure(1, std::string(f.name) + " comes with hicap but is not installed as a file here; " +
                         "hicap data write " + std::string(f.name) + " writes it");
  }
  writer.write("", *path + "\n");
}

// The set's own name is the default output. !o.force is passed as the writer's third argument,
// which the help text ties to refusing an existing file unless --force is given.
void write_set(const DataCliOptions& o, const Writer& writer) {
  const BundledFile& f = bundled_named(o.name);
  writer.write(o.output.empty() ? std::string(f.name) : o.output, f.text, !o.force);
}

}  // namespace

void add_data_command(CLI::App& app, Context& ctx) {
  // One options object is shared by the path and write subcommands, which both bind name to the
  // same field. require_subcommand(1) means exactly one of them runs.
  auto o = std::make_shared<DataCliOptions>();
  CLI::App* data = app.add_subcommand(
      "data", "The measured excitation functions that come with hicap (those validate uses):\n"
              "list them, find their files, write one out.\n"
              "Example: hicap compare $(hicap data path 48Ca_238U.txt)");
  data->require_subcommand(1);

  CLI::App* list = data->add_subcommand(
      "list", "Name, reaction, number of points and reference of every bundled set.\n"
              "Example: hicap data list");
  list->callback([&ctx] { list_sets(ctx.writer); });

  // o is captured by reference, which is fine because add_name is only called within this
  // function. The callbacks hold their own copies of the shared_ptr.
  auto add_name = [&o](CLI::App* sub) {
    sub->add_option("name", o->name, "The set's name as hicap data list gives it (.txt may be left off)")
        ->required();
  };

  CLI::App* path = data->add_subcommand(
      "path", "The file of a bundled set where hicap is installed (or in the source tree it\n"
              "was built from); exit status 1 when there is none.\n"
              "Example: hicap fit $(hicap data path 48Ca_238U.txt) --ecm-max 210.1");
  add_name(path);
  path->callback([o, &ctx] { print_set_path(*o, ctx.writer); });

  CLI::App* write = data->add_subcommand(
      "write", "Write a bundled set, byte for byte, by default to its name in the working\n"
               "directory (an existing file only with --force).\n"
               "Example: hicap data write 48Ca_238U.txt && hicap compare 48Ca_238U.txt");
  add_name(write);
  write->add_option("-o,--output", o->output, "File to write (default: the set's name; - for standard output)");
  write->add_flag("--force", o->force, "Replace an existing file");
  write->callback([o, &ctx] { write_set(*o, ctx.writer); });
}

}  // namespace hicap::cli
