// The project's own SHA-256, HMAC-SHA-256, MD5 and SHA-512 against OpenSSL's libcrypto, on random
// messages and keys of random lengths fed in random pieces.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <random>
#include <string>

#include "crypto/hex.h"
#include "crypto/hmac_sha256.h"
#include "crypto/md5.h"
#include "crypto/sha256.h"
#include "crypto/sha512.h"

namespace ardenkeep {
namespace {

// Each byte is the low 8 bits of one mt19937 draw, so a fixed seed gives the same bytes on every
// run.
std::string RandomBytes(std::mt19937& random, size_t size) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// Both bounds are inclusive, so 0 can come out and give empty messages, keys and pieces.
size_t RandomSize(std::mt19937& random, size_t most) {
  return std::uniform_int_distribution<size_t>(0, most)(random);
}

// Feeds `message` to `hash` in pieces of random sizes, some empty, some longer than a block.
template <typename Hash>
void FeedInRandomPieces(std::mt19937& random, const std::string& message, Hash& hash) {
  // Each piece is clamped to what is left, so the last piece ends exactly at the message end. An
  // empty message is never fed, which leaves Final to run on a fresh hash.
  for (size_t at = 0; at < message.size();) {
    const size_t piece = std::min(RandomSize(random, 200), message.size() - at);
    hash.Update(message.substr(at, piece));
    at += piece;
  }
}

// libcrypto's one-shot digest, hex-encoded so that a failure prints readable digests. The size it
// reports is md's digest length: 32 for SHA-256, 64 for SHA-512 and 16 for MD5.
std::string LibcryptoDigest(const EVP_MD* md, const std::string& message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EXPECT_EQ(EVP_Digest(message.data(), message.size(), digest, &size, md, nullptr), 1);
  return EncodeHex(std::string(reinterpret_cast<char*>(digest), size));
}

// The whole key goes to libcrypto in one call, so the project's own padding or hashing of keys is
// compared against libcrypto's.
std::string LibcryptoHmacSha256(const std::string& key, const std::string& message) {
  unsigned char code[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), code, &size);
  return EncodeHex(std::string(reinterpret_cast<char*>(code), size));
}

// Every length from 0 to 300 crosses the padding edges. At 55 bytes, the 1 bit and the 8-byte
// length still fit in one 64-byte block (55 + 1 + 8 = 64); at 56 they need a second block. Every
// multiple of 64 is crossed as well.
TEST(HashCrossCheck, Sha256AgreesWithLibcryptoAtEveryLengthUpTo300) {
  std::mt19937 random(256);
  const std::string data = RandomBytes(random, 300);
  for (size_t size = 0; size <= data.size(); ++size) {
    const std::string message = data.substr(0, size);
    ASSERT_EQ(EncodeHex(Sha256::Of(message)), LibcryptoDigest(EVP_sha256(), message)) << size;
  }
}

// Hash must be default-constructible, take string pieces through Update, and return from Final
// something EncodeHex accepts.
template <typename Hash>
void ExpectAgreementOnRandomMessages(const EVP_MD* md, size_t longest) {
  std::mt19937 random(2026);
  // Each call reseeds with the same value, so a failing round can be replayed by its round number.
  for (int round = 0; round < 200; ++round) {
    const std::string message = RandomBytes(random, RandomSize(random, longest));
    Hash hash;
    FeedInRandomPieces(random, message, hash);
    ASSERT_EQ(EncodeHex(hash.Final()), LibcryptoDigest(md, message))
        << "round " << round << ", " << message.size() << " bytes";
  }
}

TEST(HashCrossCheck, AllAgreeWithLibcryptoOnRandomMessagesFedInRandomPieces) {
  {
    SCOPED_TRACE("SHA-256");
    ExpectAgreementOnRandomMessages<Sha256>(EVP_sha256(), 70000);
  }
  {
    SCOPED_TRACE("SHA-512");
    ExpectAgreementOnRandomMessages<Sha512>(EVP_sha512(), 20000);
  }
  {
    SCOPED_TRACE("MD5");
    ExpectAgreementOnRandomMessages<Md5>(EVP_md5(), 5000);
  }
}

// Keys of every length from none to beyond two blocks, around the 64 bytes where a key stops
// being padded and starts being hashed.
TEST(HashCrossCheck, HmacSha256AgreesWithLibcryptoOnRandomKeysAndMessages) {
  std::mt19937 random(4231);
  for (size_t key_size = 0; key_size <= 150; ++key_size) {
    const std::string key = RandomBytes(random, key_size);
    const std::string message = RandomBytes(random, RandomSize(random, 3000));
    HmacSha256 code(key);
    FeedInRandomPieces(random, message, code);
    ASSERT_EQ(EncodeHex(code.Final()), LibcryptoHmacSha256(key, message))
        << key_size << "-byte key, " << message.size() << "-byte message";
    // The one-shot Of form must give the same code as the fed object.
    ASSERT_EQ(EncodeHex(HmacSha256::Of(key, message)), LibcryptoHmacSha256(key, message));
  }
}

}  // namespace
}  // namespace ardenkeep
