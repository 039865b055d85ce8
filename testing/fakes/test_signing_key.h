#pragma once

#include <cstdint>
#include <string>

#include "crypto/ed25519_curve.h"

namespace ardenkeep::fakes {

// An Ed25519 key pair made for the test (RFC 8032 signing, deterministic), on every platform:
// signs like `openssl pkeyutl -sign -rawin` and gives its public key as the base64 text
// CompanionPublicKey holds. A test key only: its secret lives in memory in the clear.
class TestSigningKey {
 public:
  TestSigningKey();                                  // from a random seed
  explicit TestSigningKey(const std::string& seed);  // the 32-byte secret seed of RFC 8032

  std::string PublicKey() const;  // the raw 32 bytes
  std::string PublicKeyBase64() const;
  std::string Sign(const std::string& data) const;

 private:
  ed25519::Bytes32 scalar_;  // the clamped first half of SHA-512(seed)
  ed25519::Bytes32 prefix_;  // its second half, which makes the nonces
  ed25519::Bytes32 public_key_;
};

// The release manifest the vendor signs for `body` (companion/release_manifest.h): its name on
// the host, its release number and its SHA-512 in lowercase hexadecimal.
std::string ReleaseManifestText(const std::string& name, uint64_t release, const std::string& body);

}  // namespace ardenkeep::fakes
