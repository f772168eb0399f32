// hicap.Measured and reading measured excitation functions, EXFOR included.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <hicap/measured.hpp>
#include <hicap/reaction.hpp>

#include "bindings.hpp"
#include "common.hpp"
#include "measured_type.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace hicap_python {

namespace {

// Translates the Python keyword arguments into MeasuredOptions. None for subentry, pointer or
// value becomes an empty string. None for energy, sigma_unit, error or reaction leaves that field
// as MeasuredOptions sets it.
hicap::MeasuredOptions measured_options(const std::optional<std::string>& energy,
                                        const std::optional<std::string>& sigma_unit,
                                        const std::optional<std::string>& error,
                                        const py::object& reaction,
                                        const std::optional<std::string>& subentry = {},
                                        const std::optional<std::string>& pointer = {},
                                        const std::optional<std::string>& value = {}) {
  hicap::MeasuredOptions o;
  o.subentry = subentry.value_or("");
  o.pointer = pointer.value_or("");
  o.value = value.value_or("");
  // Each name is parsed only when it is given.
  if (energy) o.energy = hicap::parse_energy_kind(*energy);
  if (sigma_unit) o.sigma_unit = hicap::parse_sigma_unit(*sigma_unit);
  if (error) o.error = hicap::parse_error_kind(*error);
  // reaction is a Python object, so None is tested with is_none; anything else goes through
  // to_reaction.
  if (!reaction.is_none()) o.reaction = to_reaction(reaction);
  return o;
}

}  // namespace

void register_measured(py::module_& m) {
  // Every property reads from the wrapped MeasuredSet; the object cannot be changed from Python.
  py::class_<Measured>(m, "Measured", "A measured excitation function, as read.")
      .def_property_readonly("source", [](const Measured& d) { return d.set.source; },
                             "the file it was read from")
      .def_property_readonly("reaction", [](const Measured& d) { return d.set.reaction; })
      .def_property_readonly("label", [](const Measured& d) {
        return hicap::reaction_label(d.set.reaction) + " measured";
      })
      .def_property_readonly(
          "kind", [](const Measured& d) { return std::string(hicap::energy_kind_name(d.set.energy)); },
          "what the energies are: 'cm' (centre of mass), 'lab' or 'estar'")
      .def_property_readonly("energy", &Measured::energy, "energies as written (MeV)")
      .def_property_readonly("sigma", &Measured::sigma, "cross sections (mb)")
      .def_property_readonly("dsigma", &Measured::error, "absolute errors (mb); NaN where none")
      .def_property_readonly("denergy", [](const Measured& d) { return d.column(&hicap::MeasuredPoint::energy_error); },
                             "energy errors (MeV, in the frame of the energies); 0 where none")
      .def_property_readonly(
          "ecm",
          [](const Measured& d) {
            // Only a set read as centre-of-mass energies answers ecm. Lab or estar energies raise
            // ValueError naming the source and the kind.
            if (d.set.energy != hicap::EnergyKind::CentreOfMass) {
              throw py::value_error(d.set.source + ": the energies are " +
                                    hicap::energy_kind_name(d.set.energy) +
                                    " energies; compare() puts them on the centre-of-mass scale");
            }
            return d.energy();
          },
          "centre-of-mass energies (MeV), for a set that gives them")
      .def_property_readonly("lines", [](const Measured& d) {
        // One entry per point, in the order of the points.
        std::vector<std::size_t> l;
        for (const auto& p : d.set.points) l.push_back(p.line);
        return l;
      }, "line of each point in its file")
      .def_property_readonly("upper_limit", [](const Measured& d) {
        // bool_column gives one flag per point, in point order.
        return bool_column(d.set.points, &hicap::MeasuredPoint::upper_limit);
      }, "whether each point is an upper limit (sigma is then the limit, dsigma NaN)")
      .def_property_readonly("reference", [](const Measured& d) { return d.set.reference; },
                             "the measurement, e.g. 'Montagnoli et al., PR/C 82 (2010) 064609'; '' when the file names none")
      .def_property_readonly("notes", [](const Measured& d) { return d.set.notes; },
                             "what the reader decided and the user should know")
      .def_property_readonly("systematic", [](const Measured& d) {
        py::list l;
        // The percent flag becomes the unit string 'percent' or 'mb' in the third place of the
        // tuple.
        for (const auto& e : d.set.systematic) l.append(py::make_tuple(e.name, e.value, e.percent ? "percent" : "mb"));
        return l;
      }, "errors of the whole set, not added to dsigma: (name, value, 'percent' or 'mb')")
      .def_property_readonly("exfor_subentry", [](const Measured& d) { return d.set.exfor_subentry; },
                             "the EXFOR subentry the set was read from, e.g. 'D0639003'; '' for other files")
      .def_property_readonly("exfor_reaction", [](const Measured& d) { return d.set.exfor_reaction; },
                             "its EXFOR reaction code")
      .def_property_readonly("exfor_text", [](const Measured& d) { return d.set.exfor_text; },
                             "the first line of the authors' free text after the reaction code")
      .def("__len__", [](const Measured& d) { return d.set.points.size(); })
      .def("__repr__", [](const Measured& d) {
        // The count is the number of points read, including upper limits.
        return "Measured(" + hicap::reaction_label(d.set.reaction) + ", " +
               std::to_string(d.set.points.size()) + " points from " + d.set.source + ")";
      });

  // Parses text that has already been read, with path passed to the parser alongside it. One text
  // can yield several sets, and each becomes its own Measured in the returned list.
  m.def(
      "_read_measured",
      [](const std::string& path, const std::string& text, const std::optional<std::string>& energy,
         const std::optional<std::string>& sigma_unit, const std::optional<std::string>& error,
         const py::object& reaction, const std::optional<std::string>& subentry,
         const std::optional<std::string>& pointer, const std::optional<std::string>& value) {
        std::vector<Measured> sets;
        for (auto& s : hicap::parse_measured_all(
                 text, path, measured_options(energy, sigma_unit, error, reaction, subentry, pointer, value))) {
          // Each parsed set is moved into its Measured rather than copied.
          sets.push_back(Measured{std::move(s)});
        }
        return sets;
      },
      "path"_a, "text"_a, "energy"_a, "sigma_unit"_a, "error"_a, "reaction"_a, "subentry"_a,
      "pointer"_a, "value"_a);

}

}  // namespace hicap_python
