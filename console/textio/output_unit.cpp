#include "textio/output_unit.hpp"

#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "textio/diag.hpp"

namespace textio {

void OutputUnit::take_buffer() {
  *in_use_ = number_;
  if (out_) return;
  out_ = arena_->take(kBuffer, true);
  if (!out_) fail(kNoMemory, number_);
}

void OutputUnit::attach(int fd, bool regular) {
  fd_ = fd;
  owns_fd_ = true;
  regular_ = regular;
  cut_pending_ = true;
}

void OutputUnit::attach_console(bool absent, std::string* sink) {
  fd_ = STDOUT_FILENO;
  owns_fd_ = false;
  absent_ = absent;
  sink_ = sink;
}

void OutputUnit::spend(size_t count) {
  if (budget_->left < 0) return;
  if (static_cast<unsigned long>(budget_->left) < count) throw BudgetSpent{};
  budget_->left -= static_cast<long>(count);
}

void OutputUnit::write_record(const char* text, size_t len) {
  spend(1);
  *in_use_ = number_;
  if (!out_) take_buffer();
  if (len > kBuffer - 2) len = kBuffer - 2;  // records are a few dozen characters
  if (out_len_ + len + 2 > kBuffer) flush();
  const bool crlf = crlf_;
  char* p = out_.get() + out_len_;
  std::memcpy(p, text, len);
  p += len;
  if (crlf) *p++ = '\r';
  *p++ = '\n';
  out_len_ = static_cast<size_t>(p - out_.get());
}

char* OutputUnit::append_record(size_t len) {
  spend(1);
  *in_use_ = number_;
  if (!out_) take_buffer();
  if (out_len_ + len + 2 > kBuffer) flush();
  char* const text = out_.get() + out_len_;
  char* p = text + len;
  if (crlf_) *p++ = '\r';
  *p++ = '\n';
  out_len_ = static_cast<size_t>(p - out_.get());
  return text;
}

char* OutputUnit::append_records(size_t len, size_t count) {
  const bool crlf = crlf_;  // a local: the stores below cannot change it
  const size_t stride = len + (crlf ? 2 : 1);
  const size_t total = stride * count;
  // The buffer is handed over where records appended one by one would hand it
  // over, so that a failing write leaves the same files: these records go in
  // together only when all of them fit.
  if (!out_ || out_len_ + total > kBuffer) return nullptr;
  if (budget_->left >= 0 && static_cast<unsigned long>(budget_->left) < count) return nullptr;
  spend(count);
  *in_use_ = number_;
  char* const text = out_.get() + out_len_;
  for (char* p = text + len; p < text + total; p += stride) {
    p[0] = crlf ? '\r' : '\n';
    if (crlf) p[1] = '\n';
  }
  out_len_ += total;
  return text;
}

void OutputUnit::flush() {
  *in_use_ = number_;
  if (out_len_ == 0) return;
  if (!flush_quietly()) fail(kWriteError, number_);
}

bool OutputUnit::flush_quietly() {
  if (out_len_ == 0) return true;
  if (sink_ != nullptr) {
    sink_->append(out_.get(), out_len_);
    out_len_ = 0;
    return true;
  }
  if (absent_ || fd_ < 0) {
    out_len_ = 0;
    return false;
  }
  if (cut_pending_) {
    // Older content goes just before this run's first record: a run stopped at
    // any point leaves a prefix of its own records, never an earlier run's tail
    // behind them.
    cut_pending_ = false;
    if (::ftruncate(fd_, 0) != 0 && regular_) {
      out_len_ = 0;
      return false;
    }
  }
  size_t off = 0;
  bool ok = true;
  while (off < out_len_) {
    const ssize_t k = ::write(fd_, out_.get() + off, out_len_ - off);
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
  out_len_ = 0;
  return ok;
}

void OutputUnit::close() {
  if (owns_fd_ && fd_ >= 0) ::close(fd_);
  fd_ = -1;
  owns_fd_ = false;
}

}  // namespace textio
