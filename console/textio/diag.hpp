// Diagnostics of the classic program: the numbers users see in messages and exit
// statuses, the units they name, and the failure that carries them to the one
// place where a run ends.
#pragma once

#include "detail/numparse.hpp"

namespace textio {

// The units, by the numbers the diagnostics give them: the table, the three
// result files and the console.
constexpr int kDataUnit = 1;
constexpr int kCaptureUnit = 3;
constexpr int kTransmissionUnit = 9;
constexpr int kCrossUnit = 10;
constexpr int kConsoleOut = -1;
constexpr int kConsoleIn = -4;

// Diagnostic numbers.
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

// A diagnostic met on a unit. Thrown by the units; the run ends with it.
struct Failure {
  int code;
  int unit;
};

[[noreturn]] void fail(int code, int unit);

// Writes "hicap: severe (N): <message>" and its line end to standard error.
// Built in a fixed buffer: this also reports that memory ran out.
void tell(const Failure& f, const char* file_name);

}  // namespace textio
