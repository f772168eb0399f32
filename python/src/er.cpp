// hicap.er: evaporation-residue cross sections of one reaction (ErResult).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <hicap/averaging.hpp>
#include <hicap/calculate.hpp>
#include <hicap/er.hpp>
#include <hicap/model.hpp>
#include <hicap/reaction.hpp>
#include <hicap/table.hpp>

#include "bindings.hpp"
#include "common.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace hicap_python {

namespace {

// What er() returns: the energies, capture and P_CN as arrays, and per channel
// ("3n") the residue cross section and its band (pb), NaN where it cannot be
// computed.
struct Residues {
  // Label built by reaction_label from the model's reaction in the result, not from the Python
  // argument as given.
  std::string reaction;
  // Channel names in the order of the result's channels, so index j here matches index j in each
  // point's sigma, lo, hi and events vectors.
  std::vector<std::string> channels;
  // Each array has one entry per computed point, and the same index i refers to the same energy in
  // every array.
  Array Ecm, Elab, Estar, Elab_mid, Estar_mid, sigma_cap, P_CN;
  // Keyed by channel name; a maxima value is a dict of the peak's energies and cross sections, or
  // None when no maximum was found.
  py::dict sigma_pb, sigma_lo_pb, sigma_hi_pb, maxima;
  std::vector<std::string> warnings;
  // Stays None unless the calculation returned estimate sets.
  py::object estimate_sets = py::none();  // dict of arrays with mass_spread=True
  py::dict parameters;
  // Square matrix of side kErParameters, unpacked row by row from the fit's flat array.
  std::vector<std::vector<double>> covariance;
  std::string fitted_sha256;
  py::list cascade;
  bool mass_spread = false;
  // Filled only when the result carries event rates; otherwise it stays an empty dict.
  py::dict events_per_day;                 // per channel, with a target layer and a beam current
  // Stays None when the result has no beam-in-target data.
  py::object beam_in_target = py::none();  // dict of arrays with a backing or a target
  // Stays 0.0 whenever no event rates were computed.
  double target_atoms_per_cm2 = 0.0;
};

// Converts the Python arguments into one request used by both er and er_optimise. The beam current
// and separator efficiency are copied unchecked, and the backing layers keep their given order.
hicap::ErRequest make_request(const py::object& reaction, const std::optional<Array>& ecm,
                              const std::optional<Array>& estar, const std::optional<Array>& elab,
                              const std::vector<std::string>& channels, double target_loss,
                              double beam_spread, const std::string& kinematics,
                              const std::vector<std::string>& backing, const std::optional<std::string>& target,
                              double beam_current, double efficiency) {
  hicap::ErRequest q;
  q.calc.reaction = to_reaction(reaction);
  q.calc.kinematics = hicap::parse_kinematics(kinematics, "kinematics");
  q.calc.averaging = hicap::Averaging{target_loss, beam_spread};
  set_energies(q.calc, ecm, elab, estar);
  std::string list;
  // The parser takes one comma-separated string, so the list is joined first: ["3n", "4n"] becomes
  // "3n,4n", and an empty list gives an empty string.
  for (const std::string& c : channels) list += (list.empty() ? "" : ",") + c;
  q.channels = hicap::parse_channels(list, "channels");
  for (const std::string& l : backing) q.stack.backing.push_back(hicap::parse_layer(l, true));
  // The target layer is optional; without it only the backing layers, if any, make up the stack.
  if (target) q.stack.target = hicap::parse_target_layer(*target);
  q.beam_current_pua = beam_current;
  q.separator_efficiency = efficiency;
  return q;
}

// Runs the calculation and copies the result into a Residues, turning per-point fields into numpy
// arrays and per-channel fields into dicts keyed by channel name.
Residues er(const py::object& reaction, const NuclideTable& table, const std::optional<Array>& ecm,
            const std::optional<Array>& estar, const std::optional<Array>& elab,
            const std::vector<std::string>& channels, double target_loss, double beam_spread,
            const std::string& kinematics, const std::vector<std::string>& backing,
            const std::optional<std::string>& target, double beam_current, double efficiency,
            bool mass_spread) {
  hicap::ErRequest q = make_request(reaction, ecm, estar, elab, channels, target_loss, beam_spread,
                                    kinematics, backing, target, beam_current, efficiency);
  // Asks the calculation for the two alternative mass-estimate sets only when mass_spread is true.
  q.estimate_sets = mass_spread;
  // Layers slow the beam before it reaches the reaction, so energies given in any frame other than
  // the lab are refused with a ValueError before any calculation runs.
  if (!q.stack.empty() && q.calc.frame != hicap::EnergyFrame::Lab) {
    throw py::value_error("backing and target take the beam's energy before them: give it with elab");
  }
  const hicap::ErResult r = hicap::calculate_er(table, q);
  Residues o;
  o.reaction = hicap::reaction_label(r.model.reaction);
  const std::size_t n = r.points.size();
  // Builds one array of length n by applying get to each point in order; it captures r and n by
  // reference and is only called within this function.
  auto column = [&](auto get) {
    Array a = new_array(n);
    double* d = a.mutable_data();
    for (std::size_t i = 0; i < n; ++i) d[i] = get(r.points[i]);
    return a;
  };
  o.Ecm = column([](const hicap::ErPoint& p) { return p.Ecm; });
  o.Elab = column([](const hicap::ErPoint& p) { return p.Elab; });
  o.Estar = column([](const hicap::ErPoint& p) { return p.Estar; });
  o.Elab_mid = column([](const hicap::ErPoint& p) { return p.Elab_mid; });
  o.Estar_mid = column([](const hicap::ErPoint& p) { return p.Estar_mid; });
  o.sigma_cap = column([](const hicap::ErPoint& p) { return p.sigma_cap; });
  o.P_CN = column([](const hicap::ErPoint& p) { return p.P_CN; });
  // For every channel j, three arrays are read from slot j of each point and stored under the
  // channel's name, so a channel's band arrays line up with its sigma array.
  for (std::size_t j = 0; j < r.channels.size(); ++j) {
    const std::string c = hicap::channel_name(r.channels[j]);
    o.channels.push_back(c);
    o.sigma_pb[py::str(c)] = column([j](const hicap::ErPoint& p) { return p.sigma[j]; });
    o.sigma_lo_pb[py::str(c)] = column([j](const hicap::ErPoint& p) { return p.lo[j]; });
    o.sigma_hi_pb[py::str(c)] = column([j](const hicap::ErPoint& p) { return p.hi[j]; });
    // Maxima are indexed by the same j as the channels.
    const hicap::ErMaximum& m = r.maxima[j];
    // A channel without a found maximum maps to None instead of a dict.
    o.maxima[py::str(c)] = m.found ? py::object(py::dict("Estar"_a = m.Estar, "Elab"_a = m.Elab,
                                                          "Ecm"_a = m.Ecm, "sigma_pb"_a = m.sigma,
                                                          "sigma_lo_pb"_a = m.lo, "sigma_hi_pb"_a = m.hi))
                                   : py::object(py::none());
  }
  // Like column, sets_column reads index i of the estimate sets for i below n, so it expects one
  // estimate-set entry per point.
  if (!r.estimate_sets.empty()) {
    py::dict d;
    auto sets_column = [&](auto get) {
      Array a = new_array(n);
      for (std::size_t i = 0; i < n; ++i) a.mutable_data()[i] = get(r.estimate_sets[i]);
      return a;
    };
    using S = hicap::ErSpreadPoint;
    d["Q_ame_MeV"] = sets_column([](const S& e) { return e.Q_ame; });
    d["Q_frdm_MeV"] = sets_column([](const S& e) { return e.Q_frdm; });
    d["Estar_ame_MeV"] = sets_column([](const S& e) { return e.Estar_ame; });
    d["Estar_frdm_MeV"] = sets_column([](const S& e) { return e.Estar_frdm; });
    for (std::size_t j = 0; j < r.channels.size(); ++j) {
      const std::string c = hicap::channel_name(r.channels[j]);
      // Keys embed the channel name, e.g. channel "3n" gives "sigma_3n_ame_pb" and
      // "sigma_3n_frdm_pb".
      d[py::str("sigma_" + c + "_ame_pb")] = sets_column([j](const S& e) { return e.sigma_ame[j]; });
      d[py::str("sigma_" + c + "_frdm_pb")] = sets_column([j](const S& e) { return e.sigma_frdm[j]; });
    }
    o.estimate_sets = d;
  }
  o.warnings = r.warnings;
  // Each warning is both kept on the result and raised through warn, so Python sees it at call
  // time and can read it back later.
  for (const std::string& w : r.warnings) hicap_python::warn(w);
  // One entry per parameter in kAllErParameters, named by er_parameter_name.
  for (hicap::ErParameter p : hicap::kAllErParameters) o.parameters[hicap::er_parameter_name(p)] = r.fit.p[p];
  // The flat covariance is row-major: entry (a, b) sits at a * kErParameters + b, e.g. with 3
  // parameters, (1, 2) is index 5.
  o.covariance.assign(hicap::kErParameters, std::vector<double>(hicap::kErParameters));
  for (std::size_t a = 0; a < hicap::kErParameters; ++a) {
    for (std::size_t b = 0; b < hicap::kErParameters; ++b) {
      o.covariance[a][b] = r.fit.covariance[a * hicap::kErParameters + b];
    }
  }
  o.fitted_sha256 = r.fit.data_sha256;
  // A cascade nuclide without a found mass gets mass_excess None and mass_source "missing"; S_n
  // and B_LD are copied either way.
  for (const hicap::CascadeNuclide& c : r.cascade) {
    o.cascade.append(py::dict("nuclide"_a = c.label(), "A"_a = c.A, "Z"_a = c.Z,
                              "mass_excess"_a = c.found ? py::object(py::float_(c.mass_excess)) : py::object(py::none()),
                              "mass_source"_a = c.found ? std::string(hicap::source_name(c.source)) : std::string("missing"),
                              "S_n"_a = c.S_n, "B_LD"_a = c.B_LD));
  }
  o.mass_spread = r.mass_spread;
  // Event rates and target atom density are copied together, only when the result flags that
  // events were computed.
  if (r.events) {
    for (std::size_t j = 0; j < r.channels.size(); ++j) {
      o.events_per_day[py::str(hicap::channel_name(r.channels[j]))] =
          column([j](const hicap::ErPoint& p) { return p.events[j]; });
    }
    o.target_atoms_per_cm2 = r.target_atoms;
  }
  // beams_dict turns the per-energy beam data into the dict of arrays described on beam_in_target.
  if (!r.beam.empty()) o.beam_in_target = beams_dict(r.beam);
  return o;
}

// The optimum beam energy of each channel: a dict channel -> dict or None.
py::dict er_optimise(const py::object& reaction, const NuclideTable& table,
                     const std::vector<std::string>& channels, double target_loss, double beam_spread,
                     const std::string& kinematics, const std::vector<std::string>& backing,
                     const std::optional<std::string>& target, double beam_current, double efficiency) {
  // No energies are passed, so the request carries only the reaction, channels and stack, and the
  // optimiser searches the energy itself.
  hicap::ErRequest q = make_request(reaction, std::nullopt, std::nullopt, std::nullopt, channels, target_loss,
                                    beam_spread, kinematics, backing, target, beam_current, efficiency);
  py::dict out;
  for (const hicap::ErOptimum& x : hicap::optimise_er(table, q)) {
    // An optimum that lists nuclides without masses gets a dict of NaN values plus that list,
    // instead of None.
    if (!x.missing.empty()) {
      // Cannot be computed: NaN, and which nuclides lack a mass.
      const double nan = std::numeric_limits<double>::quiet_NaN();
      py::dict d("elab_beam"_a = nan, "elab_in_target"_a = nan, "elab_mid"_a = nan, "estar_mid"_a = nan,
                 "sigma_pb"_a = nan, "sigma_lo_pb"_a = nan, "sigma_hi_pb"_a = nan, "missing"_a = x.missing);
      // The NaN events_per_day key appears only when a positive beam current was requested,
      // matching when a computed rate would be present.
      if (q.beam_current_pua > 0.0) d["events_per_day"] = nan;
      out[py::str(hicap::channel_name(x.x))] = d;
      continue;
    }
    // An optimum that was not found, with no missing masses, maps to None.
    if (!x.found) {
      out[py::str(hicap::channel_name(x.x))] = py::none();
      continue;
    }
    // Index 0 is read from sigma, lo and hi, so each optimum's point is taken to hold the values
    // of its own channel alone.
    py::dict d("elab_beam"_a = x.elab_beam, "elab_in_target"_a = x.beam.elab_enter,
               "elab_mid"_a = x.point.Elab_mid, "estar_mid"_a = x.point.Estar_mid,
               "sigma_pb"_a = x.point.sigma[0], "sigma_lo_pb"_a = x.point.lo[0],
               "sigma_hi_pb"_a = x.point.hi[0]);
    // The event rate is added only when the point carries one.
    if (!x.point.events.empty()) d["events_per_day"] = x.point.events[0];
    out[py::str(hicap::channel_name(x.x))] = d;
  }
  return out;
}

}  // namespace

void register_er(py::module_& m) {
  // Every field is exposed read-only, so Python code can read results but not change them.
  py::class_<Residues>(m, "Residues", "Evaporation-residue cross sections of one reaction (see hicap.er).")
      .def_readonly("reaction", &Residues::reaction)
      .def_readonly("channels", &Residues::channels, "the channels, e.g. ['3n', '4n']")
      .def_readonly("Ecm", &Residues::Ecm, "centre-of-mass energies (MeV), of the beam entering the target")
      .def_readonly("Elab", &Residues::Elab, "laboratory energies of the projectile (MeV)")
      .def_readonly("Estar", &Residues::Estar, "excitation energies E* = Ecm + Q (MeV)")
      .def_readonly("Elab_mid", &Residues::Elab_mid, "Elab in the middle of the target (MeV)")
      .def_readonly("Estar_mid", &Residues::Estar_mid, "E* in the middle of the target (MeV)")
      .def_readonly("sigma_cap", &Residues::sigma_cap, "capture cross section, the converged partial-wave sum (mb)")
      .def_readonly("P_CN", &Residues::P_CN, "capture-weighted mean fusion probability")
      .def_readonly("sigma_pb", &Residues::sigma_pb, "dict channel -> residue cross sections (pb); NaN where not computable")
      .def_readonly("sigma_lo_pb", &Residues::sigma_lo_pb, "dict channel -> lower edge of the 68 % band (pb)")
      .def_readonly("sigma_hi_pb", &Residues::sigma_hi_pb, "dict channel -> upper edge of the 68 % band (pb)")
      .def_readonly("maxima", &Residues::maxima, "dict channel -> the largest value over the energies, or None")
      .def_readonly("warnings", &Residues::warnings)
      .def_readonly("estimate_sets", &Residues::estimate_sets,
                    "with mass_spread=True: a dict of arrays, one value per energy at the same Ecm under\n"
                    "the built-in table's two estimate sets: Q_ame_MeV, Q_frdm_MeV, Estar_ame_MeV,\n"
                    "Estar_frdm_MeV, sigma_<x>n_ame_pb, sigma_<x>n_frdm_pb; else None")
      .def_readonly("parameters", &Residues::parameters, "the model's fitted global parameters")
      .def_readonly("covariance", &Residues::covariance, "their covariance, in the order of parameters")
      .def_readonly("fitted_sha256", &Residues::fitted_sha256, "SHA-256 of the data the parameters were fitted to")
      .def_readonly("cascade", &Residues::cascade, "the compound nucleus and its daughters: masses and sources")
      .def_readonly("mass_spread", &Residues::mass_spread,
                    "True when the band spans the other mass-estimate set too")
      .def_readonly("events_per_day", &Residues::events_per_day,
                    "dict channel -> residues per day (with target= and beam_current=)")
      .def_readonly("beam_in_target", &Residues::beam_in_target,
                    "with backing= or target=: a dict of arrays (MeV, lab), one value per energy: elab_beam, "
                    "backing_loss, elab_in_target, spread_in_target, target_loss, target_straggling, elab_mid")
      .def_readonly("target_atoms_per_cm2", &Residues::target_atoms_per_cm2,
                    "atoms of the reaction's target element per cm2 in the target layer")
      .def("__repr__", [](const Residues& r) {
        // The energy count is the length of Ecm, which equals the number of computed points.
        return "<hicap.Residues " + r.reaction + ", " + std::to_string(r.Ecm.size()) + " energies>";
      });
  // Each argument is named but given no default, so callers must pass all of them; efficiency is
  // exposed under the name separator_efficiency.
  m.def("_er", &er, "reaction"_a, "table"_a, "ecm"_a, "estar"_a, "elab"_a, "channels"_a, "target_loss"_a,
        "beam_spread"_a, "kinematics"_a, "backing"_a, "target"_a, "beam_current"_a, "separator_efficiency"_a,
        "mass_spread"_a);
  // Takes the same arguments as _er, without the energies and mass_spread.
  m.def("_er_optimise", &er_optimise, "reaction"_a, "table"_a, "channels"_a, "target_loss"_a, "beam_spread"_a,
        "kinematics"_a, "backing"_a, "target"_a, "beam_current"_a, "separator_efficiency"_a);
}

}  // namespace hicap_python
