#include "log/echo_sink.h"

#include <gtest/gtest.h>

#include <sstream>

namespace ardenkeep {
namespace {

TEST(EchoSinkTest, EachEventIsOneMarkedLineWithItsSourceAndDetail) {
  struct Case {
    Event event;
    std::string line;
  } cases[] = {
      {{.text = "Start"}, "ardenkeep: Start\n"},
      {{.source = "Sales", .text = "Full Backup 완료"}, "ardenkeep: [Sales] Full Backup 완료\n"},
      {{.text = "Database 접속실패!!!", .detail = "login failed"},
       "ardenkeep: Database 접속실패!!! (login failed)\n"},
      {{.source = "Sales", .text = "down", .detail = "why", .failure = true},
       "<3>ardenkeep: [Sales] down (why)\n"},
      {{.text = "two\nlines", .detail = "a\ttab"}, "ardenkeep: two lines (a tab)\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    EchoSink echo(&out, "<3>");
    EXPECT_TRUE(echo.Record(c.event));
    EXPECT_EQ(out.str(), c.line);
  }
}

TEST(EchoSinkTest, WithoutAStreamNothingIsWrittenAndNothingFails) {
  EchoSink echo(nullptr, "<3>");
  EXPECT_TRUE(echo.Record({.text = "Start"}));
  echo.Say("the log file could not be flushed to disk: /home/Ardenkeep.Log");
}

}  // namespace
}  // namespace ardenkeep
