// hicap scan: many reactions on all cores, one summary row per reaction.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <hicap/er.hpp>
#include <hicap/energy.hpp>
#include <hicap/error.hpp>
#include <hicap/nuclide_set.hpp>
#include <hicap/reaction.hpp>
#include <hicap/scan.hpp>
#include <hicap/text.hpp>

#include "commands.hpp"
#include "json.hpp"
#include "scan_csv.hpp"

namespace hicap::cli {

namespace {

// Filled by CLI11 through the shared pointer made in add_scan_command. The defaults act as "not
// given" markers: top -1 means no --top, beam_current 0 means no events columns, and er_channels
// is compared against a default-built instance to detect --channels given without --er.
struct ScanCliOptions {
  std::vector<std::string> reactions;
  std::string file;
  std::string projectiles, targets;
  std::string at_estar, at_ecm, at_over_vb, at_elab;
  KinematicsOption kinematics;
  TableOption table;
  Averaging averaging;
  StackOption layers;  // --backing, --target
  std::string lmax = "auto";
  // Left at 0 only when -j is absent, because the option's range check accepts 1 to 4096; the
  // value goes to ScanOptions::jobs unchanged.
  unsigned jobs = 0;
  std::string format = "csv";
  std::string curves, curve_grid;
  std::string sort;
  long top = -1;
  bool verbose = false;
  bool allow_missing = false;
  bool mass_spread = false;
  std::string output;
  bool er = false;                               // --er
  std::string er_channels = "1n,2n,3n,4n,5n,6n";  // --channels
  std::vector<int> channels;                     // parsed from it with --er
  double beam_current = 0.0;                     // --beam-current
  double efficiency = 1.0;                       // --separator-efficiency
};

// Strips spaces, tabs and carriage returns from both ends. Because lines are split on '\n' alone,
// removing '\r' lets CRLF files parse: " 48Ca+208Pb\r" becomes "48Ca+208Pb".
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// What --projectiles and --targets expanded to.
struct Sets {
  // Filled only when --projectiles and --targets are given; otherwise both stay empty and say_sets
  // prints nothing.
  std::vector<NuclideGroup> projectiles, targets;
};

// Collects reactions in a fixed order: positional arguments first, then the file's lines top to
// bottom, then every projectile-target pair. Duplicates are kept. An empty result is a usage error
// with exit status 2.
std::vector<Reaction> gather(const ScanCliOptions& o, const NuclideTable& table, Sets& sets) {
  std::vector<Reaction> rs;
  for (const std::string& text : o.reactions) rs.push_back(parse_reaction(text));
  if (!o.file.empty()) {
    const std::string whole = read_file(o.file);
    const std::string_view text = skip_byte_order_mark(whole);
    // line counts every '\n'-separated line, including blank and comment-only ones, so a reported
    // line number matches the file as an editor shows it.
    std::size_t pos = 0, line = 0;
    while (pos < text.size()) {
      std::size_t e = text.find('\n', pos);
      if (e == std::string::npos) e = text.size();
      ++line;
      std::string_view l(text.data() + pos, e - pos);
      // A '#' anywhere on a line drops the rest of it, so "48Ca+208Pb # test" keeps only the
      // reaction.
      if (const std::size_t h = l.find('#'); h != std::string_view::npos) l = l.substr(0, h);
      l = trim(l);
      if (!l.empty()) {
        try {
          rs.push_back(parse_reaction(l));
        } catch (const InputError& err) {
          // Re-raises the parse error with the file name and line, at column 0, so the message
          // points into the file rather than at an argument.
          throw InputError(o.file, line, 0, err.reason());
        }
      }
      // After the last line e is text.size(), so pos moves past the end and the loop stops; a
      // final line without '\n' is still read.
      pos = e + 1;
    }
  }
  // True when exactly one of the two options is set; a cross product needs both.
  if (o.projectiles.empty() != o.targets.empty()) {
    throw Failure(2, "--projectiles and --targets go together");
  }
  if (!o.projectiles.empty()) {
    sets.projectiles = expand_nuclides(table, o.projectiles, "--projectiles");
    sets.targets = expand_nuclides(table, o.targets, "--targets");
    const std::vector<Reaction> product =
        cross_reactions(sets.projectiles, sets.targets, "--projectiles, --targets");
    rs.insert(rs.end(), product.begin(), product.end());
  }
  if (rs.empty()) {
    throw Failure(2, "no reactions: give them as arguments, with -f FILE, or with --projectiles and --targets");
  }
  return rs;
}

// The kinds always come out in the order estar, ecm, ecm-over-vb, elab, whatever their order on
// the command line. An empty option adds nothing, and a list such as "30,35" adds one point per
// value.
std::vector<ScanEnergy> points_of(const ScanCliOptions& o) {
  std::vector<ScanEnergy> pts;
  auto add = [&](const std::string& text, ScanEnergy::Kind k, const char* what) {
    if (text.empty()) return;
    for (double v : parse_values(text, what)) pts.push_back({k, v});
  };
  add(o.at_estar, ScanEnergy::Kind::Estar, "--at-estar");
  add(o.at_ecm, ScanEnergy::Kind::Ecm, "--at-ecm");
  add(o.at_over_vb, ScanEnergy::Kind::EcmOverVB, "--at-ecm-over-vb");
  add(o.at_elab, ScanEnergy::Kind::Elab, "--at-elab");
  return pts;
}

// done/total, rate and time left on standard error, redrawn at most ten times
// a second.
class ProgressBar {
 public:
  // last_ starts equal to start_, so an update within the first 100 ms is skipped unless the scan
  // is already complete.
  explicit ProgressBar(std::size_t total) : total_(total), start_(Clock::now()), last_(start_) {}
  void update(std::size_t done) {
    const auto now = Clock::now();
    // A finished count always draws, so the final line shows the full total and ends with a
    // newline.
    if (done < total_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const double t = std::chrono::duration<double>(now - start_).count();
    const double rate = t > 0.0 ? static_cast<double>(done) / t : 0.0;
    // Estimates time left from the mean rate so far: 50 done in 10 s gives 5 reactions/s, and with
    // 200 total, 150 left take 30 s.
    const double left = rate > 0.0 ? static_cast<double>(total_ - done) / rate : 0.0;
    constexpr int kWidth = 30;
    // Integer arithmetic: 50 of 200 fills 30*50/200 = 7 cells. With a total of 0 the bar is drawn
    // full.
    const int filled = total_ > 0 ? static_cast<int>(kWidth * done / total_) : kWidth;
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    // The leading '\r' returns to the start of the line, so each draw overwrites the last one; the
    // trailing space covers leftovers from a longer earlier line.
    std::fprintf(stderr, "\r[%s] %zu/%zu  %.0f reactions/s  %.0f s left ", bar, done, total_, rate,
                 left);
    if (done >= total_) std::fputc('\n', stderr);
    std::fflush(stderr);
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::size_t total_;
  Clock::time_point start_, last_;
};

// "estar:20:60:1", "ecm:180,190", "elab:230:260:2".
CurveGrid curve_grid_of(const std::string& text) {
  // The kind is the text before the first colon, and the rest goes to parse_values. With no colon,
  // substr takes the whole text, so "estar" alone passes the kind test and then fails with "no
  // energies". Empty text returns a default-built grid.
  CurveGrid g;
  if (text.empty()) return g;
  const std::size_t colon = text.find(':');
  const std::string kind = text.substr(0, colon);
  if (kind == "ecm") {
    g.kind = CurveGrid::Kind::Ecm;
  } else if (kind == "elab") {
    g.kind = CurveGrid::Kind::Elab;
  } else if (kind == "estar") {
    g.kind = CurveGrid::Kind::Estar;
  } else {
    throw InputError("--curve-grid", 0, 0,
                     "\"" + text + "\": give ecm:, elab: or estar: and the energies, e.g. estar:20:60:1");
  }
  if (colon == std::string::npos) throw InputError("--curve-grid", 0, 0, "\"" + text + "\": no energies");
  g.values = parse_values(text.substr(colon + 1), "--curve-grid");
  return g;
}

// Prints one line per set item, e.g. "hicap: projectiles Ca:40-48 -> 40Ca 42Ca ...", with each
// nuclide label preceded by a space.
void say_sets(const char* what, const std::vector<NuclideGroup>& groups) {
  for (const NuclideGroup& g : groups) {
    std::string list;
    for (const NuclideId& n : g.nuclides) list.append(" ").append(nuclide_label(n.A, n.Z));
    std::fprintf(stderr, "hicap: %s %s ->%s\n", what, g.item.c_str(), list.c_str());
  }
}

// Gives a JSON array with one {"item", "nuclides"} object per group, in the order the groups were
// expanded.
nlohmann::json sets_json(const std::vector<NuclideGroup>& groups) {
  nlohmann::json j = nlohmann::json::array();
  for (const NuclideGroup& g : groups) {
    nlohmann::json n = nlohmann::json::array();
    for (const NuclideId& id : g.nuclides) n.push_back(nuclide_label(id.A, id.Z));
    j.push_back({{"item", g.item}, {"nuclides", n}});
  }
  return j;
}

// Every option check runs before the table loads and before any directory is made. Then reactions
// are gathered, the output frame is built, and the scan runs inside the writer. Any failed row
// sets exit status 1 only after all output is written.
void run_scan(const ScanCliOptions& o, Context& ctx) {
  const PartialWaves waves = parse_lmax(o.lmax, "--lmax");
  const Kinematics kin = o.kinematics.get();
  check_averaging(o.averaging);
  if (!o.curve_grid.empty() && o.curves.empty()) {
    throw Failure(2, "--curve-grid chooses the energies of --curves DIR: give both");
  }
  const CurveGrid grid = curve_grid_of(o.curve_grid);
  check_points(points_of(o));  // before anything is made on disk
  ScanOptions so;
  so.points = points_of(o);
  so.averaging = o.averaging;
  so.stack = o.layers.parse(o.averaging);
  so.curve_grid = grid;
  so.curves = !o.curves.empty();
  const std::vector<int> channels = o.er ? parse_channels(o.er_channels, "--channels") : std::vector<int>{};
  // Compares with the default text, so --channels given alone with exactly the default list is not
  // detected.
  if (!o.er && o.er_channels != ScanCliOptions{}.er_channels) {
    throw Failure(2, "--channels chooses the residue channels of --er: give both");
  }
  so.er_channels = channels;
  so.er_beam_current = o.beam_current;
  so.er_separator_efficiency = o.efficiency;
  check_stack_options(so);
  // These two flags, with channels and mass_spread, shape every column list; the header, the CSV
  // rows, the JSON column names and the sort must all get the same values or columns misalign.
  const bool averaged_points = averaged(so);
  const bool events = o.beam_current != 0.0;
  if (!o.sort.empty()) {
    std::vector<ScanRow> none;
    // Runs before the table load, so a misspelt --sort column fails before any computation.
    sort_rows(none, so.points, averaged_points, o.sort, channels, events, o.mass_spread);  // a column of this scan, or an error now
  }
  const NuclideTable table = o.table.load();
  Sets sets;
  const std::vector<Reaction> reactions = gather(o, table, sets);
  const std::vector<ScanEnergy> points = points_of(o);
  if (o.verbose) {
    say_sets("projectiles", sets.projectiles);
    say_sets("targets", sets.targets);
    std::fprintf(stderr, "hicap: %zu reactions\n", reactions.size());
  }

  so.converged = waves.converged;
  so.lmax = waves.lmax;
  so.allow_missing = o.allow_missing;
  so.mass_spread = o.mass_spread;
  so.kinematics = kin;
  so.jobs = o.jobs;
  std::unique_ptr<ProgressBar> bar;
  // The bar appears only when standard error is a terminal, so redirected logs get no
  // carriage-return redraws.
  if (::isatty(2) == 1) {
    bar = std::make_unique<ProgressBar>(reactions.size());
    // Captures bar by reference; bar outlives scan because both sit in run_scan's scope. The total
    // passed as the second argument is ignored, since ProgressBar already holds it.
    so.progress = [&bar](std::size_t done, std::size_t) { bar->update(done); };
  }

  if (!o.curves.empty()) {
    std::error_code ec;
    // Made once before scanning, so each row's curve file can be written into it directly.
    std::filesystem::create_directories(o.curves, ec);
    if (ec) throw Failure(1, "cannot make the directory " + o.curves + ": " + ec.message());
  }

  // The summary around its rows: the CSV header, or the JSON document with
  // the rows' array cut out (every row goes into it as it comes, or in the
  // order of --sort once all are done).
  const bool json = o.format == "json";
  // head and tail frame the rows: CSV has only a header line and an empty tail, while JSON splits
  // one document around its rows array.
  std::string head, tail;
  if (json) {
    nlohmann::json j;
    j["hicap"] = {{"version", std::string(version())}, {"command", ctx.argv}};
    j["table"] = table_json(table);
    j["units"] = {{"energy", "MeV"}, {"length", "fm"}, {"cross_section", "mb"}};
    j["kinematics"] = kinematics_name(kin);
    if (waves.converged) {
      j["lmax"] = "auto";
    } else {
      j["lmax"] = waves.lmax;
    }
    j["averaging"] = averaging_json(o.averaging);
    if (!so.stack.empty()) {
      nlohmann::json st = stack_json(so.stack);
      st["energies"] = "the points are the beam's laboratory energies before the backing; each is "
                       "averaged as it enters the target, with the target's computed loss and the "
                       "spread entering it (the Elab columns: the energy entering the target)";
      j["layers"] = st;
    }
    if (!o.projectiles.empty()) {
      j["sets"] = {{"projectiles", sets_json(sets.projectiles)}, {"targets", sets_json(sets.targets)}};
    }
    j["reactions_total"] = reactions.size();
    if (!o.sort.empty()) j["sort"] = o.sort;
    if (o.top >= 0) j["top"] = o.top;
    nlohmann::json pts = nlohmann::json::array();
    for (const ScanEnergy& p : points) {
      pts.push_back({{"kind", point_kind_name(p.kind)}, {"value", p.value}, {"column", point_column(p)}});
    }
    j["points"] = pts;
    j["columns"] = summary_columns(points, averaged_points, channels, events, so.mass_spread);
    j["reactions"] = nlohmann::json::array();
    // dump(1) indents members of the outer object by one space, so the empty "reactions" member
    // appears exactly as the text searched for below.
    const std::string doc = j.dump(1) + "\n";
    // A member of the outer object starts a line with one space; no string
    // value holds a line end.
    const std::string member = "\n \"reactions\": []";
    const std::size_t at = doc.find(member);
    // head keeps the member through its "[", since member.size()-1 drops the "]". tail reopens
    // with "\n ]" followed by the rest of the document after the member, e.g. ",\n
    // \"reactions_total\": ...".
    head = doc.substr(0, at + member.size() - 1);
    tail = "\n ]" + doc.substr(at + member.size());
  } else {
    head = scan_header(points, averaged_points, channels, events, so.mass_spread);
  }

  // Set by report for any row that must fail the run; it is read only after writing finishes.
  bool failed = false;
  std::string out;  // what is not yet written
  // What a row says on standard error, and its excitation function.
  auto report = [&](const ScanRow& row) {
    if (!row.error.empty()) {
      std::fprintf(stderr, "hicap: %s\n", printable(row.error).c_str());
      failed = true;
      return;
    }
    if (!row.no_energy.empty()) {
      std::fprintf(stderr, "hicap: %s\n", printable(no_energy_reason(row, points, kin)).c_str());
      failed = true;
    }
    if (!row.model.lookup.all_found()) {
      const std::string what =
          reaction_label(row.model.reaction) + ": " + missing_message(table, row.model.lookup);
      if (row.computed) {
        std::fprintf(stderr, "hicap: warning: %s (mass excess taken as 0)\n", printable(what).c_str());
      } else {
        std::fprintf(stderr, "hicap: %s\n", printable(what).c_str());
        failed = true;
      }
    }
    // "er_missing:" is 11 characters, so substr(11) leaves just the channel list.
    if (row.er_status.rfind("er_missing:", 0) == 0) {
      // Residue channels that cannot be computed: empty cells, said here, and a failure.
      std::fprintf(stderr, "hicap: %s: the residue channels %s cannot be computed: %s not in the table %s\n",
                   reaction_label(row.model.reaction).c_str(), row.er_status.substr(11).c_str(),
                   row.er_missing.c_str(), table.name().c_str());
      failed = true;
    }
    // Curve files are written only for computed rows, to DIR/<reaction label>.csv; two equal
    // reactions write the same file.
    if (!o.curves.empty() && row.computed) {
      ctx.writer.write((std::filesystem::path(o.curves) / (reaction_label(row.model.reaction) + ".csv")).string(),
                   curve_csv(row, averaged_points));
    }
  };
  // CSV rows go straight into out. A JSON row is the model's object plus status fields, with
  // barrier and energetics removed when not computed, and, for computed rows, the numbers
  // regrouped by column name.
  auto add_row = [&](const ScanRow& row, std::size_t index) {
    if (!json) {
      append_scan_row(out, row, points, averaged_points, channels, events, so.mass_spread);
      return;
    }
    nlohmann::json r = model_json(row.model);
    r["status"] = scan_status(row, points);
    r["computed"] = row.computed;
    if (!row.error.empty()) r["error"] = row.error;
    if (!row.computed) {
      r.erase("barrier");
      r.erase("energetics");
    }
    if (row.computed) {
      // Every column of the summary by its name, as in the CSV.
      const std::vector<std::string> names =
          summary_columns(points, averaged_points, channels, events, so.mass_spread);
      const std::vector<double> v = summary_numbers(row, averaged_points);
      // summary_numbers lays out, in order: summary values, per-point columns, kErColumns +
      // er_events numbers per residue channel, and last 2 + 4 per spread entry. With 2 spread
      // entries the last 10 numbers are the spread block.
      const std::size_t spread_begin = v.size() - (row.spread.empty() ? 0 : 2 + 4 * row.spread.size());
      // Subtracting the residue block from the spread start leaves the end of the per-point
      // columns.
      const std::size_t points_end = spread_begin - (kErColumns + row.er_events) * row.er.size();
      auto cells = [&](std::size_t from, std::size_t to) {
        nlohmann::json o = nlohmann::json::object();
        for (std::size_t k = from; k < to; ++k) {
          // names begins with the reaction column and the nuclide values, which v lacks, hence the
          // 1 + kNuclideValues offset. Non-finite numbers become JSON null.
          o[names[1 + kNuclideValues + k]] = std::isfinite(v[k]) ? nlohmann::json(v[k]) : nlohmann::json();
        }
        return o;
      };
      nlohmann::json at;
      for (std::size_t k = kSummaryValues; k < points_end; ++k) at[names[1 + kNuclideValues + k]] = v[k];
      r["at_points"] = at;
      if (!channels.empty()) r["residues"] = cells(points_end, spread_begin);
      if (so.mass_spread) r["mass_spread"] = cells(spread_begin, v.size());
      nlohmann::json sig;
      // Keys each capture cross section by its point's column name, e.g. the name for E* 35, in
      // point order.
      for (std::size_t k = 0; k < row.at.size(); ++k) sig[point_column(points[k])] = row.at[k].sigma_cap;
      r["sigma_cap_mb"] = sig;
    }
    const auto sources = source_values(row.model.lookup);
    for (std::size_t k = 0; k < kSourceValues; ++k) r[kSourceColumns[k]] = sources[k];
    // An element of the array, two levels in: each of its lines indented by two more.
    out += index == 0 ? "\n  " : ",\n  ";
    const std::string text = r.dump(1);
    for (const char c : text) {
      out += c;
      // Indents each later line of the object by two more spaces, so the whole object lines up
      // under the array's one-space members.
      if (c == '\n') out += "  ";
    }
  };

  // The writer sends chunks to --output or standard output through put. All of head, the rows and
  // tail pass through out.
  ctx.writer.write_with(o.output, [&](const OutputSink& put) {
    out = head;
    // Without --sort or --top, rows are streamed as they arrive and memory stays bounded.
    if (o.sort.empty() && o.top < 0) {
      scan(table, reactions, so, [&](std::size_t index, ScanRow& row) {
        report(row);
        add_row(row, index);
        // Flushes every 64 KiB (65536 bytes) instead of holding the whole summary.
        if (out.size() >= (std::size_t{1} << 16)) {
          put(out);
          out.clear();
        }
      });
    } else {
      // The order, and the best rows, are known once every row is done.
      std::vector<ScanRow> rows = scan(table, reactions, so);
      // Every row is reported, and its curve written, before sorting or --top, so rows dropped by
      // --top still print messages and curve files.
      for (const ScanRow& row : rows) report(row);
      if (!o.sort.empty()) sort_rows(rows, points, averaged_points, o.sort, channels, events, so.mass_spread);
      // A --top larger than the row count keeps every row; --top 0 leaves only the header, or an
      // empty array.
      if (o.top >= 0 && static_cast<std::size_t>(o.top) < rows.size()) {
        rows.resize(static_cast<std::size_t>(o.top));
      }
      for (std::size_t i = 0; i < rows.size(); ++i) add_row(rows[i], i);
    }
    // For CSV, tail is empty.
    out += tail;
    put(out);
  });
  if (failed) ctx.status = 1;
}

}  // namespace

// Options live in a shared_ptr captured by the callback, so they outlive this function. CLI11
// fills them while parsing and then calls run_scan.
void add_scan_command(CLI::App& app, Context& ctx) {
  auto o = std::make_shared<ScanCliOptions>();
  CLI::App* cmd = app.add_subcommand(
      "scan",
      "Many reactions on all cores: one summary row per reaction (CSV, or JSON).\n"
      "Columns: reaction, VB/MeV, RB/fm, W/MeV, Q/MeV, E* at VB/MeV, Delta_B/MeV,\n"
      "Delta_tr/MeV, Q4n/MeV, Q2n/MeV, Lambda_B/fm, average S2n/MeV; at each point asked\n"
      "for the capture cross section and the band's edges (mb: sigma_estar35_mb,\n"
      "sigma_estar35_hi_mb, sigma_estar35_lo_mb) and the beam's lab energy\n"
      "(Elab_estar35_MeV; with averaging also Estar_mid_estar35_MeV); and status: ok;\n"
      "missing:<nuclides> (not computed); error (not computed: said on standard\n"
      "error, e.g. a barrier that is not physical or a point the averaging cannot\n"
      "reach); mass_excess_0:<nuclides> (computed with\n"
      "--allow-missing); no_energy:<points> (no centre-of-mass energy above 0 there:\n"
      "the cells are empty); deep_below_barrier:<points>, far_above_barrier:<points>,\n"
      "light_system (computed, outside the model's domain: Ecm < 0.93 VB, Ecm > 2 VB,\n"
      "A_CN < 100). Rows come in input order, the same for any -j, unless\n"
      "--sort. A reaction with a nuclide missing from the table fails (exit status 1)\n"
      "unless --allow-missing, and so does a point without an energy or a residue\n"
      "channel whose nuclides lack a mass (status er_missing:<channels>, its cells\n"
      "empty); the others complete. A point given twice is an error.\n"
      "Projectile and target sets: 48Ca, Ca:40-48 (by mass number), Ca (every isotope\n"
      "with a measured AME2020 mass in the table), Z:96-98 (every measured isotope of\n"
      "those elements), separated by commas.\n"
      "Examples:\n"
      "  hicap scan 48Ca+208Pb 50Ti+208Pb --at-estar 30,35,40\n"
      "  hicap scan --projectiles Ca:40-48,Ti:46-50 --targets Cf:249-251,Bk --at-estar 35 \\\n"
      "             --target-loss 4 --sort sigma_estar35_mb --top 5\n"
      "  hicap scan --projectiles 48Ca,50Ti --targets Z:96-98 --at-ecm-over-vb 1.0,1.05 \\\n"
      "             -o summary.csv --curves curves/ --curve-grid estar:20:60:1\n"
      "  hicap scan 48Ca+244Pu 48Ca+242Pu --at-elab 240,245 --backing Ti:2um \\\n"
      "             --target PuO2:0.5mg/cm2:11.5g/cm3\n"
      "  hicap scan -f reactions.txt --format json");
  cmd->add_option("reactions", o->reactions, "Reactions: 48Ca+208Pb, ca48+pb208, \"48 20 208 82\"");
  cmd->add_option("-f,--file", o->file, "File of reactions, one per line; '#' starts a comment");
  cmd->add_option("--projectiles", o->projectiles,
                  "Comma-separated projectiles: 48Ca, Ca:40-48, Ca (its measured isotopes), Z:20-22");
  cmd->add_option("--targets", o->targets,
                  "Comma-separated targets, as --projectiles; every projectile meets every target");
  o->table.add(*cmd);
  cmd->add_option("--at-estar", o->at_estar, "Excitation energies E* (MeV): a,b,c or FROM:TO:STEP");
  cmd->add_option("--at-ecm", o->at_ecm, "Centre-of-mass energies (MeV)");
  cmd->add_option("--at-ecm-over-vb", o->at_over_vb, "Centre-of-mass energies as multiples of VB");
  cmd->add_option("--at-elab", o->at_elab,
                  "Laboratory energies of the projectile (MeV), target at rest; Ecm by --kinematics");
  o->kinematics.add(*cmd);
  cmd->add_option("--lmax", o->lmax,
                  "Partial waves of the --curves files: auto (default, summed to convergence) "
                  "or N (0..N)");
  add_averaging_options(*cmd, o->averaging);
  o->layers.add(*cmd, "--at-elab (and --curve-grid elab:...)");
  cmd->add_option("--sort", o->sort,
                  "Order the rows by a numeric column, largest first (COLUMN) or smallest first "
                  "(COLUMN:asc), e.g. sigma_estar35_mb; rows not computed last");
  cmd->add_option("--top", o->top, "Keep only the first N rows (after --sort)")
      ->check(CLI::Validator(
          [](std::string& s) -> std::string {
            // Rejects any value starting with '-', so -1 remains the unset marker for --top and
            // cannot be given.
            return !s.empty() && s.front() == '-' ? "give a number of rows, 0 or more, not " + s : std::string();
          },
          "N >= 0", "rows"));
  cmd->add_flag("-v,--verbose", o->verbose,
                "Say on standard error what the projectile and target sets expanded to");
  // Range 1 to 4096, so jobs is 0 only when -j is omitted.
  cmd->add_option("-j,--jobs", o->jobs, "Threads (default: one per core)")->check(CLI::Range(1u, 4096u));
  cmd->add_option("--format", o->format, "csv (default) or json")->check(CLI::IsMember({"csv", "json"}));
  cmd->add_option("--curves", o->curves,
                  "Also write each reaction's excitation function to DIR/<reaction>.csv "
                  "(the columns of hicap calc --format csv)");
  cmd->add_option("--curve-grid", o->curve_grid,
                  "Energies of the --curves files, the same for every reaction: "
                  "estar:FROM:TO:STEP, ecm:... or elab:... (or a list, estar:30,35,40); "
                  "default: the model's own grid of each reaction");
  cmd->add_flag("--mass-spread", o->mass_spread,
                "Also give, per reaction, Q_ame_MeV and Q_frdm_MeV and, at each point's Ecm, E* and "
                "sigma_cap under both estimate sets of the built-in table (Estar_<point>_ame_MeV, "
                "Estar_<point>_frdm_MeV, sigma_<point>_ame_mb, sigma_<point>_frdm_mb)");
  cmd->add_flag("--allow-missing", o->allow_missing,
                "Compute with a mass excess of 0 for nuclides not in the table (a warning each)");
  cmd->add_flag("--er", o->er,
                "Add each residue channel's largest cross section over the E* range of hicap er "
                "(0.5 MeV steps), its band and its E* and Elab: sigma_max_3n_pb, sigma_max_3n_lo_pb, "
                "sigma_max_3n_hi_pb, Estar_max_3n_MeV, Elab_max_3n_MeV (status er_domain for a "
                "compound nucleus outside Z = 98-122, er_missing:<channels> where masses are missing); "
                "with --backing/--target the largest cross section averaged over the target, its "
                "mid-target E* and the beam energy before the backing that gives it (--at-elab not needed)");
  cmd->add_option("--channels", o->er_channels, "The channels of --er (default 1n,2n,3n,4n,5n,6n)");
  cmd->add_option("--beam-current", o->beam_current,
                  "With --er and --target: particle microamperes, for the residues per day at each "
                  "channel's best beam energy (events_max_3n_per_day)");
  cmd->add_option("--separator-efficiency", o->efficiency,
                  "With --beam-current: the fraction of residues the separator counts (default 1)");
  cmd->add_option("-o,--output", o->output, "Write the summary to FILE instead of standard output");
  // ctx is captured by reference, so the Context must outlive parsing; run_scan sets its status.
  cmd->callback([o, &ctx] { run_scan(*o, ctx); });
}

}  // namespace hicap::cli
