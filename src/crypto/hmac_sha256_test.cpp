#include "crypto/hmac_sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/hex.h"
#include "testing/fakes/byte_text.h"

namespace ardenkeep {
namespace {

using fakes::FromHex;

struct HmacCase {
  std::string name, key, data, code;  // code in hex; test case 5 gives only its first 128 bits
};

// RFC 4231, section 4: test cases 1 to 7 (short keys, a key with all bits of a byte set, a key
// longer than a block that is hashed first, data longer than a block).
std::vector<HmacCase> Rfc4231Cases() {
  const std::string long_key(131, '\xaa');
  return {
      {"1", std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"2", "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"3", std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"4", FromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {"5", std::string(20, '\x0c'), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
      {"6", long_key, "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"7", long_key,
       "This is a test using a larger than block-size key and a larger than block-size data. The "
       "key needs to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
}

TEST(HmacSha256, Rfc4231TestCasesInOneCallAndInPieces) {
  for (const HmacCase& c : Rfc4231Cases()) {
    SCOPED_TRACE("test case " + c.name);
    EXPECT_EQ(EncodeHex(HmacSha256::Of(c.key, c.data)).substr(0, c.code.size()), c.code);
    HmacSha256 pieces(c.key);
    for (const char byte : c.data) pieces.Update(std::string(1, byte));
    EXPECT_EQ(EncodeHex(pieces.Final()).substr(0, c.code.size()), c.code);
  }
}

}  // namespace
}  // namespace ardenkeep
