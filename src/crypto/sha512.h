#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crypto/block_buffer.h"

namespace ardenkeep {

// SHA-512 (FIPS 180-4), fed in pieces so that a signature's hash input (R, key, file) needs no
// copy of the file.
class Sha512 {
 public:
  using Digest = std::array<uint8_t, 64>;

  Sha512& Update(const uint8_t* data, size_t size);
  Sha512& Update(std::string_view data) {
    return Update(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  }
  // The digest of everything fed so far; the object is spent afterwards.
  Digest Final();

 private:
  std::array<uint64_t, 8> state_{0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                 0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
  BlockBuffer<128> buffer_;
};

}  // namespace ardenkeep
