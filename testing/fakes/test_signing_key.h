#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

namespace ardenkeep::fakes {

// A fresh Ed25519 key pair, made for the test: signs like `openssl pkeyutl -sign -rawin` and
// gives its public key as the base64 text CompanionPublicKey holds. Its users link libcrypto.
class TestSigningKey {
 public:
  TestSigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {}

  std::string PublicKeyBase64() const {
    unsigned char raw[32];
    size_t size = sizeof raw;
    EXPECT_EQ(EVP_PKEY_get_raw_public_key(key_.get(), raw, &size), 1);
    unsigned char text[45];
    const int n = EVP_EncodeBlock(text, raw, static_cast<int>(size));
    return std::string(reinterpret_cast<char*>(text), n);
  }
  std::string Sign(const std::string& data) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EXPECT_EQ(EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()), 1);
    unsigned char sig[64];
    size_t size = sizeof sig;
    EXPECT_EQ(EVP_DigestSign(ctx.get(), sig, &size,
                             reinterpret_cast<const unsigned char*>(data.data()), data.size()),
              1);
    return std::string(reinterpret_cast<char*>(sig), size);
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

}  // namespace ardenkeep::fakes
