// hicap.Table and hicap.Nuclide: nuclide tables and their records.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <hicap/averaging.hpp>
#include <hicap/builder.hpp>
#include <hicap/calculate.hpp>
#include <hicap/compare.hpp>
#include <hicap/energy.hpp>
#include <hicap/error.hpp>
#include <hicap/measured.hpp>
#include <hicap/model.hpp>
#include <hicap/reaction.hpp>
#include <hicap/scan.hpp>
#include <hicap/table.hpp>


#include "bindings.hpp"
#include "common.hpp"
#include "measured_type.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace hicap_python {

namespace {

// One record of a table, with the place it has there and where its values came from.
struct Record {
  hicap::Nuclide n;
  std::size_t index;
  std::string label;
  char mass_code, deformation_code;
  std::string mass_source, deformation_source;
};

Record make_record(const NuclideTable& t, std::size_t i) {
  const hicap::Nuclide& n = t.record(i);
  const hicap::MassSource ms = t.mass_source(i);
  const hicap::DeformationSource ds = t.deformation_source(i);
  return Record{n,
                i,
                hicap::nuclide_label(n.A, n.Z),
                static_cast<char>(ms),
                static_cast<char>(ds),
                std::string(hicap::source_name(ms)),
                std::string(hicap::describe(ds))};
}

}  // namespace

void register_table(py::module_& m) {
  py::class_<Record>(m, "Nuclide", "One record of a nuclide table and where its values came from.")
      .def_property_readonly("A", [](const Record& r) { return r.n.A; }, "mass number")
      .def_property_readonly("Z", [](const Record& r) { return r.n.Z; }, "charge number")
      .def_property_readonly("mass_excess", [](const Record& r) { return r.n.mass_excess; },
                             "atomic mass excess (MeV)")
      .def_property_readonly("beta2", [](const Record& r) { return r.n.beta2; },
                             "quadrupole deformation")
      .def_property_readonly("beta4", [](const Record& r) { return r.n.beta4; },
                             "hexadecapole deformation")
      .def_readonly("index", &Record::index, "0-based position of the record in the table")
      .def_readonly("label", &Record::label, "'208Pb'")
      .def_readonly("mass_source", &Record::mass_source, "where the mass excess came from")
      .def_readonly("deformation_source", &Record::deformation_source,
                    "where beta2 and beta4 came from")
      .def_property_readonly("mass_source_code",
                             [](const Record& r) { return std::string(1, r.mass_code); },
                             "'M' AME2020 measured, 'E' AME2020 estimate, 'T' FRDM(2012), "
                             "'U' user, '?' not recorded")
      .def_property_readonly("deformation_source_code",
                             [](const Record& r) { return std::string(1, r.deformation_code); },
                             "'F' FRDM(2012), '0' no entry (0.0), '?' not recorded")
      .def("__repr__", [](const Record& r) {
        return "Nuclide(" + r.label + ", mass_excess=" + num(r.n.mass_excess) +
               " MeV, beta2=" + num(r.n.beta2) + ", beta4=" + num(r.n.beta4) + ", record " +
               std::to_string(r.index + 1) + ")";
      });

  py::class_<NuclideTable>(m, "Table",
                           "A nuclide table: records 'A Z mass-excess(MeV) beta2 beta4'. "
                           "Immutable; copies share the data.")
      .def_static(
          "builtin",
          [](const std::string& estimates) {
            return NuclideTable::builtin(hicap::parse_estimates(estimates, "estimates"));
          },
          "estimates"_a = hicap::estimates_name(hicap::kDefaultEstimates),
          "The built-in table; FRDM(2012) deformations. Masses: AME2020 where measured, else\n"
          "estimates='frdm' (default): FRDM(2012) M_th, else the AME2020 estimate;\n"
          "estimates='ame': the AME2020 estimate, else FRDM(2012) M_th.\n"
          "Any other value raises InputError.")
      .def_static(
          "load",
          [](const std::string& path) {
            py::gil_scoped_release nogil;
            return NuclideTable::load(path);
          },
          "path"_a, "Reads a table file; InputError with file, line and column on a bad record.")
      .def_static(
          "from_text",
          [](const std::string& text, const std::string& name) {
            py::gil_scoped_release nogil;
            return NuclideTable::from_text(text, name);
          },
          "text"_a, "name"_a = "<text>", "Reads a table from text; name is used in errors.")
      .def("with_masses", &with_masses, "masses"_a = py::none(), "file"_a = py::none(),
           "A new table with user masses replacing the table's mass excesses, in the look-ups\n"
           "and in the binding-energy grid (source 'user'), as --mass and --mass-file do:\n"
           "masses a dict {nuclide: mass excess in MeV}, the nuclide '291Mc' or (A, Z);\n"
           "file a mass file (lines 'A Z mass-excess', '#' comments). A nuclide the table\n"
           "lacks is added. InputError for a bad entry or two values for one nuclide.\n"
           "Example: hicap.Table.builtin().with_masses({'291Mc': 184.18})")
      .def_property_readonly(
          "user_masses",
          [](const NuclideTable& t) {
            py::dict d;
            for (const hicap::UserMass& u : t.user_masses()) {
              d[py::str(hicap::nuclide_label(u.A, u.Z))] = u.mass_excess;
            }
            return d;
          },
          "The user masses applied, {'291Mc': 184.18} (MeV); empty for a table as read.")
      .def_property_readonly("name", &NuclideTable::name,
                             "'built-in' ('built-in, AME2020 estimates' with estimates='ame'), "
                             "or the path it was read from")
      .def_property_readonly("is_builtin", &NuclideTable::is_builtin)
      .def_property_readonly(
          "estimates",
          [](const NuclideTable& t) -> std::optional<std::string> {
            if (const auto e = t.estimates()) return std::string(hicap::estimates_name(*e));
            return std::nullopt;
          },
          "'frdm' or 'ame' for a built-in table (which source fills a nuclide without a "
          "measured mass), None for any other")
      .def_property_readonly("sha256", &NuclideTable::sha256, "SHA-256 of the table's text")
      .def("__len__", &NuclideTable::size)
      .def(
          "find",
          [](const NuclideTable& t, const py::object& nuclide) -> std::optional<Record> {
            const auto [A, Z] = to_nuclide(nuclide);
            const std::ptrdiff_t i = t.index_of(A, Z);
            if (i < 0) return std::nullopt;
            return make_record(t, static_cast<std::size_t>(i));
          },
          "nuclide"_a,
          "The first record of a nuclide ('208Pb', 'pb208', '208 82' or (A, Z)), or None.")
      .def(
          "record",
          [](const NuclideTable& t, std::size_t i) {
            if (i >= t.size()) throw py::index_error("record " + std::to_string(i) + " of " +
                                                     std::to_string(t.size()));
            return make_record(t, i);
          },
          "i"_a, "Record i (0-based).")
      .def(
          "info",
          [](const NuclideTable& t) {
            py::dict d;
            d["name"] = t.name();
            d["builtin"] = t.is_builtin();
            const auto e = t.estimates();
            d["estimates"] = e ? py::object(py::str(hicap::estimates_name(*e))) : py::object(py::none());
            d["records"] = t.size();
            d["sha256"] = t.sha256();
            py::list sources;
            if (t.is_builtin()) {
              std::string_view s = hicap::builtin_table_sources();
              while (!s.empty()) {
                const std::size_t e = s.find('\n');
                sources.append(std::string(s.substr(0, e)));
                s = e == std::string_view::npos ? std::string_view() : s.substr(e + 1);
              }
            }
            d["sources"] = sources;
            py::list user;
            for (const hicap::UserMass& u : t.user_masses()) user.append(hicap::user_mass_text(u));
            d["user_masses"] = user;
            return d;
          },
          "name, records, sha256, estimates ('frdm' or 'ame' for a built-in table, else None),\n"
          "(for the built-in table) the cited sources, and the user masses applied as\n"
          "'291Mc=184.18'.")
      .def("__repr__", [](const NuclideTable& t) {
        return "Table('" + t.name() + "', " + std::to_string(t.size()) + " records)";
      });

}

}  // namespace hicap_python
