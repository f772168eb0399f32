// The run's large buffers (the table's text and memo, the output buffers) come
// from one mapping of 2 MiB, in one huge page where the system offers them: a
// real table then costs a few page faults instead of hundreds, and each page
// fault costs more than reading the page. What does not fit, or a failed
// mapping, falls back to the heap.
#pragma once

#include <cstddef>
#include <memory>

namespace textio {

// A buffer from the arena or from the heap; only the heap's are given back.
struct Release {
  bool heap = true;
  void operator()(char* p) const {
    if (heap) delete[] p;
  }
};
using Buffer = std::unique_ptr<char[], Release>;

class Arena {
 public:
  static constexpr size_t kSize = size_t{2} << 20;

  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena();  // every buffer taken from it must be gone before

  // size bytes (64-byte aligned), from the arena when asked and it has room,
  // else from the heap; an empty buffer when memory is out. The mapping is made
  // on the first request.
  Buffer take(size_t size, bool from_arena);

 private:
  char* take_mapped(size_t size);

  char* base_ = nullptr;
  size_t used_ = 0;
  bool tried_ = false;
};

}  // namespace textio
