#include <hicap/scan.hpp>
#include <hicap/domain.hpp>

#include <algorithm>
#include <optional>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <hicap/calculate.hpp>
#include <hicap/energy.hpp>
#include <hicap/er.hpp>
#include <hicap/error.hpp>

namespace hicap {

double point_ecm(const ScanEnergy& p, const Model& m, Kinematics k) {
  switch (p.kind) {
    case ScanEnergy::Kind::Estar: return p.value - m.energetics.Q;
    case ScanEnergy::Kind::EcmOverVB: return p.value * m.barrier.VB;
    case ScanEnergy::Kind::Elab: return LabFrame(m.lookup, k).ecm(p.value);
    case ScanEnergy::Kind::Ecm: break;
  }
  return p.value;
}

std::string point_name(const ScanEnergy& p) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, p.value);
  std::string v(buf, r.ptr);
  for (char& c : v) {
    if (c == '.') c = 'p';
    if (c == '-') c = 'm';
    if (c == '+') c = 'P';
  }
  switch (p.kind) {
    case ScanEnergy::Kind::Estar: return "estar" + v;
    case ScanEnergy::Kind::EcmOverVB: return "ecm_over_vb" + v;
    case ScanEnergy::Kind::Elab: return "elab" + v;
    case ScanEnergy::Kind::Ecm: break;
  }
  return "ecm" + v;
}

void check_points(const std::vector<ScanEnergy>& points) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (std::size_t k = 0; k < i; ++k) {
      // the same value, or the same name (0 and -0, nan twice)
      if (points[k].kind == points[i].kind &&
          (points[k].value == points[i].value || point_name(points[k]) == point_name(points[i]))) {
        throw InputError("points", 0, 0,
                         "the point " + point_name(points[i]) + " is given twice (points " +
                             std::to_string(k + 1) + " and " + std::to_string(i + 1) + ")");
      }
    }
  }
}

std::string scan_status(const ScanRow& row, const std::vector<ScanEnergy>& points) {
  const Lookup& l = row.model.lookup;
  if (!row.error.empty()) return "error";
  std::string s;
  if (!l.all_found()) {
    s = row.computed ? "mass_excess_0:" : "missing:";
    for (Role role : l.missing()) {
      if (s.back() != ':') s += ';';
      s += l.label(role);
    }
  }
  if (!row.no_energy.empty()) {
    s += s.empty() ? "no_energy:" : "|no_energy:";
    for (std::size_t k = 0; k < row.no_energy.size(); ++k) {
      if (k > 0) s += ';';
      s += point_name(points[row.no_energy[k]]);
    }
  }
  // Points outside the capture model's domain, by rule, and a light system.
  if (row.computed && !row.at.empty()) {
    for (const auto& [flag, word] : {std::pair{kDomainDeepBelow, "deep_below_barrier:"},
                                     std::pair{kDomainFarAbove, "far_above_barrier:"}}) {
      std::string names;
      for (std::size_t k = 0; k < row.at.size() && k < points.size(); ++k) {
        if (std::find(row.no_energy.begin(), row.no_energy.end(), k) != row.no_energy.end()) continue;
        if ((domain_flags(row.model, row.at[k].Ecm) & flag) == 0) continue;
        if (!names.empty()) names += ';';
        names += point_name(points[k]);
      }
      if (names.empty()) continue;
      if (!s.empty()) s += '|';
      s += word;
      s += names;
    }
    if (domain_flags(row.model, row.model.excitation.VB) & kDomainLight) {
      if (!s.empty()) s += '|';
      s += "light_system";
    }
  }
  if (!row.er_status.empty()) s += (s.empty() ? "" : "|") + row.er_status;
  return s.empty() ? "ok" : s;
}

std::string no_energy_reason(const ScanRow& row, const std::vector<ScanEnergy>& points,
                             Kinematics kin) {
  if (row.no_energy.empty()) return "";
  std::string s = reaction_label(row.model.reaction) + ": no cross section at ";
  for (std::size_t k = 0; k < row.no_energy.size(); ++k) {
    const ScanEnergy& p = points[row.no_energy[k]];
    if (k > 0) s += ", ";
    s += point_name(p) + " (" + ecm_fault(point_ecm(p, row.model, kin)) + ")";
  }
  return s;
}

namespace {

// Each residue channel's maximum over the default E* grid (no band there),
// then the band at the maximum.
void scan_residues(const NuclideTable& table, const Reaction& r, const ScanOptions& options,
                   ScanRow& row) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const std::size_t n = options.er_channels.size();
  row.er.assign(n, ErRowMaximum{nan, nan, nan, nan, nan, nan});
  row.er_events = options.er_beam_current > 0.0;
  const int Z = static_cast<int>(r.Z1 + r.Z2);
  if (Z < kErZmin || Z > kErZmax) {
    row.er_status = "er_domain";
    return;
  }
  ErRequest q;
  q.calc.reaction = r;
  q.calc.averaging = options.averaging;
  q.calc.kinematics = options.kinematics;
  q.calc.missing = Missing::as_zero;
  q.channels = options.er_channels;
  std::string missing;
  std::vector<std::string> lacking;  // the nuclides without a mass, each once
  auto lacks = [&](int x, const std::string& nuclides) {
    if (!missing.empty()) missing += ';';
    missing += channel_name(x);
    for (std::size_t start = 0; start < nuclides.size();) {
      const std::size_t end = std::min(nuclides.find(", ", start), nuclides.size());
      const std::string one = nuclides.substr(start, end - start);
      if (std::find(lacking.begin(), lacking.end(), one) == lacking.end()) {
        lacking.push_back(one);
        row.er_missing += (row.er_missing.empty() ? "" : ", ") + one;
      }
      start = end + 2;
    }
  };
  if (!options.stack.empty()) {
    // Through the layers: the beam energy that gives each channel's largest
    // averaged cross section.
    q.stack = options.stack;
    q.beam_current_pua = options.er_beam_current;
    q.separator_efficiency = options.er_separator_efficiency;
    const std::vector<ErOptimum> opt = optimise_er(table, q);
    for (std::size_t j = 0; j < n; ++j) {
      const ErOptimum& o = opt[j];
      if (!o.missing.empty()) {
        lacks(o.x, o.missing);
        continue;
      }
      row.er[j] = o.found ? ErRowMaximum{o.point.sigma[0], o.point.lo[0], o.point.hi[0], o.point.Estar_mid,
                                         o.elab_beam, o.point.events.empty() ? nan : o.point.events[0]}
                          : ErRowMaximum{0.0, 0.0, 0.0, nan, nan, row.er_events ? 0.0 : nan};
    }
    if (!missing.empty()) row.er_status = "er_missing:" + missing;
    return;
  }
  q.band = false;
  const ErResult grid = calculate_er(table, q);
  for (std::size_t j = 0; j < n; ++j) {
    const ErMaximum& mx = grid.maxima[j];
    if (std::isnan(grid.points.front().sigma[j])) {
      lacks(mx.x, missing_nuclides(grid.cascade, mx.x));
      continue;
    }
    if (!mx.found) {
      row.er[j] = ErRowMaximum{0.0, 0.0, 0.0, nan, nan, nan};
      continue;
    }
    ErRequest at = q;
    at.band = true;
    at.channels = {mx.x};
    at.calc.frame = EnergyFrame::CentreOfMass;
    at.calc.energies = {mx.Ecm};
    const ErPoint p = calculate_er(table, at).points[0];
    row.er[j] = ErRowMaximum{p.sigma[0], p.lo[0], p.hi[0], mx.Estar, mx.Elab, nan};
  }
  if (!missing.empty()) row.er_status = "er_missing:" + missing;
}

}  // namespace

namespace {

void clear_results(ScanRow& row) {
  row.at.clear();
  row.no_energy.clear();
  row.curve.clear();
  row.curve_band.clear();
  row.curve_D.clear();
  row.er.clear();
  row.er_status.clear();
  row.er_missing.clear();
  row.spread.clear();
}

void compute_row(const NuclideTable& table, const Reaction& r, const ScanOptions& options,
                 const EstimateSetTables* sets, ScanRow& row) {
  row.model = evaluate(table, r, Missing::as_zero);
  row.computed = options.allow_missing || row.model.lookup.all_found();
  if (!row.computed) return;
  if (!row.model.lookup.all_found()) check_barrier(row.model);  // the missing masses as 0
  const Model& m = row.model;
  const Averaging& av = options.averaging;
  if (!options.er_channels.empty()) scan_residues(table, r, options, row);
  const bool through = !options.stack.empty();
  const LabFrame lab(m.lookup, options.kinematics);
  row.at.reserve(options.points.size());
  // With a mass spread, the two estimate sets' models of this reaction (the
  // tables made once per scan; made here for a caller who gave none).
  std::optional<EstimateSetTables> own;
  std::optional<Model> m_ame, m_frdm;
  if (options.mass_spread) {
    if (sets == nullptr) sets = &own.emplace(table);
    m_ame = evaluate(*sets->ame, r, Missing::as_zero);
    m_frdm = evaluate(*sets->frdm, r, Missing::as_zero);
  }
  for (std::size_t k = 0; k < options.points.size(); ++k) {
    // Through a backing and a target: the point is the beam's energy before
    // them, averaged as it enters the target.
    Averaging a = av;
    double Ecm = 0.0, elab_enter = 0.0;
    if (through) {
      const BeamInTarget b = beam_for(m, options.stack, options.points[k].value, av);
      a = b.averaging;
      elab_enter = b.elab_enter;
      Ecm = lab.ecm(elab_enter);
    } else {
      Ecm = point_ecm(options.points[k], m, options.kinematics);
    }
    if (!usable_ecm(Ecm)) {
      constexpr double nan = std::numeric_limits<double>::quiet_NaN();
      row.at.push_back({nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan});
      row.no_energy.push_back(k);
      if (options.mass_spread) row.spread.push_back({nan, nan, nan, nan, nan, nan});
      continue;
    }
    row.at.push_back(average_at(m, Ecm, a, options.kinematics, -1));
    if (options.mass_spread) {
      // At the same Ecm, as the scans with each estimate set give it there.
      MassSpreadPoint p;
      p.Q_ame = m_ame->energetics.Q;
      p.Q_frdm = m_frdm->energetics.Q;
      p.Estar_ame = Ecm + p.Q_ame;
      p.Estar_frdm = Ecm + p.Q_frdm;
      p.sigma_cap_ame = average_at(*m_ame, Ecm, a, options.kinematics, -1).sigma_cap;
      p.sigma_cap_frdm = average_at(*m_frdm, Ecm, a, options.kinematics, -1).sigma_cap;
      row.spread.push_back(p);
    }
    // The energy as asked (through layers: as it enters the target).
    const ScanEnergy& pt = options.points[k];
    const EnergyFrame frame = through || pt.kind == ScanEnergy::Kind::Elab ? EnergyFrame::Lab
                              : pt.kind == ScanEnergy::Kind::Estar         ? EnergyFrame::Excitation
                                                                           : EnergyFrame::CentreOfMass;
    echo_asked_energy(row.at.back(), frame, through ? elab_enter : pt.value, a, lab, m.energetics.Q);
  }
  if (!options.curves) return;
  // The partial waves of the sums: to convergence or 0..lmax; none for a
  // negative lmax.
  const PartialWaves waves =
      options.lmax < 0 ? PartialWaves{false, -1} : PartialWaves{options.converged, options.lmax};
  // A curve's energy is echoed as its grid gives it (through layers: the lab
  // energy entering the target).
  const EnergyFrame grid_frame = through ? EnergyFrame::Lab
                                 : options.curve_grid.kind == CurveGrid::Kind::Elab  ? EnergyFrame::Lab
                                 : options.curve_grid.kind == CurveGrid::Kind::Estar ? EnergyFrame::Excitation
                                                                                     : EnergyFrame::CentreOfMass;
  auto add = [&](double Ecm, const Averaging& a, double asked) {
    const CalcPoint p = calculate_at(m, Ecm, a, options.kinematics, waves);
    row.curve.push_back(p.point);
    echo_asked_energy(row.curve.back(), grid_frame, asked, a, lab, m.energetics.Q);
    row.curve_band.push_back(p.band);
    row.curve_D.push_back(p.D);
  };
  if (options.curve_grid.kind != CurveGrid::Kind::Model) {
    for (double v : options.curve_grid.values) {
      double Ecm = v;
      Averaging a = av;
      double asked = v;
      if (through) {
        const BeamInTarget b = beam_for(m, options.stack, v, av);
        a = b.averaging;
        asked = b.elab_enter;
        Ecm = lab.ecm(b.elab_enter);
      } else if (options.curve_grid.kind == CurveGrid::Kind::Elab) {
        Ecm = lab.ecm(v);
      } else if (options.curve_grid.kind == CurveGrid::Kind::Estar) {
        Ecm = v - m.energetics.Q;
      }
      check_ecm(Ecm, reaction_label(r));
      add(Ecm, a, asked);
    }
    return;
  }
  // The model's grid, formed as model_energies forms it.
  double Ecm = m.excitation.Emin;
  for (int i = 0; i < m.excitation.n; ++i) {
    add(Ecm, av, Ecm);
    Ecm = Ecm + kStep;
  }
}

}  // namespace

void scan_one(const NuclideTable& table, const Reaction& r, const ScanOptions& options,
              ScanRow& row, const EstimateSetTables* sets) {
  clear_results(row);
  row.error.clear();
  try {
    compute_row(table, r, options, sets, row);
  } catch (const InputError& e) {
    // This reaction alone cannot be computed: said in its row, and the scan
    // goes on with the others.
    clear_results(row);
    row.computed = false;
    const std::string label = reaction_label(r);
    row.error = e.source() == label ? e.what() : label + ": " + e.what();
    row.model = Model{};
    row.model.reaction = r;
    row.model.lookup = look_up(table, r);
  }
}

void check_stack_options(const ScanOptions& o) {
  if ((o.er_beam_current != 0.0 || o.er_separator_efficiency != 1.0) && o.er_channels.empty()) {
    throw InputError("beam current", 0, 0, "events per day are counted for residue channels: ask for them too");
  }
  check_counting(o.er_beam_current, o.er_separator_efficiency, o.stack.target.has_value());
  if (o.stack.empty()) return;
  for (const ScanEnergy& p : o.points) {
    if (p.kind != ScanEnergy::Kind::Elab) {
      throw InputError("", 0, 0,
                       "a backing or a target layer takes the beam's laboratory energies before them: "
                       "the point " + point_name(p) + " is not one");
    }
  }
  if (o.curves && o.curve_grid.kind != CurveGrid::Kind::Elab) {
    throw InputError("", 0, 0,
                     "a backing or a target layer takes the beam's laboratory energies before them: "
                     "the curves need a laboratory grid");
  }
  if (o.stack.target && o.averaging.target_loss != 0.0) {
    throw InputError("", 0, 0,
                     "a target layer's computed energy loss replaces a given target loss: give one of them");
  }
}

void scan(const NuclideTable& table, std::span<const Reaction> reactions,
          const ScanOptions& options, const ScanSink& sink) {
  check_points(options.points);
  check_stack_options(options);
  // A mass spread's two tables, once for every row (the built-in table, or an error now).
  std::optional<EstimateSetTables> sets;
  if (options.mass_spread) sets.emplace(table);
  const std::size_t total = reactions.size();
  unsigned jobs = options.jobs != 0 ? options.jobs : std::thread::hardware_concurrency();
  if (jobs == 0) jobs = 1;
  // Small chunks keep the threads busy to the end and the window short; large
  // enough that the shared counter is touched rarely.
  const std::size_t chunk = std::clamp<std::size_t>(total / (16 * jobs), 1, 64);
  jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, (total + chunk - 1) / chunk));
  if (jobs == 0) jobs = 1;

  // Row i lives in slot i % window from its computation until the sink has had
  // it; a thread starts a chunk only when its slots are free. The thread with
  // the lowest unfinished chunk never waits (its chunk ends within one chunk of
  // the next row to hand over), so the scan always moves on, with however many
  // of the threads could be started.
  const std::size_t window = std::min<std::size_t>(total, 4 * static_cast<std::size_t>(jobs) * chunk);
  std::vector<ScanRow> slots(window);
  std::vector<char> ready(window, 0);

  std::atomic<std::size_t> next{0};
  std::mutex lock;                 // guards what follows
  std::condition_variable space;   // a slot came free, or the scan stops
  std::size_t handed = 0;          // rows the sink has had
  bool handing = false;            // a thread is handing rows over
  bool stop = false;               // a failure or options.stop ended the scan
  bool stopped = false;            // options.stop ended it
  std::exception_ptr failure;

  auto work = [&](bool caller) {
    bool mine = false;  // this thread is the one handing over
    try {
      for (;;) {
        const std::size_t b = next.fetch_add(chunk);
        if (b >= total) break;
        const std::size_t e = std::min(total, b + chunk);
        {
          std::unique_lock<std::mutex> l(lock);
          space.wait(l, [&] { return stop || e <= handed + window; });
          if (stop) break;
        }
        for (std::size_t i = b; i < e; ++i) {
          if (caller && options.stop && options.stop()) {
            std::lock_guard<std::mutex> l(lock);
            stop = stopped = true;
            next.store(total);
            space.notify_all();
            return;
          }
          scan_one(table, reactions[i], options, slots[i % window], sets ? &*sets : nullptr);
        }
        std::unique_lock<std::mutex> l(lock);
        for (std::size_t i = b; i < e; ++i) ready[i % window] = 1;
        if (handing) continue;  // that thread sees these rows before it stops
        handing = mine = true;
        while (!stop && handed < total && ready[handed % window]) {
          const std::size_t i = handed;
          l.unlock();
          sink(i, slots[i % window]);
          l.lock();
          ready[i % window] = 0;
          handed = i + 1;
          space.notify_all();
          if (options.progress && handed < total && !ready[handed % window]) {
            l.unlock();
            options.progress(i + 1, total);
            l.lock();
          }
        }
        handing = mine = false;
      }
    } catch (...) {
      std::lock_guard<std::mutex> l(lock);
      if (!failure) failure = std::current_exception();
      stop = true;
      next.store(total);
      if (mine) handing = false;
      space.notify_all();
    }
  };

  if (jobs <= 1) {
    work(true);
  } else {
    std::vector<std::thread> threads;
    threads.reserve(jobs - 1);
    for (unsigned t = 1; t < jobs; ++t) {
      try {
        threads.emplace_back(work, false);
      } catch (const std::system_error&) {
        break;  // no more threads to be had (a memory or process limit): fewer do the work
      }
    }
    work(true);
    for (std::thread& t : threads) t.join();
  }
  if (failure) std::rethrow_exception(failure);
  if (options.progress && !stopped) options.progress(total, total);
}

std::vector<ScanRow> scan(const NuclideTable& table, const std::vector<Reaction>& reactions,
                          const ScanOptions& options) {
  std::vector<ScanRow> rows(reactions.size());
  scan(table, std::span<const Reaction>(reactions), options,
       [&rows](std::size_t i, ScanRow& row) { rows[i] = std::move(row); });
  return rows;
}

}  // namespace hicap
