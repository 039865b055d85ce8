/*
 * Checks the ranking against the service's own event texts, run as one table of cases in a loop,
 * and pins the three syslog prefixes.
 */
#include "log/event_priority.h"

#include <gtest/gtest.h>

namespace ardenkeep {
namespace {

// The service's own event texts, each at the level an administrator filters on.
TEST(EventPriorityTest, TheEventTextTellsFailuresAndWarningsFromTheRest) {
  // Designated initializers must follow Event's field order (text before detail and failure) or a
  // case will not compile; fields left out keep their defaults.
  struct Case {
    Event event;
    EventPriority priority;
  } cases[] = {
      {{.text = "Full Backup Fail!!!"}, EventPriority::kFailure},
      {{.text = "Backup Verify Fail!!! StockHollow(20240315-090507).ful"}, EventPriority::kFailure},
      {{.text = "Recovery FULL Restore Fail!!! (recovery model SIMPLE)"}, EventPriority::kFailure},
      {{.text = "Database 접속실패!!!", .detail = "Login failed for user 'sa'"},
       EventPriority::kFailure},
      {{.text = "Database LogClear Error!!!"}, EventPriority::kFailure},
      {{.text = "Log Clear Error"}, EventPriority::kFailure},
      {{.text = "KeyPart 정리 Exception: deadlock"}, EventPriority::kFailure},
      {{.text = "Orlin Down실패-->Start실패"}, EventPriority::kFailure},
      {{.text = "Backup Schedule Empty!!!", .failure = true}, EventPriority::kFailure},
      {{.text = "Disk Space 경고!!! (/srv/backup)"}, EventPriority::kWarning},
      {{.text = "Full Backup 완료"}, EventPriority::kInfo},
      {{.text = "Ardenkeep Start"}, EventPriority::kInfo},
      {{.text = "Old File Delete"}, EventPriority::kInfo},
      {{.text = "KeyPart정리 시작!!"}, EventPriority::kInfo},
      // Only the text decides: a detail that mentions a failure does not make one.
      {{.text = "Ardenkeep Stop", .detail = "after a failed tick"}, EventPriority::kInfo},
  };
  // All cases share one assertion, so the text streamed into the message names the case that
  // broke.
  for (const Case& c : cases) EXPECT_EQ(PriorityOf(c.event), c.priority) << c.event.text;
}

TEST(EventPriorityTest, EachLevelHasItsSyslogPrefix) {
  // EXPECT_STREQ compares the characters, not the pointers JournalPrefix returns.
  EXPECT_STREQ(JournalPrefix(EventPriority::kFailure), "<3>");
  EXPECT_STREQ(JournalPrefix(EventPriority::kWarning), "<4>");
  EXPECT_STREQ(JournalPrefix(EventPriority::kInfo), "<6>");
}

}  // namespace
}  // namespace ardenkeep
