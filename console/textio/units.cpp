#include "textio/units.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "textio/diag.hpp"
#include <hicap/freeform.hpp>

namespace textio {
namespace {

using hicap::kMaxTargets;
using hicap::MemoryRecords;
using hicap::parse_statement;

constexpr size_t kOutBuffer = 1 << 16;

// The most a table that is not a regular file, or one record of the console,
// may hold: fifty times a real table. A device such as /dev/zero never ends;
// it must not take all memory before the run stops.
constexpr size_t kMaxStreamInput = size_t{16} << 20;

bool g_absent[3] = {false, false, false};  // standard streams closed at start
int g_in_use = kDataUnit;
bool g_told_wait = false;

// One memoised statement of a file unit. Statements always start at a record
// boundary and their extent does not depend on the targets' values, so the chain
// of statements from the start of a file is the same on every pass: a rewound
// read replays it without looking for the statement's extent again; its values
// are read again from its text, which stays (20 bytes a statement, with the key
// of the search index).
struct CachedStatement {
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
  std::unique_ptr<char[]> in;  // not zeroed: filled by reads
  size_t in_cap = 0;
  size_t in_len = 0;
  size_t in_pos = 0;  // console: start of the next record
  std::vector<CachedStatement> chain;
  std::vector<uint32_t> keys;  // a statement's (A, Z) key, or kNoKey
  int chain_n = 0;
  size_t chain_base = 0;  // where the memo's first statement starts
  size_t cursor = 0;      // statements of the memo read so far
  // First-statement index of the memo's leading run of statements that set every
  // target without a diagnostic, by their first two values when these are small
  // whole numbers: open addressing, 1 + statement number, 0 for an empty slot.
  std::vector<uint32_t> index;
  size_t indexed = 0;  // length of that run
  bool index_built = false;

  // output
  std::unique_ptr<char[]> out;  // records not yet handed to the OS
  size_t out_len = 0;
  bool cut_pending = false;
  bool regular = false;   // a regular file (a device cannot be cut)
  bool identity = false;  // dev and ino below are known
  dev_t dev = 0;
  ino_t ino = 0;
  std::string* sink = nullptr;  // console captured in memory
};

// Slot of each unit number from -4 to 10 in g_units; the program names no other.
constexpr int8_t kSlot[15] = {5, -1, -1, 4, -1, 0, -1, 1, -1, -1, -1, -1, -1, 2, 3};

Unit console(int number) {
  Unit u;
  u.number = number;
  u.open = true;
  u.fd = number == kConsoleIn ? STDIN_FILENO : STDOUT_FILENO;
  u.name = number == kConsoleIn ? "CONIN$" : "CONOUT$";
  return u;
}

Unit g_units[6] = {Unit{}, Unit{}, Unit{}, Unit{}, console(kConsoleOut), console(kConsoleIn)};

Unit& unit_ref(int unit) {
  const int s = (unit >= -4 && unit <= 10) ? kSlot[unit + 4] : -1;
  return g_units[s >= 0 ? s : 4];  // an unknown number never occurs; map it safely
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

// Input buffer of at least cap bytes, keeping the first in_len.
void reserve_input(Unit& u, size_t cap) {
  if (cap <= u.in_cap) return;
  std::unique_ptr<char[]> bigger(new (std::nothrow) char[cap]);
  if (!bigger) fatal(kNoMemory, u.number);
  if (u.in_len > 0) std::memcpy(bigger.get(), u.in.get(), u.in_len);
  u.in = std::move(bigger);
  u.in_cap = cap;
}

// Whole content of a file unit, read once through one buffer.
void load_input(Unit& u) {
  if (u.loaded) return;
  u.loaded = true;
  if (u.memory) return;
  struct stat st;
  size_t cap = 1 << 16;
  const bool regular = ::fstat(u.fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular && st.st_size > 0) cap = static_cast<size_t>(st.st_size) + 1;
  u.in_len = 0;
  reserve_input(u, cap);
  for (;;) {
    if (u.in_len == u.in_cap) {
      if (!regular && u.in_cap >= kMaxStreamInput) fatal(kNoMemory, u.number);
      reserve_input(u, u.in_cap * 2);
    }
    ssize_t k = ::read(u.fd, u.in.get() + u.in_len, u.in_cap - u.in_len);
    if (k < 0) {
      if (errno == EINTR) continue;
      fatal(kReadError, u.number);
    }
    if (k == 0) break;
    u.in_len += static_cast<size_t>(k);
  }
  if (u.in_len == u.in_cap) reserve_input(u, u.in_cap + 1);
  u.in[u.in_len] = '\0';  // the reader's end mark
}

// Records of the console, read as they come.
struct ConsoleRecords {
  Unit& u;
  bool next(const char*& b, const char*& e) {
    for (;;) {
      size_t avail = u.in_len - u.in_pos;
      const char* s = u.in.get() + u.in_pos;
      const void* nl = avail ? std::memchr(s, '\n', avail) : nullptr;
      if (nl != nullptr) {
        b = s;
        e = static_cast<const char*>(nl);
        u.in_pos = static_cast<size_t>(e - u.in.get()) + 1;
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
        std::memmove(u.in.get(), s, avail);
        u.in_len = avail;
        u.in_pos = 0;
      }
      if (u.in_cap - u.in_len < 4096) {
        if (u.in_cap >= kMaxStreamInput) fatal(kNoMemory, u.number);
        reserve_input(u, u.in_cap < 8192 ? 8192 : u.in_cap * 2);
      }
      // An absent standard input is at its end.
      ssize_t k = u.fd == STDIN_FILENO && g_absent[STDIN_FILENO]
                      ? 0
                      : ::read(u.fd, u.in.get() + u.in_len, u.in_cap - u.in_len);
      if (k < 0) {
        if (errno == EINTR) continue;
        fatal(kReadError, u.number);
      }
      if (k == 0) u.eof = true;
      u.in_len += static_cast<size_t>(k > 0 ? k : 0);
      if (u.in_len == u.in_cap) reserve_input(u, u.in_cap + 1);
      u.in[u.in_len] = '\0';  // the reader's end mark
    }
  }
};

size_t statement_start(const Unit& u) { return u.cursor == 0 ? u.chain_base : u.chain[u.cursor - 1].end; }

bool flush_quietly(Unit& u) {
  size_t off = 0;
  bool ok = true;
  if (u.sink != nullptr) {
    u.sink->append(u.out.get(), u.out_len);
    u.out_len = 0;
    return true;
  }
  if (u.fd >= 0 && u.fd <= STDERR_FILENO && g_absent[u.fd]) {
    u.out_len = 0;
    return false;
  }
  if (u.cut_pending && u.out_len > 0) {
    // Older content goes just before this run's first record: a run stopped at
    // any point leaves a prefix of its own records, never an earlier run's tail
    // behind them. A device or a pipe cannot be cut, and need not be.
    u.cut_pending = false;
    if (::ftruncate(u.fd, 0) != 0 && u.regular) {
      u.out_len = 0;
      return false;
    }
  }
  while (off < u.out_len) {
    ssize_t k = ::write(u.fd, u.out.get() + off, u.out_len - off);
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
  }
  u.out_len = 0;
  return ok;
}

// The table's own shape of statement: n plain numbers, [-] digits [. digits],
// on one record and apart by blanks. Converted as the general reader converts
// them (the same exact division), straight into st; false, with nothing
// decided, for anything else, which the general reader then takes from the
// same start. data[size] is the end mark, so the scans need no bound test.
bool plain_statement(const char* data, size_t size, size_t pos, int n, double* vals, CachedStatement& st) {
  const char* q = data + pos;
  const char* const end = data + size;
  for (int i = 0;; ++i) {
    while (*q == ' ' || *q == '\t') ++q;
    const bool neg = *q == '-';
    if (neg) ++q;
    const char* d0 = q;
    uint64_t m = 0;
    while (static_cast<unsigned>(*q - '0') < 10u) m = m * 10 + static_cast<uint64_t>(*q++ - '0');
    int digits = static_cast<int>(q - d0);
    int frac = 0;
    if (*q == '.') {
      const char* f = ++q;
      while (static_cast<unsigned>(*q - '0') < 10u) m = m * 10 + static_cast<uint64_t>(*q++ - '0');
      frac = static_cast<int>(q - f);
      digits += frac;
    }
    if (digits == 0 || digits > 19 || m > (uint64_t{1} << 53)) return false;
    const double v = static_cast<double>(m) / hicap::kExactPow10[frac];
    vals[i] = neg ? -v : v;
    const char c = q == end ? '\n' : *q;
    if (i + 1 < n) {
      if (c != ' ' && c != '\t') return false;  // the record or the value goes on otherwise
      continue;
    }
    // The last value: the rest of its record is not read.
    if (c == '\n') {
      st.end = q == end ? size : static_cast<size_t>(q - data) + 1;
    } else if (c == ' ' || c == '\t' || c == ',' || c == '/' || (c == '\r' && q[1] == '\n')) {
      const void* nl = std::memchr(q, '\n', static_cast<size_t>(end - q));
      st.end = nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - data) + 1 : size;
    } else {
      return false;
    }
    st.mask = (1u << n) - 1;
    st.err = 0;
    return true;
  }
}

constexpr uint32_t kNoKey = ~uint32_t{0};

// The key of two whole numbers in [0, 65535): (a << 16) | z; false for any other
// pair. -0 is 0, as the comparison of the search has it.
bool small_key(double a, double z, uint32_t& key) {
  if (!(a >= 0.0 && a < 65535.0 && z >= 0.0 && z < 65535.0)) return false;
  const uint32_t ia = static_cast<uint32_t>(a), iz = static_cast<uint32_t>(z);
  if (ia != a || iz != z) return false;
  key = ia << 16 | iz;
  return true;
}

uint32_t slot_hash(uint32_t key) {
  uint32_t h = (key >> 16) * 0x9E3779B1u ^ (key & 0xFFFFu) * 0x85EBCA77u;
  return h ^ (h >> 15);
}

// The values of a statement from its text, read again as when it was met: the
// memo keeps no values, as its statements' text stays in the unit.
void parse_at(const Unit& u, size_t start, int n, double* vals, CachedStatement& st) {
  if (start >= u.in_len || n < 1 || !plain_statement(u.in.get(), u.in_len, start, n, vals, st)) {
    MemoryRecords src{u.in.get(), u.in_len, start};
    st.err = parse_statement(src, n, vals, st.mask);
    st.end = src.pos;
  }
}

void values_of(const Unit& u, size_t i, double* vals) {
  CachedStatement st;
  parse_at(u, i == 0 ? u.chain_base : u.chain[i - 1].end, u.chain_n, vals, st);
}

// The next statement of a file unit, from the memo or parsed now, its values in
// vals; a statement that met a diagnostic ends the run each time it is reached.
// Returns its number.
size_t next_statement(Unit& u, int n, double* vals) {
  if (u.chain_n != n) {  // a file is read with one n; another n starts a new memo here
    u.chain_base = statement_start(u);
    u.chain.clear();
    u.keys.clear();
    u.chain_n = n;
    u.cursor = 0;
    u.index_built = false;
  }
  if (u.cursor >= u.chain.size()) {
    if (u.chain.capacity() == 0) {
      u.chain.reserve(16384);
      u.keys.reserve(16384);
    }
    CachedStatement st;
    parse_at(u, statement_start(u), n, vals, st);
    uint32_t key = kNoKey;
    if (n < 2 || st.err != 0 || st.mask != (1u << n) - 1u || !small_key(vals[0], vals[1], key)) key = kNoKey;
    u.chain.push_back(st);
    u.keys.push_back(key);
    u.cursor = u.chain.size() - 1;
  } else if (u.chain[u.cursor].err == 0) {
    values_of(u, u.cursor, vals);
  }
  const CachedStatement& st = u.chain[u.cursor];
  if (st.err != 0) fatal(st.err, u.number);
  return u.cursor++;
}

void apply(unsigned mask, const double* v, double* targets, int n) {
  if (n == 5 && mask == 31u) {  // the table's statements
    std::memcpy(targets, v, 5 * sizeof(double));
    return;
  }
  for (int j = 0; j < n; ++j) {
    if (mask & (1u << j)) targets[j] = v[j];
  }
}

void apply(const Unit& u, size_t i, double* targets, int n) {
  double v[kMaxTargets];
  values_of(u, i, v);
  apply(u.chain[i].mask, v, targets, n);
}

void build_index(Unit& u, int n) {
  u.index_built = true;
  const unsigned full = (1u << n) - 1;
  size_t run = 0;
  while (run < u.chain.size() && u.chain[run].err == 0 && u.chain[run].mask == full) ++run;
  u.indexed = run;
  size_t cap = 16;
  while (cap < run + run / 2) cap *= 2;  // at most two thirds full
  u.index.assign(cap, 0);
  for (size_t i = 0; i < run; ++i) {
    const uint32_t key = u.keys[i];
    if (key == kNoKey) continue;
    for (size_t slot = slot_hash(key) & (cap - 1);; slot = (slot + 1) & (cap - 1)) {
      if (u.index[slot] == 0) {
        u.index[slot] = static_cast<uint32_t>(i + 1);
        break;
      }
      if (u.keys[u.index[slot] - 1] == key) break;  // the first one stays
    }
  }
}

// Statement number of the first statement of the run with this key, or -1.
long find_in_index(const Unit& u, uint32_t key) {
  const size_t cap = u.index.size();
  for (size_t slot = slot_hash(key) & (cap - 1);; slot = (slot + 1) & (cap - 1)) {
    const uint32_t e = u.index[slot];
    if (e == 0) return -1;
    if (u.keys[e - 1] == key) return static_cast<long>(e) - 1;
  }
}

// Takes the run's exclusive lock on a result file; waits, saying so once, while
// another run holds it. A file system without such locks is used without.
void lock_result(const Unit& u) {
  for (;;) {
    if (::flock(u.fd, LOCK_EX | LOCK_NB) == 0) return;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return;
    break;
  }
  if (!g_told_wait && !g_absent[STDERR_FILENO]) {
    g_told_wait = true;
    const std::string line = "hicap: waiting for another run to finish with " + u.name + "\n";
    const char* b = line.data();
    size_t left = line.size();
    while (left > 0) {
      ssize_t k = ::write(STDERR_FILENO, b, left);
      if (k <= 0) break;
      b += k;
      left -= static_cast<size_t>(k);
    }
  }
  while (::flock(u.fd, LOCK_EX) != 0) {
    if (errno != EINTR) return;
  }
}

long g_record_budget = -1;
void (*g_budget_stop)() = nullptr;

}  // namespace

void adopt_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    g_absent[fd] = true;
    // The lowest free descriptor is this one; dup2 only in case it is not.
    int got = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (got < 0) got = ::open("/", O_RDONLY | O_DIRECTORY);  // any placeholder will do
    if (got < 0) std::_Exit(kOpenFailure);
    if (got != fd) {
      if (::dup2(got, fd) < 0) std::_Exit(kOpenFailure);
      ::close(got);
    }
  }
}

bool stream_absent(int fd) { return fd >= STDIN_FILENO && fd <= STDERR_FILENO && g_absent[fd]; }

int unit_in_use() { return g_in_use; }

void open_unit(int unit, const char* name) {
  g_in_use = unit;
  Unit& u = unit_ref(unit);
  if (u.fd > STDERR_FILENO) ::close(u.fd);  // opened again: the old file (and its lock) goes
  u.fd = -1;
  u.regular = false;
  u.identity = false;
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
  if (!u.out) u.out.reset(new char[kOutBuffer]);
  if (u.memory) return;
  const bool table = unit == kDataUnit;
  // What a file of the wrong kind is: the table must be read twice, a result
  // file must keep its records.
  const int wrong_kind = table ? kReadError : kOpenFailure;
  // Without O_NONBLOCK, opening a FIFO would wait for its other end.
  constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = ::open(name, O_RDWR | kFlags);
  if (fd < 0 && errno == ENOENT) {
    // Create a missing file, but never through a dangling symbolic link: the
    // link would decide where a new file appears.
    struct stat st;
    if (::lstat(name, &st) == 0 && S_ISLNK(st.st_mode)) fatal(kNotFound, unit);
    fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | kFlags, 0666);
    if (fd < 0 && errno == EEXIST) fd = ::open(name, O_RDWR | kFlags);
  }
  if (fd < 0 && write_refused(errno)) fd = ::open(name, O_RDONLY | kFlags);
  if (fd < 0) {
    const int err = errno;
    struct stat st;
    if (err == ENXIO && ::stat(name, &st) == 0 && S_ISSOCK(st.st_mode)) fatal(wrong_kind, unit);
    fatal(open_errno_diag(err), unit);
  }
  u.fd = fd;
  struct stat st;
  if (::fstat(fd, &st) != 0) fatal(wrong_kind, unit);
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl == -1 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == -1) fatal(wrong_kind, unit);
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) fatal(wrong_kind, unit);
  if (!table && S_ISDIR(st.st_mode)) fatal(kOpenFailure, unit);
  u.regular = S_ISREG(st.st_mode);
  // A character device (/dev/null, a terminal) keeps nothing two writers could mix.
  if (S_ISCHR(st.st_mode)) return;
  for (const Unit& o : g_units) {
    if (&o != &u && o.identity && o.dev == st.st_dev && o.ino == st.st_ino) fatal(kOpenFailure, unit);
  }
  u.identity = true;
  u.dev = st.st_dev;
  u.ino = st.st_ino;
  if (!table) lock_result(u);
}

void read_values(int unit, double* targets, int n) {
  g_in_use = unit;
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
  double v[kMaxTargets];
  apply(u.chain[next_statement(u, n, v)].mask, v, targets, n);
}

void read_each(int unit, double* targets, int n, long count, void (*each)(void*, const double*), void* ctx) {
  g_in_use = unit;
  if (unit == kConsoleIn) {
    for (long i = 0; i < count; ++i) {
      read_values(unit, targets, n);
      each(ctx, targets);
    }
    return;
  }
  Unit& u = unit_ref(unit);
  if (n > kMaxTargets) n = kMaxTargets;
  load_input(u);
  double v[kMaxTargets];
  for (long i = 0; i < count; ++i) {
    apply(u.chain[next_statement(u, n, v)].mask, v, targets, n);
    each(ctx, targets);
  }
}

bool find_values(int unit, double* targets, int n, const double* key, int k) {
  g_in_use = unit;
  Unit& u = unit_ref(unit);
  if (n > kMaxTargets) n = kMaxTargets;
  if (k > n) k = n;
  load_input(u);
  const unsigned full = (1u << n) - 1;
  // A search from the start by two whole numbers looks the leading run of plain
  // statements up in the index: the first match there is what the replay below
  // would stop at, and with none the replay resumes after the run holding the
  // values of its last statement, as it would.
  uint32_t packed = kNoKey;
  const bool keyed = k == 2 && small_key(key[0], key[1], packed);
  if (keyed && u.chain_n == n && u.cursor == 0 && u.chain_base == 0 && !u.chain.empty()) {
    if (!u.index_built) build_index(u, n);
    if (u.indexed > 0) {
      const long j = find_in_index(u, packed);
      if (j >= 0) {
        apply(u, static_cast<size_t>(j), targets, n);
        u.cursor = static_cast<size_t>(j) + 1;
        return true;
      }
      apply(u, u.indexed - 1, targets, n);
      u.cursor = u.indexed;
    }
  }
  // While replaying the memo, a statement that sets every target decides all of
  // them: its values are compared in place and copied out only when the search
  // stops. Any other statement is applied at once, on top of what came before.
  constexpr size_t kNone = ~size_t{0};
  size_t pending = kNone;
  auto settle = [&] {
    if (pending != kNone) apply(u, pending, targets, n);
    pending = kNone;
  };
  while (statement_start(u) < u.in_len) {
    if (u.chain_n == n && u.cursor < u.chain.size()) {
      const size_t at = u.cursor;
      const CachedStatement& st = u.chain[at];
      if (st.err != 0) {
        settle();
        fatal(st.err, u.number);
      }
      ++u.cursor;
      if (st.mask == full) {
        // Two whole numbers are compared by the statement's key; the values of a
        // statement without one are no such numbers.
        int i = 0;
        if (keyed) {
          i = u.keys[at] == packed ? k : 0;
        } else {
          double v[kMaxTargets];
          values_of(u, at, v);
          while (i < k && v[i] == key[i]) ++i;
        }
        pending = at;
        if (i == k) {
          settle();
          return true;
        }
        continue;
      }
      settle();
      apply(u, at, targets, n);
    } else {
      settle();
      double v[kMaxTargets];
      const size_t at = next_statement(u, n, v);
      apply(u.chain[at].mask, v, targets, n);
    }
    int i = 0;
    while (i < k && targets[i] == key[i]) ++i;
    if (i == k) return true;
  }
  settle();
  return false;
}

bool at_end(int unit) {
  g_in_use = unit;
  Unit& u = unit_ref(unit);
  load_input(u);
  return statement_start(u) >= u.in_len;
}

void rewind_unit(int unit) {
  Unit& u = unit_ref(unit);
  u.cursor = 0;
  if (u.chain_base != 0) {
    u.chain.clear();
    u.keys.clear();
    u.chain_base = 0;
    u.index_built = false;
  }
}

void write_record(int unit, const char* text, size_t len) {
  if (g_record_budget >= 0 && g_record_budget-- == 0 && g_budget_stop != nullptr) g_budget_stop();
  g_in_use = unit;
  Unit& u = unit_ref(unit);
  if (!u.out) u.out.reset(new char[kOutBuffer]);
  if (len > kOutBuffer - 2) len = kOutBuffer - 2;  // records are a few dozen characters
  if (u.out_len + len + 2 > kOutBuffer) flush_unit(unit);
  char* p = u.out.get() + u.out_len;
  std::memcpy(p, text, len);
  p += len;
  if (unit != kConsoleOut) *p++ = '\r';
  *p++ = '\n';
  u.out_len = static_cast<size_t>(p - u.out.get());
}

char* append_record(int unit, size_t len) {
  if (g_record_budget >= 0 && g_record_budget-- == 0 && g_budget_stop != nullptr) g_budget_stop();
  g_in_use = unit;
  Unit& u = unit_ref(unit);
  if (!u.out) u.out.reset(new char[kOutBuffer]);
  if (u.out_len + len + 2 > kOutBuffer) flush_unit(unit);
  char* const text = u.out.get() + u.out_len;
  char* p = text + len;
  if (unit != kConsoleOut) *p++ = '\r';
  *p++ = '\n';
  u.out_len = static_cast<size_t>(p - u.out.get());
  return text;
}

char* append_records(int unit, size_t len, size_t count) {
  Unit& u = unit_ref(unit);
  const size_t stride = len + (unit != kConsoleOut ? 2 : 1);
  const size_t total = stride * count;
  // The buffer is handed over where records appended one by one would hand it
  // over, so that a failing write leaves the same files: these records go in
  // together only when all of them fit.
  if (!u.out || u.out_len + total > kOutBuffer) return nullptr;
  if (g_record_budget >= 0) {
    if (static_cast<unsigned long>(g_record_budget) < count) return nullptr;
    g_record_budget -= static_cast<long>(count);
  }
  g_in_use = unit;
  char* const text = u.out.get() + u.out_len;
  const bool crlf = unit != kConsoleOut;
  for (char* p = text + len; p < text + total; p += stride) {
    p[0] = crlf ? '\r' : '\n';
    if (crlf) p[1] = '\n';
  }
  u.out_len += total;
  return text;
}

void flush_unit(int unit) {
  g_in_use = unit;
  Unit& u = unit_ref(unit);
  if (u.out_len == 0) return;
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
    if (u.open && u.out_len != 0) flush_quietly(u);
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
  u.in_len = 0;
  u.in.reset();
  u.in_cap = 0;
  reserve_input(u, content.size() + 1);
  if (!content.empty()) std::memcpy(u.in.get(), content.data(), content.size());
  u.in_len = content.size();
  u.in[u.in_len] = '\0';  // the reader's end mark
  u.in_pos = 0;
  // New content: statements memoised from the old one mean nothing now.
  u.chain.clear();
  u.keys.clear();
  u.chain_n = 0;
  u.chain_base = 0;
  u.cursor = 0;
  u.index_built = false;
}

void set_console_sink(std::string* sink) { unit_ref(kConsoleOut).sink = sink; }

void set_record_budget(long budget, void (*stop)()) {
  g_record_budget = budget;
  g_budget_stop = stop;
}

void reset_units() {
  for (Unit& u : g_units) {
    if (u.fd > STDERR_FILENO) ::close(u.fd);
    u = Unit{};
  }
  g_units[4] = console(kConsoleOut);
  g_units[5] = console(kConsoleIn);
}

}  // namespace textio
