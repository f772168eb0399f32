// Free-form reading of a whole 10,000-record table.
#include <benchmark/benchmark.h>

#include "table.hpp"
#include "detail/freeform.hpp"

static void BM_ReadTable(benchmark::State& state) {
  const std::string table = realistic_table();
  double vals[5];
  unsigned mask;
  for (auto _ : state) {
    hicap::detail::MemoryRecords src{table.data(), table.size(), 0};
    int records = 0;
    while (src.pos < src.size) {
      if (hicap::detail::parse_statement(src, 5, vals, mask) != 0) state.SkipWithError("bad table");
      ++records;
    }
    benchmark::DoNotOptimize(vals);
    benchmark::DoNotOptimize(records);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(table.size()));
  state.counters["records"] = 10000;
}
BENCHMARK(BM_ReadTable)->Unit(benchmark::kMicrosecond);

// The load's own route through the same table: the data unit in memory, its
// 10,000 statements recognised and remembered (values converted later, on
// demand), as the classic run reads it.
#include "textio/table_cursor.hpp"

static void BM_LoadTable(benchmark::State& state) {
  const std::string table = realistic_table();
  double rec[5] = {};
  textio::Arena arena;
  int in_use = textio::kDataUnit;
  textio::TableCursor cursor(arena, in_use);
  for (auto _ : state) {
    state.PauseTiming();  // the same content again: the memo starts empty
    cursor.use_memory(table);
    state.ResumeTiming();
    cursor.skip_values(rec, 5, 10000);
    benchmark::DoNotOptimize(rec);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(table.size()));
  state.counters["records"] = 10000;
}
BENCHMARK(BM_LoadTable)->Unit(benchmark::kMicrosecond);
