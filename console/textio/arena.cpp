/*
 * Serves the run's large buffers from one anonymous mapping that is made at the first request and
 * tried only once; when that mapping failed, lacks room or was not asked for, take falls back to
 * the heap, and the destructor unmaps the whole kSize at once.
 */
#include "textio/arena.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace textio {

Arena::~Arena() {
  if (base_ != nullptr) ::munmap(base_, kSize);
}

char* Arena::take_mapped(size_t size) {
  if (!tried_) {
    tried_ = true;
    // Twice the size, for a start on a 2 MiB boundary; the rest goes back.
    void* m = ::mmap(nullptr, 2 * kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m != MAP_FAILED) {
      char* const raw = static_cast<char*>(m);
      // Rounds raw up to a multiple of kSize; the two trims below leave exactly kSize mapped bytes
      // starting at base.
      char* const base = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + kSize - 1) & ~(kSize - 1));
      if (base > raw) ::munmap(raw, static_cast<size_t>(base - raw));
      if (base + kSize < raw + 2 * kSize) ::munmap(base + kSize, static_cast<size_t>(raw + 2 * kSize - (base + kSize)));
#ifdef MADV_HUGEPAGE
      ::madvise(base, kSize, MADV_HUGEPAGE);  // advice only: without it, small pages
#endif
      base_ = base;
    }
  }
  if (base_ == nullptr) return nullptr;
  // Each start is rounded up to 64 bytes, so used_ = 100 gives at = 128; the next test is written
  // so that at + size cannot overflow.
  const size_t at = (used_ + 63) & ~size_t{63};
  if (at > kSize || size > kSize - at) return nullptr;
  used_ = at + size;
  return base_ + at;
}

Buffer Arena::take(size_t size, bool from_arena) {
  if (char* p = from_arena ? take_mapped(size) : nullptr) return Buffer(p, Release{false});
  return Buffer(new (std::nothrow) char[size], Release{true});
}

}  // namespace textio
