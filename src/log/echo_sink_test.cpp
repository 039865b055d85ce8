/*
 * Checks the echo line format for events with and without a source and a detail, on both a plain
 * and a journal stream, and checks that a sink without a stream writes nothing and still succeeds.
 */
#include "log/echo_sink.h"

#include <gtest/gtest.h>

#include <sstream>

namespace ardenkeep {
namespace {

TEST(EchoSinkTest, EachEventIsOneLineWithItsSourceAndDetailAndInTheJournalItsPriority) {
  struct Case {
    Event event;
    std::string plain;
    // The expected syslog priority: 3 for the failure and the connect-failure text, 4 for the disk
    // space text, and 6 for everything else.
    std::string journal_prefix;
  } cases[] = {
      {{.text = "Start"}, "ardenkeep: Start\n", "<6>"},
      {{.source = "Sales", .text = "Full Backup 완료"},
       "ardenkeep: [Sales] Full Backup 완료\n",
       "<6>"},
      {{.text = "Database 접속실패!!!", .detail = "login failed"},
       "ardenkeep: Database 접속실패!!! (login failed)\n",
       "<3>"},
      {{.source = "Sales", .text = "down", .detail = "why", .failure = true},
       "ardenkeep: [Sales] down (why)\n",
       "<3>"},
      {{.text = "Disk Space 경고!!! (/srv/backup)"},
       "ardenkeep: Disk Space 경고!!! (/srv/backup)\n",
       "<4>"},
      {{.text = "two\nlines", .detail = "a\ttab"}, "ardenkeep: two lines (a tab)\n", "<6>"},
  };
  for (const Case& c : cases) {
    // Every case runs on both sinks, and the two outputs may differ only by that prefix.
    for (const bool journal : {false, true}) {
      std::ostringstream out;
      EchoSink echo(&out, journal);
      EXPECT_TRUE(echo.Record(c.event));
      // Streaming the text names the case that failed.
      EXPECT_EQ(out.str(), (journal ? c.journal_prefix : "") + c.plain) << c.event.text;
    }
  }
}

TEST(EchoSinkTest, ItsOwnLineAboutTheLogIsAWarningInTheJournal) {
  for (const bool journal : {false, true}) {
    std::ostringstream out;
    EchoSink(&out, journal).Say("the log file could not be flushed to disk: /home/Ardenkeep.Log");
    // Say's own line always carries the warning prefix in the journal.
    EXPECT_EQ(out.str(), std::string(journal ? "<4>" : "") +
                             "ardenkeep: the log file could not be flushed to disk: "
                             "/home/Ardenkeep.Log\n");
  }
}

TEST(EchoSinkTest, WithoutAStreamNothingIsWrittenAndNothingFails) {
  EchoSink echo(nullptr, true);
  EXPECT_TRUE(echo.Record({.text = "Start"}));
  // There is no expectation here: the test passes as long as neither call throws or crashes.
  echo.Say("the log file could not be flushed to disk: /home/Ardenkeep.Log");
}

}  // namespace
}  // namespace ardenkeep
