/*
 * Checks an Ed25519 signature over a file with libcrypto, after turning the base64 key text into
 * 32 raw bytes and refusing keys the project's own curve code finds unusable. The checks run in a
 * fixed order (key text, key point, signature length, libcrypto setup, verdict), and the first one
 * that fails names the error; an empty string means the signature matches.
 */
#include "crypto/ed25519_verifier.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "crypto/base64.h"
#include "crypto/ed25519_curve.h"

namespace ardenkeep {
namespace {

constexpr size_t kKeyBytes = 32;
constexpr size_t kSignatureBytes = 64;

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

std::string Ed25519Verifier::Verify(const std::string& public_key, const std::string& data,
                                    const std::string& signature) {
  // DecodeBase64 accepts only whole padded groups, so the only key text that passes is the 44
  // characters, ending in one "=", that 32 bytes encode to.
  const std::optional<std::string> raw = DecodeBase64(public_key);
  if (!raw || raw->size() != kKeyBytes)
    return "CompanionPublicKey is not the base64 text of a 32-byte Ed25519 key";
  ed25519::Bytes32 encoded;
  // The size check above ensures raw holds exactly 32 bytes to copy.
  std::copy_n(raw->begin(), encoded.size(), encoded.begin());
  const std::unique_ptr<EVP_PKEY, PkeyDeleter> key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(raw->data()), kKeyBytes));
  // libcrypto takes any 32 bytes, points of small order included, under which forged
  // signatures verify for every file.
  if (!key || !ed25519::DecodePublicKey(encoded))
    return "CompanionPublicKey is not a usable Ed25519 key";
  // The signature length is checked only after the key, so a bad key is reported even when the
  // signature is bad too.
  if (signature.size() != kSignatureBytes) return "the signature is not a 64-byte Ed25519 one";
  const std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return "the signature check could not be set up";
  const int verdict = EVP_DigestVerify(
      ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
      reinterpret_cast<const unsigned char*>(data.data()), data.size());
  // Only a verdict of 1 is a match; any other value, errors included, is reported as a mismatch.
  return verdict == 1 ? "" : "the signature does not match the file and CompanionPublicKey";
}

}  // namespace ardenkeep
