#pragma once

#include "crypto/signature_verifier.h"

#ifdef _WIN32
#include "crypto/portable_ed25519_verifier.h"
#endif

namespace ardenkeep {

#ifdef _WIN32
// Debian has no Windows build of libcrypto: there the project's own verifier does the check.
using Ed25519Verifier = PortableEd25519Verifier;
#else
// Ed25519 with OpenSSL's libcrypto. The key is the base64 text of the raw 32-byte public key;
// the signature is the raw 64-byte one (`openssl pkeyutl -sign -rawin` writes it).
class Ed25519Verifier : public SignatureVerifier {
 public:
  std::string Verify(const std::string& public_key, const std::string& data,
                     const std::string& signature) override;
};
#endif

}  // namespace ardenkeep
