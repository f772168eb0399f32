// Lines of a text, one at a time.
#pragma once

#include <cstddef>
#include <string_view>

namespace hicap::detail {

// The next line of text from pos (without its '\n' and a '\r' before it),
// advancing pos past it; false at the end of the text.
inline bool next_line(std::string_view text, std::size_t& pos, std::string_view& line) {
  if (pos >= text.size()) return false;
  std::size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) end = text.size();
  line = text.substr(pos, end - pos);
  pos = end + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

}  // namespace hicap::detail
