// hicap.Reaction and parse_reaction.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>

#include <hicap/reaction.hpp>

#include "bindings.hpp"
#include "common.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace hicap_python {

void register_reaction(py::module_& m) {
  py::class_<hicap::Reaction>(m, "Reaction", "Projectile (partner 1) on target (partner 2).")
      .def(py::init([](const py::object& o) { return to_reaction(o); }), "reaction"_a,
           "From text ('48Ca+208Pb', 'ca48+pb208', '48 20 208 82') or four numbers.")
      .def_readonly("A1", &hicap::Reaction::A1, "mass number of the projectile")
      .def_readonly("Z1", &hicap::Reaction::Z1, "charge number of the projectile")
      .def_readonly("A2", &hicap::Reaction::A2, "mass number of the target")
      .def_readonly("Z2", &hicap::Reaction::Z2, "charge number of the target")
      .def_property_readonly("label", [](const hicap::Reaction& r) { return hicap::reaction_label(r); },
                             "'48Ca+208Pb'")
      .def_property_readonly(
          "mu", [](const hicap::Reaction& r) { return (r.A1 * r.A2) / (r.A1 + r.A2); },
          "reduced mass number A1 A2 / (A1 + A2), as the model forms it")
      .def("__iter__", [](const hicap::Reaction& r) {
        return py::iter(py::make_tuple(r.A1, r.Z1, r.A2, r.Z2));
      })
      .def("__repr__", [](const hicap::Reaction& r) {
        return "Reaction('" + hicap::reaction_label(r) + "')";
      });
  m.def(
      "parse_reaction", [](const std::string& text) { return hicap::parse_reaction(text); },
      "text"_a, "A Reaction from text; InputError when it is not one.");
}

}  // namespace hicap_python
