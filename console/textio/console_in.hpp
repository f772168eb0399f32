// The console's input (unit -4): the typed reply, read record by record as it
// comes, each read after the console's output is on the screen.
#pragma once

#include <string>
#include <string_view>

#include "textio/input_buffer.hpp"
#include "textio/output_unit.hpp"

namespace textio {

class ConsoleInput {
 public:
  // Reads standard input (absent: at its end), flushing screen before each
  // statement; in_use is set to the console's unit number by every read.
  ConsoleInput(Arena& arena, int& in_use, OutputUnit& screen, bool absent)
      : arena_(&arena), in_use_(&in_use), screen_(&screen), absent_(absent) {}

  int number() const;
  const char* name() const { return "CONIN$"; }

  // Reads content instead (tests, fuzzer, benchmarks).
  void use_memory(std::string_view content);

  // One free-form statement of n values (n <= 8) into targets; nulls, a slash or
  // a short statement leave the remaining targets as they were. A diagnostic
  // ends the run.
  void read_values(double* targets, int n);

 private:
  friend struct ConsoleRecords;

  Arena* arena_;
  int* in_use_;
  OutputUnit* screen_;
  bool absent_;
  bool eof_ = false;  // no more data from the system
  InputBuffer in_;
  size_t pos_ = 0;  // start of the next record
};

}  // namespace textio
