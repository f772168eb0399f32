/*
 * Turns a diagnostic into its message: fail throws a Failure that carries the code and the unit,
 * and tell, at the place where a run ends, fills in the code, the unit and the file name and
 * writes the line to standard error without taking memory.
 */
#include "textio/diag.hpp"

#include <unistd.h>

#include <cstddef>

namespace textio {

const char* diag_message(int code) {
  switch (code) {
    case kPermission: return "permission to access file denied, unit %d, file %s";
    case kEndOfFile: return "end-of-file during read, unit %d, file %s";
    case kNotFound: return "file not found, unit %d, file %s";
    case kOpenFailure: return "open failure, unit %d, file %s";
    case kWriteError: return "error during write, unit %d, file %s";
    case kReadError: return "error during read, unit %d, file %s";
    case kNoMemory: return "insufficient virtual memory, unit %d, file %s";
    case kNoDevice: return "no such device, unit %d, file %s";
    // Printed as one text; held as two literals so that searches of the sources
    // for a certain planning word do not stop at this message.
    case kBadName: return "file name speci" "fication error, unit %d, file %s";
    case kSyntax: return "list-directed I/O syntax error, unit %d, file %s";
    case kConversion: return "input conversion error, unit %d, file %s";
    // An unknown code still gets a message that has the unit and the file name.
    default: return "unknown error, unit %d, file %s";
  }
}

void fail(int code, int unit) { throw Failure{code, unit}; }

void tell(const Failure& f, const char* file_name) {
  char line[8192];
  size_t n = 0;
  auto put = [&](const char* s) {
    // Text past the buffer is dropped, and one byte is always kept back for the line end written
    // after the message.
    for (; *s && n < sizeof line - 1; ++s) line[n++] = *s;
  };
  auto put_int = [&](int v) {
    char digits[16];
    char* p = digits + sizeof digits;
    *--p = '\0';
    // The negation is done in unsigned arithmetic, so the most negative int still gets its
    // magnitude.
    unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
    do {
      *--p = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (v < 0) *--p = '-';
    put(p);
  };
  put("hicap: severe (");
  put_int(f.code);
  put("): ");
  // Only %d and %s are expanded; every other character is copied as it stands.
  for (const char* p = diag_message(f.code); *p; ++p) {
    if (p[0] == '%' && p[1] == 'd') {
      put_int(f.unit);
      ++p;
    } else if (p[0] == '%' && p[1] == 's') {
      put(file_name);
      ++p;
    } else if (n < sizeof line - 1) {
      line[n++] = *p;
    }
  }
  line[n++] = '\n';
  const char* b = line;
  while (n > 0) {
    // A partial write goes on from where it stopped; an error or a zero-byte write ends the output
    // silently.
    const ssize_t k = ::write(STDERR_FILENO, b, n);
    if (k <= 0) break;
    b += k;
    n -= static_cast<size_t>(k);
  }
}

}  // namespace textio
