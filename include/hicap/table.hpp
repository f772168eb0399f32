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
#include <string>
#include <string_view>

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

// Human-readable names of the sources, with their citations.
std::string_view describe(MassSource s);
std::string_view describe(DeformationSource s);
// The source as outputs name it: "AME2020 measured", "AME2020 estimate",
// "FRDM(2012)", "user", or "table file" (read from a file that does not say).
std::string_view source_name(MassSource s);
// The citations of the built-in table's sources, one per line.
std::string_view builtin_table_sources();

}  // namespace hicap
