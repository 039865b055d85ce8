#include "common/program_info.h"

#include <gtest/gtest.h>

namespace ardenkeep {
namespace {

TEST(ComputerName, AtMostFifteenBytesOfCodePage949CutBetweenCharacters) {
  const struct {
    const char* raw;
    const char* name;
  } cases[] = {
      {"BACKUPHOST", "BACKUPHOST"},
      {"A-VERY-LONG-HOSTNAME", "A-VERY-LONG-HOS"},
      {"DB서버컴퓨터01", "DB서버컴퓨터01"},      // 14 bytes there, 19 in UTF-8
      {"가나다라마바사아", "가나다라마바사"},    // the eighth syllable would be bytes 15 and 16
      {"A가나다라마바사아", "A가나다라마바사"},  // exactly 15
      {"HOST \t\r\n", "HOST"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimComputerName(c.raw), c.name) << c.raw;
}

}  // namespace
}  // namespace ardenkeep
