// The nuclide table: mass excess and ground-state deformations of every nuclide
// the model may need, as records "A Z mass-excess(MeV) beta2 beta4".
//
// A table is an immutable value: load it once, then use it from any number of
// threads at once. Copies are cheap and share the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <hicap/builder.hpp>

namespace hicap {

class NuclideTable;
namespace detail {
struct Grid;
const Grid& binding_grid(const NuclideTable& table);
}  // namespace detail

// One record of the table, as read.
struct Nuclide {
  double A = 0.0;            // mass number
  double Z = 0.0;            // charge number
  double mass_excess = 0.0;  // atomic mass excess (MeV)
  double beta2 = 0.0;        // quadrupole deformation
  double beta4 = 0.0;        // hexadecapole deformation
};

// A mass excess the user gives for one nuclide, to replace the table's for one
// run (--mass 291Mc=184.18, a mass file, Table.with_masses in Python).
struct UserMass {
  int A = 0, Z = 0;          // mass and charge number: whole, 1 <= Z <= A <= 9999
  double mass_excess = 0.0;  // atomic mass excess (MeV), finite, |mass_excess| <= 10 A
  // Where it was given, for messages: "--mass", or a mass file with the line
  // and column of the record (0 when not known).
  std::string source;
  std::size_t line = 0, column = 0;
};

// Parses one assignment "NUCLIDE=MASS_EXCESS" (MeV), the nuclide as
// parse_nuclide reads it: "291Mc=184.18", "mc291 = 184.18", "291 115=184.18".
// Throws InputError(source, 0, 0, reason) for a missing '=', a text that is not
// a nuclide (unknown symbol, Z > A, ...), or a mass excess that is not a finite
// number, e.g. --mass: "291Mc=abc": "abc" is not a number.
UserMass parse_user_mass(std::string_view text, const std::string& source);

// Reads the text of a mass file: one nuclide a line, "A Z MASS_EXCESS" (MeV)
// separated by blanks, tabs or commas; '#' starts a comment running to the end
// of the line; blank lines (and a UTF-8 byte-order mark) are skipped. A line
// with other than three fields, A or Z not a positive whole number, Z > A, or a
// mass excess that is not a finite number throws InputError(name, line, column,
// reason).
std::vector<UserMass> parse_mass_file(std::string_view text, const std::string& name);
// Reads the mass file at path (InputError naming the path when it cannot be read).
std::vector<UserMass> load_mass_file(const std::string& path);
// The user masses of one run, in the order they apply: those of the mass file
// at mass_file (none when it is empty), then each assignment as
// parse_user_mass reads it, named by `source` in messages.
std::vector<UserMass> gather_user_masses(const std::string& mass_file,
                                         std::span<const std::string> assignments,
                                         const std::string& source);

// "291Mc=184.18": the assignment that gives the mass back, the number in its
// shortest form that reads back as the same double; a nuclide whose charge
// number has no element symbol as its numbers, "400 150=5".
std::string user_mass_text(const UserMass& m);

class NuclideTable {
 public:
  // Reads a table from text. Records are free-form: five numbers separated by
  // blanks, tabs or commas, in every number form the classic console program
  // accepts (a null or a slash keeps the value of the record before, a record
  // may run on over several lines). Blank lines at the end are ignored. A value
  // that is not a number, or a record cut short by the end of the text, throws
  // InputError with the name, line, column and reason, e.g.
  //   table.txt:1234:17: "2.4x" is not a number
  // Any number of records is accepted; the binding-energy grid holds what the
  // first 10,000 of them give.
  static NuclideTable from_text(std::string_view text, std::string name);

  // Reads the file at path (InputError naming the path when it cannot be read).
  static NuclideTable load(const std::string& path);

  // The table compiled into the program: AME2020 masses where measured, else
  // FRDM(2012) M_th, else the AME2020 estimate; FRDM(2012) deformations. The
  // same object for every caller and thread.
  static const NuclideTable& builtin();
  // The compiled-in table with the given choice for the nuclides without a
  // measured mass: Frdm is builtin(); Ame takes the AME2020 estimate before
  // FRDM(2012) M_th. Both hold the same nuclides in the same order.
  static const NuclideTable& builtin(Estimates estimates);

  // "built-in" for the compiled-in table ("built-in, AME2020 estimates" for
  // its Ame variant), else the path or name it was read from.
  const std::string& name() const;
  bool is_builtin() const;
  // Which variant of the compiled-in table this is; none for any other table.
  std::optional<Estimates> estimates() const;
  // SHA-256 of the table's text, 64 lowercase hex digits.
  const std::string& sha256() const;

  std::size_t size() const;
  const Nuclide& record(std::size_t i) const;

  // Index of the first record whose A and Z equal the arguments exactly, or -1.
  // Constant time.
  std::ptrdiff_t index_of(double A, double Z) const;
  // The first such record, or nullptr.
  const Nuclide* find(double A, double Z) const;

  // Where the values of record i came from (Unknown for a table read from a file).
  MassSource mass_source(std::size_t i) const;
  DeformationSource deformation_source(std::size_t i) const;

  // Minus the binding energy (MeV) of the nuclide with N neutrons and Z protons
  // from the first 10,000 records (a later record for the same nuclide wins), and
  // its step-two five-point curvature; 0.0 where nothing is known.
  double binding(int32_t n, int32_t z) const;
  double curvature(int32_t n, int32_t z) const;

  // A new table: this one with the mass excess of every record of each given
  // nuclide replaced by the user's (its source then MassSource::User), both in
  // the records and in the binding-energy grid, where the user's mass wins over
  // any record. A nuclide the table lacks is added as a record at the end
  // (deformations 0.0, DeformationSource::None) and enters the grid too. A
  // mass excess beyond 10 MeV per nucleon (|mass_excess| > 10 A, no nucleus's)
  // throws InputError where it was given. The same nuclide given twice with different values throws InputError at the
  // second; with the same value it counts once. Masses given to a table that
  // already has user masses replace those of the same nuclide. Name, SHA-256
  // (of the text of the table the masses were applied to) and is_builtin()
  // stay those of this table; user_masses() says what was changed. This table
  // is not touched.
  NuclideTable with_masses(std::span<const UserMass> masses) const;
  // The user masses applied to this table, in the order first given, one per
  // nuclide; empty for a table as read.
  const std::vector<UserMass>& user_masses() const;

  struct Data;

 private:
  friend const detail::Grid& detail::binding_grid(const NuclideTable& table);
  static NuclideTable builtin_variant(Estimates estimates);
  explicit NuclideTable(std::shared_ptr<const Data> d) : d_(std::move(d)) {}
  std::shared_ptr<const Data> d_;
};

// The text of the built-in table, exactly as `hicap table write` stores it
// (its SHA-256 is the table's sha256()).
std::string_view builtin_table_text(Estimates estimates = kDefaultEstimates);
// How the masses of a built-in variant were chosen, e.g. "AME2020 where
// measured, else FRDM(2012) M_th, else the AME2020 estimate".
std::string_view describe(Estimates estimates);

// Where a record's deformations came from: "FRDM(2012)", "none (no FRDM(2012)
// entry; 0.0)", or "table file" (read from a file that does not say), as
// source_name names masses.
std::string_view describe(DeformationSource s);
// The source as outputs name it: "AME2020 measured", "AME2020 estimate",
// "FRDM(2012)", "user", or "table file" (read from a file that does not say).
std::string_view source_name(MassSource s);
// The citations of the built-in table's sources, one per line.
std::string_view builtin_table_sources();

}  // namespace hicap
