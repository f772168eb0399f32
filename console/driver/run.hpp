// One run of the classic calculator: open the files, load the grid, ask for the
// reaction, search the table, set up the barrier, scan the energies, report.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "textio/streams.hpp"

namespace driver {

// File names in the working directory.
inline constexpr const char* kDataFile = "MQ7_Beta4.txt";
inline constexpr const char* kCaptureFile = "sigma_cap.DAT";
inline constexpr const char* kTransmissionFile = "T.DAT";
inline constexpr const char* kCrossFile = "CROSS_T.DAT";

// What a run is given besides its working directory. The defaults are the
// program's; the others serve in-process drivers (tests, fuzzer, benchmarks).
struct RunOptions {
  textio::StandardStreams streams;        // the standard streams closed at start
  std::optional<std::string_view> table;  // the table's content, in place of its file
  std::optional<std::string_view> reply;  // the console's input, in place of standard input
  std::string* console = nullptr;         // the console's output, in place of standard output
  long record_budget = -1;                // records the run may write in all; negative: no limit
};

// The status of a run stopped by its record budget.
inline constexpr int kBudgetSpent = -1;

// The whole run: 0 after a normal run; after a failure its diagnostic number,
// once its message is on standard error and every file is closed (what was
// written so far handed to the system).
int run(const RunOptions& options = {});

}  // namespace driver
