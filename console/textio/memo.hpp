// The memo of the table: its statements, as the reader met them, and their keys.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "detail/freeform.hpp"

#include "textio/arena.hpp"

namespace textio {

// One memoised statement. Statements always start at a record boundary and
// their extent does not depend on the targets' values, so the chain of
// statements from the start of a file is the same on every pass: a rewound read
// replays it without looking for the statement's extent again; its values are
// read again from its text, which stays (12 bytes a statement, with the key the
// searches compare).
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

// Memoised statements address at most 2^48 bytes: a longer content is a
// shortage of memory (no machine holds it anyway).
constexpr size_t kMaxMemo = size_t{1} << 48;

// The statements and their keys, in one block that doubles as it fills; the
// first block (a 10,000-record table fits in it) comes from the arena.
class Memo {
 public:
  explicit Memo(Arena& arena) : arena_(&arena) {}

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
    const size_t cap = cap_ == 0 ? 16384 : 2 * cap_;
    const size_t each = sizeof(CachedStatement) + sizeof(uint32_t);
    if (cap > SIZE_MAX / each) return false;
    Buffer block = arena_->take(cap * each, cap_ == 0);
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

  Arena* arena_;
  Buffer block_;
  CachedStatement* chain_ = nullptr;
  uint32_t* keys_ = nullptr;
  size_t size_ = 0, cap_ = 0;
};

}  // namespace textio
