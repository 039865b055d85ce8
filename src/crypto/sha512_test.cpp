#include "crypto/sha512.h"

#include <gtest/gtest.h>

#include "crypto/hex.h"

namespace ardenkeep {
namespace {

std::string Hex(const Sha512::Digest& digest) { return EncodeHex(digest); }

// The examples of FIPS 180-4 and the usual long one: empty, one block, two blocks, a million.
TEST(Sha512, KnownDigests) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
       "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
      {"abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "opqrsmnopqrstnopqrstu",
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
       "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
      {std::string(1000000, 'a'),
       "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
       "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
  };
  for (const auto& [message, digest] : cases)
    EXPECT_EQ(Hex(Sha512().Update(message).Final()), digest) << message.size() << " bytes";
}

// Fed in two pieces, split anywhere around the block and padding boundaries, the digest is the
// one of the whole.
TEST(Sha512, PiecesGiveTheDigestOfTheWhole) {
  std::string message;
  for (int i = 0; i < 300; ++i) message += static_cast<char>(i * 7);
  for (size_t size : {111u, 112u, 127u, 128u, 129u, 239u, 240u, 256u, 300u}) {
    const std::string whole = message.substr(0, size);
    const std::string digest = Hex(Sha512().Update(whole).Final());
    for (size_t split = 0; split <= size; ++split)
      ASSERT_EQ(Hex(Sha512().Update(whole.substr(0, split)).Update(whole.substr(split)).Final()),
                digest)
          << size << " bytes split at " << split;
  }
}

}  // namespace
}  // namespace ardenkeep
