// SHA-256 of a text, for naming the exact table a result was computed with.
#pragma once

#include <string>
#include <string_view>

namespace hicap {

// 64 lowercase hex digits.
std::string sha256_hex(std::string_view data);

}  // namespace hicap
