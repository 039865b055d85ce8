#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crypto/sha256.h"

namespace ardenkeep {

// HMAC-SHA-256 (RFC 2104 over SHA-256), the keyed hash of request signatures: set up with the
// key, fed in pieces, then finished once. The key may be of any length.
class HmacSha256 {
 public:
  explicit HmacSha256(std::string_view key);

  HmacSha256& Update(const uint8_t* data, size_t size) {
    inner_.Update(data, size);
    return *this;
  }
  HmacSha256& Update(std::string_view data) {
    inner_.Update(data);
    return *this;
  }
  // The code of everything fed so far; the object is spent afterwards.
  Sha256::Digest Final();

  // The code of `data` under `key` in one call.
  static Sha256::Digest Of(std::string_view key, std::string_view data) {
    return HmacSha256(key).Update(data).Final();
  }

 private:
  Sha256 inner_;  // has hashed the key XOR ipad; then takes the message
  Sha256 outer_;  // has hashed the key XOR opad; takes the inner digest at the end
};

}  // namespace ardenkeep
