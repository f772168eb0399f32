/*
 * Grows, fills and ends a unit's input buffer; a request of kMaxMemo bytes or more, or a failed
 * allocation, ends the run with diagnostic 41.
 */
#include "textio/input_buffer.hpp"

#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "textio/diag.hpp"
#include "textio/memo.hpp"
#include "textio/plain.hpp"

namespace textio {

void InputBuffer::reserve(Arena& arena, size_t want, int unit, bool from_arena) {
  if (want <= cap) return;
  // Each allocation has plain::kPad bytes beyond cap, for the padding that mark_end zeroes after
  // the content.
  Buffer bigger = want < kMaxMemo ? arena.take(want + plain::kPad, from_arena) : nullptr;
  if (!bigger) fail(kNoMemory, unit);
  if (len > 0) std::memcpy(bigger.get(), data.get(), len);
  data = std::move(bigger);
  cap = want;
}

size_t InputBuffer::read_from(int fd, size_t room, int unit) {
  for (;;) {
    const ssize_t k = ::read(fd, data.get() + len, room);
    if (k >= 0) return static_cast<size_t>(k);
    // A read interrupted by a signal is tried again.
    if (errno != EINTR) fail(kReadError, unit);
  }
}

void InputBuffer::mark_end() { std::memset(data.get() + len, 0, plain::kPad); }

}  // namespace textio
