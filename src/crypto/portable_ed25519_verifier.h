#pragma once

#include "crypto/signature_verifier.h"

namespace ardenkeep {

// Ed25519 verification (RFC 8032) written for this project, for the builds that have no
// libcrypto (Windows). Same contract, checks and messages as the libcrypto verifier: the key
// is the base64 text of the raw 32-byte public key, the signature the raw 64 bytes.
class PortableEd25519Verifier : public SignatureVerifier {
 public:
  std::string Verify(const std::string& public_key, const std::string& data,
                     const std::string& signature) override;
};

}  // namespace ardenkeep
