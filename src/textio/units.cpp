#include "textio/units.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "textio/diag.hpp"
#include "textio/freeform.hpp"

namespace textio {
namespace {

constexpr size_t kOutBuffer = 1 << 16;

// One memoised statement of a file unit. Statements always start at a record
// boundary and their extent does not depend on the targets' values, so the chain
// of statements from the start of a file is the same on every pass: a rewound
// read replays it instead of parsing the text again.
struct CachedStatement {
  double vals[kMaxTargets];
  size_t end;     // start of the record after the statement
  unsigned mask;  // targets that received a value
  int err;        // diagnostic met by this statement, or 0
};

struct Unit {
  int number = 0;
  bool open = false;
  int fd = -1;
  std::string name;

  // input
  bool memory = false;  // content given by set_memory_input
  bool loaded = false;  // file content read in
  bool eof = false;     // console: no more data from the OS
  std::vector<char> in;
  size_t in_len = 0;
  size_t in_pos = 0;  // console: start of the next record
  std::vector<CachedStatement> chain;
  int chain_n = 0;
  size_t cursor = 0;  // statements read since the last rewind

  // output
  std::vector<char> out;
  bool cut_pending = false;
  off_t written = 0;
  std::string* sink = nullptr;  // console captured in memory
};

Unit g_units[6];

int slot(int unit) {
  switch (unit) {
    case kDataUnit: return 0;
    case kCaptureUnit: return 1;
    case kTransmissionUnit: return 2;
    case kCrossUnit: return 3;
    case kConsoleOut: return 4;
    case kConsoleIn: return 5;
    default: return -1;
  }
}

void init_console(Unit& u, int number) {
  u.number = number;
  u.open = true;
  u.fd = number == kConsoleIn ? STDIN_FILENO : STDOUT_FILENO;
  u.name = number == kConsoleIn ? "CONIN$" : "CONOUT$";
}

bool g_initialised = false;

Unit& unit_ref(int unit) {
  if (!g_initialised) {
    g_initialised = true;
    init_console(g_units[4], kConsoleOut);
    init_console(g_units[5], kConsoleIn);
  }
  int s = slot(unit);
  if (s < 0) s = 4;  // never reached: the program names only its own units
  return g_units[s];
}

int open_errno_diag(int err) {
  switch (err) {
    case ENOENT: case ENOTDIR: return kNotFound;
    case EACCES: case EPERM: return kPermission;
    case ENODEV: case ENXIO: return kNoDevice;
    case ENAMETOOLONG: case EINVAL: case EILSEQ: return kBadName;
    default: return kOpenFailure;
  }
}

bool write_refused(int err) {
  return err == EACCES || err == EPERM || err == EROFS || err == EISDIR || err == ETXTBSY;
}

// Whole content of a file unit, read once through one buffer.
void load_input(Unit& u) {
  if (u.loaded) return;
  u.loaded = true;
  if (u.memory) return;
  struct stat st;
  size_t cap = 1 << 16;
  if (::fstat(u.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    cap = static_cast<size_t>(st.st_size) + 1;
  }
  u.in.resize(cap);
  u.in_len = 0;
  for (;;) {
    if (u.in_len == u.in.size()) u.in.resize(u.in.size() * 2);
    ssize_t k = ::read(u.fd, u.in.data() + u.in_len, u.in.size() - u.in_len);
    if (k < 0) {
      if (errno == EINTR) continue;
      fatal(kReadError, u.number);
    }
    if (k == 0) break;
    u.in_len += static_cast<size_t>(k);
  }
}

// Records of the console, read as they come.
struct ConsoleRecords {
  Unit& u;
  bool next(const char*& b, const char*& e) {
    for (;;) {
      size_t avail = u.in_len - u.in_pos;
      const char* s = u.in.data() + u.in_pos;
      const void* nl = avail ? std::memchr(s, '\n', avail) : nullptr;
      if (nl != nullptr) {
        b = s;
        e = static_cast<const char*>(nl);
        u.in_pos = static_cast<size_t>(e - u.in.data()) + 1;
        if (e > b && e[-1] == '\r') --e;
        return true;
      }
      if (u.eof) {
        if (avail == 0) return false;
        b = s;
        e = s + avail;
        u.in_pos = u.in_len;
        return true;
      }
      // Keep the partial record, make room, read more.
      if (u.in_pos > 0) {
        std::memmove(u.in.data(), s, avail);
        u.in_len = avail;
        u.in_pos = 0;
      }
      if (u.in.size() - u.in_len < 4096) u.in.resize(u.in.size() < 8192 ? 8192 : u.in.size() * 2);
      ssize_t k = ::read(u.fd, u.in.data() + u.in_len, u.in.size() - u.in_len);
      if (k < 0) {
        if (errno == EINTR) continue;
        fatal(kReadError, u.number);
      }
      if (k == 0) u.eof = true;
      u.in_len += static_cast<size_t>(k > 0 ? k : 0);
    }
  }
};

size_t statement_start(const Unit& u) { return u.cursor == 0 ? 0 : u.chain[u.cursor - 1].end; }

bool flush_quietly(Unit& u) {
  size_t off = 0;
  bool ok = true;
  if (u.sink != nullptr) {
    u.sink->append(u.out.data(), u.out.size());
    u.out.clear();
    return true;
  }
  while (off < u.out.size()) {
    ssize_t k = ::write(u.fd, u.out.data() + off, u.out.size() - off);
    if (k < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (k == 0) {
      ok = false;
      break;
    }
    off += static_cast<size_t>(k);
    u.written += k;
  }
  u.out.clear();
  if (ok && off > 0 && u.cut_pending) {
    // Whatever the file held behind what this run wrote is gone. A device or a
    // pipe cannot be cut, and need not be.
    u.cut_pending = false;
    if (::ftruncate(u.fd, u.written) != 0) {
      // not a regular file: nothing to cut
    }
  }
  return ok;
}

}  // namespace

void open_unit(int unit, const char* name) {
  Unit& u = unit_ref(unit);
  u.number = unit;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) != nullptr) {
    u.name = cwd;
    u.name += '/';
    u.name += name;
  } else {
    u.name = name;
  }
  u.open = true;
  u.cut_pending = true;
  u.written = 0;
  u.out.reserve(kOutBuffer + 128);
  if (u.memory) return;
  int fd = ::open(name, O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    // Create a missing file, but never through a dangling symbolic link: the
    // link would decide where a new file appears.
    struct stat st;
    if (::lstat(name, &st) == 0 && S_ISLNK(st.st_mode)) fatal(kNotFound, unit);
    fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) fd = ::open(name, O_RDWR | O_CLOEXEC);
  }
  if (fd < 0 && write_refused(errno)) fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) fatal(open_errno_diag(errno), unit);
  u.fd = fd;
}

void read_values(int unit, double* targets, int n) {
  Unit& u = unit_ref(unit);
  if (n > kMaxTargets) n = kMaxTargets;
  if (unit == kConsoleIn) {
    flush_unit(kConsoleOut);  // the prompt is on the screen before we wait
    if (u.memory && !u.loaded) {
      u.loaded = true;
      u.eof = true;
    }
    ConsoleRecords src{u};
    unsigned mask = 0;
    double vals[kMaxTargets];
    int err = parse_statement(src, n, vals, mask);
    if (err != 0) fatal(err, unit);
    for (int i = 0; i < n; ++i) {
      if (mask & (1u << i)) targets[i] = vals[i];
    }
    return;
  }
  load_input(u);
  if (u.chain_n != n) {
    u.chain.clear();
    u.chain_n = n;
    if (u.cursor != 0) u.cursor = 0;  // never happens: a file is read with one n
  }
  if (u.cursor == u.chain.size()) {
    if (u.chain.capacity() == 0) u.chain.reserve(16384);
    CachedStatement st{};
    MemoryRecords src{u.in.data(), u.in_len, statement_start(u)};
    st.err = parse_statement(src, n, st.vals, st.mask);
    st.end = src.pos;
    u.chain.push_back(st);
  }
  const CachedStatement& st = u.chain[u.cursor];
  if (st.err != 0) fatal(st.err, unit);
  ++u.cursor;
  for (int i = 0; i < n; ++i) {
    if (st.mask & (1u << i)) targets[i] = st.vals[i];
  }
}

bool at_end(int unit) {
  Unit& u = unit_ref(unit);
  load_input(u);
  return statement_start(u) >= u.in_len;
}

void rewind_unit(int unit) { unit_ref(unit).cursor = 0; }

void write_record(int unit, const char* text, size_t len) {
  Unit& u = unit_ref(unit);
  if (u.out.size() + len + 2 > kOutBuffer && !u.out.empty()) flush_unit(unit);
  u.out.insert(u.out.end(), text, text + len);
  if (unit != kConsoleOut) u.out.push_back('\r');
  u.out.push_back('\n');
  if (u.out.size() >= kOutBuffer) flush_unit(unit);
}

void flush_unit(int unit) {
  Unit& u = unit_ref(unit);
  if (u.out.empty()) return;
  if (!flush_quietly(u)) fatal(kWriteError, unit);
}

void close_all() {
  for (int unit : {kCaptureUnit, kTransmissionUnit, kCrossUnit, kConsoleOut}) flush_unit(unit);
  for (Unit& u : g_units) {
    if (u.fd > STDERR_FILENO) ::close(u.fd);
    u.fd = -1;
    u.open = false;
  }
}

void close_all_quietly() {
  for (Unit& u : g_units) {
    if (u.open && !u.out.empty()) flush_quietly(u);
  }
  for (Unit& u : g_units) {
    if (u.fd > STDERR_FILENO) ::close(u.fd);
    u.fd = -1;
    u.open = false;
  }
}

const char* unit_name(int unit) { return unit_ref(unit).name.c_str(); }

void set_memory_input(int unit, std::string_view content) {
  Unit& u = unit_ref(unit);
  u.memory = true;
  u.loaded = unit != kConsoleIn;
  u.eof = true;
  u.in.assign(content.begin(), content.end());
  u.in_len = content.size();
  u.in_pos = 0;
}

void set_console_sink(std::string* sink) { unit_ref(kConsoleOut).sink = sink; }

void reset_units() {
  for (Unit& u : g_units) {
    if (u.fd > STDERR_FILENO) ::close(u.fd);
    u = Unit{};
  }
  g_initialised = false;
}

}  // namespace textio
