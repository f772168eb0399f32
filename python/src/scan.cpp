// hicap.scan: many reactions on all cores, as columns named by the core.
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
#include <hicap/calculate.hpp>
#include <hicap/compare.hpp>
#include <hicap/energy.hpp>
#include <hicap/error.hpp>
#include <hicap/measured.hpp>
#include <hicap/model.hpp>
#include <hicap/reaction.hpp>
#include <hicap/er.hpp>
#include <hicap/scan.hpp>
#include <hicap/table.hpp>


#include "bindings.hpp"
#include "common.hpp"
#include "measured_type.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace hicap_python {

namespace {

// Many reactions on all cores. The rows as columns named as the core names them
// ("columns" in order): the Python layer makes the structured array.
py::dict scan(const std::vector<py::object>& reaction_objs, const NuclideTable& table,
              const std::vector<std::pair<std::string, double>>& points,
              const std::string& lmax_text, bool curves, bool allow_missing, unsigned jobs,
              const py::object& progress, double target_loss, double beam_spread,
              const std::string& curve_kind, const std::vector<double>& curve_values,
              const std::string& sort, long top, const std::string& kinematics,
              const std::vector<std::string>& er_channels, const std::vector<std::string>& backing,
              const std::optional<std::string>& target, double beam_current, double efficiency,
              bool mass_spread) {
  const hicap::PartialWaves pw = hicap::parse_lmax(lmax_text, "lmax");
  const hicap::Kinematics kin = hicap::parse_kinematics(kinematics, "kinematics");
  std::vector<hicap::Reaction> reactions;
  reactions.reserve(reaction_objs.size());
  for (const py::object& o : reaction_objs) reactions.push_back(to_reaction(o));
  hicap::ScanOptions so;
  for (const auto& [kind, value] : points) {
    hicap::ScanEnergy p;
    p.value = value;
    bool known = false;
    for (auto k : {hicap::ScanEnergy::Kind::Estar, hicap::ScanEnergy::Kind::Ecm, hicap::ScanEnergy::Kind::EcmOverVB,
                   hicap::ScanEnergy::Kind::Elab}) {
      if (kind == hicap::point_kind_name(k)) {
        p.kind = k;
        known = true;
      }
    }
    if (!known) throw py::value_error("unknown kind of point: " + kind);
    so.points.push_back(p);
  }
  so.averaging = {target_loss, beam_spread};
  hicap::check_averaging(so.averaging);
  for (const std::string& l : backing) so.stack.backing.push_back(hicap::parse_layer(l, true));
  if (target) so.stack.target = hicap::parse_target_layer(*target);
  so.er_beam_current = beam_current;
  so.er_separator_efficiency = efficiency;
  if (curve_kind == "ecm") so.curve_grid.kind = hicap::CurveGrid::Kind::Ecm;
  else if (curve_kind == "elab") so.curve_grid.kind = hicap::CurveGrid::Kind::Elab;
  else if (curve_kind == "estar") so.curve_grid.kind = hicap::CurveGrid::Kind::Estar;
  else if (!curve_kind.empty()) throw py::value_error("curve_grid: give ('ecm'|'elab'|'estar', energies)");
  so.curve_grid.values = curve_values;
  so.converged = pw.converged;
  so.lmax = pw.lmax;
  so.curves = curves;
  so.allow_missing = allow_missing;
  so.mass_spread = mass_spread;
  so.jobs = jobs;
  so.kinematics = kin;
  if (!er_channels.empty()) {
    std::string list;
    for (const std::string& c : er_channels) list += (list.empty() ? "" : ",") + c;
    so.er_channels = hicap::parse_channels(list, "er");
  }
  hicap::check_points(so.points);
  // A Python exception (KeyboardInterrupt from Ctrl-C, or one raised by the
  // progress callback) ends the scan at the next reaction and is raised here.
  bool raised = false;
  if (!progress.is_none()) {
    so.progress = [&progress, &raised](std::size_t done, std::size_t total) {
      py::gil_scoped_acquire gil;
      if (raised) return;
      try {
        progress(done, total);
      } catch (py::error_already_set& e) {
        e.restore();
        raised = true;
      }
    };
  }
  so.stop = [&raised] {
    py::gil_scoped_acquire gil;
    if (!raised && PyErr_CheckSignals() != 0) raised = true;
    return raised;
  };
  std::vector<hicap::ScanRow> rows;
  {
    py::gil_scoped_release nogil;
    rows = hicap::scan(table, reactions, so);
  }
  if (raised) throw py::error_already_set();
  const bool averaged = hicap::averaged(so), events = beam_current > 0.0;
  if (!sort.empty()) hicap::sort_rows(rows, so.points, averaged, sort, so.er_channels, events, mass_spread);
  if (top >= 0 && static_cast<std::size_t>(top) < rows.size()) rows.resize(static_cast<std::size_t>(top));

  // The columns as the core names them, in its order.
  const std::vector<std::string> names =
      hicap::summary_columns(so.points, averaged, so.er_channels, events, mass_spread);
  const std::size_t n = rows.size();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::size_t nv = names.size() - 2 - hicap::kNuclideValues - hicap::kSourceValues;
  std::vector<Array> cols;  // every real-number column: the model's values, then the points'
  for (std::size_t k = 0; k < nv; ++k) cols.push_back(new_array(n));
  std::vector<py::array_t<long>> whole;  // the nuclides' A and Z
  for (std::size_t k = 0; k < hicap::kNuclideValues; ++k) whole.emplace_back(static_cast<py::ssize_t>(n));
  std::array<py::list, hicap::kSourceValues> sources;
  py::list labels, status, no_energy, missing, message, computed, curve_list;
  for (std::size_t i = 0; i < n; ++i) {
    const hicap::ScanRow& row = rows[i];
    const std::array<long, hicap::kNuclideValues> a = hicap::nuclide_values(row.model.reaction);
    for (std::size_t k = 0; k < hicap::kNuclideValues; ++k) whole[k].mutable_data()[i] = a[k];
    const auto src = hicap::source_values(row.model.lookup);
    for (std::size_t k = 0; k < hicap::kSourceValues; ++k) sources[k].append(std::string(src[k]));
    if (row.computed) {
      const std::vector<double> v = hicap::summary_numbers(row, averaged);
      for (std::size_t k = 0; k < nv; ++k) cols[k].mutable_data()[i] = v[k];
    } else {
      for (std::size_t k = 0; k < nv; ++k) cols[k].mutable_data()[i] = nan;
    }
    labels.append(hicap::reaction_label(row.model.reaction));
    status.append(hicap::scan_status(row, so.points));
    no_energy.append(hicap::no_energy_reason(row, so.points, kin));
    missing.append(py::cast(missing_of(row.model.lookup)));
    message.append(!row.error.empty()              ? row.error
                   : row.model.lookup.all_found() ? std::string()
                                                  : hicap::reaction_label(row.model.reaction) + ": " +
                                                        hicap::missing_message(table, row.model.lookup));
    computed.append(row.computed);
    if (curves) {
      if (!row.computed) {
        curve_list.append(py::none());
        continue;
      }
      const std::size_t m = row.curve.size();
      Array ecm = new_array(m), elab = new_array(m), estar = new_array(m), sig = new_array(m),
            hi = new_array(m), lo = new_array(m), band = new_array(m), sT = new_array(m),
            mL = new_array(m), D = new_array(m);
      for (std::size_t k = 0; k < m; ++k) {
        const hicap::AveragedPoint& p = row.curve[k];
        ecm.mutable_data()[k] = p.Ecm;
        elab.mutable_data()[k] = p.Elab;
        estar.mutable_data()[k] = p.Estar;
        sig.mutable_data()[k] = p.sigma_cap;
        hi.mutable_data()[k] = p.sigma_hi;
        lo.mutable_data()[k] = p.sigma_lo;
        band.mutable_data()[k] = row.curve_band[k];
        sT.mutable_data()[k] = p.sigma_T;
        mL.mutable_data()[k] = p.mean_L;
        D.mutable_data()[k] = row.curve_D[k];
      }
      py::dict c;
      c["ecm"] = ecm;
      c["elab"] = elab;
      c["estar"] = estar;
      c["sigma_cap"] = sig;
      c["sigma_hi"] = hi;
      c["sigma_lo"] = lo;
      c["band"] = band;
      c["sigma_T"] = sT;
      c["mean_L"] = mL;
      c["D"] = D;
      curve_list.append(c);
    }
  }
  py::dict d;
  d["columns"] = names;
  d["reaction"] = labels;
  for (std::size_t k = 0; k < hicap::kNuclideValues; ++k) d[hicap::kNuclideColumns[k]] = whole[k];
  for (std::size_t k = 0; k < cols.size(); ++k) {
    d[py::str(names[k + 1 + hicap::kNuclideValues])] = cols[k];
  }
  for (std::size_t k = 0; k < hicap::kSourceValues; ++k) d[hicap::kSourceColumns[k]] = sources[k];
  d["status"] = status;
  d["no_energy"] = no_energy;
  d["missing"] = missing;
  d["message"] = message;  // what is missing, as the core words it; "" when nothing is
  d["computed"] = computed;
  d["curves"] = curves ? py::object(curve_list) : py::object(py::none());
  return d;
}

}  // namespace

void register_scan(py::module_& m) {
  m.def("_scan", &scan, "reactions"_a, "table"_a, "points"_a, "lmax"_a, "curves"_a,
        "allow_missing"_a, "jobs"_a, "progress"_a, "target_loss"_a, "beam_spread"_a,
        "curve_kind"_a, "curve_values"_a, "sort"_a, "top"_a, "kinematics"_a, "er_channels"_a, "backing"_a, "target"_a, "beam_current"_a,
        "separator_efficiency"_a, "mass_spread"_a);
}

}  // namespace hicap_python
