/*
 * Reads the console's free-form statements: ConsoleRecords hands the parser one record at a time
 * from a buffer that is refilled from standard input only when no whole record is left, so a reply
 * is parsed as soon as its line arrives. read_values flushes the screen first and then copies only
 * the values the statement gave.
 */
#include "textio/console_in.hpp"

#include <unistd.h>

#include <cstring>

#include "detail/freeform.hpp"

#include "textio/diag.hpp"

namespace textio {

// Records of the console, read as they come.
struct ConsoleRecords {
  ConsoleInput& c;
  bool next(const char*& b, const char*& e) {
    InputBuffer& in = c.in_;
    for (;;) {
      const size_t avail = in.len - c.pos_;
      const char* s = in.text() + c.pos_;
      const void* nl = avail ? std::memchr(s, '\n', avail) : nullptr;
      if (nl != nullptr) {
        b = s;
        e = static_cast<const char*>(nl);
        c.pos_ = static_cast<size_t>(e - in.text()) + 1;
        // A record ended by CR LF loses its CR here; pos_ has already been moved past the LF.
        if (e > b && e[-1] == '\r') --e;
        return true;
      }
      // At the end, a last record with no line end is still returned once, and every later call
      // reports no more records.
      if (c.eof_) {
        if (avail == 0) return false;
        b = s;
        e = s + avail;
        c.pos_ = in.len;
        return true;
      }
      // Keep the partial record, make room, read more.
      if (c.pos_ > 0) {
        std::memmove(in.data.get(), s, avail);
        in.len = avail;
        c.pos_ = 0;
      }
      // Whenever fewer than 4096 bytes are free, the buffer doubles, to 8192 bytes at least; once
      // it has reached kMaxStreamInput, the run ends with diagnostic 41 instead.
      if (in.cap - in.len < 4096) {
        if (in.cap >= kMaxStreamInput) fail(kNoMemory, kConsoleIn);
        in.reserve(*c.arena_, in.cap < 8192 ? 8192 : in.cap * 2, kConsoleIn);
      }
      // An absent standard input is at its end.
      const size_t k = c.absent_ ? 0 : in.read_from(STDIN_FILENO, in.cap - in.len, kConsoleIn);
      if (k == 0) c.eof_ = true;
      in.len += k;
      // Keeps len below cap before the end mark is written after the content.
      if (in.len == in.cap) in.reserve(*c.arena_, in.cap + 1, kConsoleIn);
      in.mark_end();
    }
  }
};

int ConsoleInput::number() const { return kConsoleIn; }

void ConsoleInput::use_memory(std::string_view content) {
  in_ = InputBuffer{};
  in_.reserve(*arena_, content.size() + 1, kConsoleIn);
  if (!content.empty()) std::memcpy(in_.data.get(), content.data(), content.size());
  in_.len = content.size();
  in_.mark_end();
  pos_ = 0;
  eof_ = true;
}

void ConsoleInput::read_values(double* targets, int n) {
  *in_use_ = kConsoleIn;
  // vals has room for only kMaxTargets values, so no more targets are read.
  if (n > hicap::detail::kMaxTargets) n = hicap::detail::kMaxTargets;
  screen_->flush();  // the prompt is on the screen before we wait
  *in_use_ = kConsoleIn;
  ConsoleRecords src{*this};
  unsigned mask = 0;
  double vals[hicap::detail::kMaxTargets];
  const int err = hicap::detail::parse_statement(src, n, vals, mask);
  if (err != 0) fail(err, kConsoleIn);
  for (int i = 0; i < n; ++i) {
    // Bit i of mask is set only when the statement gave value i.
    if (mask & (1u << i)) targets[i] = vals[i];
  }
}

}  // namespace textio
