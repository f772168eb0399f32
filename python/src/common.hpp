// What the binding files of hicap._core share: the array type, and the
// conversions of Python objects to the core's reactions and nuclides.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <hicap/calculate.hpp>
#include <hicap/target.hpp>

#include <hicap/error.hpp>
#include <hicap/model.hpp>
#include <hicap/reaction.hpp>
#include <hicap/table.hpp>

namespace hicap_python {

using hicap::InputError;
using hicap::NuclideTable;
using Array = pybind11::array_t<double, pybind11::array::c_style | pybind11::array::forcecast>;

// Shortest text that reads back as the same double.
std::string num(double x);
// Issues message as a hicap.HicapWarning, pointing at the caller stacklevel
// frames up (2: the caller of the Python function that warns).
void warn(const std::string& message, int stacklevel = 2);
Array new_array(std::size_t n);
// A sequence of numbers, or TypeError naming what was given and what is wanted.
std::vector<double> to_numbers(const pybind11::handle& obj, const char* wanted);
// A reaction given as text ("48Ca+208Pb", "48 20 208 82"), a Reaction or four numbers.
hicap::Reaction to_reaction(const pybind11::handle& obj);
// A nuclide given as text ("208Pb") or as two numbers (A, Z).
std::pair<double, double> to_nuclide(const pybind11::handle& obj);
// The table with user masses applied: masses a mapping {nuclide: mass excess
// (MeV)}, the nuclide as to_nuclide takes it ("291Mc", (291, 115)), the value a
// number or its text; file the path of a mass file (str or os.PathLike). The
// table itself when both are None. InputError (source "masses" or the file)
// for a bad entry.
NuclideTable with_masses(const NuclideTable& table, const pybind11::handle& masses,
                         const pybind11::handle& file);
// One bool member of every element, as a numpy bool array.
template <class T>
pybind11::array_t<bool> bool_column(const std::vector<T>& v, bool T::*field) {
  pybind11::array_t<bool> a(static_cast<pybind11::ssize_t>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) a.mutable_data()[i] = v[i].*field;
  return a;
}
// The energies of a calculation: at most one of ecm, elab and estar (ValueError
// for more), their frame and values into q; none leaves q on its own grid.
void set_energies(hicap::CalcRequest& q, const std::optional<Array>& ecm,
                  const std::optional<Array>& elab, const std::optional<Array>& estar);
// Each beam energy through a backing and a target, a dict of arrays (MeV, lab):
// elab_beam, backing_loss, elab_in_target, spread_in_target, target_loss,
// target_straggling, elab_mid.
pybind11::dict beams_dict(const std::vector<hicap::BeamInTarget>& beams);
// The nuclides of a look-up that are not in the table, as (role, nuclide).
std::vector<std::pair<std::string, std::string>> missing_of(const hicap::Lookup& l);

}  // namespace hicap_python
