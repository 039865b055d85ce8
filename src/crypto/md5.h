#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crypto/block_buffer.h"

namespace ardenkeep {

// MD5 (RFC 1321), for the Content-MD5 header object storage asks for on some requests; a check
// against damage in transit only, never a security property. Fed in pieces like Sha256.
class Md5 {
 public:
  using Digest = std::array<uint8_t, 16>;

  Md5& Update(const uint8_t* data, size_t size);
  Md5& Update(std::string_view data) {
    return Update(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  }
  // The digest of everything fed so far; the object is spent afterwards.
  Digest Final();

  // The digest of `data` in one call.
  static Digest Of(std::string_view data) { return Md5().Update(data).Final(); }

 private:
  std::array<uint32_t, 4> state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  BlockBuffer<64> buffer_;
};

}  // namespace ardenkeep
