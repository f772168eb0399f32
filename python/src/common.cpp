// The conversions every binding file of hicap._core uses.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <charconv>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <hicap/model.hpp>
#include <hicap/reaction.hpp>

#include "common.hpp"

namespace py = pybind11;

namespace hicap_python {

// Shortest text that reads back as the same double.
void warn(const std::string& message, int stacklevel) {
  const pybind11::object category = pybind11::module_::import("hicap._core").attr("HicapWarning");
  pybind11::module_::import("warnings").attr("warn")(message, category, stacklevel);
}

std::string num(double x) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

Array new_array(std::size_t n) { return Array(static_cast<py::ssize_t>(n)); }

void set_energies(hicap::CalcRequest& q, const std::optional<Array>& ecm,
                  const std::optional<Array>& elab, const std::optional<Array>& estar) {
  if (int(ecm.has_value()) + int(estar.has_value()) + int(elab.has_value()) > 1) {
    throw py::value_error("give at most one of ecm, elab and estar");
  }
  const std::optional<Array>& given = ecm ? ecm : elab ? elab : estar;
  if (!given) return;
  q.frame = ecm    ? hicap::EnergyFrame::CentreOfMass
            : elab ? hicap::EnergyFrame::Lab
                   : hicap::EnergyFrame::Excitation;
  q.energies.assign(given->data(), given->data() + given->size());
}

py::dict beams_dict(const std::vector<hicap::BeamInTarget>& beams) {
  py::dict d;
  for (const hicap::BeamColumn& c : hicap::beam_columns()) {
    Array a = new_array(beams.size());
    for (std::size_t i = 0; i < beams.size(); ++i) a.mutable_data()[i] = c.get(beams[i]);
    d[c.python] = a;
  }
  return d;
}

std::vector<double> to_numbers(const py::handle& obj, const char* wanted) {
  if (!py::isinstance<py::str>(obj) && !py::isinstance<py::bytes>(obj) && py::isinstance<py::sequence>(obj)) {
    try {
      return obj.cast<std::vector<double>>();
    } catch (const py::cast_error&) {
    }
  }
  throw py::type_error(std::string(wanted) + ", not " +
                       py::str(py::type::handle_of(obj).attr("__name__")).cast<std::string>());
}

hicap::Reaction to_reaction(const py::handle& obj) {
  if (py::isinstance<py::str>(obj)) return hicap::parse_reaction(obj.cast<std::string>());
  if (py::isinstance<hicap::Reaction>(obj)) return obj.cast<hicap::Reaction>();
  if (py::isinstance<py::sequence>(obj)) {
    for (const py::handle item : obj.cast<py::sequence>()) {
      if (py::isinstance<py::str>(item) || py::isinstance<hicap::Reaction>(item) ||
          py::isinstance<py::sequence>(item)) {
        throw py::type_error(
            "one reaction is text, a Reaction or four numbers A1 Z1 A2 Z2, not a list of "
            "reactions; use hicap.scan() for many");
      }
    }
  }
  const auto v = to_numbers(obj, "a reaction is text, four numbers A1 Z1 A2 Z2 or a Reaction");
  if (v.size() != 4) {
    throw InputError("reaction", 0, 0,
                     "give the reaction as text or as four numbers A1 Z1 A2 Z2, not " +
                         std::to_string(v.size()));
  }
  return hicap::Reaction{v[0], v[1], v[2], v[3]};
}

std::pair<double, double> to_nuclide(const py::handle& obj) {
  if (py::isinstance<py::str>(obj)) {
    const hicap::NuclideId id = hicap::parse_nuclide(obj.cast<std::string>());
    return {id.A, id.Z};
  }
  const auto v = to_numbers(obj, "a nuclide is text or two numbers A Z");
  if (v.size() != 2) {
    throw InputError("nuclide", 0, 0,
                     "give the nuclide as text or as two numbers A Z, not " +
                         std::to_string(v.size()));
  }
  return {v[0], v[1]};
}

NuclideTable with_masses(const NuclideTable& table, const py::handle& masses, const py::handle& file) {
  if (masses.is_none() && file.is_none()) return table;
  const std::string path =
      file.is_none() ? std::string() : py::module_::import("os").attr("fspath")(file).cast<std::string>();
  std::vector<std::string> assignments;
  if (!masses.is_none()) {
    if (!py::isinstance<py::dict>(masses) && !py::hasattr(masses, "items")) {
      throw py::type_error("masses is a mapping {nuclide: mass excess in MeV}, e.g. {'291Mc': 184.18}");
    }
    for (const py::handle item : masses.attr("items")()) {
      const py::tuple kv = item.cast<py::tuple>();
      // Each entry as the assignment --mass takes, so that one parser reads both.
      std::string text;
      if (py::isinstance<py::str>(kv[0])) {
        text = kv[0].cast<std::string>();
      } else {
        const auto [A, Z] = to_nuclide(kv[0]);
        text = num(A) + " " + num(Z);
      }
      text += "=";
      if (py::isinstance<py::str>(kv[1])) {
        text += kv[1].cast<std::string>();
      } else if (py::isinstance<py::bool_>(kv[1]) || !py::hasattr(kv[1], "__float__")) {
        throw py::type_error("the mass excess of " + text.substr(0, text.size() - 1) +
                             " is a number (MeV)");
      } else {
        text += num(py::float_(kv[1]).cast<double>());
      }
      assignments.push_back(std::move(text));
    }
  }
  const std::vector<hicap::UserMass> given = hicap::gather_user_masses(path, assignments, "masses");
  py::gil_scoped_release nogil;
  return table.with_masses(given);
}

std::vector<std::pair<std::string, std::string>> missing_of(const hicap::Lookup& l) {
  std::vector<std::pair<std::string, std::string>> m;
  for (hicap::Role r : l.missing()) m.emplace_back(hicap::role_name(r), l.label(r));
  return m;
}

}  // namespace hicap_python
