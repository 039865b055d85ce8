/*
 * Tests the portable verifier against the RFC vectors. It also covers single-bit changes to
 * signature, key and message, S values that are not reduced, small-order and undecodable keys,
 * malformed key text, wrong signature sizes and a fresh key pair on a 1 MiB file. Results are
 * compared with the exact texts the verifier returns. The test signer is checked to reproduce the
 * RFC keys and signatures, so the later tests can trust it.
 */
#include "crypto/portable_ed25519_verifier.h"

#include <gtest/gtest.h>

#include "crypto/hex.h"
#include "testing/fakes/ed25519_vectors.h"
#include "testing/fakes/test_signing_key.h"

namespace ardenkeep {
namespace {

using fakes::FlipBit;
using fakes::FromHex;
using fakes::ToBase64;

// These must equal the verifier's own texts character for character, because the tests compare
// them with EXPECT_EQ.
const std::string kMismatch = "the signature does not match the file and CompanionPublicKey";
const std::string kUnusableKey = "CompanionPublicKey is not a usable Ed25519 key";
const std::string kKeyText = "CompanionPublicKey is not the base64 text of a 32-byte Ed25519 key";

TEST(PortableEd25519, RfcVectorsVerifyAndTheTestSignerReproducesThem) {
  PortableEd25519Verifier verifier;
  for (const fakes::Ed25519Vector& v : fakes::RfcEd25519Vectors()) {
    SCOPED_TRACE(v.name);
    EXPECT_EQ(verifier.Verify(ToBase64(v.public_key), v.message, v.signature), "");
    const fakes::TestSigningKey key(v.seed);
    EXPECT_EQ(key.PublicKey(), v.public_key);
    EXPECT_EQ(key.Sign(v.message), v.signature);
  }
}

TEST(PortableEd25519, EverySingleBitFlipIsRejected) {
  PortableEd25519Verifier verifier;
  for (const fakes::Ed25519Vector& v : fakes::RfcEd25519Vectors()) {
    SCOPED_TRACE(v.name);
    const std::string key = ToBase64(v.public_key);
    // A flipped bit in R or S may fail either the reduced-scalar check or the final comparison, so
    // only a non-empty result is required.
    for (size_t bit = 0; bit < 512; ++bit)
      ASSERT_NE(verifier.Verify(key, v.message, FlipBit(v.signature, bit)), "") << bit;
    // A flipped key bit can give an undecodable key or a different valid one, and each gives its
    // own message.
    for (size_t bit = 0; bit < 256; ++bit)
      ASSERT_NE(verifier.Verify(ToBase64(FlipBit(v.public_key, bit)), v.message, v.signature), "")
          << bit;
    // The key and signature stay well-formed here, so a mismatch is the only possible outcome.
    for (size_t bit = 0; bit < 8 * v.message.size(); ++bit)
      ASSERT_EQ(verifier.Verify(key, FlipBit(v.message, bit), v.signature), kMismatch) << bit;
    // Appending one zero byte changes the hash input even though the visible text is the same.
    EXPECT_EQ(verifier.Verify(key, v.message + '\0', v.signature), kMismatch);
  }
}

TEST(PortableEd25519, NonCanonicalSIsRejected) {
  PortableEd25519Verifier verifier;
  for (const fakes::Ed25519Vector& v : fakes::RfcEd25519Vectors()) {
    EXPECT_EQ(verifier.Verify(ToBase64(v.public_key), v.message,
                              fakes::WithGroupOrderAddedToS(v.signature)),
              kMismatch)
        << v.name;
  }
  // S = L exactly, and S with every bit set.
  const fakes::Ed25519Vector v = fakes::RfcEd25519Vectors()[0];
  // R is kept from a valid signature so that only S differs between the cases.
  const std::string r = v.signature.substr(0, 32);
  for (const std::string& s :
       {FromHex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010"),
        std::string(32, '\xff')})
    EXPECT_EQ(verifier.Verify(ToBase64(v.public_key), v.message, r + s), kMismatch);
}

TEST(PortableEd25519, SmallOrderAndUndecodableKeysAreRefused) {
  std::vector<std::string> keys = fakes::SmallOrderEd25519Keys();
  // Every key must be refused while it is decoded, before the signature is looked at, so one
  // forged signature serves all of them.
  for (const char* undecodable : {
           "0200000000000000000000000000000000000000000000000000000000000000",  // no x for y = 2
           "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p + 1
           "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = 2^255 - 1
           "0100000000000000000000000000000000000000000000000000000000000080",  // x = 0, sign set
       })
    keys.push_back(FromHex(undecodable));
  PortableEd25519Verifier verifier;
  for (const std::string& key : keys)
    EXPECT_EQ(verifier.Verify(ToBase64(key), "any file", fakes::ForgedEd25519Signature()),
              kUnusableKey)
        << EncodeHex(key);
}

TEST(PortableEd25519, KeyTextAndSignatureSizeAreChecked) {
  const fakes::Ed25519Vector v = fakes::RfcEd25519Vectors()[1];
  const std::string key = ToBase64(v.public_key);
  PortableEd25519Verifier verifier;
  for (const std::string& text : {std::string(), key.substr(1), key + "=", key.substr(0, 43) + "A",
                                  key.substr(0, 42) + "==", " " + key.substr(1),
                                  key.substr(0, 10) + "*" + key.substr(11), ToBase64(v.seed + "x")})
    EXPECT_EQ(verifier.Verify(text, v.message, v.signature), kKeyText) << text;
  // Appending a byte before cutting makes the 65-byte case possible. The cut gives signatures of
  // 0, 63 and 65 bytes.
  for (const size_t size : {0u, 63u, 65u})
    EXPECT_EQ(verifier.Verify(key, v.message, (v.signature + "x").substr(0, size)),
              "the signature is not a 64-byte Ed25519 one")
        << size;
}

TEST(PortableEd25519, FreshKeysSignAndVerifyALargeFile) {
  PortableEd25519Verifier verifier;
  std::string file;
  // 1 << 20 is 1,048,576 bytes, in a pattern that keeps changing across the file.
  for (int i = 0; i < 1 << 20; ++i) file += static_cast<char>(i * 31 + (i >> 9));
  const fakes::TestSigningKey key, other;
  const std::string signature = key.Sign(file);
  EXPECT_EQ(verifier.Verify(key.PublicKeyBase64(), file, signature), "");
  // The same signature under another key, and the file missing its first byte, must both be
  // mismatches.
  EXPECT_EQ(verifier.Verify(other.PublicKeyBase64(), file, signature), kMismatch);
  EXPECT_EQ(verifier.Verify(key.PublicKeyBase64(), file.substr(1), signature), kMismatch);
}

}  // namespace
}  // namespace ardenkeep
