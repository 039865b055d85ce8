#include "log/event_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "common/error.h"
#include "common/text_codec.h"
#include "db/com_sql.h"
#include "platform/linux/posix_file_system.h"
#include "testing/fakes/fake_clock.h"
#include "testing/fakes/faulty_file_system.h"
#include "testing/fakes/scripted_sql.h"
#include "testing/fakes/temp_dir.h"
#include "testing/fakes/test_connection.h"

namespace ardenkeep {
namespace {

using fakes::ReadWholeFile;
using fakes::ScriptedSql;
using fakes::WriteWholeFile;

LocalTime At(int year, int month, int day, int hour = 12, int minute = 0, int second = 0,
             int millisecond = 0) {
  LocalTime t{year, month, day, hour, minute, second, millisecond};
  t.weekday = WeekdayOf(year, month, day);
  return t;
}

// The file system, counting the rewrites a test cares about.
class CountingFileSystem : public fakes::FaultyFileSystem {
 public:
  using FaultyFileSystem::FaultyFileSystem;
  int writes = 0;
  bool WriteFileAtomic(const std::string& path, const std::string& data, unsigned mode) override {
    ++writes;
    return FaultyFileSystem::WriteFileAtomic(path, data, mode);
  }
};

class EventLogTest : public ::testing::Test {
 protected:
  EventLogTest() {
    values.ExeDir = dir.dir();
    fakes::SetTestConnection(values);
    values.LogSinkMode = "2";
    server.ScriptConnect(3, 15, 15);
    // The event rows the log writes and purges.
    server.OnPrefixOtherwise("insert into [StockHollow].dbo.T0245 ", ScriptedSql::Count(0));
    server.OnPrefixOtherwise("delete from [StockHollow].dbo.T0245 ", ScriptedSql::Count(0));
    sql.SetEventLogger(&log);
  }

  std::string LogPath() const { return dir.File("Ardenkeep.Log"); }
  // The log file's lines as (key, UTF-8 value).
  std::vector<std::pair<std::string, std::string>> FileLines() {
    auto entries = ProfileFile(fs, LogPath()).Entries("Ardenkeep Log");
    for (auto& [key, value] : entries) value = Cp949ToUtf8(value);
    return entries;
  }
  std::vector<std::string> FileTexts() {
    std::vector<std::string> texts;
    for (const auto& [key, value] : FileLines()) texts.push_back(value);
    return texts;
  }
  // Event texts that reached T0245, in order.
  std::vector<std::string> InsertedTexts(const std::vector<std::string>& candidates) {
    std::vector<std::string> texts;
    for (const auto& statement : server.Statements()) {
      if (!statement.starts_with("insert into")) continue;
      for (const auto& text : candidates)
        if (statement.find(SqlLiteral(text)) != std::string::npos) texts.push_back(text);
    }
    return texts;
  }
  std::optional<std::string> PurgeDay() { return settings.Read("Ardenkeep", "ArdenkeepPgmLog"); }

  fakes::TempDir dir;
  PosixFileSystem real_fs;
  CountingFileSystem fs{real_fs};
  // Moves on a millisecond a reading, so consecutive log-file writes get consecutive keys.
  fakes::FakeClock clock{At(2024, 3, 1, 9, 30, 0, 0), std::chrono::milliseconds(1)};
  ProcessValues values;
  ScriptedSql server;
  ComSql sql{server, values, "FreeTDS"};
  Bookkeeping bookkeeping{sql, values};
  SettingsFile settings{fs, dir.dir()};
  std::ostringstream echo;
  EventLog log{values, bookkeeping, fs, clock, settings, &echo};
};

// --- repeats and sinks ---

TEST_F(EventLogTest, SameTextForAnotherDatabaseIsARepeatButIsEchoedWithItsSource) {
  log.LogEvent("StockHollow", "Full Backup 완료");
  log.LogEvent("Pixelhold", "Full Backup 완료");

  EXPECT_EQ(InsertedTexts({"Full Backup 완료"}), std::vector<std::string>{"Full Backup 완료"});
  EXPECT_NE(server.Statements().back().find(SqlLiteral("StockHollow")), std::string::npos);
  EXPECT_EQ(values.LastFileLogLine, "Full Backup 완료");
  EXPECT_FALSE(std::filesystem::exists(LogPath()));
  EXPECT_EQ(echo.str(),
            "ardenkeep: [StockHollow] Full Backup 완료\n"
            "ardenkeep: [Pixelhold] Full Backup 완료\n");
}

TEST_F(EventLogTest, OnlyTheEventJustBeforeCountsAsARepeat) {
  log.LogEvent("", "A");
  log.LogEvent("", "B");
  log.LogEvent("", "A");
  EXPECT_EQ(InsertedTexts({"A", "B"}), (std::vector<std::string>{"A", "B", "A"}));
}

TEST_F(EventLogTest, FileModeComparesThePrefixedText) {
  values.LogSinkMode = "1";
  log.WriteFileLog("X");
  log.LogEvent("", "X");
  log.LogEvent("StockHollow", "X");  // now a repeat of "Ardenkeep : X"

  EXPECT_EQ(FileTexts(), (std::vector<std::string>{"X", "Ardenkeep : X"}));
  EXPECT_EQ(values.LastFileLogLine, "Ardenkeep : X");
  EXPECT_TRUE(server.log.empty());
  EXPECT_EQ(echo.str(), "ardenkeep: X\nardenkeep: X\nardenkeep: [StockHollow] X\n");
}

TEST_F(EventLogTest, ServerDownWritesTheConnectFailureThenTheEventToTheFile) {
  server.fail_open = true;
  log.LogEvent("StockHollow", "Full Backup Fail!!!");

  const auto lines = FileLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::make_pair(std::string("2024-03-01 09:30:00 000"),
                                     std::string("Ardenkeep : Database 접속실패!!!")));
  EXPECT_EQ(lines[1], std::make_pair(std::string("2024-03-01 09:30:00 001"),
                                     std::string("Ardenkeep : Full Backup Fail!!!")));
  EXPECT_EQ(values.LogSinkMode, "1");
  EXPECT_EQ(values.LastFileLogLine, "Ardenkeep : Full Backup Fail!!!");
  EXPECT_EQ(ReadWholeFile(LogPath()).find("StockHollow"), std::string::npos);

  // Later events go straight to the file without trying the server.
  const size_t opens = server.opens.size();
  log.LogEvent("", "Diff Backup 완료");
  EXPECT_EQ(server.opens.size(), opens);
  EXPECT_EQ(FileTexts().back(), "Ardenkeep : Diff Backup 완료");
}

// The journal must tell a wrong password from a dead server; the file and the table keep the
// event text every reader of them expects.
TEST_F(EventLogTest, AFailedConnectEchoesTheDriversReasonAndFilesTheEventAlone) {
  server.fail_open = true;
  log.LogEvent("", "Ardenkeep Start");
  EXPECT_EQ(FileTexts(), (std::vector<std::string>{"Ardenkeep : Database 접속실패!!!",
                                                   "Ardenkeep : Ardenkeep Start"}));
  EXPECT_EQ(echo.str(),
            "ardenkeep: Ardenkeep Start\n"
            "ardenkeep: Database 접속실패!!! (Unable to connect: server is unavailable)\n");
  // An event logged with an empty detail echoes as it stands.
  echo.str("");
  log.LogEventWithDetail("", "X", "");
  EXPECT_EQ(echo.str(), "ardenkeep: X\n");
}

TEST_F(EventLogTest, FailedInsertFallsBackToTheFileAndKeepsTheDatabaseMode) {
  server.OnPrefix("insert into", ScriptedSql::Error("String or binary data would be truncated."));
  const std::string long_text = "DB Path 지정안되어 있슴 and far too long for the table's column";
  log.LogEvent("", long_text);
  log.LogEvent("", long_text);  // the insert is tried again, the file line is a repeat

  EXPECT_EQ(FileTexts(), std::vector<std::string>{"Ardenkeep : " + long_text});
  EXPECT_EQ(values.LogSinkMode, "2");
  EXPECT_EQ(InsertedTexts({long_text}).size(), 2u);
}

TEST_F(EventLogTest, FileLineIsKeyedByTheMillisecondAndStoredInTheKoreanCodePage) {
  clock.Set(At(2024, 3, 5, 7, 8, 9, 12));
  log.WriteFileLog("Full Backup 완료");

  const std::string raw = ReadWholeFile(LogPath());
  EXPECT_EQ(raw, "[Ardenkeep Log]\r\n2024-03-05 07:08:09 012=" + Utf8ToCp949("Full Backup 완료") +
                     "\r\n");
  EXPECT_EQ(raw.find("완료"), std::string::npos);
}

TEST_F(EventLogTest, EventsInOneMillisecondAllKeepTheirLinesInOrder) {
  clock.step = std::chrono::milliseconds(0);
  log.WriteFileLog("Database 접속실패!!!");
  log.WriteFileLog("Ardenkeep Start");
  log.WriteFileLog("Database 접속실패!!!");
  // The clock moves on by one millisecond: that key is taken already, so the line goes after.
  clock.Advance(std::chrono::milliseconds(1));
  log.WriteFileLog("Ardenkeep Stop");
  // Set back by a minute: beyond one burst, the keys follow the clock again.
  clock.Advance(std::chrono::minutes(-1));
  log.WriteFileLog("Ardenkeep Start");
  EXPECT_EQ(FileLines(), (std::vector<std::pair<std::string, std::string>>{
                             {"2024-03-01 09:30:00 000", "Database 접속실패!!!"},
                             {"2024-03-01 09:30:00 001", "Ardenkeep Start"},
                             {"2024-03-01 09:30:00 002", "Database 접속실패!!!"},
                             {"2024-03-01 09:30:00 003", "Ardenkeep Stop"},
                             {"2024-03-01 09:29:00 001", "Ardenkeep Start"}}));
}

TEST_F(EventLogTest, UnwritableLogFileRaisesAndKeepsTheLastLine) {
  values.LogSinkMode = "1";
  log.WriteFileLog("first");
  fs.fail_writes.insert(LogPath());

  EXPECT_THROW(log.WriteFileLog("second"), ArdenkeepError);
  EXPECT_THROW(log.LogEvent("", "third"), ArdenkeepError);
  EXPECT_EQ(values.LastFileLogLine, "first");
  EXPECT_EQ(echo.str(), "ardenkeep: first\nardenkeep: second\nardenkeep: third\n");

  fs.fail_writes.clear();
  log.WriteFileLog("second");
  EXPECT_EQ(FileTexts(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(EventLogTest, LineBreaksInAnEventCannotForgeLinesOrSections) {
  values.LogSinkMode = "1";
  log.LogEvent("", "driver said:\r\n[LogClear]\r\nDate=9999-12-31");

  EXPECT_EQ(FileTexts(),
            std::vector<std::string>{"Ardenkeep : driver said:  [LogClear]  Date=9999-12-31"});
  EXPECT_FALSE(ProfileFile(fs, LogPath()).SectionPresent("LogClear"));
  EXPECT_EQ(echo.str(), "ardenkeep: driver said:  [LogClear]  Date=9999-12-31\n");
}

// --- trim ---

class TrimTest : public EventLogTest {
 protected:
  void Seed(const std::string& clear_date, const std::vector<std::string>& keys) {
    std::string data = "[Ardenkeep Log]\r\n";
    for (const auto& key : keys) data += key + "=Ardenkeep : line\r\n";
    if (!clear_date.empty()) data += "[LogClear]\r\nDate=" + clear_date + "\r\n";
    WriteWholeFile(LogPath(), data);
  }
  std::vector<std::string> Keys() { return ProfileFile(fs, LogPath()).Keys("Ardenkeep Log"); }
  std::string ClearDate() { return ProfileFile(fs, LogPath()).ReadOr("LogClear", "Date", ""); }
};

TEST_F(TrimTest, DropsLinesOlderThanFourteenDaysOncePerDay) {
  Seed("2024-02-29",
       {"2024-02-14 23:59:59 999", "2024-02-15 23:59:59 999", "2024-02-16 00:00:00 000",
        "2024-02-29 17:00:00 000", "2024-03-01 08:00:00 000", "Manual note"});
  log.TrimFileLog("2024-03-01");

  EXPECT_EQ(Keys(), (std::vector<std::string>{"2024-02-16 00:00:00 000", "2024-02-29 17:00:00 000",
                                              "2024-03-01 08:00:00 000", "Manual note"}));
  EXPECT_EQ(ClearDate(), "2024-03-01");

  // Later the same day nothing is trimmed, not even a line that would qualify.
  Seed("2024-03-01", {"2024-01-01 00:00:00 000"});
  const std::string before = ReadWholeFile(LogPath());
  log.TrimFileLog("2024-03-01");
  EXPECT_EQ(ReadWholeFile(LogPath()), before);
}

TEST_F(TrimTest, AStoredDayInTheFutureCountsAsNone) {
  // Left by a clock that once ran ahead: the trim goes on today and records today.
  Seed("2024-09-30", {"2024-01-01 00:00:00 000", "2024-03-01 08:00:00 000"});
  log.TrimFileLog("2024-03-01");
  EXPECT_EQ(Keys(), std::vector<std::string>{"2024-03-01 08:00:00 000"});
  EXPECT_EQ(ClearDate(), "2024-03-01");
}

TEST_F(TrimTest, AnUnreadableLogFileRaisesAndIsNeverReplaced) {
  Seed("2024-02-29", {"2024-01-01 00:00:00 000"});
  const std::string before = ReadWholeFile(LogPath());
  fs.fail_reads.insert(LogPath());
  EXPECT_THROW(log.TrimFileLog("2024-03-01"), ArdenkeepError);
  values.LogSinkMode = "1";
  EXPECT_THROW(log.LogEvent("", "Full Backup 완료"), ArdenkeepError);
  EXPECT_EQ(ReadWholeFile(LogPath()), before);
}

TEST_F(TrimTest, WithoutALogFileCreatesOneHoldingOnlyTheTrimDay) {
  log.TrimFileLog("2024-03-01");
  EXPECT_EQ(ReadWholeFile(LogPath()), "[LogClear]\r\nDate=2024-03-01\r\n");
}

TEST_F(TrimTest, ManyOldLinesGoInOneRewrite) {
  std::vector<std::string> keys;
  for (int i = 0; i < 500; ++i) keys.push_back("2024-01-01 00:00:" + std::to_string(10 + i % 50));
  keys.push_back("2024-03-01 08:00:00 000");
  Seed("2024-02-29", keys);
  fs.writes = 0;

  log.TrimFileLog("2024-03-01");
  EXPECT_EQ(Keys(), std::vector<std::string>{"2024-03-01 08:00:00 000"});
  EXPECT_EQ(fs.writes, 2);  // the deletions, then the trim day
}

TEST_F(TrimTest, UnwritableLogFileRaisesAndLeavesTheDayUnrecorded) {
  Seed("2024-02-29", {"2024-01-01 00:00:00 000"});
  fs.fail_writes.insert(LogPath());
  EXPECT_THROW(log.TrimFileLog("2024-03-01"), ArdenkeepError);
  EXPECT_EQ(ClearDate(), "2024-02-29");
}

// --- purge ---

class PurgeTest : public EventLogTest {
 protected:
  PurgeTest() { values.LogSinkMode = "1"; }
  void SeedLogFile() {
    WriteWholeFile(LogPath(), "[Ardenkeep Log]\r\n2023-12-01 10:00:00 000=x\r\n");
  }
  bool LogFileExists() { return std::filesystem::exists(LogPath()); }
};

TEST_F(PurgeTest, DatabaseModeDeletesOldRowsAndLeavesTheFileAlone) {
  values.LogSinkMode = "2";
  SeedLogFile();
  log.PurgeProgramLog();

  const auto statements = server.Statements();
  ASSERT_FALSE(statements.empty());
  EXPECT_TRUE(statements.back().starts_with("delete from"));
  EXPECT_NE(statements.back().find("T0245"), std::string::npos);
  EXPECT_TRUE(LogFileExists());
  EXPECT_FALSE(std::filesystem::exists(settings.path()));
}

TEST_F(PurgeTest, FileModeDeletesTheFileOnceTheRecordedDayIsOverThirtyDaysBack) {
  struct Case {
    LocalTime today;
    bool deleted;
  } cases[] = {
      {At(2024, 1, 31), false},  // cut-off 2024-01-01: not earlier than the recorded day
      {At(2024, 2, 1), true},    // cut-off 2024-01-02
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(FormatDate(c.today));
    ASSERT_TRUE(settings.Write("Ardenkeep", "ArdenkeepPgmLog", "2024-01-01"));
    SeedLogFile();
    clock.Set(c.today);
    log.PurgeProgramLog();
    EXPECT_EQ(LogFileExists(), !c.deleted);
    EXPECT_EQ(PurgeDay(), c.deleted ? FormatDate(c.today) : "2024-01-01");
  }
  // The day is kept scrambled, like every other setting.
  EXPECT_EQ(ReadWholeFile(settings.path()).find("2024-02-01"), std::string::npos);
  EXPECT_TRUE(server.log.empty());
}

TEST_F(PurgeTest, NoRecordedDayDeletesAnExistingFileAtOnce) {
  SeedLogFile();
  log.PurgeProgramLog();
  EXPECT_FALSE(LogFileExists());
  EXPECT_EQ(PurgeDay(), "2024-03-01");
}

TEST_F(PurgeTest, NoLogFileRecordsNothing) {
  log.PurgeProgramLog();
  EXPECT_FALSE(std::filesystem::exists(settings.path()));
  EXPECT_FALSE(LogFileExists());
}

TEST_F(PurgeTest, UndeletableFileStillRecordsTheDay) {
  SeedLogFile();
  fs.fail_deletes.insert(LogPath());
  log.PurgeProgramLog();
  EXPECT_TRUE(LogFileExists());
  EXPECT_EQ(PurgeDay(), "2024-03-01");
}

TEST_F(PurgeTest, UnrecordedDayBecomesTheLogClearErrorEvent) {
  SeedLogFile();
  fs.fail_writes.insert(settings.path());
  log.PurgeProgramLog();
  EXPECT_EQ(FileTexts(), std::vector<std::string>{"Ardenkeep : Log Clear Error"});
  EXPECT_EQ(echo.str(), "ardenkeep: Log Clear Error\n");
}

TEST_F(PurgeTest, NeverRaisesEvenWhenTheErrorEventCannotBeWritten) {
  SeedLogFile();
  fs.fail_writes = {settings.path(), LogPath()};
  EXPECT_NO_THROW(log.PurgeProgramLog());
  EXPECT_EQ(values.LastFileLogLine, "");
}

}  // namespace
}  // namespace ardenkeep
