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

// The canonical text of each case above (all but the one with stray low bits) comes back.
TEST(Base64, EncodesToPaddedStandardText) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "+/8="},
      {std::string("\x00\x01\x02\xff", 4), "AAEC/w=="},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(EncodeBase64(bytes), text) << text;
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
