// The event log over the real ODBC adapter against the SQL Server stand-in on 127.0.0.1: rows in
// T0245 with the server's byte limits, the fallback to the file, the 30-day purge.
#include <gtest/gtest.h>

#include <string>

#include "common/text_codec.h"
#include "db/bookkeeping.h"
#include "db/odbc_connection.h"
#include "db/sql_helpers.h"
#include "log/event_log.h"
#include "platform/linux/posix_file_system.h"
#include "testing/fakes/fake_clock.h"
#include "testing/fakes/temp_dir.h"
#include "testing/fakes/test_connection.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep {
namespace {

// Concatenates `piece` `times` times; a count of zero or less gives an empty string.
std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Exercises the event log with the real ODBC connection against a server process on a local port.
class EventLogServerTest : public ::testing::Test {
 protected:
  EventLogServerTest() {
    values.ExeDir = dir.dir();
    fakes::SetTestConnection(service_settings, values, "127.0.0.1," + std::to_string(server.port()),
                             "standin");
    values.LogSinkMode = LogSink::kDatabaseFirst;
    bookkeeping.EnsureBookkeepingTables();
    // Disconnects after the tables are made, so each test starts with no open connection; the
    // first test checks that this also holds at its end.
    sql.DisconnectDatabase();
  }

  // C003|C004|C005 of every row, in insert order, straight from the stand-in's storage.
  std::string Rows() {
    // group_concat yields NULL when there are no rows, so an empty table reads as an empty string.
    return server
        .SqliteScalar("StockHollow",
                      "select group_concat(C003 || '|' || C004 || '|' || C005, ';') from "
                      "(select * from T0245 order by C001)")
        .value_or("");
  }
  // The file stores values in the Korean code page, so they are converted back to UTF-8 for
  // comparison.
  std::vector<std::string> FileTexts() {
    std::vector<std::string> texts;
    for (const auto& [key, value] : ProfileFile(fs, log.LogFilePath()).Entries("Ardenkeep Log"))
      texts.push_back(Cp949ToUtf8(value));
    return texts;
  }

  standin::StandinProcess server{"[database StockHollow]\n"};
  fakes::TempDir dir;
  PosixFileSystem fs;
  // Moves on a millisecond a reading, so consecutive log-file writes get consecutive keys.
  fakes::FakeClock clock{LocalTime{2024, 3, 1, 9, 30, 0, 0, 6}, std::chrono::milliseconds(1)};
  ProcessValues values;
  Settings service_settings = fakes::TestSettings();
  OdbcConnection connection;
  ComSql sql{connection, values, service_settings};
  Bookkeeping bookkeeping{sql, values};
  SettingsFile settings{fs, dir.dir()};
  // Declared last, so it is destroyed first: its destructor flushes and detaches from the
  // connection while sql and bookkeeping still exist.
  EventLog log{values, bookkeeping, fs, clock, settings};
};

TEST_F(EventLogServerTest, EventsBecomeTaggedRowsAndRepeatsAreDropped) {
  log.LogEvent("StockHollow", "Full Backup 완료");
  log.LogEvent("Pixelhold", "Full Backup 완료");
  log.LogEvent("", "Diff Backup 완료");

  // The second backup line repeats the last text, so it is dropped even though its source differs.
  // The empty source leaves C003 empty, and C005 carries the tag.
  EXPECT_EQ(Rows(), "StockHollow|Full Backup 완료|Ardenkeep;|Diff Backup 완료|Ardenkeep");
  EXPECT_FALSE(fs.FileExists(log.LogFilePath()));
  // The inserts leave the connection closed.
  EXPECT_FALSE(connection.Connected());
}

TEST_F(EventLogServerTest, TextsBeyondTheColumnsBytesGoToTheFile) {
  const std::string fits = Repeat("완", 25);        // 50 bytes in the Korean code page
  const std::string too_long = Repeat("완", 26);    // 52 bytes
  const std::string long_source = Repeat("B", 21);  // C003 holds 20

  log.LogEvent("", fits);
  log.LogEvent("", too_long);
  log.LogEvent(long_source, "Full Backup 완료");

  // Only the 50-byte text fits. The 52-byte text and the 21-character source make their inserts
  // fail, so both land in the file with its prefix.
  EXPECT_EQ(Rows(), "|" + fits + "|Ardenkeep");
  EXPECT_EQ(FileTexts(),
            (std::vector<std::string>{"Ardenkeep : " + too_long, "Ardenkeep : Full Backup 완료"}));
  // A failed insert is not a failed connect, so the mode stays database-first.
  EXPECT_EQ(values.LogSinkMode, LogSink::kDatabaseFirst);
}

TEST_F(EventLogServerTest, ServerGoneWritesTheConnectFailureThenTheEvent) {
  ASSERT_TRUE(server.Stop());
  log.LogEvent("StockHollow", "Full Backup Fail!!!");

  // The failed connect inside the insert first logs its own line through this log; then the event
  // falls back to the file.
  EXPECT_EQ(FileTexts(), (std::vector<std::string>{"Ardenkeep : Database 접속실패!!!",
                                                   "Ardenkeep : Full Backup Fail!!!"}));
  // The log stays in file mode for later events.
  EXPECT_EQ(values.LogSinkMode, LogSink::kFileOnly);
}

TEST_F(EventLogServerTest, PurgeDeletesRowsOlderThanThirtyDays) {
  for (const char* age : {"31", "29"}) {
    ASSERT_TRUE(
        server
            .Query("StockHollow", std::string("insert into T0245 (C002,C003,C004,C005) values "
                                              "(getDate() - ") +
                                      age + ", '', 'age " + age + "', 'Ardenkeep')")
            .ok);
  }
  // Of the rows dated 31 and 29 days back, only the older one is deleted.
  log.PurgeProgramLog();
  EXPECT_EQ(Rows(), "|age 29|Ardenkeep");
}

}  // namespace
}  // namespace ardenkeep
