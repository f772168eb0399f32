// Comparisons with measured data as the commands compare, validate and plot
// need them, and figures drawn by gnuplot.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include <hicap/compare.hpp>
#include <hicap/er.hpp>
#include <hicap/fit.hpp>
#include <hicap/measured.hpp>
#include <hicap/model.hpp>
#include <hicap/table.hpp>

#include "common.hpp"

namespace hicap::cli {

// --energy, --sigma-unit, --error, --reaction: what measured columns hold when
// their file does not say.
// --subentry, --pointer, --value: which data of an EXFOR file.
// --kinematics: how laboratory energies become centre-of-mass ones.
struct DataOptions {
  std::string energy, sigma_unit, error, reaction;
  std::string subentry, pointer, value;
  KinematicsOption kinematics;
  void add(CLI::App& cmd, bool with_reaction);
  MeasuredOptions options() const;
};

// The model for a reaction; refuses a reaction whose nuclides are not all in the table.
Model model_for(const NuclideTable& table, const Reaction& r);

// A measured set compared with the model of its reaction, and the label it
// is shown by.
struct Compared : ModelComparison {
  std::string label;  // the file name without its directory (or the set's source)
};
// Every data set of a text (an EXFOR file may hold several), each compared
// with the model of its reaction, laboratory energies converted by k.
std::vector<Compared> compare_text(const NuclideTable& table, std::string_view text,
                                   const std::string& source, const std::string& label,
                                   const MeasuredOptions& o, Kinematics k);

// Figures -------------------------------------------------------------------

enum class ImageFormat { Svg, Png, Pdf };
// By the extension of the output file: .svg, .png or .pdf (Failure otherwise).
ImageFormat image_format(const std::string& path);
const char* extension(ImageFormat f);

// A gnuplot script that reads its data files by name from its own directory
// and draws into "plot.<extension>" there. Every text in it is made by this
// program (numbers, reaction labels, file names cut down to letters, digits
// and ._+-), or a title or reference cut down to characters without meaning
// to gnuplot (no quotes, backslashes, backquotes or dollars).
struct Figure {
  std::string script;
  std::vector<std::pair<std::string, std::string>> files;  // name, content
};

enum class PlotKind { Excitation, Barrier, PartialWaves, Residues };
PlotKind plot_kind(const std::string& word);

// The quantity across: E*, Ecm, Elab (MeV) or Ecm / VB; "estar", "ecm",
// "elab", "ecm-over-vb".
enum class XAxis { Estar, Ecm, Elab, EcmOverVB };
XAxis x_axis(const std::string& word);

struct FigureOptions {
  XAxis x = XAxis::Ecm;
  Kinematics kinematics = kDefaultKinematics;  // of an Elab axis
  bool has_xrange = false, has_yrange = false;
  double x0 = 0.0, x1 = 0.0, y0 = 0.0, y1 = 0.0;
  std::string title;   // cut down to harmless characters; the default names the reactions
  bool ratio = false;  // a panel model / data under the frame
  bool fit_band_scaled = true;  // a fit's band from the errors to quote (fit_curve)
  // The curves averaged over the target and the beam: the x values are the
  // beam's energies entering the target (with zero widths, sharp curves).
  Averaging averaging;
  // Layers the beam crosses (x then the laboratory energy before them, each
  // averaged as it enters the target with the computed loss and spread;
  // averaging.beam_spread the beam's before them).
  TargetStack stack;
};

// Several excitation functions on one frame, each with its band (lighter) and
// the measured sets of its reaction (each Compared's model names it), the key
// beside the frame, V_B of each as a dotted vertical; colours, dashes and point
// shapes that stay apart in grey print. Measured points with errors have error
// bars (energy errors horizontal), points without errors are marks, upper
// limits arrows down from the limit. With a fit (one reaction), the fitted
// curve and its 68 % band too.
Figure excitation_figure(const std::vector<Model>& models, const std::vector<Compared>& data,
                         const FigureOptions& o, ImageFormat format, const FitResult* fit = nullptr);

// The figure of one reaction with the measured sets of that reaction (may be none).
Figure make_figure(PlotKind kind, const Model& m, const std::vector<Compared>& data,
                   ImageFormat format);

// The residue cross sections of one reaction against E*: each channel's curve
// with its band (lighter), and the measured points of each channel (model E*
// of their energies) in its colour, upper limits as arrows down.
// mid_target: the points drawn at their mid-target E* (an averaged result).
Figure residue_figure(const ErResult& r, const std::vector<ErComparison>& data, bool mid_target,
                      ImageFormat format);

// The excitation figure of a fit: data, the model's curve with its band, and
// the fitted curve with its 68 % band (scaled: by the errors to quote, see
// fit_curve).
Figure fit_figure(const Model& m, const std::vector<Compared>& data, const FitResult& fit,
                  ImageFormat format, bool scaled_band);

// Draws the figure with gnuplot (found on PATH, run without a shell in a
// private temporary directory that is removed afterwards) and writes the image
// to output. Throws Failure when gnuplot is missing or fails.
void render(const Figure& f, ImageFormat format, const std::string& output, const Writer& writer);

// Names, in a small line at the figure's lower right, the nuclide table its
// numbers were computed with (the built-in one with its estimate set, or the
// file) and whether user masses replaced some of its masses.
void name_table(Figure& f, const NuclideTable& t);

// Writes the script as DIR/plot.gp with its data files beside it.
void write_script(const Figure& f, const std::string& dir);

}  // namespace hicap::cli
