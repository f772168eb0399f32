// Errors of the core: every failure carries where it happened and why.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace hicap {

// A fault in some input text (a nuclide table, a source mass table, a file of
// measured data, a reaction typed by the user). what() is the one line to show:
// "source:line:column: reason", with the parts that are unknown left out.
class InputError : public std::runtime_error {
 public:
  InputError(std::string source, std::size_t line, std::size_t column, std::string reason);

  const std::string& source() const noexcept { return source_; }  // file name, or a label
  std::size_t line() const noexcept { return line_; }              // 1-based; 0 when unknown
  std::size_t column() const noexcept { return column_; }          // 1-based; 0 when unknown
  const std::string& reason() const noexcept { return reason_; }

 private:
  std::string source_;
  std::size_t line_, column_;
  std::string reason_;
};

}  // namespace hicap
