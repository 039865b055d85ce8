#include "crypto/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "crypto/hex.h"

namespace ardenkeep {
namespace {

std::string FedInPieces(const std::string& message, size_t piece) {
  Sha256 hash;
  for (size_t at = 0; at < message.size(); at += piece) hash.Update(message.substr(at, piece));
  return EncodeHex(hash.Final());
}

// The examples of FIPS 180-4 (one block, the 448-bit message that leaves no room for the length,
// the 896-bit one), the empty message and a million "a", in one call and fed in small pieces.
TEST(Sha256, KnownDigests) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "opqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [message, digest] : cases) {
    EXPECT_EQ(EncodeHex(Sha256::Of(message)), digest) << message.size() << " bytes";
    EXPECT_EQ(FedInPieces(message, 7), digest) << message.size() << " bytes in 7-byte pieces";
  }
}

// Fed in two pieces, split anywhere around the block and padding boundaries, the digest is the
// one of the whole.
TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  std::string message;
  for (int i = 0; i < 150; ++i) message += static_cast<char>(i * 7);
  for (size_t size : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 150u}) {
    const std::string whole = message.substr(0, size);
    const std::string digest = EncodeHex(Sha256::Of(whole));
    for (size_t split = 0; split <= size; ++split)
      ASSERT_EQ(
          EncodeHex(Sha256().Update(whole.substr(0, split)).Update(whole.substr(split)).Final()),
          digest)
          << size << " bytes split at " << split;
  }
}

}  // namespace
}  // namespace ardenkeep
