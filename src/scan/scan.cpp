#include <hicap/scan.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <hicap/energy.hpp>
#include <hicap/error.hpp>

namespace hicap {

double point_ecm(const ScanPoint& p, const Model& m) {
  switch (p.kind) {
    case ScanPoint::Estar: return p.value - m.energetics.Q;
    case ScanPoint::EcmOverVB: return p.value * m.barrier.VB;
    case ScanPoint::Ecm: break;
  }
  return p.value;
}

std::string point_name(const ScanPoint& p) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, p.value);
  std::string v(buf, r.ptr);
  for (char& c : v) {
    if (c == '.') c = 'p';
    if (c == '-') c = 'm';
    if (c == '+') c = 'P';
  }
  switch (p.kind) {
    case ScanPoint::Estar: return "estar" + v;
    case ScanPoint::EcmOverVB: return "ecm_over_vb" + v;
    case ScanPoint::Ecm: break;
  }
  return "ecm" + v;
}

void check_points(const std::vector<ScanPoint>& points) {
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

std::string scan_status(const ScanRow& row, const std::vector<ScanPoint>& points) {
  const Lookup& l = row.model.lookup;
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
  return s.empty() ? "ok" : s;
}

std::string no_energy_reason(const ScanRow& row, const std::vector<ScanPoint>& points) {
  if (row.no_energy.empty()) return "";
  std::string s = reaction_label(row.model.reaction) + ": no cross section at ";
  for (std::size_t k = 0; k < row.no_energy.size(); ++k) {
    const ScanPoint& p = points[row.no_energy[k]];
    if (k > 0) s += ", ";
    s += point_name(p) + " (" + ecm_fault(point_ecm(p, row.model)) + ")";
  }
  return s;
}

void scan_one(const NuclideTable& table, const Reaction& r, const ScanOptions& options,
              ScanRow& row) {
  row.model = evaluate(table, r, Missing::as_zero);
  row.at.clear();
  row.no_energy.clear();
  row.curve.clear();
  row.computed = options.allow_missing || row.model.lookup.all_found();
  if (!row.computed) return;
  const Model& m = row.model;
  const Averaging& av = options.averaging;
  row.at.reserve(options.points.size());
  for (std::size_t k = 0; k < options.points.size(); ++k) {
    const double Ecm = point_ecm(options.points[k], m);
    if (!usable_ecm(Ecm)) {
      constexpr double nan = std::numeric_limits<double>::quiet_NaN();
      row.at.push_back({nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan});
      row.no_energy.push_back(k);
      continue;
    }
    row.at.push_back(average_at(m, Ecm, av, -1));
  }
  if (!options.curves) return;
  // The partial waves of the sum at Ecm: to convergence at the highest energy
  // the averaging reaches, or 0..lmax; none for a negative lmax.
  auto waves = [&](double Ecm) {
    if (options.lmax < 0) return -1;
    if (!options.converged) return options.lmax;
    return partial_wave_limit(m, Ecm, av, PartialWaves{true, options.lmax}).lmax;
  };
  if (options.curve_grid.kind != CurveGrid::Model) {
    const LabFrame kin(m.lookup);
    for (double v : options.curve_grid.values) {
      double Ecm = v;
      if (options.curve_grid.kind == CurveGrid::Elab) Ecm = kin.ecm(v);
      if (options.curve_grid.kind == CurveGrid::Estar) Ecm = v - m.energetics.Q;
      check_ecm(Ecm, reaction_label(r));
      row.curve.push_back(average_at(m, Ecm, av, waves(Ecm)));
    }
    return;
  }
  if (m.excitation.n <= 0) return;
  // The model's grid, formed as model_energies forms it.
  row.curve.resize(static_cast<std::size_t>(m.excitation.n));
  double Ecm = m.excitation.Emin;
  for (AveragedPoint& pt : row.curve) {
    pt = average_at(m, Ecm, av, waves(Ecm));
    Ecm = Ecm + kStep;
  }
}

std::vector<ScanRow> scan(const NuclideTable& table, const std::vector<Reaction>& reactions,
                          const ScanOptions& options) {
  check_points(options.points);
  const std::size_t total = reactions.size();
  std::vector<ScanRow> rows(total);
  unsigned jobs = options.jobs != 0 ? options.jobs : std::thread::hardware_concurrency();
  if (jobs == 0) jobs = 1;
  // Small chunks keep the threads busy to the end; large enough that the
  // shared counter is touched rarely.
  const std::size_t chunk = std::clamp<std::size_t>(total / (16 * jobs), 1, 256);
  jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, (total + chunk - 1) / chunk));

  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::mutex report;
  std::exception_ptr failure;
  std::mutex failure_lock;

  bool stopped = false;  // written and read by the calling thread only
  auto work = [&](bool caller) {
    try {
      for (;;) {
        const std::size_t b = next.fetch_add(chunk);
        if (b >= total) break;
        const std::size_t e = std::min(total, b + chunk);
        for (std::size_t i = b; i < e; ++i) {
          if (caller && options.stop && options.stop()) {
            stopped = true;
            next.store(total);
            return;
          }
          scan_one(table, reactions[i], options, rows[i]);
        }
        const std::size_t d = done.fetch_add(e - b) + (e - b);
        if (options.progress && d < total) {
          std::unique_lock<std::mutex> lock(report, std::try_to_lock);
          if (lock.owns_lock()) options.progress(d, total);
        }
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(failure_lock);
      if (!failure) failure = std::current_exception();
      next.store(total);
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
  return rows;
}

}  // namespace hicap
