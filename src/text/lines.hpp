// Lines of a text, one at a time.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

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

// The text without blanks, tabs and line ends at either end.
inline std::string_view trim_blanks(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The fields of a line of numbers, separated by blanks, tabs, line ends or
// commas (views into s: a field's column is its offset from s.data() plus 1).
inline std::vector<std::string_view> split_fields(std::string_view s) {
  auto sep = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; };
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && sep(s[i])) ++i;
    const std::size_t b = i;
    while (i < s.size() && !sep(s[i])) ++i;
    if (i > b) fields.push_back(s.substr(b, i - b));
  }
  return fields;
}

// The whole file at path, read as bytes. InputError naming the path when it is
// a directory or cannot be opened or read, e.g. "x.txt: cannot open the mass
// file: No such file or directory"; what names the kind of file.
std::string read_input_file(const std::string& path, const std::string& what);

// The rest of the stream, read to its end; InputError naming path when a read
// fails part-way (never the part read before it).
std::string read_input_stream(std::istream& in, const std::string& path, const std::string& what);

// The text in double quotes, as messages quote what the user wrote.
inline std::string quoted(std::string_view s) {
  std::string q;
  q.reserve(s.size() + 2);
  q.push_back('"');
  q.append(s);
  q.push_back('"');
  return q;
}

}  // namespace hicap::detail
