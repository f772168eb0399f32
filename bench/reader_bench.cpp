// Free-form reading of a whole 10,000-record table.
#include <benchmark/benchmark.h>

#include "table.hpp"
#include <hicap/freeform.hpp>

static void BM_ReadTable(benchmark::State& state) {
  const std::string table = realistic_table();
  double vals[5];
  unsigned mask;
  for (auto _ : state) {
    hicap::MemoryRecords src{table.data(), table.size(), 0};
    int records = 0;
    while (src.pos < src.size) {
      if (hicap::parse_statement(src, 5, vals, mask) != 0) state.SkipWithError("bad table");
      ++records;
    }
    benchmark::DoNotOptimize(vals);
    benchmark::DoNotOptimize(records);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(table.size()));
  state.counters["records"] = 10000;
}
BENCHMARK(BM_ReadTable)->Unit(benchmark::kMicrosecond);
