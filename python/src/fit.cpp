// hicap._core: the barrier fit (hicap.fit) and the capture cross section over
// sets of barrier parameters (hicap.capture with arrays of VB, RB, W).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <vector>

#include <hicap/energy.hpp>
#include <hicap/error.hpp>
#include <hicap/fit.hpp>
#include <hicap/model.hpp>
#include <hicap/table.hpp>

#include "bindings.hpp"
#include "common.hpp"
#include "measured_type.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace hicap_python {
namespace {

using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A square matrix of the free parameters as a numpy array.
Array matrix(const std::vector<double>& m, std::size_t n) {
  // Allocates an n by n array and copies the first n*n values of m into it in row order, so m must
  // hold at least n*n values. For example, with n = 2, m[2] lands at row 1, column 0. With no free
  // parameters, n = 0 gives a 0 by 0 array and copies nothing.
  Array a({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(n)});
  for (std::size_t i = 0; i < n * n; ++i) a.mutable_data()[i] = m[i];
  return a;
}

// Builds a dict keyed by each fit parameter's name, from index 0 to kFitParameters - 1, holding v
// at that index. The values, errors, errors_scaled and model properties all go through it.
py::dict by_name(const hicap::PerFitParameter<double>& v) {
  py::dict d;
  for (std::size_t k = 0; k < hicap::kFitParameters; ++k) {
    d[hicap::fit_parameter_name(static_cast<hicap::FitParameter>(k))] = v[k];
  }
  return d;
}

// Turns the Python arguments into FitOptions, copies the measured sets and warns about repeated
// ones. It then builds the model for the first set's reaction and fits with the GIL released. The
// fit's own warnings are issued afterwards.
hicap::FitResult run_fit(const std::vector<const Measured*>& measured, const hicap::NuclideTable& table,
                         const std::vector<std::string>& free,
                         const std::vector<std::pair<std::string, double>>& fix,
                         std::optional<double> ecm_min, std::optional<double> ecm_max,
                         bool energy_errors, const std::string& kinematics) {
  // Raised first, because sets.front() below needs at least one set.
  if (measured.empty()) throw hicap::InputError("measured", 0, 0, "no measured data to fit");
  hicap::FitOptions o;
  for (const std::string& f : free) {
    // One entry of free may name several parameters. They are appended in the order given.
    for (hicap::FitParameter p : hicap::parse_fit_parameters(f)) o.free.push_back(p);
  }
  for (const auto& [name, value] : fix) {
    const hicap::FitParameter p = hicap::parse_fit_parameter(name);
    // A parameter that already holds a fixed value raises InputError, so a second entry for it
    // never overwrites the first.
    if (o.fixed[p]) throw hicap::InputError("option", 0, 0, name + " fixed twice");
    o.fixed[p] = value;
  }
  o.ecm_min = ecm_min;
  o.ecm_max = ecm_max;
  o.energy_errors = energy_errors;
  // "kinematics" is the label parse_kinematics uses in its error message.
  o.kinematics = hicap::parse_kinematics(kinematics, "kinematics");
  std::vector<hicap::MeasuredSet> sets;
  // push_back copies each MeasuredSet out of its Python-owned Measured object, so the fit below
  // works on its own vector.
  for (const Measured* m : measured) sets.push_back(m->set);
  // Repeated sets only produce a warning per note; the fit still goes ahead with all of them.
  for (const hicap::RepeatedSet& rep : hicap::repeated_sets(sets)) hicap_python::warn(rep.note);
  hicap::FitResult result;
  {
    // pybind11 reacquires the GIL when this guard is destroyed, including while an exception
    // unwinds. The InputError below therefore reaches Python with the GIL held.
    py::gil_scoped_release nogil;
    // Only the first set's reaction builds the model.
    const hicap::Reaction& r = sets.front().reaction;
    const hicap::Model model = hicap::evaluate(table, r);
    // Every nuclide of the reaction must be found in the table. Otherwise the error names the
    // table and lists the missing ones.
    if (!model.lookup.all_found()) {
      throw hicap::InputError(hicap::reaction_label(r), 0, 0,
                              "not in the table " + table.name() + ": " + hicap::missing_list(model.lookup));
    }
    result = hicap::fit(model, sets, o);
  }
  // The warnings wait until the GIL is held again, because warn raises a Python warning.
  for (const std::string& w : result.warnings) hicap_python::warn(w);
  return result;
}

// sigma[i, j] for parameter set i (VB[i], RB[i], W[i]) at energy ecm[j]; the
// reduced mass does not enter the capture cross section.
Array capture_sets(const Array& VB, const Array& RB, const Array& W, const Array& ecm) {
  // ecm may have any shape; only its element count m is used. The output is always n by m.
  const py::ssize_t n = VB.size(), m = ecm.size();
  if (RB.size() != n || W.size() != n) throw py::value_error("VB, RB and W must be of one length");
  Array out({n, m});
  const double *vb = VB.data(), *rb = RB.data(), *w = W.data(), *e = ecm.data();
  // Every parameter and energy is checked before the GIL is released, so a bad value raises before
  // any cross section is computed.
  for (py::ssize_t i = 0; i < n; ++i) hicap::check_barrier_parameters(vb[i], rb[i], w[i]);
  for (py::ssize_t j = 0; j < m; ++j) hicap::check_ecm(e[j], "ecm");
  double* res = out.mutable_data();
  {
    py::gil_scoped_release nogil;
    for (py::ssize_t i = 0; i < n; ++i) {
      // The setup is built once per parameter set and reused for all m energies.
      const hicap::ExcitationSetup s = hicap::setup_for(vb[i], rb[i], w[i], 1.0);
      // Row-major index: with m = 3, set i = 1 at energy j = 2 goes to res[5].
      for (py::ssize_t j = 0; j < m; ++j) res[i * m + j] = hicap::capture_at(s, e[j]).sigma_cap;
    }
  }
  return out;
}

}  // namespace

void register_fit(py::module_& m) {
  // A FitError thrown by the core reaches Python as hicap.FitError, a subclass of RuntimeError.
  auto& fit_error = py::register_exception<hicap::FitError>(m, "FitError", PyExc_RuntimeError);
  fit_error.doc() =
      "A fit that gives no result: too few points, no convergence, a parameter running to a\n"
      "non-physical value, or data that do not determine the free parameters.";

  using hicap::FitResult;
  // No constructor is bound, so a Fit comes only from _fit. Every property reads the FitResult
  // without changing it.
  py::class_<FitResult>(m, "Fit", "Barrier parameters fitted to measured excitation functions.")
      .def_property_readonly("reaction", [](const FitResult& r) { return r.reaction; })
      .def_property_readonly("values", [](const FitResult& r) { return by_name(r.value); },
                             "{'VB': MeV, 'W': MeV, 'RB': fm}: fitted, or fixed")
      .def_property_readonly("errors", [](const FitResult& r) { return by_name(r.error); },
                             "1-sigma errors from (J^T J)^-1 at the minimum (not scaled); NaN when fixed")
      .def_property_readonly("errors_scaled", [](const FitResult& r) { return by_name(r.error_scaled); },
                             "the errors times sqrt(chi2/ndf) when that exceeds 1, else the errors")
      .def_property_readonly("intervals", [](const FitResult& r) {
        py::dict d;
        // Only free parameters get an interval, keyed by name in the order of r.free.
        for (hicap::FitParameter p : r.free) {
          d[hicap::fit_parameter_name(p)] = py::make_tuple(r.interval_lo[p], r.interval_hi[p]);
        }
        return d;
      }, "{'VB': (lower, upper), ...} per free parameter: the profile-likelihood interval, where chi2\n"
         "minimised over the other free parameters is its minimum + 1 (NaN on a side it never reaches)")
      .def_property_readonly("error_to_quote", [](const FitResult& r) {
        // Names the errors property to use, as chosen by quote_scaled.
        return std::string(r.quote_scaled() ? "errors_scaled" : "errors");
      }, "'errors_scaled' when chi2/ndf > 1, else 'errors'")
      .def_readonly("p_value", &FitResult::p_value, "the probability of a chi2 at least this large")
      .def_readonly("warnings", &FitResult::warnings,
                    "what the numbers do not say by themselves (also issued as HicapWarning)")
      .def_property_readonly("model", [](const FitResult& r) { return by_name(r.model); },
                             "the model's own VB, W, RB")
      .def_property_readonly("free", [](const FitResult& r) {
        std::vector<std::string> f;
        // This order is the one matrix() lays out for covariance and correlation.
        for (hicap::FitParameter p : r.free) f.emplace_back(hicap::fit_parameter_name(p));
        return f;
      }, "the free parameters, in the order of covariance and correlation")
      .def_property_readonly("covariance", [](const FitResult& r) { return matrix(r.covariance, r.free.size()); },
                             "(J^T J)^-1 of the free parameters (unscaled)")
      .def_property_readonly("correlation", [](const FitResult& r) { return matrix(r.correlation, r.free.size()); })
      .def_readonly("chi2", &FitResult::chi2)
      .def_readonly("ndf", &FitResult::ndf, "points used - free parameters")
      .def_readonly("chi2_model", &FitResult::chi2_start, "chi2 at the model's values")
      .def_readonly("points_used", &FitResult::points_used)
      .def_readonly("iterations", &FitResult::iterations)
      .def_readonly("mu", &FitResult::mu, "reduced mass A1 A2 / (A1 + A2)")
      .def_property_readonly("left_out", [](const FitResult& r) {
        py::list l;
        for (const hicap::FitPoint& p : r.points) {
          // Only points with used false are listed, with left_out as the reason.
          if (!p.used) l.append(py::make_tuple(p.source, p.line, p.Ecm, p.left_out));
        }
        return l;
      }, "the points left out: (source, line, Ecm, reason)")
      .def(
          "curve",
          [](const FitResult& r, const py::object& ecm_obj, const std::string& band) {
            // Any band other than these two strings raises InputError before any energy is read.
            if (band != "scaled" && band != "unscaled") {
              throw hicap::InputError("band", 0, 0, "\"" + band + "\" is not scaled or unscaled");
            }
            const bool scaled = band == "scaled";
            // forcecast converts a number or a numeric sequence to doubles. A null result means
            // the object could not be converted. A scalar gives 0-d arrays in the returned tuple,
            // not floats.
            const Array ecm = Array::ensure(ecm_obj);
            if (!ecm) throw py::type_error("ecm must be a number or an array of numbers");
            std::vector<py::ssize_t> shape(ecm.shape(), ecm.shape() + ecm.ndim());
            Array s(shape), lo(shape), hi(shape);
            const double* e = ecm.data();
            // All energies are checked before any curve point is computed.
            for (py::ssize_t i = 0; i < ecm.size(); ++i) hicap::check_ecm(e[i], "ecm");
            double *ps = s.mutable_data(), *pl = lo.mutable_data(), *ph = hi.mutable_data();
            {
              py::gil_scoped_release nogil;
              for (py::ssize_t i = 0; i < ecm.size(); ++i) {
                // scaled picks the band that the curve docstring describes for band='scaled'.
                const hicap::FitCurvePoint c = hicap::fit_curve(r, e[i], scaled);
                ps[i] = c.sigma;
                pl[i] = c.lo;
                ph[i] = c.hi;
              }
            }
            return py::make_tuple(s, lo, hi);
          },
          "ecm"_a, "band"_a = "scaled",
          "The fitted capture cross section at ecm (MeV) and its 68 % band: (sigma, lo, hi) in\n"
          "mb, lo/hi = sigma -+ the standard deviation by linear propagation of the covariance,\n"
          "band='scaled' (the default) times sqrt(chi2/ndf) when that exceeds 1, 'unscaled' as it is.")
      .def("__repr__", [](const FitResult& r) {
        // std::to_string prints six decimals, so VB = 190.5 shows as 190.500000.
        std::string s = "Fit(" + hicap::reaction_label(r.reaction);
        for (std::size_t k = 0; k < hicap::kFitParameters; ++k) {
          s += std::string(", ") + hicap::fit_parameter_name(static_cast<hicap::FitParameter>(k)) + "=" +
               std::to_string(r.value[k]);
        }
        return s + ", chi2=" + std::to_string(r.chi2) + ", ndf=" + std::to_string(r.ndf) + ")";
      });

  // No argument has a default here; the Python layer passes every one.
  m.def("_fit", &run_fit, "measured"_a, "table"_a, "free"_a, "fix"_a, "ecm_min"_a, "ecm_max"_a,
        "energy_errors"_a, "kinematics"_a);
  m.def("_capture_sets", &capture_sets, "VB"_a, "RB"_a, "W"_a, "ecm"_a);
}

}  // namespace hicap_python
