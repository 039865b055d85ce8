#include "crypto/portable_ed25519_verifier.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "crypto/ed25519_curve.h"
#include "crypto/sha512.h"

namespace ardenkeep {
namespace {

using ed25519::Bytes32;

// The raw key of its base64 text: exactly 43 symbols and one "=" (32 bytes), nothing else.
std::optional<Bytes32> DecodeKey(const std::string& text) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() != 44 || text.back() != '=') return std::nullopt;
  Bytes32 key{};
  uint32_t bits = 0;
  int pending = 0;  // bits in `bits` not yet written out
  size_t out = 0;
  for (size_t i = 0; i < 43; ++i) {
    const size_t value = kAlphabet.find(text[i]);
    if (value == std::string_view::npos) return std::nullopt;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      key[out++] = static_cast<uint8_t>(bits >> pending);
    }
  }
  return key;  // the two bits left over are padding
}

Bytes32 FirstHalf(const std::string& signature) {
  Bytes32 half;
  std::copy_n(signature.begin(), 32, half.begin());
  return half;
}

}  // namespace

std::string PortableEd25519Verifier::Verify(const std::string& public_key, const std::string& data,
                                            const std::string& signature) {
  const std::optional<Bytes32> key = DecodeKey(public_key);
  if (!key) return "CompanionPublicKey is not the base64 text of a 32-byte Ed25519 key";
  const std::optional<ed25519::Point> a = ed25519::DecodePublicKey(*key);
  if (!a) return "CompanionPublicKey is not a usable Ed25519 key";
  if (signature.size() != 64) return "the signature is not a 64-byte Ed25519 one";
  const std::string mismatch = "the signature does not match the file and CompanionPublicKey";

  const Bytes32 r = FirstHalf(signature);
  const Bytes32 s = FirstHalf(signature.substr(32));
  if (!ed25519::IsReducedScalar(s)) return mismatch;  // a malleable copy of some signature
  const Sha512::Digest hash =
      Sha512().Update(r.data(), r.size()).Update(key->data(), key->size()).Update(data).Final();
  const Bytes32 k = ed25519::ReduceScalar(hash);
  // R must equal [S]B - [k]A, compared in its encoding (which also refuses a non-canonical R).
  const ed25519::Point check =
      ed25519::DoubleScalarMultiply(s, ed25519::BasePoint(), k, ed25519::Negate(*a));
  return ed25519::Encode(check) == r ? "" : mismatch;
}

}  // namespace ardenkeep
