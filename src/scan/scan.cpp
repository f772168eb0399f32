#include <hicap/scan.hpp>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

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
  row.sigma.clear();
  row.curve.clear();
  row.computed = options.allow_missing || row.model.lookup.all_found();
  if (!row.computed) return;
  const Model& m = row.model;
  row.sigma.reserve(options.points.size());
  for (const ScanPoint& p : options.points) {
    row.sigma.push_back(capture_at(m.excitation, point_ecm(p, m)).sigma_cap);
  }
  if (!options.curves || m.excitation.n <= 0) return;
  // The model's grid, formed as model_energies forms it.
  row.curve.resize(static_cast<std::size_t>(m.excitation.n));
  // One buffer for the transmissions of every energy (evaluate_at keeps up to
  // 512 of them on its stack, and would allocate per energy beyond).
  std::vector<double> T;
  if (options.lmax >= 512) T.resize(static_cast<std::size_t>(options.lmax) + 1);
  double Ecm = m.excitation.Emin;
  for (Point& pt : row.curve) {
    pt = evaluate_at(m.excitation, Ecm, options.lmax, T);
    Ecm = Ecm + kStep;
  }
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
