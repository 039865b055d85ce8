#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ardenkeep {

// What MD5, SHA-256 and SHA-512 do alike around their compression functions: they take the
// message in whole blocks, however it is fed, and end it with a 1 bit, zeros and its length in
// bits so that the length lands at the end of a block. `compress` is called with each block.
template <size_t kBlockBytes>
class BlockBuffer {
 public:
  template <typename Compress>
  void Update(const uint8_t* data, size_t size, Compress&& compress) {
    total_ += size;
    if (filled_ > 0) {
      const size_t take = std::min(size, kBlockBytes - filled_);
      std::memcpy(block_.data() + filled_, data, take);
      filled_ += take, data += take, size -= take;
      if (filled_ < kBlockBytes) return;
      compress(block_.data());
      filled_ = 0;
    }
    for (; size >= kBlockBytes; data += kBlockBytes, size -= kBlockBytes) compress(data);
    if (size > 0) std::memcpy(block_.data(), data, size);
    filled_ = size;
  }

  // The padding, with the length as a `length_bytes`-byte number in the hash's byte order;
  // `compress` has then seen the last block. Messages beyond 2^64 bytes do not occur here.
  template <typename Compress>
  void Finish(size_t length_bytes, std::endian order, Compress&& compress) {
    std::array<uint8_t, 16> length{};  // the bit count, least significant byte first
    const uint64_t bits = total_ * 8;
    const uint64_t high_bits = total_ >> 61;  // what the bit count has above 64 bits
    for (size_t i = 0; i < 8; ++i) {
      length[i] = static_cast<uint8_t>(bits >> (8 * i));
      length[8 + i] = static_cast<uint8_t>(high_bits >> (8 * i));
    }
    std::array<uint8_t, 16> field{};
    for (size_t i = 0; i < length_bytes; ++i)
      field[i] = order == std::endian::big ? length[length_bytes - 1 - i] : length[i];
    const uint8_t one = 0x80;
    Update(&one, 1, compress);
    const std::array<uint8_t, kBlockBytes> zeros{};
    Update(zeros.data(), (2 * kBlockBytes - length_bytes - filled_) % kBlockBytes, compress);
    Update(field.data(), length_bytes, compress);
  }

 private:
  std::array<uint8_t, kBlockBytes> block_{};
  size_t filled_ = 0;   // bytes waiting in block_
  uint64_t total_ = 0;  // bytes fed
};

}  // namespace ardenkeep
