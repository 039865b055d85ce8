// The project's own Ed25519 and SHA-512 against OpenSSL's libcrypto, on random keys and files.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <memory>
#include <random>

#include "crypto/ed25519_verifier.h"
#include "crypto/hex.h"
#include "crypto/portable_ed25519_verifier.h"
#include "crypto/sha512.h"
#include "testing/fakes/ed25519_vectors.h"
#include "testing/fakes/test_signing_key.h"

namespace ardenkeep {
namespace {

// A key pair made and used by libcrypto alone.
class LibcryptoKey {
 public:
  LibcryptoKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {}

  std::string PublicKeyBase64() const {
    unsigned char raw[32];
    size_t size = sizeof raw;
    EXPECT_EQ(EVP_PKEY_get_raw_public_key(key_.get(), raw, &size), 1);
    return fakes::ToBase64(std::string(reinterpret_cast<char*>(raw), size));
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

std::string RandomBytes(std::mt19937& random, size_t size) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// The base64 text of a key with one bit of its raw bytes flipped.
std::string FlipKeyBit(const std::string& key_text, size_t bit) {
  std::string raw(32, '\0');
  EXPECT_EQ(EVP_DecodeBlock(reinterpret_cast<unsigned char*>(raw.data()),
                            reinterpret_cast<const unsigned char*>(key_text.data()), 44),
            33);
  return fakes::ToBase64(fakes::FlipBit(raw, bit));
}

TEST(Ed25519CrossCheck, Sha512AgreesWithLibcryptoAtEveryLengthUpTo600) {
  std::mt19937 random(12345);
  const std::string data = RandomBytes(random, 600);
  for (size_t size = 0; size <= data.size(); ++size) {
    unsigned char theirs[SHA512_DIGEST_LENGTH];
    SHA512(reinterpret_cast<const unsigned char*>(data.data()), size, theirs);
    const Sha512::Digest ours = Sha512().Update(data.substr(0, size)).Final();
    ASSERT_EQ(std::string(ours.begin(), ours.end()),
              std::string(reinterpret_cast<char*>(theirs), sizeof theirs))
        << size;
  }
}

// Random keys and files, signed on one side and checked on both: libcrypto's signatures verify
// with ours, the test signer's with libcrypto's, and each single flipped bit of signature, key
// or file is refused by both.
TEST(Ed25519CrossCheck, BothVerifiersAgreeOnRandomKeysFilesAndEveryBitFlip) {
  std::mt19937 random(2026);
  PortableEd25519Verifier ours;
  Ed25519Verifier theirs;
  const std::vector<SignatureVerifier*> verifiers = {&ours, &theirs};
  for (const size_t size : {0u, 1u, 112u, 128u, 4097u}) {
    SCOPED_TRACE(std::to_string(size) + "-byte file");
    const std::string file = RandomBytes(random, size);
    const LibcryptoKey libcrypto_key;
    const fakes::TestSigningKey test_key;
    const std::vector<std::pair<std::string, std::string>> signed_files = {
        {libcrypto_key.PublicKeyBase64(), libcrypto_key.Sign(file)},
        {test_key.PublicKeyBase64(), test_key.Sign(file)},
    };
    for (const auto& [key, signature] : signed_files) {
      for (SignatureVerifier* verifier : verifiers) {
        ASSERT_EQ(verifier->Verify(key, file, signature), "");
        for (size_t bit = 0; bit < 512; ++bit)
          ASSERT_NE(verifier->Verify(key, file, fakes::FlipBit(signature, bit)), "")
              << "sig bit " << bit;
        for (size_t bit = 0; bit < 256; ++bit)
          ASSERT_NE(verifier->Verify(FlipKeyBit(key, bit), file, signature), "")
              << "key bit " << bit;
        for (size_t bit = 0; bit < std::min<size_t>(8 * size, 512); ++bit)
          ASSERT_NE(verifier->Verify(key, fakes::FlipBit(file, bit), signature), "")
              << "file bit " << bit;
      }
    }
  }
}

// Each RFC vector verifies with libcrypto too, and both refuse it with L added to S.
TEST(Ed25519CrossCheck, RfcVectorsAndNonCanonicalS) {
  PortableEd25519Verifier ours;
  Ed25519Verifier theirs;
  for (const fakes::Ed25519Vector& v : fakes::RfcEd25519Vectors()) {
    const std::string key = fakes::ToBase64(v.public_key);
    EXPECT_EQ(theirs.Verify(key, v.message, v.signature), "") << v.name;
    const std::string malleated = fakes::WithGroupOrderAddedToS(v.signature);
    EXPECT_NE(ours.Verify(key, v.message, malleated), "") << v.name;
    EXPECT_NE(theirs.Verify(key, v.message, malleated), "") << v.name;
  }
}

// libcrypto by itself takes a small-order key and then the forged signature for any file; with
// the key check in front, both refuse the key.
TEST(Ed25519CrossCheck, BothRefuseSmallOrderKeys) {
  PortableEd25519Verifier ours;
  Ed25519Verifier theirs;
  for (const std::string& key : fakes::SmallOrderEd25519Keys()) {
    for (SignatureVerifier* verifier : std::vector<SignatureVerifier*>{&ours, &theirs})
      EXPECT_EQ(verifier->Verify(fakes::ToBase64(key), "any file", fakes::ForgedEd25519Signature()),
                "CompanionPublicKey is not a usable Ed25519 key")
          << EncodeHex(key);
  }
}

// The key texts both accept are the same: exactly the base64 of 32 bytes.
TEST(Ed25519CrossCheck, BothReadTheSameKeyTexts) {
  const LibcryptoKey key;
  const std::string file = "companion", signature = key.Sign(file);
  const std::string text = key.PublicKeyBase64();
  PortableEd25519Verifier ours;
  Ed25519Verifier theirs;
  for (const std::string& candidate :
       {text, text.substr(1), text + "=", text.substr(0, 43) + "A",
        text.substr(0, 42) + "==", " " + text.substr(1), text.substr(0, 43) + " ",
        text.substr(0, 10) + "*" + text.substr(11), text.substr(0, 10) + "\n" + text.substr(11)}) {
    EXPECT_EQ(ours.Verify(candidate, file, signature).empty(),
              theirs.Verify(candidate, file, signature).empty())
        << candidate;
  }
}

}  // namespace
}  // namespace ardenkeep
