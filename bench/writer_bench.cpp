// Rendering of the records that dominate the output: F(9,2) F(9,2) F(9,4).
#include <benchmark/benchmark.h>

#include "textio/fixed.hpp"
#include "textio/record.hpp"

static void BM_TransmissionFields(benchmark::State& state) {
  double E = 150.0;
  for (auto _ : state) {
    for (int L = 0; L < 101; ++L) {
      textio::Record r;
      r.fixed(E, 9, 2).fixed(static_cast<double>(L), 9, 2).fixed(0.5 + L * 0.004321, 9, 4);
      benchmark::DoNotOptimize(r);
    }
    E += 0.5;
    if (E > 250.0) E = 150.0;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 303);  // fields
}
BENCHMARK(BM_TransmissionFields);

static void BM_CaptureFields(benchmark::State& state) {
  double x = 3.436754e-3;
  char buf[16];
  for (auto _ : state) {
    textio::render_fixed(buf, x, 15, 7);
    benchmark::DoNotOptimize(buf);
    x *= 1.0001;
    if (x > 1e6) x = 3.436754e-3;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CaptureFields);
