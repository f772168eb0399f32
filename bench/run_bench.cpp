// A complete run of 48Ca + 208Pb on a 10,000-record table in a temporary
// directory: open, load, curvature, searches, barrier, scan, all three files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "driver/run.hpp"
#include "table.hpp"

static void BM_WholeRun(benchmark::State& state) {
  char tmpl[] = "/tmp/hicap-bench-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  char old[4096];
  if (::getcwd(old, sizeof old) == nullptr || ::chdir(dir.c_str()) != 0) {
    state.SkipWithError("no temporary directory");
    return;
  }
  std::ofstream("MQ7_Beta4.txt") << realistic_table();
  std::string console;
  driver::RunOptions options;
  options.reply = "48 20 208 82\n";
  options.console = &console;
  for (auto _ : state) {
    console.clear();
    driver::run(options);
  }
  if (::chdir(old) != 0) std::abort();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WholeRun)->Unit(benchmark::kMillisecond);
