// hicap.Comparison: the model against measured data, compare and validate, and
// barrier distributions of measured data.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <hicap/builder.hpp>
#include <hicap/compare.hpp>
#include <hicap/energy.hpp>
#include <hicap/measured.hpp>
#include <hicap/model.hpp>
#include <hicap/reaction.hpp>

#include "bindings.hpp"
#include "common.hpp"
#include "measured_type.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace hicap_python {

namespace {

// The model against a measured set, point by point.
struct Compared {
  // Holds the model the comparison was made with, so the `barrier` property can report it without
  // recomputing anything.
  hicap::Comparison c;
  hicap::Model model;
  // Builds a new 1-D float array with one entry per compared point, reading whichever double
  // member the pointer-to-member names; for example `&hicap::ComparedPoint::ratio` yields the
  // ratio column. Every property access allocates a fresh array, so editing it in Python does not
  // touch the stored points.
  Array column(double hicap::ComparedPoint::*field) const {
    Array a = new_array(c.points.size());
    // `.*field` picks the member at run time, which lets this one loop serve every numeric column
    // of the class.
    for (std::size_t i = 0; i < c.points.size(); ++i) a.mutable_data()[i] = c.points[i].*field;
    return a;
  }
};

// Splits distribution points into three parallel arrays of equal length: energies, D and errors,
// returned as a tuple in that order to match the (E, D, dD) layout the docstrings promise. An
// empty vector gives three empty arrays.
py::tuple distribution_arrays(const std::vector<hicap::DistributionPoint>& d) {
  Array E = new_array(d.size()), D = new_array(d.size()), err = new_array(d.size());
  for (std::size_t i = 0; i < d.size(); ++i) {
    E.mutable_data()[i] = d[i].Ecm;
    D.mutable_data()[i] = d[i].D;
    err.mutable_data()[i] = d[i].error;
  }
  return py::make_tuple(E, D, err);
}

}  // namespace

// Registers the Comparison class and the module functions `_compare`, `validate` and
// `barrier_distribution` on the module passed in. Every array property is rebuilt from the stored
// points on each access; nothing is cached.
void register_comparison(py::module_& m) {
  py::class_<Compared>(m, "Comparison", "The model against a measured excitation function.")
      .def_property_readonly("source", [](const Compared& c) { return c.c.source; })
      .def_property_readonly("reaction", [](const Compared& c) { return c.c.reaction; })
      .def_property_readonly("label", [](const Compared& c) {
        // The " measured" suffix matches Measured.label, so a plot legend can tell the data series
        // apart from a model curve of the same reaction.
        return hicap::reaction_label(c.c.reaction) + " measured";
      })
      .def_property_readonly("barrier", [](const Compared& c) { return c.model.barrier; },
                             "the model's barrier (Barrier)")
      .def_property_readonly("ecm", [](const Compared& c) { return c.column(&hicap::ComparedPoint::Ecm); },
                             "centre-of-mass energies of the measured points (MeV)")
      .def_property_readonly(
          "kinematics",
          [](const Compared& c) -> py::object {
            // Only laboratory energies went through a lab-to-centre-of-mass conversion, so only
            // then is a kinematics name meaningful; centre-of-mass and E* sets give None.
            if (c.c.energy != hicap::EnergyKind::Lab) return py::none();
            return py::str(hicap::kinematics_name(c.c.kinematics));
          },
          "how the measured laboratory energies became ecm: 'relativistic' or 'classical'; "
          "None for data given in the centre of mass or as E*")
      .def_property_readonly("sigma", [](const Compared& c) { return c.column(&hicap::ComparedPoint::sigma_exp); },
                             "measured cross sections (mb)")
      .def_property_readonly("dsigma", [](const Compared& c) { return c.column(&hicap::ComparedPoint::error); },
                             "their errors (mb)")
      .def_property_readonly("sigma_model", [](const Compared& c) { return c.column(&hicap::ComparedPoint::sigma_model); },
                             "the model's capture cross section at each point (mb)")
      .def_property_readonly("band", [](const Compared& c) { return c.column(&hicap::ComparedPoint::band); },
                             "the model's band factor at each point")
      .def_property_readonly("ratio", [](const Compared& c) { return c.column(&hicap::ComparedPoint::ratio); },
                             "model / measured")
      .def_property_readonly("pull", [](const Compared& c) { return c.column(&hicap::ComparedPoint::pull); },
                             "(model - measured) / error")
      .def_property_readonly("inside", [](const Compared& c) {
        // One boolean per compared point, taken from each point's `inside` flag, in the same order
        // as the other columns.
        return bool_column(c.c.points, &hicap::ComparedPoint::inside);
      }, "whether each measured point lies inside the model's band")
      .def_property_readonly("lines", [](const Compared& c) {
        // Returned as a Python list of ints through the STL caster rather than as a numpy array;
        // entry i belongs to point i of every column.
        std::vector<std::size_t> l;
        for (const auto& p : c.c.points) l.push_back(p.line);
        return l;
      }, "line of each point in its file")
      .def_property_readonly("points_inside", [](const Compared& c) { return c.c.inside; },
                             "number of points inside the band")
      .def_property_readonly("mean_abs_log10", [](const Compared& c) { return c.c.mean_abs_log10; },
                             "mean of |log10(model / measured)|")
      .def_property_readonly("chi2_per_point", [](const Compared& c) { return c.c.chi2_per_point; },
                             "mean of pull squared")
      .def(
          "barrier_distributions",
          [](const Compared& c) {
            // Computed anew on each call; both entries use the same (E, D, err) tuple layout built
            // by distribution_arrays.
            const hicap::DistributionComparison d = hicap::barrier_distributions(c.c);
            py::dict r;
            r["measured"] = distribution_arrays(d.measured);
            r["model"] = distribution_arrays(d.model);
            return r;
          },
          "D(E) = d2(E sigma)/dE2 (mb/MeV) of the measured points and of the model at the same\n"
          "energies: {'measured': (E, D, dD), 'model': (E, D, 0)}.")
      .def("__len__", [](const Compared& c) { return c.c.points.size(); })
      .def("__repr__", [](const Compared& c) {
        // Example: a set of 12 points with 9 inside prints as "Comparison(<label>, 12 points, 9
        // inside the band)".
        return "Comparison(" + hicap::reaction_label(c.c.reaction) + ", " +
               std::to_string(c.c.points.size()) + " points, " + std::to_string(c.c.inside) +
               " inside the band)";
      });

  m.def(
      "_compare",
      [](const Measured& d, const NuclideTable& table, bool allow_missing,
         const std::string& kinematics) {
        // allow_missing chooses between computing with a zero mass excess and raising; the hint
        // string becomes part of the error so the user learns which keyword relaxes it.
        hicap::ModelComparison r = hicap::compare_with_table(
            table, d.set, hicap::parse_kinematics(kinematics, "kinematics"),
            allow_missing ? hicap::Missing::as_zero : hicap::Missing::error,
            "allow_missing=True computes with a mass excess of 0 for them");
        // Each core warning is raised as a Python warning before the result is returned, so a
        // caller sees it even if it discards the comparison.
        for (const std::string& w : hicap::comparison_warnings(r)) hicap_python::warn(w);
        // `r` is not used after this line, so the comparison's point vector and the model are
        // moved rather than copied.
        return Compared{std::move(r.comparison), std::move(r.model)};
      },
      "measured"_a, "table"_a, "allow_missing"_a, "kinematics"_a);
  m.def(
      "validate",
      [](const py::object& masses, const std::string& estimates) {
        std::vector<Compared> all;
        // The built-in table in the variant that `estimates` names, passed through with_masses
        // together with the user's masses, so every bundled set is compared against the same
        // table.
        const NuclideTable table =
            with_masses(NuclideTable::builtin(hicap::parse_estimates(estimates, "estimates")),
                        masses, py::none());
        // One Comparison per bundled data set, in the order validate_bundled yields them; each
        // result is moved out of the core's vector.
        for (hicap::ModelComparison& r : hicap::validate_bundled(table)) {
          all.push_back(Compared{std::move(r.comparison), std::move(r.model)});
        }
        return all;
      },
      "masses"_a = py::none(), "estimates"_a = hicap::estimates_name(hicap::kDefaultEstimates),
      "The model against every measured excitation function that comes with hicap (EXFOR,\n"
      "CC BY 4.0), with the built-in table, as `hicap validate` reports it: a list of\n"
      "Comparison, one per data set. masses: user masses {nuclide: mass excess (MeV)}\n"
      "replacing the table's, as in Table.with_masses. estimates: the variant of the\n"
      "built-in table, as in Table.builtin ('frdm' or 'ame').");

  m.def(
      "barrier_distribution",
      [](const std::vector<double>& E, const std::vector<double>& sigma,
         const std::optional<std::vector<double>>& error) {
        // A dsigma of None is passed to the core as an empty vector; otherwise the three sequences
        // arrive as plain double vectors.
        return distribution_arrays(hicap::barrier_distribution(E, sigma, error.value_or(std::vector<double>{})));
      },
      "ecm"_a, "sigma"_a, "dsigma"_a = py::none(),
      "D(E) = d2(E sigma)/dE2 (mb/MeV) at the interior points of (ecm, sigma), by three-point\n"
      "differences, with errors from dsigma taken as independent: (E, D, dD).");
}

}  // namespace hicap_python
