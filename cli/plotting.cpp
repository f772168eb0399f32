#include "plotting.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include <hicap/error.hpp>

#include "cleanup.hpp"
#include "common.hpp"

namespace hicap::cli {

void DataOptions::add(CLI::App& cmd, bool with_reaction) {
  cmd.add_option("--energy", energy,
                 "Energies of files that do not name them: cm (default), lab or estar")
      ->check(CLI::IsMember({"cm", "lab", "estar"}));
  cmd.add_option("--sigma-unit", sigma_unit,
                 "Cross sections of files that do not name their unit: mb (default), b or ub")
      ->check(CLI::IsMember({"mb", "b", "ub"}));
  cmd.add_option("--error", error,
                 "Errors of files that do not name them: abs (default) or percent")
      ->check(CLI::IsMember({"abs", "percent"}));
  kinematics.add(cmd);
  if (with_reaction) {
    cmd.add_option("--reaction", reaction,
                   "Reaction of files that do not name it, e.g. 48Ca+208Pb");
  }
  cmd.add_option("--subentry", subentry,
                 "EXFOR files: read only this subentry, e.g. D0639003 (default: every subentry "
                 "that holds a fusion or fission cross section)");
  cmd.add_option("--pointer", pointer,
                 "EXFOR files: the reaction with this pointer (column 11 of REACTION), for a "
                 "subentry that holds several");
  cmd.add_option("--value", value,
                 "EXFOR files: read this column instead of DATA, e.g. MISC1 (its errors from "
                 "MISC1-ERR)");
}

MeasuredOptions DataOptions::options() const {
  MeasuredOptions o;
  if (!energy.empty()) o.energy = parse_energy_kind(energy);
  if (!sigma_unit.empty()) o.sigma_unit = parse_sigma_unit(sigma_unit);
  if (!error.empty()) o.error = parse_error_kind(error);
  if (!reaction.empty()) o.reaction = parse_reaction(reaction);
  o.subentry = subentry;
  o.pointer = pointer;
  o.value = value;
  return o;
}

Model model_for(const NuclideTable& table, const Reaction& r) { return evaluate(table, r); }

std::vector<Compared> compare_text(const NuclideTable& table, std::string_view text,
                                   const std::string& source, const std::string& label,
                                   const MeasuredOptions& o, Kinematics k) {
  std::vector<Compared> all;
  for (MeasuredSet& set : parse_measured_all(text, source, o)) {
    Compared c{model_for(table, set.reaction), {}, label, std::move(set)};
    c.comparison = compare(c.model, c.measured, k);
    all.push_back(std::move(c));
  }
  return all;
}

// Figures -------------------------------------------------------------------

namespace {

std::string lower_ext(const std::string& path) {
  std::string e = std::filesystem::path(path).extension().string();
  for (char& ch : e) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return e;
}

std::string g(double x) {
  char b[40];
  std::snprintf(b, sizeof b, "%.10g", x);
  return b;
}

// A file name cut down to characters that mean nothing to gnuplot.
// Text for a title in double quotes: letters, digits and " ._+-,()/[]"; any
// other character becomes '_'.
std::string safe(const std::string& s) {
  std::string r;
  for (char ch : s) {
    const bool ok = std::isalnum(static_cast<unsigned char>(ch)) ||
                    std::string_view(" ._+-,()/[]").find(ch) != std::string_view::npos;
    r += ok ? ch : '_';
  }
  return r.substr(0, 80);
}

std::string terminal(ImageFormat f) {
  switch (f) {
    case ImageFormat::Svg:
      return "set terminal svg size 900,650 dynamic enhanced font \"Sans,14\" background \"white\"\n";
    case ImageFormat::Png:
      return "set terminal pngcairo size 1200,860 enhanced font \"Sans,14\" background \"white\"\n";
    case ImageFormat::Pdf:
      return "set terminal pdfcairo size 7.5in,5.4in enhanced font \"Sans,11\"\n";
  }
  return "";
}

struct Range {
  double lo, hi;
};

// No figure reaches beyond ten barrier heights (measured points there are
// left out, with a warning), and no model curve has more energies than this.
constexpr double kMaxOverVB = 10.0;
constexpr double kMaxCurvePoints = 2000.0;

// The energies a figure shows: those of the data with some room, and at least
// the rise of the excitation function around the barrier; the model's own
// range without data.
Range energy_range(const Model& m, const std::vector<Compared>& data) {
  const double VB = m.excitation.VB, W = m.excitation.W;
  const double top = kMaxOverVB * VB;
  double lo = 1e300, hi = -1e300;
  std::size_t beyond = 0;
  for (const auto& c : data) {
    for (const auto& p : c.comparison.points) {
      if (!(p.Ecm <= top)) {
        ++beyond;
        continue;
      }
      lo = std::min(lo, p.Ecm);
      hi = std::max(hi, p.Ecm);
    }
  }
  if (beyond > 0) {
    std::fprintf(stderr, "hicap: warning: %zu measured point%s above %g VB (%s MeV) left out of the figure\n",
                 beyond, beyond == 1 ? "" : "s", kMaxOverVB, g(top).c_str());
  }
  if (lo > hi) return {std::max(m.barrier.Emin, 0.1), m.barrier.Emax};
  lo = std::min(lo, VB - 3.0 * W);
  hi = std::max(hi, VB + 5.0 * W);
  const double pad = 0.04 * (hi - lo);
  return {std::max(lo - pad, 0.05 * VB), hi + pad};
}

// Energies from r.lo by step, or by a larger step where that would make more
// than kMaxCurvePoints of them.
std::vector<double> grid(Range r, double step) {
  std::vector<double> e;
  step = std::max(step, (r.hi - r.lo) / kMaxCurvePoints);
  const auto n = static_cast<std::size_t>(std::floor((r.hi - r.lo) / step)) + 1;
  for (std::size_t i = 0; i < n; ++i) e.push_back(r.lo + static_cast<double>(i) * step);
  return e;
}

double fine_step(Range r) {
  const double s = (r.hi - r.lo) / 600.0;
  return s < 0.1 ? 0.1 : std::ceil(s * 10.0) / 10.0;
}

const char* kColours[] = {"#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b", "#e377c2"};
const char* kPoints[] = {"7", "5", "9", "11", "13", "15"};

// A legend's text from the data (a reference such as "Nishio et al., PRC 86
// (2012) 034608"): letters, digits, blanks and plain punctuation, nothing that
// gnuplot could read as a quote, an escape, a macro or a command.
std::string legend_text(const std::string& s) {
  std::string r;
  for (char ch : s) {
    const bool ok = std::isalnum(static_cast<unsigned char>(ch)) || ch == ' ' ||
                    std::string_view(".,;:()[]+-_/&*").find(ch) != std::string_view::npos;
    r += ok ? ch : '_';
  }
  return r.substr(0, 80);
}

// What a legend calls measured set k: its reference, else its label.
std::string data_label(const Compared& c) {
  const std::string& sub = c.measured.exfor_subentry;
  const std::string tail = sub.empty() ? "" : " [" + sub + "]";
  return c.comparison.reference.empty() ? safe(c.label + tail) : legend_text(c.comparison.reference + tail);
}

// The plot clause of measured set k, from file with error bars on the given
// columns, in the set's own point shape and colour.
std::string measured_clause(const std::string& file, const char* columns, std::size_t k,
                            const std::string& label, const char* style = "yerrorbars") {
  return ", \\\n     \"" + file + "\" using " + columns + " with " + style + " pt " +
         kPoints[k % 6] + " ps 1.3 lw 1.5 lc rgb \"" + kColours[k % 6] + "\" " +
         (label.empty() ? std::string("notitle") : "title \"measured: " + label + "\" noenhanced");
}

std::string common_head(ImageFormat f, const std::string& title) {
  std::string s = terminal(f);
  s += "set output \"plot." + std::string(extension(f)) + "\"\n";
  s += "set encoding utf8\n";
  s += "set title \"" + title + "\" noenhanced\n";
  s += "set xlabel \"E_{cm} (MeV)\"\n";
  s += "set grid lc rgb \"#d0d0d0\"\n";
  s += "set mxtics\n";
  s += "set border lw 1.2\n";
  return s;
}

std::string vb_mark(const Model& m) {
  return "set arrow from " + g(m.excitation.VB) + ", graph 0 to " + g(m.excitation.VB) +
         ", graph 1 nohead dt 2 lw 1.5 lc rgb \"#555555\" front\n"
         "set label \"V_B = " + g(std::round(m.excitation.VB * 100.0) / 100.0) + " MeV\" at " +
         g(m.excitation.VB) + ", graph 0.04 offset 0.6,0 tc rgb \"#333333\" front\n";
}

// The data files and plot clauses of measured set k on a logarithmic cross-
// section axis that starts at ymin: points with their errors as bars (energy
// errors as horizontal bars), points without errors as marks, upper limits as
// arrows down from the limit. The legend names the set once.
std::string measured_clauses(Figure& fig, const Compared& c, std::size_t k, double ymin) {
  std::string bars = "# Ecm_MeV sigma_mb Ecm_low_MeV Ecm_high_MeV sigma_low_mb sigma_high_mb\n";
  std::string marks = "# Ecm_MeV sigma_mb (no error)\n";
  std::string limits = "# Ecm_MeV limit_mb arrow_mb (upper limits)\n";
  std::size_t nb = 0, nm = 0, nl = 0;
  for (const auto& p : c.comparison.points) {
    if (p.upper_limit) {
      limits += g(p.Ecm) + " " + g(p.sigma_exp) + " " + g(p.sigma_exp / 2.5 - p.sigma_exp) + "\n";
      ++nl;
    } else if (std::isnan(p.error)) {
      marks += g(p.Ecm) + " " + g(p.sigma_exp) + "\n";
      ++nm;
    } else {
      const double low = p.sigma_exp - p.error_minus > ymin ? p.sigma_exp - p.error_minus : ymin;
      bars += g(p.Ecm) + " " + g(p.sigma_exp) + " " + g(p.Ecm - p.Ecm_error) + " " +
              g(p.Ecm + p.Ecm_error) + " " + g(low) + " " + g(p.sigma_exp + p.error_plus) + "\n";
      ++nb;
    }
  }
  std::string label = data_label(c);
  std::string plot;
  const std::string stem = "data" + std::to_string(k);
  if (nb > 0) {
    fig.files.emplace_back(stem + ".dat", bars);
    plot += measured_clause(stem + ".dat", "1:2:3:4:5:6", k, label, "xyerrorbars");
    label.clear();
  }
  if (nm > 0) {
    fig.files.emplace_back(stem + "_noerror.dat", marks);
    plot += measured_clause(stem + "_noerror.dat", "1:2", k, label, "points");
    label.clear();
  }
  if (nl > 0) {
    fig.files.emplace_back(stem + "_limits.dat", limits);
    plot += ", \\\n     \"" + stem + "_limits.dat\" using 1:2:(0):3 with vectors head filled "
            "size screen 0.012,25 lw 1.5 lc rgb \"" + kColours[k % 6] + "\" " +
            (label.empty() ? std::string("notitle")
                           : "title \"measured: " + label + " (upper limits)\" noenhanced");
    plot += ", \\\n     \"" + stem + "_limits.dat\" using 1:2 with points pt 3 ps 1.3 lw 1.5 lc rgb \"" +
            kColours[k % 6] + "\" notitle";
  }
  return plot;
}

Figure excitation(const Model& m, const std::vector<Compared>& data, ImageFormat f,
                  const FitResult* fit = nullptr) {
  Figure fig;
  const Range r = energy_range(m, data);
  std::string model = "# Ecm_MeV sigma_cap_mb sigma_lo_mb sigma_hi_mb\n";
  double top = 0.0;
  for (double e : grid(r, fine_step(r))) {
    const CapturePoint p = capture_at(m.excitation, e);
    model += g(e) + " " + g(p.sigma_cap) + " " + g(p.sigma_cap / p.F_err) + " " +
             g(p.sigma_cap * p.F_err) + "\n";
    top = std::max(top, p.sigma_cap * p.F_err);
  }
  fig.files.emplace_back("model.dat", model);
  double bottom = 1e300;
  for (const auto& c : data) {
    for (const auto& p : c.comparison.points) {
      top = std::max(top, p.sigma_exp + (std::isnan(p.error_plus) ? 0.0 : p.error_plus));
      bottom = std::min(bottom, p.upper_limit ? p.sigma_exp / 3.0 : p.sigma_exp);
    }
  }
  const double ymax = top * 3.0;
  const double ymin = std::max(bottom < 1e300 ? bottom / 5.0 : 0.0, ymax * 1e-7);
  std::string plot = "plot \"model.dat\" using 1:3:4 with filledcurves fc rgb \"#1f77b4\" "
                     "fs transparent solid 0.22 noborder title \"model band: σ/F_{err} … σ·F_{err}\", \\\n"
                     "     \"model.dat\" using 1:2 with lines lw 2.5 lc rgb \"#1f77b4\" "
                     "title \"model σ_{cap}\"";
  if (fit != nullptr) {
    // The fitted curve with its 68 % band (linear propagation of the covariance).
    std::string curve = "# Ecm_MeV sigma_fit_mb sigma_fit_lo_mb sigma_fit_hi_mb\n";
    for (double e : grid(r, fine_step(r))) {
      const FitCurvePoint c = fit_curve(*fit, e);
      curve += g(e) + " " + g(c.sigma) + " " + g(std::max(c.lo, ymin)) + " " + g(c.hi) + "\n";
    }
    fig.files.emplace_back("fit.dat", curve);
    std::string label = "fit: V_B " + g(std::round(fit->value[kFitVB] * 100.0) / 100.0) + " MeV, W " +
                        g(std::round(fit->value[kFitW] * 1000.0) / 1000.0) + " MeV, R_B " +
                        g(std::round(fit->value[kFitRB] * 1000.0) / 1000.0) + " fm";
    plot += ", \\\n     \"fit.dat\" using 1:3:4 with filledcurves fc rgb \"#ff7f0e\" "
            "fs transparent solid 0.30 noborder title \"fit 68 % band (linear propagation)\", \\\n"
            "     \"fit.dat\" using 1:2 with lines lw 2.5 dt 2 lc rgb \"#d65f00\" title \"" +
            label + "\"";
  }
  for (std::size_t k = 0; k < data.size(); ++k) plot += measured_clauses(fig, data[k], k, ymin);
  std::string s = common_head(f, reaction_label(m.reaction) + ": capture excitation function");
  s += "set ylabel \"σ (mb)\"\n";
  s += "set logscale y\nset format y \"10^{%L}\"\n";
  s += "set xrange [" + g(r.lo) + ":" + g(r.hi) + "]\n";
  s += "set yrange [" + g(ymin) + ":" + g(ymax) + "]\n";
  s += "set key top left box opaque width 1 spacing 1.3\n";
  s += vb_mark(m);
  fig.script = s + plot + "\n";
  return fig;
}

Figure barrier(const Model& m, const std::vector<Compared>& data, ImageFormat f) {
  Figure fig;
  const Range r = energy_range(m, data);
  std::string model = "# Ecm_MeV D_mb_per_MeV\n";
  double ylo = 0.0, yhi = 0.0;
  const double step = std::max(0.1, std::ceil((r.hi - r.lo) / kMaxCurvePoints * 10.0) / 10.0);
  for (const auto& p : model_barrier_distribution(m.excitation, r.lo, r.hi, step)) {
    model += g(p.Ecm) + " " + g(p.D) + "\n";
    ylo = std::min(ylo, p.D);
    yhi = std::max(yhi, p.D);
  }
  fig.files.emplace_back("model.dat", model);
  std::string plot =
      "plot \"model.dat\" using 1:2 with lines lw 2.5 lc rgb \"#1f77b4\" title \"model D(E)\"";
  for (std::size_t k = 0; k < data.size(); ++k) {
    const DistributionComparison d = barrier_distributions(data[k].comparison);
    std::string meas = "# Ecm_MeV D_mb_per_MeV error_mb_per_MeV\n";
    for (const auto& p : d.measured) {
      meas += g(p.Ecm) + " " + g(p.D) + " " + g(p.error) + "\n";
      ylo = std::min(ylo, p.D - p.error);
      yhi = std::max(yhi, p.D + p.error);
    }
    std::string mod = "# Ecm_MeV D_mb_per_MeV (model at the measured energies)\n";
    for (const auto& p : d.model) mod += g(p.Ecm) + " " + g(p.D) + "\n";
    const std::string a = "data" + std::to_string(k) + ".dat";
    const std::string b = "model" + std::to_string(k) + ".dat";
    fig.files.emplace_back(a, meas);
    fig.files.emplace_back(b, mod);
    plot += measured_clause(a, "1:2:3", k, data_label(data[k]));
    plot += ", \\\n     \"" + b + "\" using 1:2 with linespoints dt 3 pt 6 ps 1.3 lw 1.5 lc rgb \"" +
            kColours[k % 6] + "\" title \"model, same energies and differences\"";
  }
  std::string s = common_head(
      f, reaction_label(m.reaction) + ": barrier distribution D(E) = d²(E σ)/dE²");
  s += "set ylabel \"D(E) (mb/MeV)\"\n";
  s += "set xrange [" + g(r.lo) + ":" + g(r.hi) + "]\n";
  const double pad = 0.08 * (yhi - ylo);
  s += "set yrange [" + g(ylo - pad) + ":" + g(yhi + pad) + "]\n";
  s += "set xzeroaxis lt 1 lc rgb \"#888888\"\n";
  // below the axes: measured distributions are noisy and may fill any corner
  s += "set key below box width 1 spacing 1.2\n";
  s += vb_mark(m);
  fig.script = s + plot + "\n";
  return fig;
}

Figure partial_waves(const Model& m, const std::vector<Compared>& data, ImageFormat f) {
  Figure fig;
  const Range r = energy_range(m, data);
  const double step = std::max(0.1, std::ceil((r.hi - r.lo) / 300.0 * 10.0) / 10.0);
  constexpr int lmax = kLmax;
  std::string t = "# Ecm_MeV L_hbar T\n";
  std::string mean = "# Ecm_MeV mean_L_hbar\n";
  std::vector<double> T(lmax + 1);
  for (double e : grid(r, step)) {
    const Point p = evaluate_at(m.excitation, e, lmax, T);
    for (int l = 0; l <= lmax; ++l) t += g(e) + " " + std::to_string(l) + " " + g(T[l]) + "\n";
    t += "\n";
    mean += g(e) + " " + g(p.mean_L) + "\n";
  }
  fig.files.emplace_back("transmission.dat", t);
  fig.files.emplace_back("mean_l.dat", mean);
  std::string s = common_head(
      f, reaction_label(m.reaction) + ": transmission T(L, E) of the partial waves");
  s += "set ylabel \"L (ħ)\"\n";
  s += "set cblabel \"T(L, E)\"\n";
  s += "set xrange [" + g(r.lo) + ":" + g(r.hi) + "]\n";
  s += "set yrange [-0.5:" + g(lmax + 0.5) + "]\n";
  s += "set cbrange [0:1]\n";
  s += "set palette defined (0 \"#0d0887\", 0.25 \"#6a00a8\", 0.5 \"#b12a90\", 0.75 \"#e16462\", "
       "1 \"#fca636\")\n";
  s += "set grid front lc rgb \"#bbbbbb\"\n";
  s += "set key top left box opaque width 1 spacing 1.3\n";
  s += vb_mark(m);
  s += "plot \"transmission.dat\" using 1:2:3 with image notitle, \\\n"
       "     \"mean_l.dat\" using 1:2 with lines lw 4 lc rgb \"white\" notitle, \\\n"
       "     \"mean_l.dat\" using 1:2 with lines lw 1.5 lc rgb \"black\" "
       "title \"mean L (weights (2L+1) T)\"\n";
  fig.script = s;
  return fig;
}

// Removes a directory tree when it goes out of scope.
struct TempDir {
  std::string path;
  ~TempDir() {
    if (!path.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  }
};

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw Failure(1, "cannot write " + path + ": " + std::strerror(errno));
}

// The gnuplot program on PATH, or "".
std::string find_gnuplot() {
  const char* env = std::getenv("PATH");
  const std::string path = env != nullptr ? env : "/usr/bin:/bin";
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find(':', pos);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(pos, end - pos);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/gnuplot";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    pos = end + 1;
  }
  return "";
}

}  // namespace

ImageFormat image_format(const std::string& path) {
  const std::string e = lower_ext(path);
  if (e == ".svg") return ImageFormat::Svg;
  if (e == ".png") return ImageFormat::Png;
  if (e == ".pdf") return ImageFormat::Pdf;
  throw Failure(2, "the plot file " + path + " must end in .svg, .png or .pdf");
}

const char* extension(ImageFormat f) {
  switch (f) {
    case ImageFormat::Svg: return "svg";
    case ImageFormat::Png: return "png";
    case ImageFormat::Pdf: return "pdf";
  }
  return "svg";
}

PlotKind plot_kind(const std::string& w) {
  if (w == "barrier") return PlotKind::Barrier;
  if (w == "partial-waves") return PlotKind::PartialWaves;
  return PlotKind::Excitation;
}

Figure make_figure(PlotKind kind, const Model& m, const std::vector<Compared>& data,
                   ImageFormat format) {
  switch (kind) {
    case PlotKind::Excitation: return excitation(m, data, format);
    case PlotKind::Barrier: return barrier(m, data, format);
    case PlotKind::PartialWaves: return partial_waves(m, data, format);
  }
  return excitation(m, data, format);
}

Figure fit_figure(const Model& m, const std::vector<Compared>& data, const FitResult& fit,
                  ImageFormat format) {
  return excitation(m, data, format, &fit);
}

void write_script(const Figure& f, const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw Failure(1, "cannot create " + dir + ": " + ec.message());
  write_file(dir + "/plot.gp", f.script);
  for (const auto& [name, text] : f.files) write_file(dir + "/" + name, text);
}

void render(const Figure& f, ImageFormat format, const std::string& output) {
  const std::string gnuplot = find_gnuplot();
  if (gnuplot.empty()) {
    throw Failure(1, "gnuplot is not installed (Debian package gnuplot-nox); "
                     "--script DIR writes the script and its data instead");
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/hicap-plot-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  std::optional<Leftover> dir_left;  // outlives dir: a signal never finds it unlisted
  TempDir dir;
  {
    SignalsHeld held;
    if (::mkdtemp(buf.data()) == nullptr) {
      throw Failure(1, "cannot make a temporary directory: " + std::string(std::strerror(errno)));
    }
    dir.path = buf.data();
    dir_left.emplace(Leftover::Directory, dir.path);
  }
  write_script(f, dir.path);

  const std::string log = dir.path + "/gnuplot.log";
  std::optional<Leftover> child;
  pid_t pid;
  {
    SignalsHeld held;
    pid = ::fork();
    if (pid < 0) throw Failure(1, "cannot start gnuplot: " + std::string(std::strerror(errno)));
    if (pid == 0) {
      held.restore_in_child();
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int null = ::open("/dev/null", O_RDONLY);
      if (fd < 0 || null < 0 || ::chdir(dir.path.c_str()) != 0) ::_exit(126);
      ::dup2(null, 0);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      char arg0[] = "gnuplot";
      char arg1[] = "plot.gp";
      char* argv[] = {arg0, arg1, nullptr};
      ::execv(gnuplot.c_str(), argv);
      ::_exit(127);
    }
    child.emplace(Leftover::Child, "", pid);
  }
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) throw Failure(1, "lost gnuplot: " + std::string(std::strerror(errno)));
  }
  child->release();
  const std::string image = dir.path + "/plot." + extension(format);
  std::error_code ec;
  const bool made = std::filesystem::exists(image, ec) && std::filesystem::file_size(image, ec) > 0;
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0 || !made) {
    // gnuplot ends its complaint with the line '"plot.gp" line N: reason'
    std::string text = read_file(log), why = "no message";
    std::size_t end = text.size();
    while (end > 0) {
      const std::size_t start = text.find_last_of('\n', end - 1);
      const std::size_t b = start == std::string::npos ? 0 : start + 1;
      if (text.find_first_not_of(" \t\r", b) < end) {
        why = text.substr(b, end - b);
        break;
      }
      if (start == std::string::npos) break;
      end = start;
    }
    throw Failure(1, "gnuplot failed: " + printable(why));  // what() ends at a NUL
  }
  write_output(output, read_file(image));
}

}  // namespace hicap::cli
