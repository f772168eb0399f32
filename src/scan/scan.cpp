#include <hicap/scan.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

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

void scan_one(const NuclideTable& table, const Reaction& r, const ScanOptions& options,
              ScanRow& row) {
  row.model = evaluate(table, r, Missing::as_zero);
  row.at.clear();
  row.curve.clear();
  row.computed = options.allow_missing || row.model.lookup.all_found();
  if (!row.computed) return;
  const Model& m = row.model;
  const Averaging& av = options.averaging;
  auto positive = [&](double Ecm) {
    if (!(Ecm > 0.0)) {
      throw InputError(reaction_label(r), 0, 0,
                       "the centre-of-mass energy " + std::to_string(Ecm) + " MeV is not positive");
    }
    return Ecm;
  };
  row.at.reserve(options.points.size());
  for (const ScanPoint& p : options.points) {
    row.at.push_back(average_at(m, point_ecm(p, m), av, -1));
  }
  if (!options.curves) return;
  // One buffer for the transmissions of every energy (evaluate_at keeps up to
  // 512 of them on its stack, and would allocate per energy beyond).
  std::vector<double> T;
  if (options.lmax >= 512) T.resize(static_cast<std::size_t>(options.lmax) + 1);
  if (options.curve_grid.kind != CurveGrid::Model) {
    const LabFrame kin(m.lookup);
    for (double v : options.curve_grid.values) {
      double Ecm = v;
      if (options.curve_grid.kind == CurveGrid::Elab) Ecm = kin.ecm(v);
      if (options.curve_grid.kind == CurveGrid::Estar) Ecm = v - m.energetics.Q;
      row.curve.push_back(
          average_at(m, positive(Ecm), av, options.lmax, T));
    }
    return;
  }
  if (m.excitation.n <= 0) return;
  // The model's grid, formed as model_energies forms it.
  row.curve.resize(static_cast<std::size_t>(m.excitation.n));
  double Ecm = m.excitation.Emin;
  for (AveragedPoint& pt : row.curve) {
    pt = average_at(m, Ecm, av, options.lmax, T);
    Ecm = Ecm + kStep;
  }
}

std::string point_tag(const ScanPoint& p) {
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

std::vector<std::string> scan_columns(const std::vector<ScanPoint>& points, const Averaging& a) {
  std::vector<std::string> c = {"reaction", "VB_MeV", "RB_fm", "W_MeV", "Q_MeV",
                                "Estar_at_VB_MeV", "Delta_B_MeV", "Delta_tr_MeV", "Q4n_MeV",
                                "Q2n_MeV", "Lambda_B_fm", "S2n_avg_MeV"};
  for (const ScanPoint& p : points) {
    const std::string t = point_tag(p);
    c.push_back("sigma_" + t + "_mb");
    c.push_back("sigma_" + t + "_hi_mb");
    c.push_back("sigma_" + t + "_lo_mb");
    c.push_back("Elab_" + t + "_MeV");
    if (!a.sharp()) c.push_back("Estar_mid_" + t + "_MeV");
  }
  c.push_back("status");
  return c;
}

std::vector<double> scan_values(const ScanRow& row, const Averaging& a) {
  const Barrier& b = row.model.barrier;
  const Energetics& e = row.model.energetics;
  std::vector<double> v = {b.VB,       b.RB,  b.W,   e.Q,        b.Estar,   b.Delta_B,
                           b.Delta_tr, e.Q4n, e.Q2n, b.Lambda_B, b.S2n_avg};
  for (const AveragedPoint& p : row.at) {
    v.insert(v.end(), {p.sigma_cap, p.sigma_hi, p.sigma_lo, p.Elab});
    if (!a.sharp()) v.push_back(p.Estar_mid);
  }
  return v;
}

void sort_rows(std::vector<ScanRow>& rows, const std::vector<ScanPoint>& points,
               const Averaging& a, std::string_view column) {
  bool ascending = false;
  if (column.size() > 4 && column.substr(column.size() - 4) == ":asc") {
    ascending = true;
    column.remove_suffix(4);
  }
  const std::vector<std::string> names = scan_columns(points, a);
  std::size_t k = 0;
  for (std::size_t i = 1; i + 1 < names.size(); ++i) {
    if (names[i] == column) k = i;
  }
  if (k == 0) {
    std::string list;
    for (std::size_t i = 1; i + 1 < names.size(); ++i) list += (i > 1 ? ", " : "") + names[i];
    throw InputError("--sort", 0, 0,
                     "\"" + std::string(column) + "\" is not a numeric column of this scan (" +
                         list + ")");
  }
  // The key of each row once; NaN for a row not computed.
  std::vector<std::pair<double, std::size_t>> key(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    key[i] = {rows[i].computed ? scan_values(rows[i], a)[k - 1] : NAN, i};
  }
  std::stable_sort(key.begin(), key.end(), [&](const auto& x, const auto& y) {
    if (std::isnan(x.first)) return false;
    if (std::isnan(y.first)) return true;
    return ascending ? x.first < y.first : x.first > y.first;
  });
  std::vector<ScanRow> sorted;
  sorted.reserve(rows.size());
  for (const auto& [value, i] : key) sorted.push_back(std::move(rows[i]));
  rows = std::move(sorted);
}

std::vector<ScanRow> scan(const NuclideTable& table, const std::vector<Reaction>& reactions,
                          const ScanOptions& options) {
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

  auto work = [&] {
    try {
      for (;;) {
        const std::size_t b = next.fetch_add(chunk);
        if (b >= total) break;
        const std::size_t e = std::min(total, b + chunk);
        for (std::size_t i = b; i < e; ++i) scan_one(table, reactions[i], options, rows[i]);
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
    work();
  } else {
    std::vector<std::thread> threads;
    threads.reserve(jobs - 1);
    for (unsigned t = 1; t < jobs; ++t) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
  }
  if (failure) std::rethrow_exception(failure);
  if (options.progress) options.progress(total, total);
  return rows;
}

}  // namespace hicap
