// What the commands of the command line share: the table option, the naming of
// the table, reactions and their missing nuclides, energies typed by the user,
// number formatting, and writing a result whole or not at all.
#pragma once

#include <charconv>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include <hicap/averaging.hpp>
#include <hicap/calculate.hpp>
#include <hicap/model.hpp>
#include <hicap/table.hpp>
#include <hicap/target.hpp>
#include <hicap/text.hpp>

namespace hicap::cli {

// A failure to report as one line "hicap: <message>" with an exit status.
struct Failure : std::runtime_error {
  Failure(int status, const std::string& message) : std::runtime_error(message), status(status) {}
  int status;
};

// --table FILE: the built-in table unless a file is given; --estimates
// frdm|ame: which variant of the built-in table (meaningless with a file);
// --mass NUCLIDE=ME and --mass-file FILE: user masses replacing the table's
// for this run.
struct TableOption {
  std::string path;
  std::string estimates;            // --estimates, as typed; empty when not given
  std::vector<std::string> masses;  // --mass, as typed
  std::string mass_file;            // --mass-file
  void add(CLI::App& cmd);
  // --mass and --mass-file alone (for a command whose table is the built-in one).
  void add_masses(CLI::App& cmd);
  // --estimates alone (likewise).
  void add_estimates(CLI::App& cmd);
  // The variant of the built-in table asked for (frdm when not given);
  // InputError naming --estimates for anything but frdm or ame.
  Estimates estimates_choice() const;
  // The table to use, with the user masses applied; throws InputError when a
  // file cannot be read or parsed, a mass is bad, --estimates is neither frdm
  // nor ame, or --estimates comes with --table.
  NuclideTable load() const;
};

// --target-loss DE and --beam-spread S (MeV, lab): the average over the target
// and the beam's energy.
void add_averaging_options(CLI::App& cmd, Averaging& a);

// --backing LAYER[,LAYER...] and --target FORMULA:THICKNESS[:DENSITY]: the
// layers the beam crosses before and in the target.
struct StackOption {
  std::string backing, target;
  // energies: what the energies before the layers are given with ("--elab").
  void add(CLI::App& cmd, const std::string& energies);
  // The layers; InputError for a layer that does not parse, Failure (exit 2)
  // for --target with a typed --target-loss.
  TargetStack parse(const Averaging& typed) const;
};

// --ecm, --elab, --estar LIST: the energies of a calculation, at most one of
// them (CLI11 refuses two); none gives the command's own grid, which
// `grid` describes in the help.
struct EnergyOptions {
  std::string ecm, elab, estar;
  void add(CLI::App& cmd, const std::string& grid);
  bool any() const { return !ecm.empty() || !elab.empty() || !estar.empty(); }
  // The frame and the parsed energies into q (one-line error, exit 2, for a
  // list that does not parse or two of the options).
  void apply(CalcRequest& q) const;
};

// The text reports' block of the beam through a backing and a target: the
// layers, the stopping model, and each beam energy's losses and spreads.
std::string stack_text(const TargetStack& stack, const std::vector<BeamInTarget>& beams);

// --kinematics relativistic|classical: how laboratory energies and centre-of-
// mass energies are converted. The text is kept as typed; parse it with
// get() (one-line error, exit 2, for anything else).
struct KinematicsOption {
  std::string text = kinematics_name(kDefaultKinematics);
  void add(CLI::App& cmd);
  Kinematics get() const { return parse_kinematics(text, "--kinematics"); }
};
// What the reports say about it, e.g. "relativistic (exact two-body; atomic
// masses from the table)".
std::string describe_kinematics(Kinematics k);
// What the reports say of measured laboratory energies: "laboratory energies,
// to Ecm by relativistic (exact two-body; ...)".
std::string lab_energies_text(Kinematics k);

// "built-in (AME2020 ...; FRDM(2012) ...)" ("built-in, AME2020 estimates (...)" for
// that variant) or "FILE (SHA-256 ...)", followed by "; user masses
// 291Mc=184.18 (MeV)" when the user gave masses.
std::string describe_table(const NuclideTable& t);
// "; user masses 291Mc=184.18 (MeV)", or "" when the user gave none.
std::string user_masses_text(const NuclideTable& t);
// The sources of the built-in table, one per element.
std::vector<std::string> builtin_sources();

// The eleven nuclides of a model's look-up, one line each after a heading:
// role, nuclide, mass excess (MeV) and its source.
std::string masses_text(const Lookup& l, const std::string& indent);

// A CSV field as RFC 4180 has it: in double quotes, with its quotes doubled,
// when it holds a comma, a double quote or a line end; else as it is.
std::string csv_field(std::string_view text);

// Shortest text that reads back as the same double.
struct Num {
  char buf[32];
  std::size_t len;
  explicit Num(double x) {
    const auto r = std::to_chars(buf, buf + sizeof buf, x);
    len = static_cast<std::size_t>(r.ptr - buf);
  }
  std::string_view view() const { return {buf, len}; }
};
inline void append_num(std::string& out, double x) { out.append(Num(x).view()); }

std::string num(double x);
// One number by a printf format, e.g. printf_text("%.3f", x).
std::string printf_text(const char* format, double x);
// A whole line by a printf format, however long the numbers make it.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same, or "-" right-aligned in `width` characters when x is NaN (no value).
std::string or_dash(const char* format, int width, double x);

// A number typed by the user (InputError with the option's name otherwise).
double parse_double(std::string_view text, const std::string& what);
// "FROM:TO:STEP" (TO included when it falls on the grid) or "a,b,c".
std::vector<double> parse_values(std::string_view text, const std::string& what);

// Takes the next piece of an output; throws Failure when it cannot be written.
using OutputSink = std::function<void(std::string_view)>;

// Where the commands' results go.
struct Writer {
  // Standard output was closed when the program started (its descriptor now
  // holds /dev/null, so that no file takes its place): writing results there
  // is a failure, not a silent success.
  bool stdout_closed = false;

  // Writes text to path, or to standard output for "" or "-". A regular file (or
  // a new one) is written under a temporary name in its directory and renamed
  // into place, so a failure leaves neither half a file nor a damaged old one; a
  // replaced file keeps its mode and, where the user may give it, its owner, and
  // a symbolic link stays a link to the new file. A file with several hard links
  // is refused (a new file would split them). Anything else (a device, a pipe,
  // the file standard output already writes) is written in place and never
  // replaced; a directory or a socket is refused. With no_clobber an existing
  // name is refused. Throws Failure on error.
  void write(const std::string& path, std::string_view text, bool no_clobber = false) const;

  // write for a text made piece by piece: produce hands each piece to the sink
  // it is given, which writes it at once (standard output as it comes, a file
  // under its temporary name). The file is renamed into place when produce
  // returns; when produce throws, the temporary file is removed and the
  // exception goes on.
  void write_with(const std::string& path, const std::function<void(const OutputSink&)>& produce,
                  bool no_clobber = false) const;

  // The outputs of one run, each {option, path} ("" or "-" standard output),
  // checked before any is written: two naming the same file (the same name
  // through links, or the same file under other names), standard output
  // twice is refused (Failure, exit status 2), and so is, as write would, a
  // directory, a socket or a file of several hard links (exit status 1), so
  // that no output replaces another and a run that fails on its last output
  // has written none. An empty path (not given) is standard output by default
  // and is not compared.
  struct Output {
    std::string option, path;
  };
  void check_outputs(const std::vector<Output>& outputs) const;
};

// What every command sees: the command line as typed, the exit status the
// command chose, and where its results go.
struct Context {
  std::vector<std::string> argv;
  int status = 0;
  Writer writer;
};

// Reads a whole file; throws InputError naming it.
std::string read_file(const std::string& path);

// The version of this program.
std::string_view version();

}  // namespace hicap::cli
