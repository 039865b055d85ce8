#include "crypto/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ardenkeep {
namespace {

// RFC 4648's examples, both symbols beyond the letters and digits, and a last symbol whose
// bits below the last byte are set.
TEST(Base64, DecodesStandardText) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmE=", "fooba"},
      {"Zm9vYmFy", "foobar"},
      {"+/8=", "\xfb\xff"},
      {"AAEC/w==", std::string("\x00\x01\x02\xff", 4)},
      {"Zh==", "f"},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(DecodeBase64(text), bytes) << text;
}

TEST(Base64, RefusesAnythingButWholePaddedGroups) {
  for (const char* text : {
           "Zg",        // no padding
           "Zg=",       // short padding
           "Z===",      // three "="
           "====",      //
           "Zg==Zm9v",  // padding inside
           "Z=g=",      //
           "Zm9\n",     // a line break
           " Zm9",      // a blank
           "Zm 9",      //
           "Zm-v",      // the URL-safe alphabet
           "Zm_v",      //
           "Zm9*",      //
       })
    EXPECT_EQ(DecodeBase64(text), std::nullopt) << text;
}

}  // namespace
}  // namespace ardenkeep
