#include <hicap/error.hpp>

namespace hicap {
namespace {

std::string where(const std::string& source, std::size_t line, std::size_t column,
                  const std::string& reason) {
  std::string s = source;
  if (line > 0) {
    s += ':';
    s += std::to_string(line);
    if (column > 0) {
      s += ':';
      s += std::to_string(column);
    }
  }
  if (!s.empty()) s += ": ";
  return s + reason;
}

}  // namespace

InputError::InputError(std::string source, std::size_t line, std::size_t column,
                       std::string reason)
    : std::runtime_error(where(source, line, column, reason)),
      source_(std::move(source)),
      line_(line),
      column_(column),
      reason_(std::move(reason)) {}

}  // namespace hicap
