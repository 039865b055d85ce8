#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crypto/block_buffer.h"

namespace ardenkeep {

// SHA-256 (FIPS 180-4), written for this project because the Windows build has no libcrypto:
// object storage names it for request signatures and payload checksums. Fed in pieces, so a
// large file is hashed chunk by chunk without being held whole.
class Sha256 {
 public:
  using Digest = std::array<uint8_t, 32>;
  static constexpr size_t kBlockBytes = 64;

  Sha256& Update(const uint8_t* data, size_t size);
  Sha256& Update(std::string_view data) {
    return Update(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  }
  // The digest of everything fed so far; the object is spent afterwards.
  Digest Final();

  // The digest of `data` in one call.
  static Digest Of(std::string_view data) { return Sha256().Update(data).Final(); }

 private:
  std::array<uint32_t, 8> state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  BlockBuffer<kBlockBytes> buffer_;
};

}  // namespace ardenkeep
