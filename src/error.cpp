#include <hicap/error.hpp>

#include <hicap/text.hpp>

namespace hicap {

std::string printable(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n' || c == '\r') {
      s += ' ';
    } else if (c == '\t') {
      s += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      static const char hex[] = "0123456789abcdef";
      s += "\\x";
      s += hex[c >> 4];
      s += hex[c & 15];
    } else {
      s += ch;
    }
  }
  return s;
}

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
  if (!s.empty()) s.append(": ");
  s.append(reason);
  return printable(s);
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
