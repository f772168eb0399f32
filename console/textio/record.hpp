// One output record, built left to right in a line buffer and written whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "textio/fixed.hpp"
#include "textio/output_unit.hpp"

namespace textio {

class Record {
 public:
  // Every record starts with one blank column.
  Record() : len_(1) { buf_[0] = ' '; }

  Record& text(std::string_view s) {
    size_t k = s.size() > kCap - len_ ? kCap - len_ : s.size();
    std::memcpy(buf_ + len_, s.data(), k);
    len_ += k;
    return *this;
  }
  // Nine characters already rendered for a nine-column field.
  Record& field9(const char* text) {
    if (len_ + 9 <= kCap) {
      std::memcpy(buf_ + len_, text, 9);
      len_ += 9;
    }
    return *this;
  }
  Record& fixed(double x, int w, int d) {
    if (len_ + static_cast<size_t>(w) <= kCap) {
      render_fixed(buf_ + len_, x, w, d);
      len_ += static_cast<size_t>(w);
    }
    return *this;
  }
  Record& int7(int16_t v) {
    if (len_ + 7 <= kCap) {
      render_int7(buf_ + len_, v);
      len_ += 7;
    }
    return *this;
  }

  std::string_view view() const { return {buf_, len_}; }

  // Hands the record and its line end to a unit.
  void write(OutputUnit& unit) const { unit.write_record(buf_, len_); }

 private:
  static constexpr size_t kCap = 128;
  char buf_[kCap];
  size_t len_;
};

}  // namespace textio
