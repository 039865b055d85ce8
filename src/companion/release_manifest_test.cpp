/*
 * Tests ParseReleaseManifest on a manifest built by the signing-key fake and on a list of near
 * misses, each of which must be refused.
 */
#include "companion/release_manifest.h"

#include <gtest/gtest.h>

#include "testing/fakes/test_signing_key.h"

namespace ardenkeep {
namespace {

// 128 digits decode to a full 64-byte digest, so each refused case below differs from a valid
// manifest only by its one flaw.
const std::string kHex(128, 'a');

TEST(ReleaseManifest, TheSignedLinesAreRead) {
  const std::string text = fakes::ReleaseManifestText("Trv_Orlin", 42, "body");
  const std::optional<ReleaseManifest> manifest = ParseReleaseManifest(text);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->name, "Trv_Orlin");
  EXPECT_EQ(manifest->release, 42u);
  // The digest read back must be the SHA-512 of the body that ReleaseManifestText was given.
  EXPECT_EQ(manifest->sha512, Sha512().Update("body").Final());

  // What sha512sum and `openssl dgst` print in either case.
  const auto upper = ParseReleaseManifest(
      "name=a.exe\nrelease=999999999999999999\nsha512=" + std::string(128, 'F') + "\n");
  ASSERT_TRUE(upper);
  // Eighteen nines is the largest release the 18-digit limit admits.
  EXPECT_EQ(upper->release, 999999999999999999u);
  // Upper-case digits decode too: "FF" becomes 0xff in the last byte.
  EXPECT_EQ(upper->sha512[63], 0xff);
}

TEST(ReleaseManifest, AnythingButTheThreeLinesIsRefused) {
  // Each entry breaks one rule of ParseReleaseManifest: the final LF, nothing after it, order,
  // LF-only ends, a non-empty blank-free name, a non-zero all-digit release of at most 18 digits,
  // exactly 128 hexadecimal digits, and '=' right after the key.
  const std::vector<std::string> refused = {
      "",
      "name=x\nrelease=1\nsha512=" + kHex,                           // no final LF
      "name=x\nrelease=1\nsha512=" + kHex + "\n\n",                  // something after
      "release=1\nname=x\nsha512=" + kHex + "\n",                    // another order
      "name=x\r\nrelease=1\r\nsha512=" + kHex + "\r\n",              // CR LF
      "name=\nrelease=1\nsha512=" + kHex + "\n",                     // no name
      "name=a b\nrelease=1\nsha512=" + kHex + "\n",                  // a blank in the name
      "name=x\nrelease=0\nsha512=" + kHex + "\n",                    // release 0
      "name=x\nrelease=-1\nsha512=" + kHex + "\n",                   // not digits
      "name=x\nrelease=1e3\nsha512=" + kHex + "\n",                  //
      "name=x\nrelease=1000000000000000000\nsha512=" + kHex + "\n",  // 19 digits
      "name=x\nrelease=1\nsha512=" + kHex.substr(1) + "\n",          // 127 digits
      "name=x\nrelease=1\nsha512=" + kHex + "a\n",                   // 129 digits
      "name=x\nrelease=1\nsha512=" + std::string(127, 'a') + "g\n",
      "name=x\nrelease=1\nsha512 =" + kHex + "\n",
  };
  // Streaming the text names the case that was accepted.
  for (const std::string& text : refused) EXPECT_FALSE(ParseReleaseManifest(text)) << text;
}

}  // namespace
}  // namespace ardenkeep
