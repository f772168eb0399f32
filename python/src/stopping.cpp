// hicap.stopping: stopping powers of an ion in a material, and with a
// thickness the passage through the layer, as the columns of the command
// line's table.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <vector>

#include <hicap/stopping.hpp>

#include "bindings.hpp"
#include "common.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace hicap_python {

namespace {

// The columns of `hicap stopping --format csv`, by the same names, as numpy
// arrays in a dict (in the CSV's order); dEdx_keV_um is NaN where the
// material's density is not known.
py::dict stopping(const std::string& ion_text, const std::string& target,
                  const std::optional<Array>& mev_per_u, const std::optional<Array>& elab) {
  if (mev_per_u && elab) throw py::value_error("give at most one of mev_per_u and elab");
  const hicap::Ion ion = hicap::parse_ion(ion_text);
  const hicap::LayerSpec layer = hicap::parse_layer(target, false);
  std::vector<double> elabs;
  if (elab) {
    elabs.assign(elab->data(), elab->data() + elab->size());
  } else {
    const std::vector<double> per_u = mev_per_u
                                          ? std::vector<double>(mev_per_u->data(), mev_per_u->data() + mev_per_u->size())
                                          : hicap::default_stopping_mev_per_u();
    for (double e : per_u) elabs.push_back(e * ion.A);
  }
  std::vector<hicap::StoppingRow> rows;
  {
    py::gil_scoped_release release;
    rows = hicap::stopping_table(ion, layer, elabs);
  }
  py::dict d;
  auto column = [&](const char* name, auto get) {
    Array a = new_array(rows.size());
    double* p = a.mutable_data();
    for (std::size_t i = 0; i < rows.size(); ++i) p[i] = get(rows[i]);
    d[name] = a;
  };
  using R = hicap::StoppingRow;
  column("Elab_MeV", [](const R& r) { return r.elab; });
  column("MeV_per_u", [](const R& r) { return r.mev_per_u; });
  column("dEdx_e_MeV_cm2_mg", [](const R& r) { return r.s.electronic; });
  column("dEdx_n_MeV_cm2_mg", [](const R& r) { return r.s.nuclear; });
  column("dEdx_MeV_cm2_mg", [](const R& r) { return r.s.total(); });
  column("dEdx_keV_um", [](const R& r) { return r.kev_um; });
  if (layer.thickness_mg_cm2 > 0.0) {
    column("Elab_out_MeV", [](const R& r) { return r.passage.e_out; });
    column("energy_loss_MeV", [](const R& r) { return r.passage.loss; });
    column("straggling_MeV", [](const R& r) { return r.passage.straggling; });
  }
  return d;
}

}  // namespace

void register_stopping(py::module_& m) {
  m.def("_stopping", &stopping, "ion"_a, "target"_a, "mev_per_u"_a = py::none(), "elab"_a = py::none(),
        "The stopping table of an ion in TARGET[:THICKNESS[:DENSITY]] (see hicap.stopping).");
  m.def("_stopping_model", [] {
    return py::make_tuple(hicap::stopping_model_name(), hicap::stopping_references());
  }, "The stopping formulation's name and its references.");
}

}  // namespace hicap_python
