#include "textio/table_cursor.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "detail/freeform.hpp"

#include "textio/diag.hpp"
#include "textio/plain.hpp"

namespace textio {

using hicap::detail::kMaxTargets;
using plain::kNoKey;
using plain::small_key;

namespace {

// A file is read as the reader needs it, once, into one buffer that only
// grows: first kFirstRead bytes (a whole table of 10,000 records), then at least
// as much again as is in each time. The statements read so far keep their places.
constexpr size_t kFirstRead = size_t{1} << 20;

// The table's own shape of statement, converted straight into st.
bool plain_statement(const char* data, size_t size, size_t pos, int n, double* vals, CachedStatement& st) {
  const size_t next = plain::convert(data, size, pos, n, vals);
  if (next == 0) return false;
  st.set_end(next);
  st.mask = static_cast<uint8_t>((1u << n) - 1);
  st.err = 0;
  return true;
}

}  // namespace

TableCursor::~TableCursor() { close(); }

void TableCursor::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TableCursor::attach(const OpenedFile& f) {
  close();
  fd_ = f.fd;
  regular_ = f.regular;
}

void TableCursor::use_memory(std::string_view content) {
  memory_ = true;
  loaded_ = true;
  complete_ = true;
  in_ = InputBuffer{};
  in_.reserve(*arena_, content.size() + 1, kUnit);
  if (!content.empty()) std::memcpy(in_.data.get(), content.data(), content.size());
  in_.len = content.size();
  in_.mark_end();
  // New content: statements memoised from the old one mean nothing now.
  chain_.clear();
  chain_n_ = 0;
  chain_base_ = 0;
  cursor_ = 0;
  full_run_ = 0;
  keyed_run_ = 0;
}

// Reads at least want more bytes, or up to the end of the file; false when the
// end was reached before.
bool TableCursor::read_more(size_t want) {
  if (complete_) return false;
  const size_t goal = in_.len + want;
  while (!complete_ && in_.len < goal) {
    if (in_.len == in_.cap) {
      if (!regular_ && in_.cap >= kMaxStreamInput) fail(kNoMemory, kUnit);
      // A regular file at once to the size it had when opened, if it is larger.
      in_.reserve(*arena_, in_.cap * 2 > file_size_ + 1 ? in_.cap * 2 : file_size_ + 1, kUnit);
    }
    const size_t room = in_.cap - in_.len;
    const size_t k = in_.read_from(fd_, room < goal - in_.len ? room : goal - in_.len, kUnit);
    if (k == 0) complete_ = true;
    in_.len += k;
  }
  if (in_.len == in_.cap) in_.reserve(*arena_, in_.cap + 1, kUnit);
  in_.mark_end();
  return true;
}

// More of the file; false at its end.
bool TableCursor::read_more() { return read_more(in_.len > kFirstRead ? in_.len : kFirstRead); }

void TableCursor::load() {
  if (loaded_) return;
  loaded_ = true;
  struct stat st;
  size_t cap = 1 << 16;
  file_size_ = 0;
  if (regular_ && ::fstat(fd_, &st) == 0 && st.st_size > 0) file_size_ = static_cast<size_t>(st.st_size);
  if (file_size_ > 0) cap = file_size_ + 1;
  if (cap > kFirstRead + 1) cap = kFirstRead + 1;
  in_.len = 0;
  complete_ = false;
  in_.reserve(*arena_, cap, kUnit, true);
  read_more(kFirstRead);
}

// True when no statement is left after the current one, reading more to know.
bool TableCursor::past_end() {
  while (statement_start() >= in_.len) {
    if (!read_more()) return true;
  }
  return false;
}

// The statement at start in what is read so far.
void TableCursor::parse_read(size_t start, int n, double* vals, CachedStatement& st) const {
  if (start >= in_.len || n < 1 || !plain_statement(in_.text(), in_.len, start, n, vals, st)) {
    hicap::detail::MemoryRecords src{in_.text(), in_.len, start};
    unsigned mask = 0;
    st.err = static_cast<uint8_t>(hicap::detail::parse_statement(src, n, vals, mask));
    st.mask = static_cast<uint8_t>(mask);
    st.set_end(src.pos);
  }
}

// A new statement: one whose records reach the end of what is read so far
// (running out of records among them) is read again with more of the file,
// until it ends before that end or the file is read to its end. One that ends
// before, values or diagnostic, reads the same whatever follows.
void TableCursor::parse_at(size_t start, int n, double* vals, CachedStatement& st) {
  for (;;) {
    parse_read(start, n, vals, st);
    if (st.end() < in_.len) return;
    if (!read_more()) return;
  }
}

// The values of a statement of the memo from its text, read again as when it
// was met: the memo keeps no values, as its statements' text stays.
void TableCursor::values_of(size_t i, double* vals) const {
  CachedStatement st;
  parse_read(i == 0 ? chain_base_ : chain_[i - 1].end(), chain_n_, vals, st);
}

// A file is read with one n; reading it with another starts a new memo at the
// next statement.
void TableCursor::begin_memo(int n) {
  if (chain_n_ == n) return;
  chain_base_ = statement_start();
  chain_.clear();
  chain_n_ = n;
  cursor_ = 0;
  full_run_ = 0;
  keyed_run_ = 0;
}

// Appends a statement just read to the memo, and moves past it.
void TableCursor::remember(const CachedStatement& st, uint32_t key) {
  if (full_run_ == chain_.size() && st.err == 0 && st.mask == (1u << chain_n_) - 1u) {
    if (keyed_run_ == full_run_ && key != kNoKey) ++keyed_run_;
    ++full_run_;
  }
  if (!chain_.push(st, key)) fail(kNoMemory, kUnit);
  cursor_ = chain_.size();
}

// The next statement, from the memo or parsed now, its values in vals; a
// statement that met a diagnostic ends the run each time it is reached.
// Returns its number.
size_t TableCursor::next_statement(int n, double* vals) {
  begin_memo(n);
  if (cursor_ >= chain_.size()) {
    CachedStatement st;
    parse_at(statement_start(), n, vals, st);
    uint32_t key = kNoKey;
    if (n < 2 || st.err != 0 || st.mask != (1u << n) - 1u || !small_key(vals[0], vals[1], key)) key = kNoKey;
    remember(st, key);
    cursor_ = chain_.size() - 1;
  } else if (chain_[cursor_].err == 0) {
    values_of(cursor_, vals);
  }
  const CachedStatement& st = chain_[cursor_];
  if (st.err != 0) fail(st.err, kUnit);
  return cursor_++;
}

void TableCursor::apply(size_t i, double* targets, int n) const {
  double v[kMaxTargets];
  values_of(i, v);
  apply_values(chain_[i].mask, v, targets, n);
}

void TableCursor::read_values(double* targets, int n) {
  *in_use_ = kUnit;
  if (n > kMaxTargets) n = kMaxTargets;
  load();
  double v[kMaxTargets];
  apply_values(chain_[next_statement(n, v)].mask, v, targets, n);
}

void TableCursor::read_each(double* targets, int n, long count, void (*each)(void*, const double*), void* ctx) {
  *in_use_ = kUnit;
  if (n > kMaxTargets) n = kMaxTargets;
  load();
  double v[kMaxTargets];
  for (long i = 0; i < count; ++i) {
    apply_values(chain_[next_statement(n, v)].mask, v, targets, n);
    each(ctx, targets);
  }
}

// New statements of the plain shape at the end of the memo, at most max of them,
// remembered without their values; returns how many.
[[gnu::noinline]] long TableCursor::skim_run(int n, long max) {
  const char* const data = in_.text();
  const size_t size = in_.len;
  size_t start = statement_start();
  // The memo's leading runs go on while every statement so far belongs to them.
  const bool run = full_run_ == chain_.size();
  bool keyed = run && keyed_run_ == full_run_;
  CachedStatement st;
  st.mask = static_cast<uint8_t>((1u << n) - 1);
  long k = 0;
  size_t keyed_more = 0;
  bool more = true;
  while (more && k < max && start < size) {
    // A stretch of statements written straight into the memo.
    constexpr long kStretch = 512;
    const long m = max - k < kStretch ? max - k : kStretch;
    if (!chain_.reserve(static_cast<size_t>(m))) fail(kNoMemory, kUnit);
    CachedStatement* const chain = chain_.chain_end();
    uint32_t* const keys = chain_.keys_end();
    long j = 0;
    for (; j < m && start < size; ++j) {
      uint32_t key = kNoKey;
      const size_t next = plain::skim(data, size, start, n, key);
      // A record up to the end of what is read so far is left to the general
      // reader, which reads more.
      if (next == 0 || (next >= size && !complete_)) {
        more = false;
        break;
      }
      chain[j] = st.with_end(next);
      keys[j] = key;
      keyed = keyed && key != kNoKey;
      keyed_more += keyed;
      start = next;
    }
    chain_.added(static_cast<size_t>(j));
    k += j;
  }
  keyed_run_ += keyed_more;
  if (run) full_run_ += static_cast<size_t>(k);
  cursor_ = chain_.size();
  return k;
}

void TableCursor::skip_values(double* targets, int n, long count) {
  *in_use_ = kUnit;
  if (n > kMaxTargets) n = kMaxTargets;
  load();
  const unsigned full = (1u << n) - 1;
  // Statements that set every target are passed over without their values; the
  // last of them is applied before any other statement and at the end.
  constexpr size_t kNone = ~size_t{0};
  size_t last = kNone;
  for (long i = 0; i < count; ++i) {
    if (chain_n_ == n) {
      if (cursor_ < chain_.size()) {
        const CachedStatement& st = chain_[cursor_];
        if (st.err == 0 && st.mask == full) {
          last = cursor_++;
          continue;
        }
      } else {
        const long k = skim_run(n, count - i);
        if (k > 0) {
          i += k - 1;
          last = cursor_ - 1;
          continue;
        }
      }
    }
    if (last != kNone) apply(last, targets, n);
    last = kNone;
    double v[kMaxTargets];
    apply_values(chain_[next_statement(n, v)].mask, v, targets, n);
  }
  if (last != kNone) apply(last, targets, n);
}

bool TableCursor::at_end() {
  *in_use_ = kUnit;
  load();
  return past_end();
}

void TableCursor::rewind() {
  cursor_ = 0;
  if (chain_base_ != 0) {
    chain_.clear();
    chain_base_ = 0;
    full_run_ = 0;
    keyed_run_ = 0;
  }
}

}  // namespace textio
