#pragma once

#include <string>

namespace ardenkeep {

// Checks a detached signature of downloaded bytes against the configured public key.
class SignatureVerifier {
 public:
  virtual ~SignatureVerifier() = default;
  // Empty text when `signature` is a valid signature of `data` by `public_key` (its text form as
  // configured); otherwise why not, in a few words for the journal.
  virtual std::string Verify(const std::string& public_key, const std::string& data,
                             const std::string& signature) = 0;
};

}  // namespace ardenkeep
