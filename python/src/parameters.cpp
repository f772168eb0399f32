// The model's formulas for barrier parameters the caller gives (fits, what-ifs):
// the capture cross section, the band factor, the partial-wave transmissions
// and the barrier distribution D(E).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include <hicap/energy.hpp>
#include <hicap/model.hpp>

#include "bindings.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;

Array energies(const py::object& ecm_obj) {
  if (py::isinstance<py::str>(ecm_obj)) throw py::type_error("ecm must be a number or an array of numbers");
  const Array ecm = Array::ensure(ecm_obj);
  if (!ecm) throw py::type_error("ecm must be a number or an array of numbers");
  // The energies the command line would refuse: not finite, or at or below
  // 0 MeV, where the formula gives no cross section.
  for (py::ssize_t i = 0; i < ecm.size(); ++i) hicap::check_ecm(ecm.data()[i], "ecm");
  return ecm;
}

py::object distribution(const py::object& ecm_obj, double VB, double RB, double W) {
  const Array ecm = energies(ecm_obj);
  hicap::check_barrier_parameters(VB, RB, W);
  const hicap::ExcitationSetup s = hicap::setup_for(VB, RB, W, 1.0);
  std::vector<py::ssize_t> shape(ecm.shape(), ecm.shape() + ecm.ndim());
  Array out(shape);
  for (py::ssize_t i = 0; i < ecm.size(); ++i) {
    out.mutable_data()[i] = hicap::barrier_distribution_at(s, ecm.data()[i]);
  }
  if (ecm.ndim() == 0) return py::float_(out.data()[0]);
  return out;
}

// T[i, L] at each energy for L = 0..lmax ("auto": to the last wave that is open
// at any of the energies).
Array transmission(const py::object& ecm_obj, double VB, double RB, double W, double mu,
                   const std::string& lmax_text) {
  const Array ecm = energies(ecm_obj);
  const hicap::PartialWaves pw = hicap::parse_lmax(lmax_text, "lmax");
  hicap::check_barrier_parameters(VB, RB, W);
  const hicap::ExcitationSetup s = hicap::setup_for(VB, RB, W, mu);
  const py::ssize_t n = ecm.size();
  std::vector<std::vector<double>> rows(static_cast<std::size_t>(n));
  std::size_t waves = pw.converged ? 1 : static_cast<std::size_t>(pw.lmax) + 1;
  {
    py::gil_scoped_release nogil;
    for (py::ssize_t i = 0; i < n; ++i) {
      std::vector<double>& t = rows[static_cast<std::size_t>(i)];
      hicap::evaluate_with(s, ecm.data()[i], pw, &t);
      waves = std::max(waves, t.size());
    }
  }
  Array out({n, static_cast<py::ssize_t>(waves)});
  double* o = out.mutable_data();
  for (py::ssize_t i = 0; i < n; ++i) {
    const std::vector<double>& t = rows[static_cast<std::size_t>(i)];
    for (std::size_t l = 0; l < waves; ++l) o[static_cast<std::size_t>(i) * waves + l] = l < t.size() ? t[l] : 0.0;
  }
  return out;
}

// The capture cross section (mb) at each energy for caller-given barrier parameters.
// The reduced mass does not enter the capture cross section; an old caller's
// mu is accepted and ignored.
py::object capture(const py::object& ecm_obj, double VB, double RB, double W,
                   const py::object& /*mu*/) {
  const Array ecm = energies(ecm_obj);
  hicap::check_barrier_parameters(VB, RB, W);
  const hicap::ExcitationSetup s = hicap::setup_for(VB, RB, W, 1.0);
  std::vector<py::ssize_t> shape(ecm.shape(), ecm.shape() + ecm.ndim());
  Array out(shape);
  const double* in = ecm.data();
  double* res = out.mutable_data();
  const py::ssize_t n = ecm.size();
  {
    py::gil_scoped_release nogil;
    for (py::ssize_t i = 0; i < n; ++i) res[i] = hicap::capture_at(s, in[i]).sigma_cap;
  }
  if (ecm.ndim() == 0) return py::float_(res[0]);
  return out;
}

py::object band_factor(const py::object& ecm_obj, double VB) {
  const Array ecm = Array::ensure(ecm_obj);
  if (!ecm) throw py::type_error("ecm must be a number or an array of numbers");
  std::vector<py::ssize_t> shape(ecm.shape(), ecm.shape() + ecm.ndim());
  Array out(shape);
  const double* in = ecm.data();
  double* res = out.mutable_data();
  for (py::ssize_t i = 0; i < ecm.size(); ++i) res[i] = hicap::band_factor(in[i], VB);
  if (ecm.ndim() == 0) return py::float_(res[0]);
  return out;
}

}  // namespace

void register_parameter_functions(py::module_& m) {
  m.def("capture", &capture, "ecm"_a, "VB"_a, "RB"_a, "W"_a, "mu"_a = py::none(),
        "Capture cross section (mb) at each centre-of-mass energy ecm (MeV) for a Gaussian\n"
        "distribution of barriers of mean height VB (MeV), radius RB (fm) and width W (MeV).\n"
        "The reduced mass does not enter it (mu is accepted for old callers and ignored).\n"
        "A number gives a number; an array gives an array of the same shape. The same\n"
        "numbers as calc() for the model's parameters.");
  m.def("band_factor", &band_factor, "ecm"_a, "VB"_a,
        "The uncertainty band factor at ecm (MeV) for a barrier of height VB (MeV).");
  m.def("barrier_distribution_at", &distribution, "ecm"_a, "VB"_a, "RB"_a, "W"_a,
        "The model's barrier distribution D(E) = d2(E sigma_cap)/dE2 (mb/MeV) at each ecm (MeV)\n"
        "for barrier parameters VB (MeV), RB (fm), W (MeV): the Gaussian\n"
        "10 pi RB^2 / (sqrt(2 pi) W) exp(-(E - VB)^2 / (2 W^2)). A number gives a number, an\n"
        "array an array of the same shape.");
  m.def(
      "_transmission", &transmission, "ecm"_a, "VB"_a, "RB"_a, "W"_a, "mu"_a, "lmax"_a);
}
