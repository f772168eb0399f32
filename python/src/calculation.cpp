// hicap.calc: one reaction's calculation (Calculation, Barrier, Energetics) and
// the model's barrier distribution.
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
#include <hicap/scan.hpp>
#include <hicap/table.hpp>
#include <hicap/target.hpp>


#include "bindings.hpp"
#include "common.hpp"
#include "measured_type.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace hicap_python {

namespace {

// The result of calc(): the model of one reaction and its excitation function.
struct Calculation {
  hicap::Model model;
  std::string table_name;
  std::vector<std::pair<std::string, std::string>> missing;
  int lmax = 100;             // the highest partial wave of any energy's sum
  std::string lmax_rule;      // "auto" or the fixed number asked for
  hicap::Averaging averaging;
  hicap::Kinematics kinematics = hicap::kDefaultKinematics;
  double M1 = 0.0, M2 = 0.0;
  Array ecm, elab, estar, ecm_mid, elab_mid, estar_mid;
  Array sigma_cap, band, sigma_hi, sigma_lo, sigma_T, mean_L, D;
  py::object T = py::none();
  py::object sigma_L = py::none();
  py::object beam_in_target = py::none();  // dict of arrays with a backing or a target
  py::object mass_spread = py::none();     // dict of arrays with mass_spread=True
  bool through_stack = false;
};

Calculation calc(const py::object& reaction, const NuclideTable& table,
                 const std::optional<Array>& ecm_in, const std::optional<Array>& estar_in,
                 const std::optional<Array>& elab_in, const std::string& lmax_text,
                 bool partial_waves, bool allow_missing, double target_loss,
                 double beam_spread, const std::string& kinematics,
                 const std::vector<std::string>& backing, const std::optional<std::string>& target,
                 bool mass_spread) {
  hicap::CalcRequest q;
  q.reaction = to_reaction(reaction);
  q.mass_spread = mass_spread;
  q.waves = hicap::parse_lmax(lmax_text, "lmax");
  q.kinematics = hicap::parse_kinematics(kinematics, "kinematics");
  q.averaging = hicap::Averaging{target_loss, beam_spread};
  hicap::check_averaging(q.averaging);
  set_energies(q, ecm_in, elab_in, estar_in);
  q.partial_waves = partial_waves;
  q.missing = allow_missing ? hicap::Missing::as_zero : hicap::Missing::error;
  q.missing_hint = "allow_missing=True computes with a mass excess of 0 for them";
  hicap::TargetStack stack;
  for (const std::string& l : backing) stack.backing.push_back(hicap::parse_layer(l, true));
  if (target) stack.target = hicap::parse_target_layer(*target);
  if (!stack.empty() && !elab_in) {
    throw py::value_error("backing and target take the beam's energy before them: give it with elab");
  }
  hicap::Calculation r;
  std::vector<hicap::BeamInTarget> beam;
  {
    py::gil_scoped_release nogil;
    if (stack.empty()) {
      r = hicap::calculate(table, q);
    } else {
      hicap::TargetCalculation t = hicap::calculate_through(table, q, stack);
      r = std::move(t.calc);
      beam = std::move(t.beam);
    }
  }
  Calculation c;
  c.kinematics = r.kinematics;
  c.model = r.model;
  const hicap::Model& m = c.model;
  c.table_name = table.name();
  c.lmax_rule = lmax_text;
  c.averaging = q.averaging;
  c.missing = missing_of(m.lookup);
  for (const std::string& w : hicap::calc_warnings(r, q.waves, {"lmax=", "lmax='auto'", "mean_L"})) {
    hicap_python::warn(w);
  }
  c.M1 = r.M1;
  c.M2 = r.M2;
  c.lmax = r.lmax;
  const std::size_t n = r.size();
  auto column = [&](auto get) {
    Array a = new_array(n);
    double* d = a.mutable_data();
    for (std::size_t i = 0; i < n; ++i) d[i] = get(r.points[i]);
    return a;
  };
  using P = hicap::AveragedPoint;
  c.ecm = column([](const P& p) { return p.Ecm; });
  c.elab = column([](const P& p) { return p.Elab; });
  c.estar = column([](const P& p) { return p.Estar; });
  c.ecm_mid = column([](const P& p) { return p.Ecm_mid; });
  c.elab_mid = column([](const P& p) { return p.Elab_mid; });
  c.estar_mid = column([](const P& p) { return p.Estar_mid; });
  c.sigma_cap = column([](const P& p) { return p.sigma_cap; });
  c.sigma_hi = column([](const P& p) { return p.sigma_hi; });
  c.sigma_lo = column([](const P& p) { return p.sigma_lo; });
  c.sigma_T = column([](const P& p) { return p.sigma_T; });
  c.mean_L = column([](const P& p) { return p.mean_L; });
  c.band = new_array(n);
  c.D = new_array(n);
  std::copy(r.band.begin(), r.band.end(), c.band.mutable_data());
  std::copy(r.D.begin(), r.D.end(), c.D.mutable_data());
  auto matrix = [&](const std::vector<double>& flat) {
    Array t({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(r.waves())});
    std::copy(flat.begin(), flat.end(), t.mutable_data());
    return t;
  };
  if (!r.spread.empty()) {
    py::dict d;
    auto spread = [&](const char* name, double hicap::MassSpreadPoint::*field) {
      Array a = new_array(n);
      for (std::size_t i = 0; i < n; ++i) a.mutable_data()[i] = r.spread[i].*field;
      d[name] = a;
    };
    spread("Q_ame_MeV", &hicap::MassSpreadPoint::Q_ame);
    spread("Q_frdm_MeV", &hicap::MassSpreadPoint::Q_frdm);
    spread("Estar_ame_MeV", &hicap::MassSpreadPoint::Estar_ame);
    spread("Estar_frdm_MeV", &hicap::MassSpreadPoint::Estar_frdm);
    spread("sigma_cap_ame_mb", &hicap::MassSpreadPoint::sigma_cap_ame);
    spread("sigma_cap_frdm_mb", &hicap::MassSpreadPoint::sigma_cap_frdm);
    c.mass_spread = d;
  }
  if (partial_waves) c.T = matrix(r.T);
  if (!r.sigma_L.empty()) c.sigma_L = matrix(r.sigma_L);
  if (!stack.empty()) {
    c.through_stack = true;
    c.beam_in_target = beams_dict(beam);
  }
  return c;
}

}  // namespace

void register_calculation(py::module_& m) {
  py::class_<hicap::Barrier>(m, "Barrier", "The capture barrier of a reaction.")
      .def_readonly("VB", &hicap::Barrier::VB, "mean of the Gaussian distribution of barrier heights (MeV)")
      .def_readonly("RB", &hicap::Barrier::RB, "the model's barrier radius (fm): pi RB^2 is the high-energy limit of the capture\n"
                    "cross section; not the touching or Bass barrier distance (docs/model.md)")
      .def_readonly("W", &hicap::Barrier::W, "standard deviation of the Gaussian distribution of barrier heights (MeV)")
      .def_readonly("Estar", &hicap::Barrier::Estar,
                    "excitation energy of the compound nucleus at Ecm = VB (MeV)")
      .def_readonly("Delta_B", &hicap::Barrier::Delta_B, "shell (curvature) term of VB (MeV)")
      .def_readonly("Delta_tr", &hicap::Barrier::Delta_tr, "neutron-transfer term of VB (MeV)")
      .def_readonly("S2n_avg", &hicap::Barrier::S2n_avg,
                    "average two-neutron separation energy (MeV)")
      .def_readonly("Lambda_B", &hicap::Barrier::Lambda_B,
                    "reduced wavelength at the barrier (fm)")
      .def_readonly("VB0", &hicap::Barrier::VB0, "VB before the light-system rule (MeV)")
      .def_readonly("W0", &hicap::Barrier::W0, "W before the light-system rule (MeV)")
      .def_readonly("Emin", &hicap::Barrier::Emin, "first energy of the model's grid (MeV)")
      .def_readonly("Emax", &hicap::Barrier::Emax, "end of the model's grid (MeV)")
      .def_readonly("light_rule", &hicap::Barrier::light_rule,
                    "whether the light-system rule applied")
      .def("__repr__", [](const hicap::Barrier& b) {
        return "Barrier(VB=" + num(b.VB) + " MeV, RB=" + num(b.RB) + " fm, W=" + num(b.W) +
               " MeV)";
      });

  py::class_<hicap::Energetics>(m, "Energetics", "Q-values of the reaction (MeV).")
      .def_readonly("Q", &hicap::Energetics::Q, "Q-value of fusion, ME1 + ME2 - ME_CN (MeV)")
      .def_readonly("Q4n", &hicap::Energetics::Q4n, "four-neutron transfer Q-value reported (MeV)")
      .def_readonly("Q2n", &hicap::Energetics::Q2n, "the larger two-neutron transfer Q-value (MeV)")
      .def_readonly("Q4n_12", &hicap::Energetics::Q4n_12, "4n from projectile to target (MeV)")
      .def_readonly("Q4n_21", &hicap::Energetics::Q4n_21, "4n from target to projectile (MeV)")
      .def_readonly("Q4n_pos", &hicap::Energetics::Q4n_pos,
                    "the positive 4n transfer Q-value, else 0 (MeV)")
      .def_readonly("Q2n_12", &hicap::Energetics::Q2n_12, "2n from projectile to target (MeV)")
      .def_readonly("Q2n_21", &hicap::Energetics::Q2n_21, "2n from target to projectile (MeV)")
      .def("__repr__", [](const hicap::Energetics& e) {
        return "Energetics(Q=" + num(e.Q) + " MeV, Q4n=" + num(e.Q4n) + " MeV, Q2n=" +
               num(e.Q2n) + " MeV)";
      });

  py::class_<Calculation>(m, "Calculation",
                          "The model of one reaction and its excitation function.")
      .def_property_readonly("reaction", [](const Calculation& c) { return c.model.reaction; })
      .def_property_readonly("barrier", [](const Calculation& c) { return c.model.barrier; },
                             "VB, RB, W and the terms that build them (Barrier)")
      .def_property_readonly("energetics", [](const Calculation& c) { return c.model.energetics; },
                             "Q-values (Energetics)")
      .def_property_readonly(
          "mu",
          [](const Calculation& c) {
            const hicap::Reaction& r = c.model.reaction;
            return (r.A1 * r.A2) / (r.A1 + r.A2);
          },
          "reduced mass number A1 A2 / (A1 + A2) used by the model")
      .def_property_readonly(
          "masses", [](const Calculation& c) { return py::make_tuple(c.M1, c.M2); },
          "atomic masses of projectile and target, A u + mass excess (MeV)")
      .def_property_readonly(
          "nuclides",
          [](const Calculation& c) {
            const hicap::Lookup& l = c.model.lookup;
            py::list out;
            for (const hicap::Role r : hicap::kAllRoles) {
              out.append(py::make_tuple(hicap::role_name(r), l.label(r), static_cast<long>(l.A[r]),
                                        static_cast<long>(l.Z[r]),
                                        l.found[r] ? l.mass_excess(r) : std::numeric_limits<double>::quiet_NaN(),
                                        std::string(l.source(r))));
            }
            for (const hicap::NeighbourMass& n : l.neighbours) {
              out.append(py::make_tuple(n.role, n.label(), static_cast<long>(n.A), static_cast<long>(n.Z),
                                        n.found ? n.mass_excess : std::numeric_limits<double>::quiet_NaN(),
                                        std::string(n.source_text())));
            }
            return out;
          },
          "every nuclide whose mass the model reads, as (role, nuclide, A, Z, mass excess in\n"
          "MeV (NaN if not in the table), source): the eleven of the look-up, then the\n"
          "partners' neighbours two protons away that the barrier's curvature term reads\n"
          "('projectile - 2p', ...); sources 'AME2020 measured', 'AME2020 estimate',\n"
          "'FRDM(2012)', 'user', 'table file' or 'missing'")
      .def_property_readonly(
          "mass_source_least", [](const Calculation& c) { return std::string(c.model.lookup.least_measured()); },
          "the least measured source of the eleven masses")
      .def_readonly("table", &Calculation::table_name, "name of the nuclide table used")
      .def_readonly("missing", &Calculation::missing,
                    "nuclides not in the table, as (role, nuclide)")
      .def_readonly("lmax", &Calculation::lmax,
                    "the highest partial wave summed at any energy (T has lmax + 1 columns)")
      .def_readonly("lmax_rule", &Calculation::lmax_rule,
                    "'auto' (summed to convergence) or the fixed lmax asked for")
      .def_readonly("D", &Calculation::D,
                    "the model's barrier distribution d2(E sigma_cap)/dE2 at ecm (mb/MeV), the "
                    "Gaussian 10 pi RB^2 / (sqrt(2 pi) W) exp(-(E - VB)^2 / (2 W^2))")
      .def_readonly("ecm", &Calculation::ecm, "centre-of-mass energies (MeV)")
      .def_readonly("elab", &Calculation::elab,
                    "laboratory energies of the projectile (MeV), by the kinematics")
      .def_property_readonly(
          "kinematics", [](const Calculation& c) { return std::string(hicap::kinematics_name(c.kinematics)); },
          "'relativistic' or 'classical': how elab and ecm are converted")
      .def_readonly("estar", &Calculation::estar,
                    "excitation energies of the compound nucleus, Ecm + Q (MeV)")
      .def_readonly("ecm_mid", &Calculation::ecm_mid,
                    "centre-of-mass energies in the middle of the target (MeV); ecm when sharp")
      .def_readonly("elab_mid", &Calculation::elab_mid,
                    "laboratory energies in the middle of the target, elab - target_loss/2 (MeV)")
      .def_readonly("estar_mid", &Calculation::estar_mid,
                    "excitation energies in the middle of the target (MeV)")
      .def_property_readonly(
          "target_loss", [](const Calculation& c) { return c.averaging.target_loss; },
          "energy the beam loses in the target (MeV, lab); 0 for a sharp energy")
      .def_property_readonly(
          "beam_spread", [](const Calculation& c) { return c.averaging.beam_spread; },
          "standard deviation of the beam energy (MeV, lab); 0 for a sharp energy")
      .def_property_readonly(
          "averaging",
          [](const Calculation& c) {
            if (c.through_stack) {
              return std::string("per energy: the computed loss in the target and the beam spread (") +
                     num(c.averaging.beam_spread) + " MeV) with the backing's straggling in quadrature";
            }
            return hicap::describe(c.averaging);
          },
          "which averaging over the target and the beam the cross sections hold")
      .def_readonly("mass_spread", &Calculation::mass_spread,
                    "with mass_spread=True: a dict of arrays, one value per energy, at the same Ecm\n"
                    "under the built-in table's two estimate sets: Q_ame_MeV, Q_frdm_MeV,\n"
                    "Estar_ame_MeV, Estar_frdm_MeV, sigma_cap_ame_mb, sigma_cap_frdm_mb (as the command\n"
                    "line's --mass-spread columns); else None")
      .def_readonly("beam_in_target", &Calculation::beam_in_target,
                    "with backing= or target=: a dict of arrays, one value per energy (MeV, lab):\n"
                    "elab_beam (before the backing), backing_loss, elab_in_target, spread_in_target\n"
                    "(beam_spread and the backing's straggling in quadrature), target_loss,\n"
                    "target_straggling, elab_mid; else None")
      .def_readonly("sigma_cap", &Calculation::sigma_cap,
                    "capture cross section (mb), averaged over the target and the beam when asked")
      .def_readonly("band", &Calculation::band,
                    "uncertainty band factor (at least 1); NaN when averaged (see sigma_hi, sigma_lo)")
      .def_readonly("sigma_hi", &Calculation::sigma_hi, "upper edge of the band, sigma_cap band (mb)")
      .def_readonly("sigma_lo", &Calculation::sigma_lo, "lower edge of the band, sigma_cap / band (mb)")
      .def_readonly("sigma_T", &Calculation::sigma_T,
                    "cross section summed over partial waves 0..lmax (mb)")
      .def_readonly("mean_L", &Calculation::mean_L, "(2L+1) T-weighted mean L (hbar)")
      .def_readonly("T", &Calculation::T,
                    "transmissions T[i, L] at ecm[i] for L = 0..lmax (partial_waves=True), else None")
      .def_readonly("sigma_L", &Calculation::sigma_L,
                    "spin distribution sigma_L[i, L] = pi/k^2 (2L+1) T[i, L] (mb) at ecm[i] for\n"
                    "L = 0..lmax (partial_waves=True at sharp energies), else None; its sum over L\n"
                    "is sigma_T")
      .def("__len__", [](const Calculation& c) { return c.ecm.size(); })
      .def("__repr__", [](const Calculation& c) {
        const hicap::Barrier& b = c.model.barrier;
        return "Calculation(" + hicap::reaction_label(c.model.reaction) + ", VB=" + num(b.VB) +
               " MeV, RB=" + num(b.RB) + " fm, W=" + num(b.W) + " MeV, " +
               std::to_string(c.ecm.size()) + " energies)";
      });

  m.def("_calc", &calc, "reaction"_a, "table"_a, "ecm"_a, "estar"_a, "elab"_a, "lmax"_a,
        "partial_waves"_a, "allow_missing"_a, "target_loss"_a, "beam_spread"_a, "kinematics"_a,
        "backing"_a, "target"_a, "mass_spread"_a);
  m.def(
      "model_barrier_distribution",
      [](const Calculation& c, double step) {
        const hicap::Barrier& b = c.model.barrier;
        const hicap::ExcitationSetup& s = c.model.excitation;
        if (!(step > 0.0) || !((b.Emax - b.Emin) / step < 1e7)) {
          throw py::value_error("step must be positive (MeV), and not so small that the grid "
                                "holds more than 10 million energies");
        }
        std::vector<double> E;
        for (long i = 0; b.Emin + static_cast<double>(i) * step <= b.Emax; ++i) {
          E.push_back(b.Emin + static_cast<double>(i) * step);
        }
        Array Ea = new_array(E.size()), D = new_array(E.size());
        for (std::size_t i = 0; i < E.size(); ++i) {
          Ea.mutable_data()[i] = E[i];
          D.mutable_data()[i] = hicap::barrier_distribution_at(s, E[i]);
        }
        return py::make_tuple(Ea, D);
      },
      "calc"_a, "step"_a = 0.5,
      "The model's barrier distribution D(E) = d2(E sigma_cap)/dE2 (mb/MeV), the analytic\n"
      "Gaussian, on a grid from Emin to Emax in steps of step (MeV): (E, D).");

  m.attr("ATOMIC_MASS_UNIT") = hicap::kAtomicMassUnit;
}

}  // namespace hicap_python
