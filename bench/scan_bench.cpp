// Scanning many reactions: every projectile from He to Zn (its most abundant
// isotope) on every target of 82 <= Z <= 98 in the built-in table. For each
// reaction the whole excitation function on the model's grid (the capture cross
// section with its band at every energy) and the capture cross section at three
// excitation energies; the summary is written as CSV into memory as the rows
// come (the streaming scan of hicap scan, without its files). The second
// argument adds the partial waves 0..100 at every energy (101 transmissions, an
// erf each, per energy: most of the cost when asked for).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <hicap/scan.hpp>

#include "scan_csv.hpp"

namespace {

// The most abundant isotope of each element from He to Zn.
constexpr int kProjectiles[][2] = {
    {4, 2},   {7, 3},   {9, 4},   {11, 5},  {12, 6},  {14, 7},  {16, 8},  {19, 9},
    {20, 10}, {23, 11}, {24, 12}, {27, 13}, {28, 14}, {31, 15}, {32, 16}, {35, 17},
    {40, 18}, {39, 19}, {40, 20}, {45, 21}, {48, 22}, {51, 23}, {52, 24}, {55, 25},
    {56, 26}, {59, 27}, {58, 28}, {63, 29}, {64, 30}};
static_assert(sizeof kProjectiles / sizeof kProjectiles[0] == 29);

std::vector<hicap::Reaction> all_reactions(const hicap::NuclideTable& t) {
  std::vector<hicap::Reaction> rs;
  for (const auto& p : kProjectiles) {
    for (std::size_t i = 0; i < t.size(); ++i) {
      const hicap::Nuclide& n = t.record(i);
      if (n.Z < 82 || n.Z > 98) continue;
      if (t.index_of(n.A, n.Z) != static_cast<std::ptrdiff_t>(i)) continue;  // once per nuclide
      rs.push_back({static_cast<double>(p[0]), static_cast<double>(p[1]), n.A, n.Z});
    }
  }
  return rs;
}

void BM_ScanHeToZnOnHeavyTargets(benchmark::State& state) {
  const bool partial_waves = state.range(1) != 0;
  const hicap::NuclideTable& table = hicap::NuclideTable::builtin();
  const std::vector<hicap::Reaction> rs = all_reactions(table);
  hicap::ScanOptions o;
  o.points = {{hicap::ScanEnergy::Kind::Estar, 30.0}, {hicap::ScanEnergy::Kind::Estar, 35.0},
              {hicap::ScanEnergy::Kind::Estar, 40.0}};
  o.lmax = partial_waves ? 100 : -1;
  o.curves = true;
  o.allow_missing = true;
  o.jobs = static_cast<unsigned>(state.range(0));
  std::string csv;
  for (auto _ : state) {
    csv = hicap::cli::scan_header(o.points, hicap::averaged(o));
    hicap::scan(table, rs, o, [&](std::size_t, hicap::ScanRow& r) {
      hicap::cli::append_scan_row(csv, r, o.points, hicap::averaged(o));
    });
    benchmark::DoNotOptimize(csv.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rs.size()));
  state.counters["reactions"] = static_cast<double>(rs.size());
  state.counters["csv_bytes"] = static_cast<double>(csv.size());
}
BENCHMARK(BM_ScanHeToZnOnHeavyTargets)
    ->ArgNames({"jobs", "partial_waves"})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
