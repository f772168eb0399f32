// The text a unit reads, in one buffer that only grows: the content, then the
// reader's end mark and kPad zero bytes (see plain.hpp), so that the readers
// need no bound test.
#pragma once

#include <cstddef>

#include "textio/arena.hpp"

namespace textio {

// The most a table that is not a regular file, or one record of the console,
// may hold: fifty times a real table. A device such as /dev/zero never ends;
// it must not take all memory before the run stops.
constexpr size_t kMaxStreamInput = size_t{16} << 20;

struct InputBuffer {
  Buffer data;  // not zeroed: filled by reads
  size_t cap = 0;
  size_t len = 0;

  const char* text() const { return data.get(); }
  // Room for at least cap bytes (and the padding), keeping the first len; from
  // the arena when asked. A shortage of memory ends the run with 41 on unit.
  void reserve(Arena& arena, size_t want, int unit, bool from_arena = false);
  // Reads up to room bytes from fd after the content; 0 at the end. A failure of
  // the system ends the run (39 on unit).
  size_t read_from(int fd, size_t room, int unit);
  // The end mark after the content, and the padding zeroed after it.
  void mark_end();
};

}  // namespace textio
