// Measured excitation functions: reading them from text and putting their
// energies on the model's centre-of-mass scale.
//
// Two layouts are read, both line by line:
//  - "#" comment lines, then columns of numbers separated by blanks, tabs or
//    commas. A comment "# A1 Z1 A2 Z2: 48 20 208 82" names the reaction (else
//    "# reaction: 48Ca + 208Pb" does); a comment "# columns: Ecm_MeV sigma_mb
//    dsigma_mb" names the columns.
//  - plain CSV whose first line that is not a comment names the columns,
//    e.g. "Elab_MeV,sigma_b,dsigma_percent".
// A column name says what the column holds and, after '_' or in brackets, its
// unit: energy Ecm | Elab | Estar (also E*, Ex) in MeV, a laboratory energy
// also in MeV per nucleon (Elab_MeV_per_u, Elab (MeV/u): times the
// projectile's A); its error dEcm | dElab | dEstar (one standard deviation, in
// the energy's unit); cross section sigma in mb | b | ub; its error dsigma
// (also err, error) in mb | b | ub, or percent (also pct, %); limit (also
// upper_limit): yes | 1 | < for an upper limit; reference: the publication.
// Columns with other names are skipped. Without names the first two or three
// columns are energy, cross section and error.
//
// A point without an error (no column of errors, an empty field or "-") or
// with an error of 0 is read, compared and drawn, and left out of chi2 and
// fits. An upper limit is a cross section written "<0.05", one marked in the
// limit column, or a cross section of 0 with an error (the limit is then the
// error). A comment "# reference: Nishio et al., PRC 86 (2012) 034608" names
// the data. The set's notes say what was read this way.
//
// A third layout is recognised by its first record (ENTRY or SUBENT): the EXFOR
// exchange format (.x4), as the nuclear data centres distribute it. From every
// subentry whose reaction is a cross section (SIG) of fusion (FUS) or fission
// (F) of two nuclei it reads the energies (EN-CM, or EN in the laboratory, also
// per projectile nucleon), the values (DATA) and their errors, in DATA or in
// the COMMON of the subentry or of subentry 001 (the README says what is read).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <hicap/reaction.hpp>

namespace hicap {

struct Model;
enum class Kinematics;

enum class EnergyKind { CentreOfMass, Lab, Excitation };
enum class SigmaUnit { Millibarn, Barn, Microbarn };
enum class ErrorKind { Absolute, Percent };

// What the columns hold when their names do not say. An option that
// contradicts a column's name is an input error. Unset: centre-of-mass
// energies, millibarn, absolute errors in the unit of the cross section.
struct MeasuredOptions {
  std::optional<EnergyKind> energy;
  std::optional<SigmaUnit> sigma_unit;
  std::optional<ErrorKind> error;
  std::optional<Reaction> reaction;  // used when the text names none; must agree when it does
  // EXFOR files only. subentry: the one subentry to read (e.g. "D0639003");
  // empty: every subentry that holds a cross section. pointer: the reaction of
  // a subentry that has several (one character, as in column 11 of REACTION,
  // e.g. "1"). value: the heading of the column to read instead of DATA (e.g.
  // "MISC1"), with its error column <value>-ERR.
  std::string subentry, pointer, value;
  // EXFOR files only: read evaporation-residue cross sections, reactions
  // (HI,xN) with x = 1..8 and, when it is given, the product the compound
  // nucleus less x neutrons, instead of fusion and fission.
  bool residues = false;
};

// "cm", "lab", "estar"; "mb", "b", "ub"; "abs", "percent". Throws InputError
// (source "option") for any other word.
EnergyKind parse_energy_kind(std::string_view word);
SigmaUnit parse_sigma_unit(std::string_view word);
ErrorKind parse_error_kind(std::string_view word);
const char* energy_kind_name(EnergyKind k);

struct MeasuredPoint {
  double energy = 0.0;  // MeV, of the kind of the set (as written)
  double sigma = 0.0;   // mb; for an upper limit, the limit
  // mb, absolute, the one a chi2 uses: the larger of error_minus and
  // error_plus. NaN when the point has no error (it is then left out of chi2
  // and fits, but still read, compared and drawn).
  double error = 0.0;
  // mb, absolute: the error below and above the value; both equal error for a
  // symmetric error (NaN with it when there is none).
  double error_minus = 0.0, error_plus = 0.0;
  double energy_error = 0.0;  // MeV, one standard deviation, in the set's frame; 0 when none
  bool upper_limit = false;   // the cross section is below sigma (left out of chi2)
  std::size_t line = 0;       // line of the text it came from
};

// A systematic error the source gives for the whole set (not added to the
// points' errors): its name as the source writes it, and its size.
struct SystematicError {
  std::string name;
  double value = 0.0;
  bool percent = false;  // value in per cent of each cross section; else mb
};

struct MeasuredSet {
  std::string source;     // the name given with the text
  std::string reference;  // e.g. "Nishio et al., PRC 86 (2012) 034608"; empty when none
  Reaction reaction;
  EnergyKind energy = EnergyKind::CentreOfMass;
  std::vector<MeasuredPoint> points;  // in the order of the text
  std::vector<std::string> notes;     // what the reader decided and the user should know
  std::vector<SystematicError> systematic;
  // Where the set comes from in an EXFOR library: the subentry (e.g.
  // "D1001006"), the reaction code and the first line of the authors' free
  // text on it; empty for other formats.
  std::string exfor_subentry, exfor_reaction, exfor_text;
  // For an evaporation-residue cross section (MeasuredOptions::residues): the
  // neutrons x of its xn channel; 0 for capture, fusion or fission.
  int residue_neutrons = 0;
};

// Reads a measured excitation function. Malformed lines, negative cross
// sections or errors, a cross section of 0 without an error, a missing reaction and
// options that contradict the text throw InputError naming the source and the
// line, e.g. "exp/48Ca_238U.txt:12:7: \"1.3x\" is not a number".
// A text that holds several data sets (an EXFOR file with several subentries)
// is an input error here that names them.
MeasuredSet parse_measured(std::string_view text, std::string source,
                           const MeasuredOptions& options = {});

// Every data set of a text: one for the column layouts, one per subentry read
// from an EXFOR file (in the order of the file). Throws as parse_measured does.
std::vector<MeasuredSet> parse_measured_all(std::string_view text, std::string source,
                                            const MeasuredOptions& options = {});

// Sets read together (for one fit or one comparison) of which one holds the
// same points as an earlier one: the same file given twice, or the same data
// under two names. In a fit its points would count twice (halving chi2's
// scale and the errors by sqrt 2). For each such set, its index, the earlier
// one's, and the note, e.g. "a.txt (set 2) holds the same 12 points as a.txt
// (set 1): they count twice".
struct RepeatedSet {
  std::size_t index = 0, earlier = 0;
  std::string note;
};
std::vector<RepeatedSet> repeated_sets(std::span<const MeasuredSet* const> sets);
std::vector<RepeatedSet> repeated_sets(const std::vector<MeasuredSet>& sets);

// Centre-of-mass energy of a measured energy for the model's reaction:
// laboratory energies by the kinematics k (LabFrame) with the atomic masses of
// the partners from the model's table look-up; excitation energies of the
// compound nucleus as E* - Q with the model's Q.
double centre_of_mass_energy(double energy, EnergyKind kind, const Model& model, Kinematics k);

// The error of that centre-of-mass energy for an error `error` (MeV, one
// standard deviation) of the measured energy: half the difference of the
// centre-of-mass energies of energy + error and energy - error. 0 for 0.
double centre_of_mass_energy_error(double energy, double error, EnergyKind kind,
                                   const Model& model, Kinematics k);

// A measured excitation function that comes with the program: its file name
// (e.g. "48Ca_238U.txt") and text.
struct BundledFile {
  std::string_view name;
  std::string_view text;
};
// The bundled set (data/exp of the source tree, compiled in), in name order.
std::span<const BundledFile> bundled_measured();

}  // namespace hicap
