// What every reader of a text file does before it reads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hicap {

// The text without a UTF-8 byte-order mark at its start: editors on some
// systems write one, and it says nothing about the contents.
inline std::string_view skip_byte_order_mark(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

// Text from an input file or another program, safe to show on a terminal as
// one line: control bytes as \xNN (a tab as \t), line ends as blanks. Every
// InputError's what() is made so.
std::string printable(std::string_view text);

// The text as well-formed UTF-8 of at most max_bytes bytes: each byte that
// begins no valid sequence (a Latin-1 letter, a stray continuation byte, an
// overlong form, a surrogate) becomes U+FFFD, and a text too long is cut
// before the character that would cross the limit, never inside one.
std::string valid_utf8(std::string_view text, std::size_t max_bytes = std::string_view::npos);

}  // namespace hicap
