/*
 * Formats the backend's 32-byte digest as hex, and hashes one whole buffer through a fresh Sha256.
 */
#include "platform/sha256.h"

namespace kova {

std::string Sha256::HexDigest() {
  unsigned char digest[32];
  Finish(digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(64);
  for (const unsigned char b : digest) {
    // High nibble first: byte 0xa7 gives "a7".
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 15]);
  }
  return hex;
}

std::string Sha256Of(std::string_view bytes) {
  Sha256 hash;
  hash.Add(bytes);
  return hash.HexDigest();
}

}  // namespace kova
