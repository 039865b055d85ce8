/*
 * Verifies an Ed25519 signature. It decodes the base64 key and refuses it unless it is 32 bytes
 * that decode to a curve point. It then checks the 64-byte signature size and that S is reduced.
 * Next it hashes R, the key and the data with SHA-512 and reduces the result to the scalar k. It
 * accepts only when the encoding of [S]B - [k]A equals R. Each failure returns one of four short
 * texts, and success returns the empty one.
 */
#include "crypto/portable_ed25519_verifier.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "crypto/base64.h"
#include "crypto/ed25519_curve.h"
#include "crypto/sha512.h"

namespace ardenkeep {
namespace {

using ed25519::Bytes32;

// The first 32 of `bytes`.
Bytes32 Take32(std::string_view bytes) {
  Bytes32 taken;
  // Both callers first check the size, 32 for the key and 64 for the signature, so 32 bytes are
  // always there to copy.
  std::copy_n(bytes.begin(), taken.size(), taken.begin());
  return taken;
}

}  // namespace

std::string PortableEd25519Verifier::Verify(const std::string& public_key, const std::string& data,
                                            const std::string& signature) {
  const std::optional<std::string> raw_key = DecodeBase64(public_key);
  if (!raw_key || raw_key->size() != 32)
    return "CompanionPublicKey is not the base64 text of a 32-byte Ed25519 key";
  const Bytes32 key = Take32(*raw_key);
  const std::optional<ed25519::Point> a = ed25519::DecodePublicKey(key);
  if (!a) return "CompanionPublicKey is not a usable Ed25519 key";
  // The key is checked before the signature size, so a bad key paired with a bad signature reports
  // the key.
  if (signature.size() != 64) return "the signature is not a 64-byte Ed25519 one";
  const std::string mismatch = "the signature does not match the file and CompanionPublicKey";

  const Bytes32 r = Take32(signature);
  const Bytes32 s = Take32(std::string_view(signature).substr(32));
  if (!ed25519::IsReducedScalar(s)) return mismatch;  // a malleable copy of some signature
  const Sha512::Digest hash =
      Sha512().Update(r.data(), r.size()).Update(key.data(), key.size()).Update(data).Final();
  const Bytes32 k = ed25519::ReduceScalar(hash);
  // R must equal [S]B - [k]A, compared in its encoding (which also refuses a non-canonical R).
  const ed25519::Point check =
      ed25519::DoubleScalarMultiply(s, ed25519::BasePoint(), k, ed25519::Negate(*a));
  return ed25519::Encode(check) == r ? "" : mismatch;
}

}  // namespace ardenkeep
