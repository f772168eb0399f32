// hicap._core: the model core for Python. Thin wrappers: every number comes from
// the C++ core unchanged; loops over energies run with the GIL released.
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

#include "bindings.hpp"
#include "measured_type.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

// Both are called from the module body below, register_parameter_functions just after `capture`
// and register_nuclide_sets just after `_scan`, so their names end up on `_core` too.
void register_nuclide_sets(py::module_& m);           // nuclide_sets.cpp
void register_parameter_functions(py::module_& m);  // parameters.cpp

namespace {

using hicap::InputError;
using hicap::NuclideTable;

using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Shortest text that reads back as the same double.
std::string num(double x) {
  // std::to_chars with no format writes the shortest text that parses back to the same double,
  // which never needs more than 32 bytes; for example 0.1 gives "0.1", not
  // "0.1000000000000000055".
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  // to_chars writes no terminator; `r.ptr` marks the end of what it wrote, so the string is built
  // from exactly that range.
  return std::string(buf, r.ptr);
}

// One record of a table, with the place it has there and where its values came from.
struct Record {
  // A copy of the table's record, so a Record stays usable without reference to the table it came
  // from.
  hicap::Nuclide n;
  // 0-based position in the table; the repr shows it plus one.
  std::size_t index;
  std::string label;
  // The source enums cast to char; their underlying values are the one-letter codes that
  // mass_source_code and deformation_source_code hand back as one-character strings.
  char mass_code, deformation_code;
  std::string mass_source, deformation_source;
};

// Gathers record i together with its mass and deformation sources and their readable descriptions
// in one step; callers check that i is in range before calling.
Record make_record(const NuclideTable& t, std::size_t i) {
  const hicap::Nuclide& n = t.record(i);
  const hicap::MassSource ms = t.mass_source(i);
  const hicap::DeformationSource ds = t.deformation_source(i);
  return Record{n,
                i,
                hicap::nuclide_label(n.A, n.Z),
                static_cast<char>(ms),
                static_cast<char>(ds),
                std::string(hicap::describe(ms)),
                std::string(hicap::describe(ds))};
}

// A reaction given as text ("48Ca+208Pb", "48 20 208 82") or as four numbers.
// A sequence of numbers, or TypeError naming what was given and what is wanted.
std::vector<double> to_numbers(const py::handle& obj, const char* wanted) {
  // Strings and bytes are sequences in Python but are excluded, so text never goes through the
  // number cast; a sequence that holds anything but numbers fails the cast and falls through to
  // the TypeError below.
  if (!py::isinstance<py::str>(obj) && !py::isinstance<py::bytes>(obj) && py::isinstance<py::sequence>(obj)) {
    try {
      return obj.cast<std::vector<double>>();
    } catch (const py::cast_error&) {
    }
  }
  // The error names the Python type given, e.g. "a nuclide is text or two numbers A Z, not dict".
  throw py::type_error(std::string(wanted) + ", not " +
                       py::str(py::type::handle_of(obj).attr("__name__")).cast<std::string>());
}

// Tried in order: text is parsed by the core, a Reaction is copied, a sequence is first checked
// for nesting, and anything else must be a sequence of four numbers.
hicap::Reaction to_reaction(const py::handle& obj) {
  if (py::isinstance<py::str>(obj)) return hicap::parse_reaction(obj.cast<std::string>());
  if (py::isinstance<hicap::Reaction>(obj)) return obj.cast<hicap::Reaction>();
  if (py::isinstance<py::sequence>(obj)) {
    // A sequence whose items are themselves text, Reactions or sequences, such as ["48Ca+208Pb",
    // "50Ti+208Pb"], is a list of reactions; it is refused here with a pointer to scan() instead
    // of failing later in the number cast.
    for (const py::handle item : obj.cast<py::sequence>()) {
      if (py::isinstance<py::str>(item) || py::isinstance<hicap::Reaction>(item) ||
          py::isinstance<py::sequence>(item)) {
        throw py::type_error(
            "one reaction is text, a Reaction or four numbers A1 Z1 A2 Z2, not a list of "
            "reactions; use hicap.scan() for many");
      }
    }
  }
  // The numbers stay doubles as given; nothing here rounds them or checks that they are whole.
  const auto v = to_numbers(obj, "a reaction is text, four numbers A1 Z1 A2 Z2 or a Reaction");
  // A wrong count raises InputError with source "reaction" and line and column 0, since there is
  // no file position; three numbers give "... not 3".
  if (v.size() != 4) {
    throw InputError("reaction", 0, 0,
                     "give the reaction as text or as four numbers A1 Z1 A2 Z2, not " +
                         std::to_string(v.size()));
  }
  // Order A1 Z1 A2 Z2: projectile first, then target.
  return hicap::Reaction{v[0], v[1], v[2], v[3]};
}

// A nuclide given as text ("208Pb") or as two numbers (A, Z).
std::pair<double, double> to_nuclide(const py::handle& obj) {
  // Text goes to the core's nuclide parser, which accepts the same written forms the Table.find
  // docstring lists.
  if (py::isinstance<py::str>(obj)) {
    const hicap::NuclideId id = hicap::parse_nuclide(obj.cast<std::string>());
    return {id.A, id.Z};
  }
  const auto v = to_numbers(obj, "a nuclide is text or two numbers A Z");
  // Same rule as for reactions: exactly two numbers, else InputError with source "nuclide" and no
  // position.
  if (v.size() != 2) {
    throw InputError("nuclide", 0, 0,
                     "give the nuclide as text or as two numbers A Z, not " +
                         std::to_string(v.size()));
  }
  return {v[0], v[1]};
}

// The nuclides of a look-up that are not in the table, as (role, nuclide).
std::vector<std::pair<std::string, std::string>> missing_of(const hicap::Lookup& l) {
  // One (role name, nuclide label) pair for each role the lookup lists as missing, in its order;
  // empty when every nuclide was found.
  std::vector<std::pair<std::string, std::string>> m;
  for (hicap::Role r : l.missing()) m.emplace_back(hicap::role_name(r), l.label(r));
  return m;
}

// The result of calc(): the model of one reaction and its excitation function.
struct Calculation {
  // The core's model for the reaction; barrier, energetics, reaction and lookup properties read
  // from it.
  hicap::Model model;
  std::string table_name;
  // Filled from the lookup after the calculation; each entry also produced one warning.
  std::vector<std::pair<std::string, std::string>> missing;
  int lmax = 100;             // the highest partial wave of any energy's sum
  std::string lmax_rule;      // "auto" or the fixed number asked for
  hicap::Averaging averaging;
  hicap::Kinematics kinematics = hicap::kDefaultKinematics;
  // Atomic masses of projectile and target from the core result, exposed as the `masses` tuple.
  double M1 = 0.0, M2 = 0.0;
  // One entry per energy point, all of the same length n.
  Array ecm, elab, estar, ecm_mid, elab_mid, estar_mid;
  Array sigma_cap, band, sigma_hi, sigma_lo, sigma_T, mean_L, D;
  // Stay None unless filled: T only when partial_waves was asked for, sigma_L only when the core
  // returned values for it.
  py::object T = py::none();
  py::object sigma_L = py::none();
};

// A 1-D double array of n entries whose contents are not initialised; every caller writes all n
// entries before handing it to Python.
Array new_array(std::size_t n) { return Array(static_cast<py::ssize_t>(n)); }

Calculation calc(const py::object& reaction, const NuclideTable& table,
                 const std::optional<Array>& ecm_in, const std::optional<Array>& estar_in,
                 const std::optional<Array>& elab_in, const std::string& lmax_text,
                 bool partial_waves, bool allow_missing, double target_loss,
                 double beam_spread, const std::string& kinematics) {
  // The request is built entirely from C++ values so the core can run without the GIL; reaction,
  // lmax and kinematics text are parsed first, and bad input raises before any energy is looked
  // at.
  hicap::CalcRequest q;
  q.reaction = to_reaction(reaction);
  q.waves = hicap::parse_lmax(lmax_text, "lmax");
  q.kinematics = hicap::parse_kinematics(kinematics, "kinematics");
  q.averaging = hicap::Averaging{target_loss, beam_spread};
  // Invalid target_loss or beam_spread values raise here, before the energy arguments are checked.
  hicap::check_averaging(q.averaging);
  // Giving two or more of ecm, elab and estar is an error; giving none leaves q.energies empty and
  // the frame at its default for the core to decide.
  if (int(ecm_in.has_value()) + int(estar_in.has_value()) + int(elab_in.has_value()) > 1) {
    throw py::value_error("give at most one of ecm, elab and estar");
  }
  // At most one optional is set at this point, so the order of the tests only has to match the
  // frame chosen below.
  const std::optional<Array>& given = ecm_in ? ecm_in : elab_in ? elab_in : estar_in;
  if (given) {
    q.frame = ecm_in    ? hicap::EnergyFrame::CentreOfMass
              : elab_in ? hicap::EnergyFrame::Lab
                        : hicap::EnergyFrame::Excitation;
    // Array is C-contiguous and force-cast to double, so the data()..data()+size() range covers
    // every element; a multi-dimensional input arrives flattened in row-major order.
    q.energies.assign(given->data(), given->data() + given->size());
  }
  q.partial_waves = partial_waves;
  q.missing = allow_missing ? hicap::Missing::as_zero : hicap::Missing::error;
  q.missing_hint = "allow_missing=True computes with a mass excess of 0 for them";
  hicap::Calculation r;
  {
    py::gil_scoped_release nogil;
    // No Python object is touched inside this block: table and q are pure C++, so other Python
    // threads run while the core computes.
    r = hicap::calculate(table, q);
  }
  Calculation c;
  c.kinematics = r.kinematics;
  c.model = r.model;
  const hicap::Model& m = c.model;
  c.table_name = table.name();
  c.lmax_rule = lmax_text;
  c.averaging = q.averaging;
  // The warnings below come from this list, so `missing` and the warnings always name the same
  // nuclides.
  c.missing = missing_of(m.lookup);
  auto warn = py::module_::import("warnings").attr("warn");
  const py::object user_warning = py::module_::import("builtins").attr("UserWarning");
  for (const auto& [role, nuclide] : c.missing) {
    // stacklevel 2 attributes the warning to the caller of the Python function that called _calc,
    // not to the Python layer itself.
    warn(role + " " + nuclide + " is not in the table; its mass excess is taken as 0", user_warning, 2);
  }
  // Two wordings: with lmax='auto' the sum reached the core's cap; with a fixed lmax the last
  // transmission was still above 1e-6, and the message suggests 'auto'. num() keeps the reported T
  // and Ecm short.
  if (r.cut_short(q.waves)) {
    const hicap::WaveLimit& cut = r.cut;
    const std::string what =
        q.waves.converged
            ? "the partial-wave sum stops at its cap L = " + std::to_string(cut.lmax) + ", where T = " +
                  num(cut.T_last) + " at Ecm = " + num(cut.Ecm_top) +
                  " MeV: sigma_T and mean_L miss the waves above"
            : "lmax=" + std::to_string(cut.lmax) + " cuts the partial-wave sum where T(" +
                  std::to_string(cut.lmax) + ") = " + num(cut.T_last) + " at Ecm = " + num(cut.Ecm_top) +
                  " MeV (above 1e-6): sigma_T and mean_L are too small there; "
                  "lmax='auto' sums every wave that contributes";
    warn(what, user_warning, 2);
  }
  c.M1 = r.M1;
  c.M2 = r.M2;
  c.lmax = r.lmax;
  // n is the number of energy points the core returned; every column and matrix below is sized by
  // it.
  const std::size_t n = r.size();
  // Builds one array of n doubles by applying get to each averaged point; each call below extracts
  // one field.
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
  // band and D come as separate vectors rather than point fields; the arrays are sized n, so the
  // copies rely on each vector holding n values.
  c.band = new_array(n);
  c.D = new_array(n);
  std::copy(r.band.begin(), r.band.end(), c.band.mutable_data());
  std::copy(r.D.begin(), r.D.end(), c.D.mutable_data());
  // Wraps a flat vector as an n by r.waves() row-major matrix, one row per energy; with 3 energies
  // and 101 waves, entry (i, L) sits at flat index i*101 + L.
  auto matrix = [&](const std::vector<double>& flat) {
    Array t({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(r.waves())});
    std::copy(flat.begin(), flat.end(), t.mutable_data());
    return t;
  };
  // T is exported only when asked for; sigma_L whenever the core filled it, which the docstring
  // ties to partial waves at sharp energies.
  if (partial_waves) c.T = matrix(r.T);
  if (!r.sigma_L.empty()) c.sigma_L = matrix(r.sigma_L);
  return c;
}

// The capture cross section (mb) at each energy for caller-given barrier parameters.
// The reduced mass does not enter the capture cross section; an old caller's
// mu is accepted and ignored.
py::object capture(const py::object& ecm_obj, double VB, double RB, double W,
                   const py::object& /*mu*/) {
  // Array::ensure converts a number or any array-like to a C-contiguous double array and yields an
  // empty handle when it cannot, which becomes the TypeError; a plain number becomes a 0-d array.
  const Array ecm = Array::ensure(ecm_obj);
  if (!ecm) throw py::type_error("ecm must be a number or an array of numbers");
  // The fourth setup argument is fixed at 1.0 whatever mu the caller gave, so results never depend
  // on mu.
  const hicap::ExcitationSetup s = hicap::setup_for(VB, RB, W, 1.0);
  // The output keeps the input's shape: a (2, 3) ecm gives a (2, 3) result, and a 0-d input gives
  // a 0-d output holding one value.
  std::vector<py::ssize_t> shape(ecm.shape(), ecm.shape() + ecm.ndim());
  Array out(shape);
  const double* in = ecm.data();
  double* res = out.mutable_data();
  const py::ssize_t n = ecm.size();
  {
    // in and res point into buffers that ecm and out keep alive, so the loop can run without the
    // GIL.
    py::gil_scoped_release nogil;
    for (py::ssize_t i = 0; i < n; ++i) res[i] = hicap::capture_at(s, in[i]).sigma_cap;
  }
  // A plain number in gives a Python float back instead of a 0-d array, e.g. capture(5.0, ...)
  // returns a float.
  if (ecm.ndim() == 0) return py::float_(res[0]);
  return out;
}

// Same conversion, shape and scalar rules as capture, but the loop runs while holding the GIL.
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

// Many reactions on all cores. The rows as columns named as the core names them
// ("columns" in order): the Python layer makes the structured array.
py::dict scan(const std::vector<py::object>& reaction_objs, const NuclideTable& table,
              const std::vector<std::pair<std::string, double>>& points,
              const std::string& lmax_text, bool curves, bool allow_missing, unsigned jobs,
              const py::object& progress, double target_loss, double beam_spread,
              const std::string& curve_kind, const std::vector<double>& curve_values,
              const std::string& sort, long top, const std::string& kinematics) {
  // lmax and kinematics text are parsed before any reaction, so a bad option fails fast even for a
  // long reaction list.
  const hicap::PartialWaves pw = hicap::parse_lmax(lmax_text, "lmax");
  const hicap::Kinematics kin = hicap::parse_kinematics(kinematics, "kinematics");
  std::vector<hicap::Reaction> reactions;
  reactions.reserve(reaction_objs.size());
  // Each entry goes through to_reaction; the first one that does not convert raises, and nothing
  // is scanned.
  for (const py::object& o : reaction_objs) reactions.push_back(to_reaction(o));
  hicap::ScanOptions so;
  for (const auto& [kind, value] : points) {
    hicap::ScanPoint p;
    p.value = value;
    bool known = false;
    // The kind text must equal the core's name for one of these four kinds exactly; no case
    // folding or abbreviation is accepted.
    for (auto k : {hicap::ScanPoint::Estar, hicap::ScanPoint::Ecm, hicap::ScanPoint::EcmOverVB,
                   hicap::ScanPoint::Elab}) {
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
  // An empty curve_kind leaves the grid kind at its default; any other text outside the three
  // names raises.
  if (curve_kind == "ecm") so.curve_grid.kind = hicap::CurveGrid::Ecm;
  else if (curve_kind == "elab") so.curve_grid.kind = hicap::CurveGrid::Elab;
  else if (curve_kind == "estar") so.curve_grid.kind = hicap::CurveGrid::Estar;
  else if (!curve_kind.empty()) throw py::value_error("curve_grid: give ('ecm'|'elab'|'estar', energies)");
  so.curve_grid.values = curve_values;
  so.converged = pw.converged;
  so.lmax = pw.lmax;
  so.curves = curves;
  so.allow_missing = allow_missing;
  so.jobs = jobs;
  so.kinematics = kin;
  // The points are checked once the options are complete, still before the scan starts.
  hicap::check_points(so.points);
  // A Python exception (KeyboardInterrupt from Ctrl-C, or one raised by the
  // progress callback) ends the scan at the next reaction and is raised here.
  bool raised = false;
  if (!progress.is_none()) {
    so.progress = [&progress, &raised](std::size_t done, std::size_t total) {
      py::gil_scoped_acquire gil;
      // Once an exception is pending, later progress reports are skipped so the stored exception
      // is not replaced by a newer one.
      if (raised) return;
      try {
        progress(done, total);
      } catch (py::error_already_set& e) {
        // restore() puts the Python exception back as the pending error, where the throw after the
        // scan picks it up.
        e.restore();
        raised = true;
      }
    };
  }
  // The core polls stop between reactions; PyErr_CheckSignals runs Python's signal handlers, and a
  // non-zero result (Ctrl-C raising KeyboardInterrupt) leaves that exception pending and ends the
  // scan.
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
  // error_already_set with no arguments takes the pending Python exception, so the interrupt or
  // the callback's own exception reaches the caller unchanged.
  if (raised) throw py::error_already_set();
  if (!sort.empty()) hicap::sort_rows(rows, so.points, so.averaging, sort);
  // A negative top keeps every row, as does a top at or above the row count; top=10 out of 50 rows
  // keeps the first 10 after sorting.
  if (top >= 0 && static_cast<std::size_t>(top) < rows.size()) rows.resize(static_cast<std::size_t>(top));

  // The columns as the core names them, in its order.
  const std::vector<std::string> names = hicap::summary_columns(so.points, so.averaging);
  const std::size_t n = rows.size();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // names holds one leading name, the kNuclideValues nuclide columns, nv real-valued columns, the
  // kSourceValues source columns and one more name, so nv is what remains; with 12 names, 4
  // nuclide and 2 source values, nv would be 4. The subtraction requires at least that many names.
  const std::size_t nv = names.size() - 2 - hicap::kNuclideValues - hicap::kSourceValues;
  std::vector<Array> cols;  // every real-number column: the model's values, then the points'
  for (std::size_t k = 0; k < nv; ++k) cols.push_back(new_array(n));
  // A and Z go into integer arrays, not doubles.
  std::vector<py::array_t<long>> whole;  // the nuclides' A and Z
  for (std::size_t k = 0; k < hicap::kNuclideValues; ++k) whole.emplace_back(static_cast<py::ssize_t>(n));
  std::array<py::list, hicap::kSourceValues> sources;
  py::list labels, status, no_energy, missing, message, computed, curve_list;
  for (std::size_t i = 0; i < n; ++i) {
    const hicap::ScanRow& row = rows[i];
    // kNuclideValues whole numbers per reaction, value k going to column k of `whole`.
    const std::array<long, hicap::kNuclideValues> a = hicap::nuclide_values(row.model.reaction);
    for (std::size_t k = 0; k < hicap::kNuclideValues; ++k) whole[k].mutable_data()[i] = a[k];
    const auto src = hicap::source_values(row.model.lookup);
    for (std::size_t k = 0; k < hicap::kSourceValues; ++k) sources[k].append(std::string(src[k]));
    // Uncomputed rows get NaN in every real column, so all columns keep one entry per row; labels,
    // nuclides, sources and status are still filled for them.
    if (row.computed) {
      const std::vector<double> v = hicap::summary_numbers(row, so.averaging);
      for (std::size_t k = 0; k < nv; ++k) cols[k].mutable_data()[i] = v[k];
    } else {
      for (std::size_t k = 0; k < nv; ++k) cols[k].mutable_data()[i] = nan;
    }
    labels.append(hicap::reaction_label(row.model.reaction));
    status.append(hicap::scan_status(row, so.points));
    no_energy.append(hicap::no_energy_reason(row, so.points, kin));
    missing.append(py::cast(missing_of(row.model.lookup)));
    // An empty string when every nuclide was found, else the reaction label followed by the core's
    // wording of what is missing.
    message.append(row.model.lookup.all_found()
                       ? std::string()
                       : hicap::reaction_label(row.model.reaction) + ": " +
                             hicap::missing_message(table, row.model.lookup));
    computed.append(row.computed);
    if (curves) {
      // None keeps curve_list aligned with the rows; the continue skips only the curve building,
      // since every other per-row list has already been appended.
      if (!row.computed) {
        curve_list.append(py::none());
        continue;
      }
      const std::size_t m = row.curve.size();
      // A band factor is defined only for sharp energies; with averaging every band entry is NaN,
      // as in Calculation.band.
      const bool sharp = so.averaging.sharp();
      Array ecm = new_array(m), elab = new_array(m), estar = new_array(m), sig = new_array(m),
            hi = new_array(m), lo = new_array(m), band = new_array(m), sT = new_array(m),
            mL = new_array(m);
      for (std::size_t k = 0; k < m; ++k) {
        const hicap::AveragedPoint& p = row.curve[k];
        ecm.mutable_data()[k] = p.Ecm;
        elab.mutable_data()[k] = p.Elab;
        estar.mutable_data()[k] = p.Estar;
        sig.mutable_data()[k] = p.sigma_cap;
        hi.mutable_data()[k] = p.sigma_hi;
        lo.mutable_data()[k] = p.sigma_lo;
        band.mutable_data()[k] = sharp ? hicap::band_factor(p.Ecm, row.model.excitation.VB) : nan;
        sT.mutable_data()[k] = p.sigma_T;
        mL.mutable_data()[k] = p.mean_L;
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
      curve_list.append(c);
    }
  }
  py::dict d;
  // The real-valued columns are keyed by names offset by one plus kNuclideValues, which matches
  // the layout described where nv is computed.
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
  // Without curves the key holds None instead of an empty list, so callers can tell "not asked
  // for" from "no rows".
  d["curves"] = curves ? py::object(curve_list) : py::object(py::none());
  return d;
}

using hicap_python::Measured;

hicap::MeasuredOptions measured_options(const std::optional<std::string>& energy,
                                        const std::optional<std::string>& sigma_unit,
                                        const std::optional<std::string>& error,
                                        const py::object& reaction,
                                        const std::optional<std::string>& subentry = {},
                                        const std::optional<std::string>& pointer = {},
                                        const std::optional<std::string>& value = {}) {
  // Unset optionals leave the options at their defaults; subentry, pointer and value become empty
  // strings when not given.
  hicap::MeasuredOptions o;
  o.subentry = subentry.value_or("");
  o.pointer = pointer.value_or("");
  o.value = value.value_or("");
  // Each given text goes through its core parser, which decides what wording is accepted.
  if (energy) o.energy = hicap::parse_energy_kind(*energy);
  if (sigma_unit) o.sigma_unit = hicap::parse_sigma_unit(*sigma_unit);
  if (error) o.error = hicap::parse_error_kind(*error);
  // A None reaction leaves o.reaction untouched; anything else must convert through to_reaction.
  if (!reaction.is_none()) o.reaction = to_reaction(reaction);
  return o;
}

// The model against a measured set, point by point.
struct Compared {
  // The comparison's point list and summary values that every property below reads.
  hicap::Comparison c;
  // The model the comparison was made with, kept so `barrier` can report it.
  hicap::Model model;
  // Fresh 1-D array of one chosen double member for every compared point, e.g.
  // &ComparedPoint::pull for the pull column; edits in Python do not reach the stored points.
  Array column(double hicap::ComparedPoint::*field) const {
    Array a = new_array(c.points.size());
    for (std::size_t i = 0; i < c.points.size(); ++i) a.mutable_data()[i] = c.points[i].*field;
    return a;
  }
};

// Three parallel arrays (energies, D, errors) of equal length, returned in that order; an empty
// input gives three empty arrays.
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

// The translator is registered before any function, so every InputError thrown by the bindings
// arrives in Python with its attributes.
PYBIND11_MODULE(_core, m) {
  m.doc() = "The hicap model core (C++); use the package hicap.";

  // InputError: a fault in some input text, with where it was found.
  static py::exception<InputError> input_error(m, "InputError", PyExc_ValueError);
  input_error.doc() =
      "A fault in some input text (a nuclide table, a file of measured data, a reaction).\n"
      "str(e) is the line the command line prints, 'source:line:column: reason'.\n"
      "Attributes: source (file name or label), line and column (1-based, 0 when not\n"
      "known), reason.";
  // Only InputError is handled here; any other exception escapes the try and goes on to pybind11's
  // other translators.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const InputError& e) {
      // Input files may hold any bytes: a byte that is not UTF-8 shows as \xNN.
      auto text = [](const std::string& s) {
        // PyUnicode_DecodeUTF8 with "backslashreplace" cannot fail on invalid bytes: a lone byte
        // 0xE9 shows as \xe9. It returns a new reference, hence reinterpret_steal.
        return py::reinterpret_steal<py::str>(
            PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "backslashreplace"));
      };
      // The exception class is called with what() as its only argument, so str(e) is the full
      // 'source:line:column: reason' text; the attributes are set on that instance before it is
      // raised.
      py::object err = py::handle(input_error.ptr())(text(e.what()));
      err.attr("source") = text(e.source());
      err.attr("line") = e.line();
      err.attr("column") = e.column();
      err.attr("reason") = text(e.reason());
      PyErr_SetObject(input_error.ptr(), err.ptr());
    }
  });
  // Lets the Python layer raise the same type with the same attributes by going through the same
  // translator.
  m.def(
      "_raise_input_error",
      [](const std::string& source, std::size_t line, std::size_t column,
         const std::string& reason) { throw InputError(source, line, column, reason); },
      "source"_a, "line"_a, "column"_a, "reason"_a,
      "Raises InputError as the core does (for the Python layer's own checks).");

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
        // Yields A1, Z1, A2, Z2 in that order, so Reaction(tuple(r)) rebuilds the same reaction
        // through the four-number form.
        return py::iter(py::make_tuple(r.A1, r.Z1, r.A2, r.Z2));
      })
      .def("__repr__", [](const hicap::Reaction& r) {
        return "Reaction('" + hicap::reaction_label(r) + "')";
      });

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
                             "'M' AME2020 measured, 'E' AME2020 estimated, 'T' FRDM(2012), "
                             "'?' not recorded")
      .def_property_readonly("deformation_source_code",
                             [](const Record& r) { return std::string(1, r.deformation_code); },
                             "'F' FRDM(2012), '0' no entry (0.0), '?' not recorded")
      .def("__repr__", [](const Record& r) {
        // The record number shown is index + 1; index 0 prints as "record 1".
        return "Nuclide(" + r.label + ", mass_excess=" + num(r.n.mass_excess) +
               " MeV, beta2=" + num(r.n.beta2) + ", beta4=" + num(r.n.beta4) + ", record " +
               std::to_string(r.index + 1) + ")";
      });

  // builtin is returned by copy; load and from_text parse with the GIL released.
  py::class_<NuclideTable>(m, "Table",
                           "A nuclide table: records 'A Z mass-excess(MeV) beta2 beta4'. "
                           "Immutable; copies share the data.")
      .def_static("builtin", &NuclideTable::builtin, py::return_value_policy::copy,
                  "The built-in table: AME2020 masses where measured, else FRDM(2012) M_th, "
                  "else the AME2020 estimate; FRDM(2012) deformations.")
      .def_static(
          "load",
          [](const std::string& path) {
            // path is already a C++ string, so reading and parsing the file do not need the GIL
            // and other Python threads keep running.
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
      .def_property_readonly("name", &NuclideTable::name, "'built-in', or the path it was read from")
      .def_property_readonly("is_builtin", &NuclideTable::is_builtin)
      .def_property_readonly("sha256", &NuclideTable::sha256, "SHA-256 of the table's text")
      .def("__len__", &NuclideTable::size)
      .def(
          "find",
          [](const NuclideTable& t, const py::object& nuclide) -> std::optional<Record> {
            // A missing nuclide gives None rather than raising; index_of signals it with a
            // negative index.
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
            // i is unsigned, so Python's negative indexing is not offered; any i at or past the
            // size raises IndexError.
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
            d["records"] = t.size();
            d["sha256"] = t.sha256();
            py::list sources;
            // Only the built-in table lists sources; any other table gives an empty list.
            if (t.is_builtin()) {
              std::string_view s = hicap::builtin_table_sources();
              // Splits on newlines; a trailing newline adds no empty entry, so "a\nb\n" gives
              // ["a", "b"], while an empty line in the middle stays as "".
              while (!s.empty()) {
                const std::size_t e = s.find('\n');
                sources.append(std::string(s.substr(0, e)));
                s = e == std::string_view::npos ? std::string_view() : s.substr(e + 1);
              }
            }
            d["sources"] = sources;
            return d;
          },
          "name, records, sha256 and (for the built-in table) the cited sources.")
      .def("__repr__", [](const NuclideTable& t) {
        return "Table('" + t.name() + "', " + std::to_string(t.size()) + " records)";
      });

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
        // Shows only VB, RB and W; the other fields are read as attributes.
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
        // Q4n and Q2n are the reported values; the directional ones are read as attributes.
        return "Energetics(Q=" + num(e.Q) + " MeV, Q4n=" + num(e.Q4n) + " MeV, Q2n=" +
               num(e.Q2n) + " MeV)";
      });

  // Every attribute is read-only and filled once by calc().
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
            // The same formula as Reaction.mu, so both agree for the same reaction.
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
            // One tuple per role, kRoles in all; A and Z are cast to long, and the mass excess is
            // NaN where the lookup found nothing.
            for (int i = 0; i < hicap::kRoles; ++i) {
              const auto r = static_cast<hicap::Role>(i);
              out.append(py::make_tuple(hicap::role_name(r), l.label(r), static_cast<long>(l.A[r]),
                                        static_cast<long>(l.Z[r]),
                                        l.found[r] ? l.mass_excess(r) : std::numeric_limits<double>::quiet_NaN(),
                                        std::string(l.source(r))));
            }
            return out;
          },
          "the eleven nuclides whose masses the model uses, as (role, nuclide, A, Z,\n"
          "mass excess in MeV (NaN if not in the table), source): 'AME2020 measured',\n"
          "'AME2020 estimate', 'FRDM(2012)', 'user', 'table file' or 'missing'")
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
          "averaging", [](const Calculation& c) { return hicap::describe(c.averaging); },
          "which averaging over the target and the beam the cross sections hold")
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

  // No defaults here: the Python layer always passes every argument by keyword.
  m.def("_calc", &calc, "reaction"_a, "table"_a, "ecm"_a, "estar"_a, "elab"_a, "lmax"_a,
        "partial_waves"_a, "allow_missing"_a, "target_loss"_a, "beam_spread"_a, "kinematics"_a);
  // mu defaults to None, so new callers can omit it.
  m.def("capture", &capture, "ecm"_a, "VB"_a, "RB"_a, "W"_a, "mu"_a = py::none(),
        "Capture cross section (mb) at each centre-of-mass energy ecm (MeV) for a Gaussian\n"
        "distribution of barriers of mean height VB (MeV), radius RB (fm) and width W (MeV).\n"
        "The reduced mass does not enter it (mu is accepted for old callers and ignored).\n"
        "A number gives a number; an array gives an array of the same shape. The same\n"
        "numbers as calc() for the model's parameters.");
  register_parameter_functions(m);
  m.def("band_factor", &band_factor, "ecm"_a, "VB"_a,
        "The uncertainty band factor at ecm (MeV) for a barrier of height VB (MeV).");
  m.def(
      "parse_reaction", [](const std::string& text) { return hicap::parse_reaction(text); },
      "text"_a, "A Reaction from text; InputError when it is not one.");
  // Exported so Python code can form masses as A times this plus the mass excess, as the `masses`
  // docstring describes.
  m.attr("ATOMIC_MASS_UNIT") = hicap::kAtomicMassUnit;

  m.def("_scan", &scan, "reactions"_a, "table"_a, "points"_a, "lmax"_a, "curves"_a,
        "allow_missing"_a, "jobs"_a, "progress"_a, "target_loss"_a, "beam_spread"_a,
        "curve_kind"_a, "curve_values"_a, "sort"_a, "top"_a, "kinematics"_a);
  register_nuclide_sets(m);

  // Read-only view of one parsed set; arrays are built from its points on each access.
  py::class_<Measured>(m, "Measured", "A measured excitation function, as read.")
      .def_property_readonly("source", [](const Measured& d) { return d.set.source; },
                             "the file it was read from")
      .def_property_readonly("reaction", [](const Measured& d) { return d.set.reaction; })
      .def_property_readonly("label", [](const Measured& d) {
        return hicap::reaction_label(d.set.reaction) + " measured";
      })
      .def_property_readonly(
          "kind", [](const Measured& d) { return std::string(hicap::energy_kind_name(d.set.energy)); },
          "what the energies are: 'cm' (centre of mass), 'lab' or 'estar'")
      .def_property_readonly("energy", &Measured::energy, "energies as written (MeV)")
      .def_property_readonly("sigma", &Measured::sigma, "cross sections (mb)")
      .def_property_readonly("dsigma", &Measured::error, "absolute errors (mb); NaN where none")
      .def_property_readonly("denergy", [](const Measured& d) { return d.column(&hicap::MeasuredPoint::energy_error); },
                             "energy errors (MeV, in the frame of the energies); 0 where none")
      .def_property_readonly("upper_limit", [](const Measured& d) {
        // One boolean per point, in file order.
        py::array_t<bool> a(static_cast<py::ssize_t>(d.set.points.size()));
        for (std::size_t i = 0; i < d.set.points.size(); ++i) a.mutable_data()[i] = d.set.points[i].upper_limit;
        return a;
      }, "whether each point is an upper limit (its sigma the limit)")
      .def_property_readonly("reference", [](const Measured& d) { return d.set.reference; },
                             "the publication, when the file names it ('' otherwise)")
      .def_property_readonly("notes", [](const Measured& d) { return d.set.notes; },
                             "what the reader decided (points left out of chi2, limits, ...)")
      .def_property_readonly(
          "ecm",
          [](const Measured& d) {
            // Only centre-of-mass sets expose ecm directly; a lab or E* set raises ValueError
            // pointing to compare(), which does the conversion.
            if (d.set.energy != hicap::EnergyKind::CentreOfMass) {
              throw py::value_error(d.set.source + ": the energies are " +
                                    hicap::energy_kind_name(d.set.energy) +
                                    " energies; compare() puts them on the centre-of-mass scale");
            }
            return d.energy();
          },
          "centre-of-mass energies (MeV), for a set that gives them")
      .def_property_readonly("lines", [](const Measured& d) {
        std::vector<std::size_t> l;
        for (const auto& p : d.set.points) l.push_back(p.line);
        return l;
      }, "line of each point in its file")
      .def_property_readonly("upper_limit", [](const Measured& d) {
        py::array_t<bool> a(static_cast<py::ssize_t>(d.set.points.size()));
        for (std::size_t i = 0; i < d.set.points.size(); ++i) a.mutable_data()[i] = d.set.points[i].upper_limit;
        return a;
      }, "whether each point is an upper limit (sigma is then the limit, dsigma NaN)")
      .def_property_readonly("reference", [](const Measured& d) { return d.set.reference; },
                             "the measurement, e.g. 'Montagnoli et al., PR/C 82 (2010) 064609'; '' when the file names none")
      .def_property_readonly("notes", [](const Measured& d) { return d.set.notes; },
                             "what the reader decided and the user should know")
      .def_property_readonly("systematic", [](const Measured& d) {
        py::list l;
        // The third tuple item is 'percent' when the value is relative, else 'mb'.
        for (const auto& e : d.set.systematic) l.append(py::make_tuple(e.name, e.value, e.percent ? "percent" : "mb"));
        return l;
      }, "errors of the whole set, not added to dsigma: (name, value, 'percent' or 'mb')")
      .def_property_readonly("exfor_subentry", [](const Measured& d) { return d.set.exfor_subentry; },
                             "the EXFOR subentry the set was read from, e.g. 'D0639003'; '' for other files")
      .def_property_readonly("exfor_reaction", [](const Measured& d) { return d.set.exfor_reaction; },
                             "its EXFOR reaction code")
      .def_property_readonly("exfor_text", [](const Measured& d) { return d.set.exfor_text; },
                             "the first line of the authors' free text after the reaction code")
      .def("__len__", [](const Measured& d) { return d.set.points.size(); })
      .def("__repr__", [](const Measured& d) {
        return "Measured(" + hicap::reaction_label(d.set.reaction) + ", " +
               std::to_string(d.set.points.size()) + " points from " + d.set.source + ")";
      });

  m.def(
      "_read_measured",
      [](const std::string& path, const std::string& text, const std::optional<std::string>& energy,
         const std::optional<std::string>& sigma_unit, const std::optional<std::string>& error,
         const py::object& reaction, const std::optional<std::string>& subentry,
         const std::optional<std::string>& pointer, const std::optional<std::string>& value) {
        // One text can hold several data sets; each parsed set is moved into its own Measured, in
        // the order the parser returns them.
        std::vector<Measured> sets;
        for (auto& s : hicap::parse_measured_all(
                 text, path, measured_options(energy, sigma_unit, error, reaction, subentry, pointer, value))) {
          sets.push_back(Measured{std::move(s)});
        }
        return sets;
      },
      "path"_a, "text"_a, "energy"_a, "sigma_unit"_a, "error"_a, "reaction"_a, "subentry"_a,
      "pointer"_a, "value"_a);

  py::class_<Compared>(m, "Comparison", "The model against a measured excitation function.")
      .def_property_readonly("source", [](const Compared& c) { return c.c.source; })
      .def_property_readonly("reaction", [](const Compared& c) { return c.c.reaction; })
      .def_property_readonly("label", [](const Compared& c) {
        return hicap::reaction_label(c.c.reaction) + " measured";
      })
      .def_property_readonly("barrier", [](const Compared& c) { return c.model.barrier; },
                             "the model's barrier (Barrier)")
      .def_property_readonly("ecm", [](const Compared& c) { return c.column(&hicap::ComparedPoint::Ecm); },
                             "centre-of-mass energies of the measured points (MeV)")
      .def_property_readonly(
          "kinematics",
          [](const Compared& c) -> py::object {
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
        // One boolean per compared point from its inside flag.
        py::array_t<bool> a(static_cast<py::ssize_t>(c.c.points.size()));
        for (std::size_t i = 0; i < c.c.points.size(); ++i) a.mutable_data()[i] = c.c.points[i].inside;
        return a;
      }, "whether each measured point lies inside the model's band")
      .def_property_readonly("lines", [](const Compared& c) {
        // Python list of ints, entry i for point i.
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
            // Computed anew on each call; both entries are (E, D, err) tuples.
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
        return "Comparison(" + hicap::reaction_label(c.c.reaction) + ", " +
               std::to_string(c.c.points.size()) + " points, " + std::to_string(c.c.inside) +
               " inside the band)";
      });

  m.def(
      "_compare",
      [](const Measured& d, const NuclideTable& table, bool allow_missing,
         const std::string& kinematics) {
        // allow_missing chooses a zero mass excess over raising; the hint text tells the user
        // which keyword relaxes the error.
        hicap::ModelComparison r = hicap::compare_with_table(
            table, d.set, hicap::parse_kinematics(kinematics, "kinematics"),
            allow_missing ? hicap::Missing::as_zero : hicap::Missing::error,
            "allow_missing=True computes with a mass excess of 0 for them");
        // The result is moved out because r is not used again.
        return Compared{std::move(r.comparison), std::move(r.model)};
      },
      "measured"_a, "table"_a, "allow_missing"_a, "kinematics"_a);
  m.def(
      "validate",
      [] {
        std::vector<Compared> all;
        // One Comparison per bundled set, in the order the core yields them.
        for (hicap::ModelComparison& r : hicap::validate_bundled()) {
          all.push_back(Compared{std::move(r.comparison), std::move(r.model)});
        }
        return all;
      },
      "The model against every measured excitation function that comes with hicap (EXFOR,\n"
      "CC BY 4.0), with the built-in table, as `hicap validate` reports it: a list of\n"
      "Comparison, one per data set.");

  m.def(
      "barrier_distribution",
      [](const std::vector<double>& E, const std::vector<double>& sigma,
         const std::optional<std::vector<double>>& error) {
        // dsigma None is passed as an empty vector.
        return distribution_arrays(hicap::barrier_distribution(E, sigma, error.value_or(std::vector<double>{})));
      },
      "ecm"_a, "sigma"_a, "dsigma"_a = py::none(),
      "D(E) = d2(E sigma)/dE2 (mb/MeV) at the interior points of (ecm, sigma), by three-point\n"
      "differences, with errors from dsigma taken as independent: (E, D, dD).");
  m.def(
      "model_barrier_distribution",
      [](const Calculation& c, double step) {
        const hicap::Barrier& b = c.model.barrier;
        const hicap::ExcitationSetup& s = c.model.excitation;
        // The negated comparisons also reject NaN: a NaN step, or a span divided by step that is
        // NaN or at least 1e7, raises ValueError before any allocation.
        if (!(step > 0.0) || !((b.Emax - b.Emin) / step < 1e7)) {
          throw py::value_error("step must be positive (MeV), and not so small that the grid "
                                "holds more than 10 million energies");
        }
        std::vector<double> E;
        // Each energy is Emin + i*step rather than a running sum, so rounding does not build up;
        // with Emin 80, Emax 120 and step 0.5 this gives 81 energies, 120 included.
        for (long i = 0; b.Emin + static_cast<double>(i) * step <= b.Emax; ++i) {
          E.push_back(b.Emin + static_cast<double>(i) * step);
        }
        Array Ea = new_array(E.size()), D = new_array(E.size());
        for (std::size_t i = 0; i < E.size(); ++i) {
          Ea.mutable_data()[i] = E[i];
          // Each D value is evaluated from the model's excitation setup at that energy; the grid
          // itself does not enter the values.
          D.mutable_data()[i] = hicap::barrier_distribution_at(s, E[i]);
        }
        return py::make_tuple(Ea, D);
      },
      "calc"_a, "step"_a = 0.5,
      "The model's barrier distribution D(E) = d2(E sigma_cap)/dE2 (mb/MeV), the analytic\n"
      "Gaussian, on a grid from Emin to Emax in steps of step (MeV): (E, D).");

  // Fitting functions are added last, after every class they may use has been registered.
  hicap_python::register_fit(m);
}
