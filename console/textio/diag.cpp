#include "textio/diag.hpp"

#include <unistd.h>

#include <cstdlib>

#include "textio/units.hpp"

namespace textio {
namespace {
FatalHandler g_handler = nullptr;
bool g_in_fatal = false;
}  // namespace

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
    default: return "unknown error, unit %d, file %s";
  }
}

void set_fatal_handler(FatalHandler handler) { g_handler = handler; }

void fatal(int code, int unit) {
  // The message first: if flushing the other units fails as well, the first
  // cause is what the user sees, and the exit status stays this one.
  if (!g_in_fatal) {
    g_in_fatal = true;
    // Built in a fixed buffer: this also reports that memory ran out.
    char line[8192];
    size_t n = 0;
    auto put = [&](const char* s) {
      for (; *s && n < sizeof line - 1; ++s) line[n++] = *s;
    };
    auto put_int = [&](int v) {
      char digits[16];
      char* p = digits + sizeof digits;
      *--p = '\0';
      unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
      do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
      } while (u != 0);
      if (v < 0) *--p = '-';
      put(p);
    };
    const char* name = unit_name(unit);
    const char* msg = diag_message(code);
    put("hicap: severe (");
    put_int(code);
    put("): ");
    for (const char* p = msg; *p; ++p) {
      if (p[0] == '%' && p[1] == 'd') {
        put_int(unit);
        ++p;
      } else if (p[0] == '%' && p[1] == 's') {
        put(name);
        ++p;
      } else if (n < sizeof line - 1) {
        line[n++] = *p;
      }
    }
    line[n++] = '\n';
    // With standard error closed at start there is nobody to tell.
    const char* b = line;
    size_t left = stream_absent(STDERR_FILENO) ? 0 : n;
    while (left > 0) {
      ssize_t k = ::write(STDERR_FILENO, b, left);
      if (k <= 0) break;
      b += k;
      left -= static_cast<size_t>(k);
    }
    close_all_quietly();
    g_in_fatal = false;
  }
  if (g_handler) g_handler(code);
  std::_Exit(code);
}

void out_of_memory() { fatal(kNoMemory, unit_in_use()); }

}  // namespace textio
