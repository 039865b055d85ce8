#pragma once

#include "companion/signature_verifier.h"

namespace ardenkeep {

// Ed25519 with OpenSSL's libcrypto. The key is the base64 text of the raw 32-byte public key;
// the signature is the raw 64-byte one (`openssl pkeyutl -sign -rawin` writes it).
class Ed25519Verifier : public SignatureVerifier {
 public:
  std::string Verify(const std::string& public_key, const std::string& data,
                     const std::string& signature) override;
};

}  // namespace ardenkeep
