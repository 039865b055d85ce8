/*
 * MD5 runs here in two stages. Update passes input to a 64-byte block buffer, which calls Compress
 * on state_ for each full block. Final has that buffer finish the last bytes with an 8-byte
 * little-endian length field, which may compress one or two more blocks. It then writes the four
 * state words out as the digest. Every block changes state_ in place, so the digest depends on all
 * input fed before Final.
 */
#include "crypto/md5.h"

namespace ardenkeep {
namespace {

// The integer parts of 2^32 * |sin(i + 1)|.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// The left rotation of each step, four per round.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n always comes from kShift, which holds 4 to 23, so neither shift is ever by 0 or 32.
constexpr uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void Compress(std::array<uint32_t, 4>& state, const uint8_t* block) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) {
    const uint8_t* p = block + 4 * i;
    // Words are read little-endian: the bytes 01 02 03 04 give 0x04030201.
    m[i] = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    // The round picks the mixing function, the word order and the row of shifts. For example, step
    // 17 is round 1, adds word (5 * 17 + 1) % 16 = 6 and rotates by kShift[1][1] = 9.
    const int round = i / 16;
    uint32_t f;
    int word;  // the message word this step adds
    if (round == 0) {
      f = (b & c) | (~b & d), word = i;
    } else if (round == 1) {
      f = (d & b) | (~d & c), word = (5 * i + 1) % 16;
    } else if (round == 2) {
      f = b ^ c ^ d, word = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d), word = (7 * i) % 16;
    }
    f += a + kSine[i] + m[word];
    // The registers move one place: old d becomes a, c becomes d, b becomes c, and the new b is
    // the old b plus the rotated sum.
    a = d, d = c, c = b;
    b += Rotl(f, kShift[round][i % 4]);
  }
  // The block's result is added to the state rather than replacing it.
  state[0] += a, state[1] += b, state[2] += c, state[3] += d;
}

}  // namespace

Md5& Md5::Update(const uint8_t* data, size_t size) {
  buffer_.Update(data, size, [this](const uint8_t* block) { Compress(state_, block); });
  return *this;
}

Md5::Digest Md5::Final() {
  buffer_.Finish(8, std::endian::little, [this](const uint8_t* block) { Compress(state_, block); });
  Digest digest;
  for (size_t i = 0; i < state_.size(); ++i)
    for (size_t j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(state_[i] >> (8 * j));
  return digest;
}

}  // namespace ardenkeep
