/*
 * Hashes a byte string with nettle's SHA-256 in one init, update and digest pass, then spells the
 * 32-byte digest as 64 lowercase hex characters.
 */
#include "text/sha256.hpp"

#include <nettle/sha2.h>

namespace hicap {

std::string sha256_hex(std::string_view data) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, data.size(), reinterpret_cast<const uint8_t*>(data.data()));
  uint8_t md[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, SHA256_DIGEST_SIZE, md);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s(2 * SHA256_DIGEST_SIZE, '0');
  for (int i = 0; i < SHA256_DIGEST_SIZE; ++i) {
    // Byte i fills characters 2i and 2i+1, high nibble first, so a byte 0xa5 becomes "a5".
    s[2 * static_cast<std::size_t>(i)] = kHex[md[i] >> 4];
    s[2 * static_cast<std::size_t>(i) + 1] = kHex[md[i] & 15];
  }
  return s;
}

}  // namespace hicap
