#include "textio/units.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "textio/diag.hpp"
#include "textio/plain.hpp"
#include "detail/freeform.hpp"

namespace textio {
namespace {

using hicap::detail::kMaxTargets;
using hicap::detail::MemoryRecords;
using hicap::detail::parse_statement;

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
// are read again from its text, which stays (12 bytes a statement, with the key
// the searches compare).
struct CachedStatement {
  uint32_t end_lo = 0;  // start of the record after the statement: 48 bits
  uint16_t end_hi = 0;
  uint8_t mask = 0;     // targets that received a value (at most 8)
  uint8_t err = 0;      // diagnostic met by this statement, or 0

  size_t end() const { return static_cast<size_t>(end_lo) | static_cast<size_t>(end_hi) << 32; }
  void set_end(size_t e) {
    end_lo = static_cast<uint32_t>(e);
    end_hi = static_cast<uint16_t>(e >> 32);
  }
  // This statement's mask and diagnostic with another end, built as one word.
  CachedStatement with_end(size_t e) const {
    CachedStatement st;
    if constexpr (std::endian::native == std::endian::little) {
      uint64_t w;
      std::memcpy(&w, this, sizeof w);
      w = (w & ~((uint64_t{1} << 48) - 1)) | (e & ((uint64_t{1} << 48) - 1));
      std::memcpy(static_cast<void*>(&st), &w, sizeof w);
    } else {
      st = *this;
      st.set_end(e);
    }
    return st;
  }
};
static_assert(sizeof(CachedStatement) == 8);
static_assert(hicap::detail::kMaxTargets <= 8);

using plain::kNoKey;
using plain::kPad;
using plain::small_key;

// Memoised statements address at most 2^48 bytes: a longer content is a
// shortage of memory (no machine holds it anyway).
constexpr size_t kMaxMemo = size_t{1} << 48;

// The run's large buffers (the table's text and memo, the result files'
// buffers) come from one mapping of 2 MiB, in one huge page where the system
// offers them: a real table then costs a few page faults instead of hundreds,
// and each page fault costs more than reading the page. What does not fit, or
// a failed mapping, falls back to the heap. The mapping goes with reset_units.
constexpr size_t kArena = size_t{2} << 20;

struct Arena {
  char* base = nullptr;
  size_t used = 0;
  bool tried = false;
};
Arena g_arena;

bool in_arena(const char* p) { return g_arena.base != nullptr && p >= g_arena.base && p < g_arena.base + kArena; }

// size bytes (64-byte aligned) from the arena, or nullptr.
char* arena_take(size_t size) {
  if (!g_arena.tried) {
    g_arena.tried = true;
    // Twice the size, for a start on a 2 MiB boundary; the rest goes back.
    void* m = ::mmap(nullptr, 2 * kArena, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m != MAP_FAILED) {
      char* const raw = static_cast<char*>(m);
      char* const base = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + kArena - 1) & ~(kArena - 1));
      if (base > raw) ::munmap(raw, static_cast<size_t>(base - raw));
      if (base + kArena < raw + 2 * kArena) ::munmap(base + kArena, static_cast<size_t>(raw + 2 * kArena - (base + kArena)));
#ifdef MADV_HUGEPAGE
      ::madvise(base, kArena, MADV_HUGEPAGE);  // advice only: without it, small pages
#endif
      g_arena.base = base;
    }
  }
  if (g_arena.base == nullptr) return nullptr;
  const size_t at = (g_arena.used + 63) & ~size_t{63};
  if (at > kArena || size > kArena - at) return nullptr;
  g_arena.used = at + size;
  return g_arena.base + at;
}

void drop_arena() {
  if (g_arena.base != nullptr) ::munmap(g_arena.base, kArena);
  g_arena = Arena{};
}

// A buffer from the arena or from the heap; only the heap's are given back.
struct Release {
  void operator()(char* p) const {
    if (!in_arena(p)) delete[] p;
  }
};
using Buffer = std::unique_ptr<char[], Release>;

// size bytes, from the arena when asked and it has room; nullptr when memory is out.
Buffer take_buffer(size_t size, bool arena) {
  char* p = arena ? arena_take(size) : nullptr;
  if (p == nullptr) p = new (std::nothrow) char[size];
  return Buffer(p);
}

// The memo of a file unit: its statements and their keys, in one block.
class Memo {
 public:
  size_t size() const { return size_; }
  CachedStatement& operator[](size_t i) { return chain_[i]; }
  const CachedStatement& operator[](size_t i) const { return chain_[i]; }
  uint32_t key(size_t i) const { return keys_[i]; }
  const uint32_t* keys() const { return keys_; }
  void clear() { size_ = 0; }
  // Room for extra more statements, to be written at chain_end() and keys_end()
  // and then counted by added(); false when memory is out.
  bool reserve(size_t extra) {
    while (cap_ - size_ < extra) {
      if (!grow()) return false;
    }
    return true;
  }
  CachedStatement* chain_end() { return chain_ + size_; }
  uint32_t* keys_end() { return keys_ + size_; }
  void added(size_t k) { size_ += k; }
  // Appends a statement; false when memory is out.
  bool push(const CachedStatement& st, uint32_t key) {
    if (size_ == cap_ && !grow()) return false;
    chain_[size_] = st;
    keys_[size_] = key;
    ++size_;
    return true;
  }

 private:
  bool grow() {
    // A 10,000-record table fits in the first block.
    const size_t cap = cap_ == 0 ? 16384 : 2 * cap_;
    const size_t each = sizeof(CachedStatement) + sizeof(uint32_t);
    if (cap > SIZE_MAX / each) return false;
    Buffer block = take_buffer(cap * each, cap_ == 0);
    if (!block) return false;
    auto* chain = reinterpret_cast<CachedStatement*>(block.get());
    auto* keys = reinterpret_cast<uint32_t*>(block.get() + cap * sizeof(CachedStatement));
    if (size_ > 0) {
      std::memcpy(static_cast<void*>(chain), chain_, size_ * sizeof(CachedStatement));
      std::memcpy(keys, keys_, size_ * sizeof(uint32_t));
    }
    block_ = std::move(block);
    chain_ = chain;
    keys_ = keys;
    cap_ = cap;
    return true;
  }

  Buffer block_;
  CachedStatement* chain_ = nullptr;
  uint32_t* keys_ = nullptr;
  size_t size_ = 0, cap_ = 0;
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
  bool complete = false;  // file: read to its end
  size_t file_size = 0;   // regular file: its size when first read
  Buffer in;  // not zeroed: filled by reads
  size_t in_cap = 0;
  size_t in_len = 0;
  size_t in_pos = 0;  // console: start of the next record
  Memo chain;  // statements with their (A, Z) key, or kNoKey
  int chain_n = 0;
  size_t chain_base = 0;  // where the memo's first statement starts
  size_t cursor = 0;      // statements of the memo read so far
  // Lengths of the memo's leading runs: statements that set every target without
  // a diagnostic, and of those the ones whose first two values are small whole
  // numbers (a key) as well.
  size_t full_run = 0;
  size_t keyed_run = 0;

  // output
  Buffer out;  // records not yet handed to the OS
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

// Input buffer of at least cap bytes (and the padding), keeping the first in_len;
// from the arena when asked.
void reserve_input(Unit& u, size_t cap, bool arena = false) {
  if (cap <= u.in_cap) return;
  Buffer bigger = cap < kMaxMemo ? take_buffer(cap + kPad, arena) : nullptr;
  if (!bigger) fatal(kNoMemory, u.number);
  if (u.in_len > 0) std::memcpy(bigger.get(), u.in.get(), u.in_len);
  u.in = std::move(bigger);
  u.in_cap = cap;
}

Buffer take_out_buffer(const Unit& u) {
  Buffer b = take_buffer(kOutBuffer, true);
  if (!b) fatal(kNoMemory, u.number);
  return b;
}

// The reader's end mark after the content, and the padding zeroed after it.
void mark_end(Unit& u) { std::memset(u.in.get() + u.in_len, 0, kPad); }

// Reads up to room bytes after the content of the unit's buffer; 0 at the end.
// A failure of the system ends the run (39).
size_t read_into(Unit& u, size_t room) {
  for (;;) {
    const ssize_t k = ::read(u.fd, u.in.get() + u.in_len, room);
    if (k >= 0) return static_cast<size_t>(k);
    if (errno != EINTR) fatal(kReadError, u.number);
  }
}

// A file unit is read as the reader needs it, once, into one buffer that only
// grows: first kFirstRead bytes (a whole table of 10,000 records), then at least
// as much again as is in each time. A run that finds its nuclides early reads
// little of a large table; the statements read so far keep their places.
constexpr size_t kFirstRead = size_t{1} << 20;

// Reads at least want more bytes, or up to the end of the file; false when the
// end was reached before.
bool read_more(Unit& u, size_t want) {
  if (u.complete) return false;
  const size_t goal = u.in_len + want;
  while (!u.complete && u.in_len < goal) {
    if (u.in_len == u.in_cap) {
      if (!u.regular && u.in_cap >= kMaxStreamInput) fatal(kNoMemory, u.number);
      // A regular file at once to the size it had when opened, if it is larger.
      reserve_input(u, u.in_cap * 2 > u.file_size + 1 ? u.in_cap * 2 : u.file_size + 1);
    }
    const size_t room = u.in_cap - u.in_len;
    const size_t k = read_into(u, room < goal - u.in_len ? room : goal - u.in_len);
    if (k == 0) u.complete = true;
    u.in_len += k;
  }
  if (u.in_len == u.in_cap) reserve_input(u, u.in_cap + 1);
  mark_end(u);
  return true;
}

// More of a file unit; false at its end.
bool read_more(Unit& u) { return read_more(u, u.in_len > kFirstRead ? u.in_len : kFirstRead); }

void load_input(Unit& u) {
  if (u.loaded) return;
  u.loaded = true;
  if (u.memory) return;
  struct stat st;
  size_t cap = 1 << 16;
  u.file_size = 0;
  if (u.regular && ::fstat(u.fd, &st) == 0 && st.st_size > 0) u.file_size = static_cast<size_t>(st.st_size);
  if (u.file_size > 0) cap = u.file_size + 1;
  if (cap > kFirstRead + 1) cap = kFirstRead + 1;
  u.in_len = 0;
  u.complete = false;
  reserve_input(u, cap, true);
  read_more(u, kFirstRead);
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
      const size_t k = u.fd == STDIN_FILENO && g_absent[STDIN_FILENO] ? 0 : read_into(u, u.in_cap - u.in_len);
      if (k == 0) u.eof = true;
      u.in_len += k;
      if (u.in_len == u.in_cap) reserve_input(u, u.in_cap + 1);
      mark_end(u);
    }
  }
};

size_t statement_start(const Unit& u) { return u.cursor == 0 ? u.chain_base : u.chain[u.cursor - 1].end(); }

// True when no statement is left after the current one, reading more to know.
bool past_end(Unit& u) {
  while (statement_start(u) >= u.in_len) {
    if (!read_more(u)) return true;
  }
  return false;
}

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

// The table's own shape of statement, converted straight into st.
bool plain_statement(const char* data, size_t size, size_t pos, int n, double* vals, CachedStatement& st) {
  const size_t next = plain::convert(data, size, pos, n, vals);
  if (next == 0) return false;
  st.set_end(next);
  st.mask = static_cast<uint8_t>((1u << n) - 1);
  st.err = 0;
  return true;
}

// True when one of the sixteen keys at p may equal key (always, without SSE2:
// the callers then look at every key).
bool in_block(const uint32_t* p, uint32_t key) {
#if defined(__SSE2__)
  const __m128i k = _mm_set1_epi32(static_cast<int>(key));
  const __m128i* v = reinterpret_cast<const __m128i*>(p);
  const __m128i a = _mm_or_si128(_mm_cmpeq_epi32(_mm_loadu_si128(v), k), _mm_cmpeq_epi32(_mm_loadu_si128(v + 1), k));
  const __m128i b = _mm_or_si128(_mm_cmpeq_epi32(_mm_loadu_si128(v + 2), k), _mm_cmpeq_epi32(_mm_loadu_si128(v + 3), k));
  return _mm_movemask_epi8(_mm_or_si128(a, b)) != 0;
#else
  (void)p;
  (void)key;
  return true;
#endif
}

// The first (last) of keys[0..n) equal to key, or -1; sixteen at a time.
long first_key(const uint32_t* keys, size_t n, uint32_t key) {
  size_t i = 0;
  while (i + 16 <= n && !in_block(keys + i, key)) i += 16;
  for (; i < n; ++i) {
    if (keys[i] == key) return static_cast<long>(i);
  }
  return -1;
}

long last_key(const uint32_t* keys, size_t n, uint32_t key) {
  size_t i = n;
  while (i >= 16 && !in_block(keys + i - 16, key)) i -= 16;
  while (i > 0) {
    if (keys[--i] == key) return static_cast<long>(i);
  }
  return -1;
}

// The statement at start in what is read so far.
void parse_read(const Unit& u, size_t start, int n, double* vals, CachedStatement& st) {
  if (start >= u.in_len || n < 1 || !plain_statement(u.in.get(), u.in_len, start, n, vals, st)) {
    MemoryRecords src{u.in.get(), u.in_len, start};
    unsigned mask = 0;
    st.err = static_cast<uint8_t>(parse_statement(src, n, vals, mask));
    st.mask = static_cast<uint8_t>(mask);
    st.set_end(src.pos);
  }
}

// A new statement: one whose records reach the end of what is read so far
// (running out of records among them) is read again with more of the file,
// until it ends before that end or the file is read to its end. One that ends
// before, values or diagnostic, reads the same whatever follows.
void parse_at(Unit& u, size_t start, int n, double* vals, CachedStatement& st) {
  for (;;) {
    parse_read(u, start, n, vals, st);
    if (st.end() < u.in_len) return;
    if (!read_more(u)) return;
  }
}

// The values of a statement of the memo from its text, read again as when it
// was met: the memo keeps no values, as its statements' text stays in the unit.
void values_of(const Unit& u, size_t i, double* vals) {
  CachedStatement st;
  parse_read(u, i == 0 ? u.chain_base : u.chain[i - 1].end(), u.chain_n, vals, st);
}

// A file is read with one n; reading it with another starts a new memo at the
// next statement.
void begin_memo(Unit& u, int n) {
  if (u.chain_n == n) return;
  u.chain_base = statement_start(u);
  u.chain.clear();
  u.chain_n = n;
  u.cursor = 0;
  u.full_run = 0;
  u.keyed_run = 0;
}

// Appends a statement just read to the memo, and moves past it.
void remember(Unit& u, const CachedStatement& st, uint32_t key) {
  if (u.full_run == u.chain.size() && st.err == 0 && st.mask == (1u << u.chain_n) - 1u) {
    if (u.keyed_run == u.full_run && key != kNoKey) ++u.keyed_run;
    ++u.full_run;
  }
  if (!u.chain.push(st, key)) fatal(kNoMemory, u.number);
  u.cursor = u.chain.size();
}

// The next statement of a file unit, from the memo or parsed now, its values in
// vals; a statement that met a diagnostic ends the run each time it is reached.
// Returns its number.
size_t next_statement(Unit& u, int n, double* vals) {
  begin_memo(u, n);
  if (u.cursor >= u.chain.size()) {
    CachedStatement st;
    parse_at(u, statement_start(u), n, vals, st);
    uint32_t key = kNoKey;
    if (n < 2 || st.err != 0 || st.mask != (1u << n) - 1u || !small_key(vals[0], vals[1], key)) key = kNoKey;
    remember(u, st, key);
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
  if (!u.out) u.out = take_out_buffer(u);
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

namespace {

// New statements of the plain shape at the end of the memo, at most max of them,
// remembered without their values; returns how many.
[[gnu::noinline]] long skim_run(Unit& u, int n, long max) {
  const char* const data = u.in.get();
  const size_t size = u.in_len;
  size_t start = statement_start(u);
  // The memo's leading runs go on while every statement so far belongs to them.
  const bool run = u.full_run == u.chain.size();
  bool keyed = run && u.keyed_run == u.full_run;
  CachedStatement st;
  st.mask = static_cast<uint8_t>((1u << n) - 1);
  long k = 0;
  size_t keyed_more = 0;
  bool more = true;
  while (more && k < max && start < size) {
    // A stretch of statements written straight into the memo.
    constexpr long kStretch = 512;
    const long m = max - k < kStretch ? max - k : kStretch;
    if (!u.chain.reserve(static_cast<size_t>(m))) fatal(kNoMemory, u.number);
    CachedStatement* const chain = u.chain.chain_end();
    uint32_t* const keys = u.chain.keys_end();
    long j = 0;
    for (; j < m && start < size; ++j) {
      uint32_t key = kNoKey;
      const size_t next = plain::skim(data, size, start, n, key);
      // A record up to the end of what is read so far is left to the general
      // reader, which reads more.
      if (next == 0 || (next >= size && !u.complete)) {
        more = false;
        break;
      }
      chain[j] = st.with_end(next);
      keys[j] = key;
      keyed = keyed && key != kNoKey;
      keyed_more += keyed;
      start = next;
    }
    u.chain.added(static_cast<size_t>(j));
    k += j;
  }
  u.keyed_run += keyed_more;
  if (run) u.full_run += static_cast<size_t>(k);
  u.cursor = u.chain.size();
  return k;
}

}  // namespace

void skip_values(int unit, double* targets, int n, long count) {
  g_in_use = unit;
  if (unit == kConsoleIn) {
    for (long i = 0; i < count; ++i) read_values(unit, targets, n);
    return;
  }
  Unit& u = unit_ref(unit);
  if (n > kMaxTargets) n = kMaxTargets;
  load_input(u);
  const unsigned full = (1u << n) - 1;
  // Statements that set every target are passed over without their values; the
  // last of them is applied before any other statement and at the end.
  constexpr size_t kNone = ~size_t{0};
  size_t last = kNone;
  for (long i = 0; i < count; ++i) {
    if (u.chain_n == n) {
      if (u.cursor < u.chain.size()) {
        const CachedStatement& st = u.chain[u.cursor];
        if (st.err == 0 && st.mask == full) {
          last = u.cursor++;
          continue;
        }
      } else {
        const long k = skim_run(u, n, count - i);
        if (k > 0) {
          i += k - 1;
          last = u.cursor - 1;
          continue;
        }
      }
    }
    if (last != kNone) apply(u, last, targets, n);
    last = kNone;
    double v[kMaxTargets];
    apply(u.chain[next_statement(u, n, v)].mask, v, targets, n);
  }
  if (last != kNone) apply(u, last, targets, n);
}

bool keyed_prefix(int unit, int n, long count) {
  const Unit& u = unit_ref(unit);
  if (n > kMaxTargets) n = kMaxTargets;
  return u.chain_n == n && u.chain_base == 0 && count >= 0 && u.keyed_run >= static_cast<size_t>(count);
}

bool last_values(int unit, double* targets, int n, const double* key, long count) {
  g_in_use = unit;
  const Unit& u = unit_ref(unit);
  if (n > kMaxTargets) n = kMaxTargets;
  uint32_t packed = kNoKey;
  if (!keyed_prefix(unit, n, count) || !small_key(key[0], key[1], packed)) return false;
  const long j = last_key(u.chain.keys(), static_cast<size_t>(count), packed);
  if (j < 0) return false;
  apply(u, static_cast<size_t>(j), targets, n);
  return true;
}

bool find_values(int unit, double* targets, int n, const double* key, int k) {
  g_in_use = unit;
  Unit& u = unit_ref(unit);
  if (n > kMaxTargets) n = kMaxTargets;
  if (k > n) k = n;
  load_input(u);
  const unsigned full = (1u << n) - 1;
  // A search from the start by two whole numbers looks through the keys of the
  // leading run of statements that set every target: the first match there is
  // what the replay below would stop at, and with none the replay resumes after
  // the run holding the values of its last statement, as it would.
  uint32_t packed = kNoKey;
  const bool keyed = k == 2 && small_key(key[0], key[1], packed);
  if (keyed && u.chain_n == n && u.cursor == 0 && u.chain_base == 0 && u.full_run > 0) {
    const long j = first_key(u.chain.keys(), u.full_run, packed);
    if (j >= 0) {
      apply(u, static_cast<size_t>(j), targets, n);
      u.cursor = static_cast<size_t>(j) + 1;
      return true;
    }
    apply(u, u.full_run - 1, targets, n);
    u.cursor = u.full_run;
  }
  // While replaying the memo, a statement that sets every target decides all of
  // them: its values are compared in place and copied out only when the search
  // stops. Any other statement is applied at once, on top of what came before.
  constexpr size_t kNone = ~size_t{0};
  size_t pending = kNone;
  long ahead = 16;
  auto settle = [&] {
    if (pending != kNone) apply(u, pending, targets, n);
    pending = kNone;
  };
  while (!past_end(u)) {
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
          i = u.chain.key(at) == packed ? k : 0;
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
      // Past the memo: statements of the plain shape join it without their
      // values, a few more each time, and are replayed as above.
      if (u.chain_n == n) {
        const size_t at = u.cursor;
        const long added = skim_run(u, n, ahead);
        u.cursor = at;
        if (added > 0) {
          if (ahead < 4096) ahead *= 2;
          continue;
        }
      }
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
  return past_end(u);
}

void rewind_unit(int unit) {
  Unit& u = unit_ref(unit);
  u.cursor = 0;
  if (u.chain_base != 0) {
    u.chain.clear();
    u.chain_base = 0;
    u.full_run = 0;
    u.keyed_run = 0;
  }
}

void write_record(int unit, const char* text, size_t len) {
  if (g_record_budget >= 0 && g_record_budget-- == 0 && g_budget_stop != nullptr) g_budget_stop();
  g_in_use = unit;
  Unit& u = unit_ref(unit);
  if (!u.out) u.out = take_out_buffer(u);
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
  if (!u.out) u.out = take_out_buffer(u);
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
  u.complete = true;
  u.in_len = 0;
  u.in.reset();
  u.in_cap = 0;
  reserve_input(u, content.size() + 1);
  if (!content.empty()) std::memcpy(u.in.get(), content.data(), content.size());
  u.in_len = content.size();
  mark_end(u);
  u.in_pos = 0;
  // New content: statements memoised from the old one mean nothing now.
  u.chain.clear();
  u.chain_n = 0;
  u.chain_base = 0;
  u.cursor = 0;
  u.full_run = 0;
  u.keyed_run = 0;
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
  drop_arena();  // after the units, whose buffers may lie in it
}

}  // namespace textio
