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
#include <functional>
#include <optional>

#include <hicap/energy.hpp>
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
  for (ModelComparison& c : hicap::compare_text(table, text, source, o, k)) {
    all.push_back({std::move(c), label});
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

// A title typed by the user, kept to characters that mean nothing special to
// gnuplot inside a double-quoted, unenhanced string, as UTF-8 (what is not
// UTF-8, a Latin-1 title say, shows as U+FFFD) of at most 120 bytes, cut
// between characters: the SVG it ends up in must stay well-formed XML.
std::string safe_title(const std::string& t) {
  std::string r;
  for (char ch : t) {
    const unsigned char u = static_cast<unsigned char>(ch);
    const bool ok = std::isalnum(u) || u >= 0x80 || std::strchr(" .,:;+-=()[]/*_%<>!?'", ch) != nullptr;
    if (ok && ch != '\0') r += ch;
  }
  return valid_utf8(r, 120);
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

// Several excitation functions on one frame --------------------------------

// Colours that stay apart in grey print (dark to light), each with its own
// dash pattern and point shape, so that a reaction is known without colour.
const char* kInk[] = {"#000000", "#0072b2", "#d55e00", "#009e73", "#cc79a7", "#e69f00"};
const char* kDash[] = {"1", "2", "4", "5", "3", "(12,4,2,4,2,4)"};
const char* kMark[] = {"7", "5", "9", "13", "11", "6"};

// Position of a centre-of-mass energy on the chosen axis, and back.
double to_x(XAxis x, Kinematics k, const Model& m, double Ecm) {
  switch (x) {
    case XAxis::Estar: return Ecm + m.energetics.Q;
    case XAxis::Elab: return LabFrame(m.lookup, k).elab(Ecm);
    case XAxis::EcmOverVB: return Ecm / m.excitation.VB;
    case XAxis::Ecm: break;
  }
  return Ecm;
}
double from_x(XAxis x, Kinematics k, const Model& m, double v) {
  switch (x) {
    case XAxis::Estar: return v - m.energetics.Q;
    case XAxis::Elab: return LabFrame(m.lookup, k).ecm(v);
    case XAxis::EcmOverVB: return v * m.excitation.VB;
    case XAxis::Ecm: break;
  }
  return v;
}
const char* x_label(XAxis x) {
  switch (x) {
    case XAxis::Estar: return "E^* of the compound nucleus (MeV)";
    case XAxis::Elab: return "E_{lab} of the projectile (MeV)";
    case XAxis::EcmOverVB: return "E_{cm} / V_B";
    case XAxis::Ecm: break;
  }
  return "E_{cm} (MeV)";
}

// The data files and plot clauses of measured set k, drawn at x(Ecm) on a
// logarithmic cross-section axis that starts at ymin, in colour ink and point
// shape mark: points with their errors as bars (energy errors as horizontal
// bars), points without errors as marks, upper limits as arrows down from the
// limit. The key names the set once, by title. Points above max_ecm are left
// out and counted in beyond. The ratio model / measured of the points that are
// no limit (with the measured relative error as bars) goes to data<k>_ratio.dat,
// and its plot clause to ratio.
std::string measured_clauses(Figure& fig, const Compared& c, std::size_t k, double ymin,
                             const std::function<double(double)>& x, double max_ecm,
                             const std::string& ink, const char* mark, std::string title,
                             std::size_t& beyond, std::string& ratio) {
  std::string bars = "# x sigma_mb x_low x_high sigma_low_mb sigma_high_mb\n";
  std::string marks = "# x sigma_mb (no error)\n";
  std::string limits = "# x limit_mb arrow_mb (upper limits)\n";
  std::string ratios = "# x ratio ratio_low ratio_high (model / measured)\n";
  std::size_t nb = 0, nm = 0, nl = 0, nr = 0;
  for (const auto& p : c.comparison.points) {
    if (!(p.Ecm <= max_ecm)) {
      ++beyond;
      continue;
    }
    const double at = x(p.Ecm);
    if (p.upper_limit) {
      limits += g(at) + " " + g(p.sigma_exp) + " " + g(p.sigma_exp / 2.5 - p.sigma_exp) + "\n";
      ++nl;
      continue;
    }
    if (std::isnan(p.error)) {
      marks += g(at) + " " + g(p.sigma_exp) + "\n";
      ++nm;
    } else {
      const double low = p.sigma_exp - p.error_minus > ymin ? p.sigma_exp - p.error_minus : ymin;
      bars += g(at) + " " + g(p.sigma_exp) + " " + g(x(p.Ecm - p.Ecm_error)) + " " +
              g(x(p.Ecm + p.Ecm_error)) + " " + g(low) + " " + g(p.sigma_exp + p.error_plus) + "\n";
      ++nb;
    }
    const double rel = p.sigma_exp > 0.0 && !std::isnan(p.error) ? p.error / p.sigma_exp : 0.0;
    ratios += g(at) + " " + g(p.ratio) + " " + g(p.ratio / (1.0 + rel)) + " " + g(p.ratio * (1.0 + rel)) + "\n";
    ++nr;
  }
  const std::string style = " pt " + std::string(mark) + " ps 1.3 lw 1.5 lc rgb \"" + ink + "\" ";
  auto key = [&](const std::string& words) {
    std::string t = title.empty() ? std::string("notitle") : "title \"" + title + words + "\" noenhanced";
    title.clear();
    return t;
  };
  std::string plot;
  const std::string stem = "data" + std::to_string(k);
  if (nb > 0) {
    fig.files.emplace_back(stem + ".dat", bars);
    plot += ", \\\n     \"" + stem + ".dat\" using 1:2:3:4:5:6 with xyerrorbars" + style + key("");
  }
  if (nm > 0) {
    fig.files.emplace_back(stem + "_noerror.dat", marks);
    plot += ", \\\n     \"" + stem + "_noerror.dat\" using 1:2 with points" + style + key("");
  }
  if (nl > 0) {
    fig.files.emplace_back(stem + "_limits.dat", limits);
    plot += ", \\\n     \"" + stem + "_limits.dat\" using 1:2:(0):3 with vectors head filled "
            "size screen 0.012,25 lw 1.5 lc rgb \"" + ink + "\" " + key(" (upper limits)");
    plot += ", \\\n     \"" + stem + "_limits.dat\" using 1:2 with points pt 3 ps 1.3 lw 1.5 lc rgb \"" +
            ink + "\" notitle";
  }
  if (nr > 0) {
    fig.files.emplace_back(stem + "_ratio.dat", ratios);
    ratio += std::string(ratio.empty() ? "" : ", \\\n     ") + "\"" + stem +
             "_ratio.dat\" using 1:2:3:4 with yerrorbars pt " + mark + " ps 1.1 lw 1.2 lc rgb \"" + ink +
             "\" notitle";
  }
  return plot;
}

}  // namespace

Figure excitation_figure(const std::vector<Model>& models, const std::vector<Compared>& data,
                         const FigureOptions& o, ImageFormat f, const FitResult* fit) {
  Figure fig;
  const XAxis X = o.x;
  const Kinematics K = o.kinematics;
  // Which plotted reaction each measured set belongs to.
  std::vector<std::size_t> owner;
  for (const Compared& c : data) {
    std::size_t k = 0;
    while (k < models.size() && reaction_label(models[k].reaction) != reaction_label(c.model.reaction)) ++k;
    owner.push_back(k);
  }
  // x range: the rise of every excitation function and every measured point up
  // to ten barrier heights.
  Range r{1e300, -1e300};
  // Through layers x is the beam's energy before them: the rise where the
  // beam is in the middle of the target, shifted by what it loses on the way.
  auto beam_x = [&](const Model& m, double Ecm) {
    const double x = to_x(X, K, m, Ecm);
    if (o.stack.empty()) return x;
    return x + (x - beam_for(m, o.stack, x, o.averaging).elab_mid);
  };
  for (const Model& m : models) {
    r.lo = std::min(r.lo, beam_x(m, std::max(m.excitation.VB - 3.0 * m.excitation.W, 0.05 * m.excitation.VB)));
    r.hi = std::max(r.hi, beam_x(m, m.excitation.VB + 5.0 * m.excitation.W));
  }
  for (std::size_t k = 0; k < data.size(); ++k) {
    const Model& m = models[owner[k]];
    for (const auto& p : data[k].comparison.points) {
      if (!(p.Ecm <= kMaxOverVB * m.excitation.VB)) continue;
      r.lo = std::min(r.lo, to_x(X, K, m, p.Ecm));
      r.hi = std::max(r.hi, to_x(X, K, m, p.Ecm));
    }
  }
  const double pad = 0.04 * (r.hi - r.lo);
  r = {r.lo - pad, r.hi + pad};
  if (o.has_xrange) r = {o.x0, o.x1};

  // The key's widest entry, in characters (a UTF-8 character once): the
  // frame ends where the key beside it begins.
  std::size_t widest = 22;  // "V_B (dotted verticals)"
  auto entry = [&widest](const std::string& t) {
    std::size_t n = 0;
    for (char ch : t) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    widest = std::max(widest, n);
  };
  double top = 0.0, bottom = 1e300;
  std::string plot, bands, lines;
  const int n = 600;  // energies of each curve across the frame
  for (std::size_t i = 0; i < models.size(); ++i) {
    const Model& m = models[i];
    std::string d = "# x sigma_cap_mb sigma_lo_mb sigma_hi_mb\n";
    const bool averaged = !o.averaging.sharp() || !o.stack.empty();
    const LabFrame lab(m.lookup, K);
    for (int j = 0; j <= n; ++j) {
      const double x = r.lo + (r.hi - r.lo) * j / n;
      double sigma = 0.0, lo = 0.0, hi = 0.0;
      if (!averaged) {
        const double Ecm = from_x(X, K, m, x);
        if (!usable_ecm(Ecm)) continue;
        const CapturePoint p = capture_at(m.excitation, Ecm);
        sigma = p.sigma_cap, lo = p.sigma_cap / p.F_err, hi = p.sigma_cap * p.F_err;
      } else {
        Averaging a = o.averaging;
        double Ecm = 0.0;
        if (o.stack.empty()) {
          Ecm = from_x(X, K, m, x);
        } else {
          if (!(x > 0.0)) continue;
          const BeamInTarget b = beam_for(m, o.stack, x, o.averaging);
          a = b.averaging;
          Ecm = lab.ecm(b.elab_enter);
        }
        // The beam must still have energy at the back of the target.
        if (!usable_ecm(Ecm) || !(lab.elab(Ecm) > a.target_loss)) continue;
        const AveragedPoint p = average_at(m, Ecm, a, K, -1);
        sigma = p.sigma_cap, lo = p.sigma_lo, hi = p.sigma_hi;
      }
      d += g(x) + " " + g(sigma) + " " + g(lo) + " " + g(hi) + "\n";
      top = std::max(top, hi);
      if (lo > 0.0) bottom = std::min(bottom, lo);
    }
    const std::string name = "model" + std::to_string(i) + ".dat";
    fig.files.emplace_back(name, d);
    const std::string ink = kInk[i % 6];
    const std::string label = safe(reaction_label(m.reaction)) + " (V_B " +
                              g(std::round(m.excitation.VB * 10.0) / 10.0) + " MeV)";
    entry(label);
    bands += "\"" + name + "\" using 1:3:4 with filledcurves fc rgb \"" + ink +
             "\" fs transparent solid 0.16 noborder notitle, \\\n     ";
    lines += ", \\\n     \"" + name + "\" using 1:2 with lines lw 2.5 dt " + kDash[i % 6] +
             " lc rgb \"" + ink + "\" title \"" + label + "\"";
  }
  double data_bottom = 1e300;
  for (std::size_t k = 0; k < data.size(); ++k) {
    for (const auto& p : data[k].comparison.points) {
      if (!(p.Ecm <= kMaxOverVB * models[owner[k]].excitation.VB)) continue;
      top = std::max(top, p.sigma_exp + (std::isnan(p.error_plus) ? 0.0 : p.error_plus));
      const double low = p.upper_limit ? p.sigma_exp / 3.0 : p.sigma_exp;
      if (low > 0.0) data_bottom = std::min(data_bottom, low);
    }
  }
  bottom = std::min(bottom, data_bottom);
  double ymax = top * 3.0;
  double ymin = std::max(bottom < 1e300 ? bottom / 3.0 : ymax * 1e-6, ymax * 1e-6);
  if (o.has_yrange) {
    ymin = o.y0;
    ymax = o.y1;
  }
  std::string fitted;
  if (fit != nullptr) {
    // The fitted curve with its 68 % band (linear propagation of the covariance).
    const Model& m = models[0];
    std::string curve = "# x sigma_fit_mb sigma_fit_lo_mb sigma_fit_hi_mb\n";
    for (int j = 0; j <= n; ++j) {
      const double x = r.lo + (r.hi - r.lo) * j / n;
      const double Ecm = from_x(X, K, m, x);
      if (!usable_ecm(Ecm)) continue;
      const FitCurvePoint c = fit_curve(*fit, Ecm, o.fit_band_scaled);
      curve += g(x) + " " + g(c.sigma) + " " + g(std::max(c.lo, ymin)) + " " + g(c.hi) + "\n";
    }
    fig.files.emplace_back("fit.dat", curve);
    const std::string label = "fit: V_B " + g(std::round(fit->value[FitParameter::VB] * 100.0) / 100.0) + " MeV, W " +
                              g(std::round(fit->value[FitParameter::W] * 1000.0) / 1000.0) + " MeV, R_B " +
                              g(std::round(fit->value[FitParameter::RB] * 1000.0) / 1000.0) + " fm";
    entry(label);
    entry("fit 68 % band (linear propagation)");
    fitted = ", \\\n     \"fit.dat\" using 1:3:4 with filledcurves fc rgb \"#e69f00\" "
             "fs transparent solid 0.30 noborder title \"fit 68 % band (linear propagation)\" noenhanced, \\\n"
             "     \"fit.dat\" using 1:2 with lines lw 2.5 dt 2 lc rgb \"#d55e00\" title \"" + label + "\"";
  }
  std::string points, ratio;
  std::size_t beyond = 0;
  for (std::size_t k = 0; k < data.size(); ++k) {
    const Model& m = models[owner[k]];
    const std::size_t i = owner[k];
    const std::string title = models.size() > 1 ? reaction_label(m.reaction) + ": " + data_label(data[k])
                                                : "measured: " + data_label(data[k]);
    entry(title + (data[k].comparison.limits > 0 ? " (upper limits)" : ""));
    points += measured_clauses(fig, data[k], k, ymin, [&](double Ecm) { return to_x(X, K, m, Ecm); },
                               kMaxOverVB * m.excitation.VB, kInk[i % 6], kMark[(i + k) % 6], title,
                               beyond, ratio);
  }
  if (beyond > 0) {
    std::fprintf(stderr, "hicap: warning: %zu measured point%s above %g VB left out of the figure\n",
                 beyond, beyond == 1 ? "" : "s", kMaxOverVB);
  }
  std::string title = o.title.empty()
                          ? (models.size() == 1 ? reaction_label(models[0].reaction) + ": capture excitation function"
                                                : std::string("capture excitation functions"))
                          : safe_title(o.title);
  std::string s = common_head(f, title);
  std::string xlabel = x_label(X);
  if (!o.stack.empty()) {
    xlabel = "E_{lab} of the beam before the " + std::string(o.stack.backing.empty() ? "target" : "backing") +
             " (MeV); σ averaged over the target";
  } else if (!o.averaging.sharp()) {
    xlabel += ", entering the target; σ averaged";
  }
  s += "set xlabel \"" + xlabel + "\"\n";
  s += "set ylabel \"σ_{cap} (mb)\"\n";
  s += "set logscale y\nset format y \"10^{%L}\"\n";
  s += "set xrange [" + g(r.lo) + ":" + g(r.hi) + "]\n";
  s += "set yrange [" + g(ymin) + ":" + g(ymax) + "]\n";
  // The key stands beside the frame: it never hides a curve, a point or a mark.
  // The key stands beside the frame, or below everything when its entries are
  // long (references): it never hides a curve, a point or a mark.
  std::size_t entries = 2 + models.size() + data.size() + (fit != nullptr ? 2 : 0);
  for (const Compared& c : data) entries += c.comparison.limits > 0 ? 1 : 0;
  const bool below = widest > 34;
  const double row_height = f == ImageFormat::Png ? 0.034 : 0.045;
  const double key_height = below ? static_cast<double>(entries) * row_height + 0.03 : 0.0;
  if (below) {
    s += "set lmargin at screen 0.10\nset rmargin at screen 0.96\n";
    s += "set key at screen 0.10, screen 0.015 left bottom Left reverse box width 1 spacing 1.25 samplen 3\n";
    if (!o.ratio || ratio.empty()) s += "set bmargin at screen " + g(key_height + 0.10) + "\n";
  } else {
    const double char_width = f == ImageFormat::Png ? 0.0092 : f == ImageFormat::Svg ? 0.0122 : 0.0115;
    const double right = std::clamp(0.97 - static_cast<double>(widest + 8) * char_width, 0.40, 0.80);
    s += "set lmargin at screen 0.10\nset rmargin at screen " + g(right) + "\n";
    s += "set key at screen 0.985, screen 0.93 right top box width 1 spacing 1.25 samplen 3\n";
  }
  // V_B of each reaction: a thin vertical in its colour and dash.
  for (std::size_t i = 0; i < models.size(); ++i) {
    const double xb = beam_x(models[i], models[i].excitation.VB);
    if (xb < r.lo || xb > r.hi) continue;
    s += "set arrow from " + g(xb) + ", graph 0 to " + g(xb) + ", graph 1 nohead dt 3 lw 1.3 lc rgb \"" +
         kInk[i % 6] + "\" back\n";
  }
  if (models.size() == 1) {
    const double xb = beam_x(models[0], models[0].excitation.VB);
    s += "set label \"V_B = " + g(std::round(models[0].excitation.VB * 100.0) / 100.0) + " MeV\" at " + g(xb) +
         ", graph 0.04 offset 0.6,0 tc rgb \"#333333\" front\n";
  }
  plot = "plot " + bands + "NaN with lines dt 3 lw 1.3 lc rgb \"#555555\" title \"V_B (dotted verticals)\"" +
         lines + fitted + points +
         // An empty key entry for the bands: say once what the shading means.
         ", \\\n     NaN with filledcurves fc rgb \"#999999\" fs transparent solid 0.3 "
         "noborder title \"model band: σ/F … σ·F\"\n";
  if (o.ratio && !ratio.empty()) {
    s += "set multiplot\n";
    const double h = 1.0 - key_height;  // the panels above the key
    s += "set size 1," + g(0.70 * h) + "\nset origin 0," + g(key_height + 0.30 * h) +
         "\nset bmargin 0\nset format x \"\"\nunset xlabel\n";
    s += plot;
    s += "unset arrow\nunset label\nunset title\nset key off\n";
    s += "set size 1," + g(0.30 * h) + "\nset origin 0," + g(key_height) +
         "\nset tmargin 0\nset bmargin 3.5\nset format x \"%g\"\n";
    s += "set xlabel \"" + std::string(x_label(X)) + "\"\n";
    s += "set ylabel \"model / data\"\nset yrange [*:*]\nset format y \"%g\"\n";
    s += "set ytics nomirror\nset arrow from graph 0, first 1 to graph 1, first 1 nohead lc rgb \"#555555\" back\n";
    s += "plot " + ratio + "\n";
    s += "unset multiplot\n";
  } else {
    s += plot;
  }
  fig.script = s;
  return fig;
}

Figure residue_figure(const ErResult& r, const std::vector<ErComparison>& data, bool mid_target,
                      ImageFormat f) {
  Figure fig;
  auto estar = [mid_target](const ErPoint& p) { return mid_target ? p.Estar_mid : p.Estar; };
  double ymax = 0.0;
  for (const ErPoint& p : r.points) {
    for (std::size_t j = 0; j < r.channels.size(); ++j) {
      if (std::isfinite(p.hi[j])) ymax = std::max(ymax, p.hi[j]);
    }
  }
  double xlo = r.points.empty() ? 0.0 : estar(r.points.front()), xhi = r.points.empty() ? 1.0 : estar(r.points.back());
  for (const ErComparison& c : data) {
    if (!c.computed) continue;
    ymax = std::max(ymax, c.m->sigma + c.m->plus);
    xlo = std::min(xlo, c.Estar - 2.0);
    xhi = std::max(xhi, c.Estar + 2.0);
  }
  if (!(ymax > 0.0)) ymax = 1.0;
  const double ylo = ymax * 1e-5;
  std::string plot = "plot ";
  bool first = true;
  for (std::size_t j = 0; j < r.channels.size(); ++j) {
    const std::string c = channel_name(r.channels[j]);
    std::string model = std::string(mid_target ? "# Estar_mid_MeV" : "# Estar_MeV") + " sigma_pb lo_pb hi_pb (" + c + ")\n";
    for (const ErPoint& p : r.points) {
      if (!std::isfinite(p.sigma[j])) continue;
      // Below the frame the curve is cut, not drawn to zero on a log axis.
      const double cut = ylo * 1e-3;
      model += g(estar(p)) + " " + g(std::max(p.sigma[j], cut)) + " " + g(std::max(p.lo[j], cut)) + " " +
               g(std::max(p.hi[j], cut)) + "\n";
    }
    const std::string file = "model_" + c + ".dat";
    fig.files.emplace_back(file, model);
    const std::string ink = kInk[j % 6];
    plot += std::string(first ? "" : ", \\\n     ") + "\"" + file + "\" using 1:3:4 with filledcurves fc rgb \"" + ink +
            "\" fs transparent solid 0.15 noborder notitle, \\\n     \"" + file +
            "\" using 1:2 with lines lw 2.5 dt " + kDash[j % 6] + " lc rgb \"" + ink + "\" title \"" + c + "\"";
    first = false;
    std::string meas = "# Estar_MeV sigma_pb low_pb high_pb\n", lim = "# Estar_MeV limit_pb\n";
    bool any = false, any_lim = false;
    for (const ErComparison& d : data) {
      if (!d.computed || d.m->x != r.channels[j]) continue;
      if (d.m->upper_limit) {
        lim += g(d.Estar) + " " + g(d.m->sigma) + "\n";
        any_lim = true;
      } else {
        meas += g(d.Estar) + " " + g(d.m->sigma) + " " + g(std::max(d.m->sigma - d.m->minus, ylo)) + " " +
                g(d.m->sigma + d.m->plus) + "\n";
        any = true;
      }
    }
    if (any) {
      const std::string mf = "data_" + c + ".dat";
      fig.files.emplace_back(mf, meas);
      plot += ", \\\n     \"" + mf + "\" using 1:2:3:4 with yerrorbars pt " + kMark[j % 6] + " ps 1.4 lw 1.5 lc rgb \"" +
              ink + "\" title \"" + c + " measured\"";
    }
    if (any_lim) {
      const std::string lf = "limits_" + c + ".dat";
      fig.files.emplace_back(lf, lim);
      plot += ", \\\n     \"" + lf + "\" using 1:2:(0):($2*(-0.6)) with vectors head filled size screen 0.01,25 lw 1.5 lc rgb \"" +
              ink + "\" title \"" + c + " upper limit\"";
    }
  }
  if (first) plot += "NaN notitle";
  std::string s = common_head(f, reaction_label(r.model.reaction) + ": evaporation residues");
  s += mid_target ? "set xlabel \"E* in the middle of the target (MeV)\"\n" : "set xlabel \"E* (MeV)\"\n";
  s += "set ylabel \"σ_{xn} (pb)\"\n";
  s += "set logscale y\nset format y \"10^{%L}\"\n";
  s += "set xrange [" + g(xlo) + ":" + g(xhi) + "]\n";
  s += "set yrange [" + g(ylo) + ":" + g(ymax * 3.0) + "]\n";
  s += "set key top right box opaque width 1 spacing 1.2\n";
  s += "set label \"bands: 68 % of the fitted parameters and the mass estimates\" at graph 0.02, graph 0.04 "
       "tc rgb \"#444444\" front\n";
  fig.script = s + plot + "\n";
  return fig;
}

namespace {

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

XAxis x_axis(const std::string& w) {
  if (w == "estar") return XAxis::Estar;
  if (w == "elab") return XAxis::Elab;
  if (w == "ecm-over-vb") return XAxis::EcmOverVB;
  return XAxis::Ecm;
}

PlotKind plot_kind(const std::string& w) {
  if (w == "barrier") return PlotKind::Barrier;
  if (w == "partial-waves") return PlotKind::PartialWaves;
  if (w == "er") return PlotKind::Residues;
  return PlotKind::Excitation;
}

Figure make_figure(PlotKind kind, const Model& m, const std::vector<Compared>& data,
                   ImageFormat format) {
  switch (kind) {
    case PlotKind::Excitation: return excitation_figure({m}, data, {}, format);
    case PlotKind::Barrier: return barrier(m, data, format);
    case PlotKind::PartialWaves: return partial_waves(m, data, format);
    case PlotKind::Residues: break;  // drawn by residue_figure
  }
  return excitation_figure({m}, data, {}, format);
}

Figure fit_figure(const Model& m, const std::vector<Compared>& data, const FitResult& fit,
                  ImageFormat format, bool scaled_band) {
  FigureOptions o;
  o.fit_band_scaled = scaled_band;
  return excitation_figure({m}, data, o, format, &fit);
}

void write_script(const Figure& f, const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw Failure(1, "cannot create " + dir + ": " + ec.message());
  write_file(dir + "/plot.gp", f.script);
  for (const auto& [name, text] : f.files) write_file(dir + "/" + name, text);
}

void name_table(Figure& f, const NuclideTable& t) {
  const std::string note = "masses: table " + safe(t.name()) + (t.user_masses().empty() ? "" : " with user masses");
  const std::string line = "set label \"" + note +
                           "\" at screen 0.995, screen 0.008 right font \",9\" tc rgb \"#555555\" noenhanced\n";
  // Before the first plot, after the terminal and output settings.
  const std::size_t at = f.script.find("set encoding");
  f.script.insert(at == std::string::npos ? 0 : at, line);
}

void render(const Figure& f, ImageFormat format, const std::string& output, const Writer& writer) {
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
  writer.write(output, read_file(image));
}

}  // namespace hicap::cli
