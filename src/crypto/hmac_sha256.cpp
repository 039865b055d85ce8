#include "crypto/hmac_sha256.h"

#include <algorithm>
#include <array>

namespace ardenkeep {

HmacSha256::HmacSha256(std::string_view key) {
  // A key longer than a block is replaced by its digest; a shorter one is padded with zeros.
  std::array<uint8_t, Sha256::kBlockBytes> block{};
  if (key.size() > block.size()) {
    const Sha256::Digest digest = Sha256::Of(key);
    std::copy(digest.begin(), digest.end(), block.begin());
  } else {
    std::copy(key.begin(), key.end(), block.begin());
  }
  std::array<uint8_t, Sha256::kBlockBytes> pad;
  for (size_t i = 0; i < block.size(); ++i) pad[i] = block[i] ^ 0x36;
  inner_.Update(pad.data(), pad.size());
  for (size_t i = 0; i < block.size(); ++i) pad[i] = block[i] ^ 0x5c;
  outer_.Update(pad.data(), pad.size());
}

Sha256::Digest HmacSha256::Final() {
  const Sha256::Digest inner = inner_.Final();
  return outer_.Update(inner.data(), inner.size()).Final();
}

}  // namespace ardenkeep
