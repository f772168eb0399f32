// The one way a run ends on an I/O failure: a line on standard error, every unit
// flushed and closed, and the diagnostic number as the exit status.
#pragma once

#include "detail/numparse.hpp"

namespace textio {

// Diagnostic numbers, as users see them in messages and exit statuses.
enum Diag : int {
  kPermission = 9,
  kEndOfFile = hicap::detail::kEndOfFile,
  kNotFound = 29,
  kOpenFailure = 30,
  kWriteError = 38,
  kReadError = 39,
  kNoMemory = 41,
  kNoDevice = 42,
  kBadName = 43,
  kSyntax = hicap::detail::kSyntax,
  kConversion = hicap::detail::kConversion,
};

// Message text of a diagnostic, with %d for the unit and %s for the file name.
const char* diag_message(int code);

// Writes "hicap: severe (N): <message>" to standard error, closes all units
// (flushing what they hold), and ends the program with status N.
[[noreturn]] void fatal(int code, int unit);

// Ends the run with 41 on the unit last in use; for std::set_new_handler.
[[noreturn]] void out_of_memory();

// For in-process drivers (the fuzzer): called instead of exiting. It must not
// return; it may throw. Pass nullptr to restore the normal exit.
using FatalHandler = void (*)(int code);
void set_fatal_handler(FatalHandler handler);

}  // namespace textio
