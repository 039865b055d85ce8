#include "log/event_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "common/error.h"
#include "common/text_codec.h"
#include "db/sql_helpers.h"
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

// The file system, counting the rewrites and appends a test cares about.
class CountingFileSystem : public fakes::FaultyFileSystem {
 public:
  using FaultyFileSystem::FaultyFileSystem;
  int writes = 0;
  int appends = 0;
  int opens = 0;  // reads of a file, whole or piece by piece
  OpenedFile OpenFile(const std::string& path) override {
    ++opens;
    return FaultyFileSystem::OpenFile(path);
  }
  bool WriteFileAtomic(const std::string& path, const std::string& data, unsigned mode) override {
    ++writes;
    return FaultyFileSystem::WriteFileAtomic(path, data, mode);
  }
  std::unique_ptr<FileReplacement> BeginReplace(const std::string& path, unsigned mode) override {
    ++writes;
    return FaultyFileSystem::BeginReplace(path, mode);
  }
  AppendResult AppendFile(const std::string& path, const std::string& data,
                          uint64_t expected_size) override {
    const AppendResult result = FaultyFileSystem::AppendFile(path, data, expected_size);
    appends += result == AppendResult::kAppended;
    return result;
  }
};

class EventLogTest : public ::testing::Test {
 protected:
  EventLogTest() {
    values.ExeDir = dir.dir();
    fakes::SetTestConnection(service_settings, values);
    values.LogSinkMode = LogSink::kDatabaseFirst;
    server.ScriptConnect(3, 15, 15);
    // The event rows the log writes and purges.
    server.OnPrefixOtherwise("insert into [StockHollow].dbo.T0245 ", ScriptedSql::Count(0));
    server.OnPrefixOtherwise("delete from [StockHollow].dbo.T0245 ", ScriptedSql::Count(0));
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
  Settings service_settings = fakes::TestSettings();
  ScriptedSql server;
  ComSql sql{server, values, service_settings};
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
  values.LogSinkMode = LogSink::kFileOnly;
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
  EXPECT_EQ(values.LogSinkMode, LogSink::kFileOnly);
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
  EXPECT_EQ(values.LogSinkMode, LogSink::kDatabaseFirst);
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
  values.LogSinkMode = LogSink::kFileOnly;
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
  values.LogSinkMode = LogSink::kFileOnly;
  log.LogEvent("", "driver said:\r\n[LogClear]\r\nDate=9999-12-31");

  EXPECT_EQ(FileTexts(),
            std::vector<std::string>{"Ardenkeep : driver said:  [LogClear]  Date=9999-12-31"});
  EXPECT_FALSE(ProfileFile(fs, LogPath()).SectionPresent("LogClear"));
  EXPECT_EQ(echo.str(), "ardenkeep: driver said:  [LogClear]  Date=9999-12-31\n");
}

// --- appending ---

// One side of the comparison below: an event log of its own, writing to the file only.
struct FileOnlyLog {
  explicit FileOnlyLog(Clock& clock) : log{values, bookkeeping, fs, clock, settings} {
    values.ExeDir = dir.dir();
    values.LogSinkMode = LogSink::kFileOnly;
  }
  std::string LogPath() const { return dir.File("Ardenkeep.Log"); }

  fakes::TempDir dir;
  PosixFileSystem real_fs;
  CountingFileSystem fs{real_fs};
  ProcessValues values;
  Settings service_settings = fakes::TestSettings();
  ScriptedSql server;
  ComSql sql{server, values, service_settings};
  Bookkeeping bookkeeping{sql, values};
  SettingsFile settings{fs, dir.dir()};
  EventLog log;
};

// The same events through the append path and, with every append refused, through the rewrite
// path must leave the same bytes after every step, whatever the file held before: a key that
// an earlier line holds (the clock was set back) replaces that line on both sides.
TEST(EventLogAppendTest, AppendingAndRewritingLeaveTheSameBytes) {
  const std::string start = "[Ardenkeep Log]\r\n2024-03-01 08:00:00 000=Ardenkeep : seed\r\n";
  const struct Seed {
    const char* name;
    std::string content;
    bool appends;  // whether some of the events go through the append path
  } seeds[] = {
      {"no file", "", true},
      {"trim day first", "[LogClear]\r\nDate=2024-02-29\r\n" + start, true},
      {"trim day last", start + "[LogClear]\r\nDate=2024-02-29\r\n", false},
      // The first rewrite gives every line its "\r\n"; from then on the file can be appended to.
      {"bare line ends", "[Ardenkeep Log]\n2024-03-01 08:00:00 000=Ardenkeep : seed\n", true},
      {"no last line end", start + "2024-03-01 08:00:01 000=x", true},
      {"blank line last", start + "\r\n", false},
      {"letter key", start + "Manual note=kept\r\n", false},
      // The clock was set back before: a later key stands above the last line's.
      {"keys out of order",
       start + "2024-03-01 09:30:00 004=Ardenkeep : before\r\n"
               "2024-03-01 09:29:00 000=Ardenkeep : after\r\n",
       true},
  };
  for (const auto& seed : seeds) {
    SCOPED_TRACE(seed.name);
    fakes::FakeClock clock{At(2024, 3, 1, 9, 29, 59, 998), std::chrono::milliseconds(0)};
    FileOnlyLog appending(clock), rewriting(clock);
    rewriting.fs.fail_appends.insert(rewriting.LogPath());
    if (!seed.content.empty()) {
      WriteWholeFile(appending.LogPath(), seed.content);
      WriteWholeFile(rewriting.LogPath(), seed.content);
    }
    // Each step sets the clock once, then writes the same on both sides.
    const struct Step {
      std::function<void()> clock_change;
      std::function<void(EventLog&)> write;
    } steps[] = {
        {[] {}, [](EventLog& log) { log.WriteFileLog("Database 접속실패!!!"); }},
        {[] {}, [](EventLog& log) { log.LogEvent("", "Ardenkeep Start"); }},  // same millisecond
        // The key of a line above the last one.
        {[&] { clock.Set(At(2024, 3, 1, 9, 30, 0, 4)); },
         [](EventLog& log) { log.LogEvent("StockHollow", "Full Backup 완료"); }},
        {[&] { clock.Advance(std::chrono::seconds(5)); },
         [](EventLog& log) { log.LogEvent("", "Diff Backup 완료"); }},
        {[] {}, [](EventLog& log) { log.TrimFileLog("2024-03-01"); }},
        {[&] { clock.Advance(std::chrono::seconds(5)); },
         [](EventLog& log) { log.LogEvent("", "after the trim"); }},
        // Beyond one burst: the keys follow the clock.
        {[&] { clock.Advance(std::chrono::minutes(-1)); },
         [](EventLog& log) { log.LogEvent("", "clock set back"); }},
        {[&] { clock.Advance(std::chrono::minutes(2)); },
         [](EventLog& log) { log.LogEvent("", "later"); }},
    };
    int number = 0;
    for (const auto& step : steps) {
      SCOPED_TRACE("step " + std::to_string(++number));
      step.clock_change();
      step.write(appending.log);
      step.write(rewriting.log);
      ASSERT_EQ(ReadWholeFile(appending.LogPath()), ReadWholeFile(rewriting.LogPath()));
    }
    EXPECT_EQ(appending.fs.appends > 0, seed.appends);
    EXPECT_EQ(rewriting.fs.appends, 0);
  }
}

TEST(EventLogAppendTest, AFailedAppendLeavesTheFileAsItWasAndTheLineGoesThroughARewrite) {
  fakes::FakeClock clock{At(2024, 3, 1, 9, 30), std::chrono::milliseconds(1)};
  FileOnlyLog side(clock);
  side.log.WriteFileLog("first");
  side.log.WriteFileLog("second");
  ASSERT_EQ(side.fs.appends, 1);
  side.fs.fail_appends.insert(side.LogPath());
  side.fs.writes = 0;
  side.log.WriteFileLog("third");
  EXPECT_EQ(side.fs.writes, 1);
  EXPECT_EQ(ReadWholeFile(side.LogPath()),
            "[Ardenkeep Log]\r\n2024-03-01 09:30:00 000=first\r\n"
            "2024-03-01 09:30:00 001=second\r\n2024-03-01 09:30:00 002=third\r\n");

  // Neither way open: the event raises, the file keeps its bytes and the line stays unwritten.
  const std::string before = ReadWholeFile(side.LogPath());
  side.fs.fail_writes.insert(side.LogPath());
  EXPECT_THROW(side.log.WriteFileLog("fourth"), ArdenkeepError);
  EXPECT_EQ(ReadWholeFile(side.LogPath()), before);
  EXPECT_EQ(side.values.LastFileLogLine, "third");

  // Appending again once it works, after the file was read anew.
  side.fs.fail_appends.clear();
  side.fs.fail_writes.clear();
  side.log.WriteFileLog("fourth");
  EXPECT_EQ(side.fs.appends, 2);
  EXPECT_EQ(ReadWholeFile(side.LogPath()), before + "2024-03-01 09:30:00 004=fourth\r\n");
}

// Another writer (a second process, an administrator) changed the file since this process last
// saw it: its size tells, and the file is read anew before anything is appended.
TEST(EventLogAppendTest, AFileChangedByAnotherWriterIsReadAgainFirst) {
  fakes::FakeClock clock{At(2024, 3, 1, 9, 30), std::chrono::milliseconds(1)};
  FileOnlyLog side(clock);
  side.log.WriteFileLog("first");
  side.log.WriteFileLog("second");
  // Someone adds a line whose key is later than the next one this process would take.
  const std::string edited = ReadWholeFile(side.LogPath()) + "2024-03-01 09:30:00 002=other\r\n";
  WriteWholeFile(side.LogPath(), edited);
  side.log.WriteFileLog("third");  // takes ...002: it replaces that line, as a rewrite does
  EXPECT_EQ(ReadWholeFile(side.LogPath()),
            "[Ardenkeep Log]\r\n2024-03-01 09:30:00 000=first\r\n"
            "2024-03-01 09:30:00 001=second\r\n2024-03-01 09:30:00 002=third\r\n");
  // The file deleted meanwhile: it is made anew.
  std::filesystem::remove(side.LogPath());
  side.log.WriteFileLog("fourth");
  EXPECT_EQ(ReadWholeFile(side.LogPath()), "[Ardenkeep Log]\r\n2024-03-01 09:30:00 003=fourth\r\n");
}

// Lines reach the disk once per FlushFileLog, and only when some were appended since the last.
TEST(EventLogAppendTest, AppendedLinesAreFlushedOncePerFlushFileLog) {
  fakes::FakeClock clock{At(2024, 3, 1, 9, 30), std::chrono::milliseconds(1)};
  FileOnlyLog side(clock);
  side.log.WriteFileLog("first");  // a new file: made by a rewrite, flushed before its rename
  side.log.FlushFileLog();
  EXPECT_EQ(side.fs.flushes, 0);
  side.log.WriteFileLog("second");
  side.log.WriteFileLog("third");
  ASSERT_EQ(side.fs.appends, 2);
  EXPECT_EQ(side.fs.flushes, 0);
  side.log.FlushFileLog();
  side.log.FlushFileLog();
  EXPECT_EQ(side.fs.flushes, 1);

  // The lines stay in the file when the disk fails them; the failure is said, never raised.
  std::ostringstream echo;
  EventLog log{side.values, side.bookkeeping, side.fs, clock, side.settings, &echo};
  side.fs.fail_flushes.insert(side.LogPath());
  log.WriteFileLog("fourth");
  log.FlushFileLog();
  EXPECT_EQ(side.fs.flushes, 2);
  EXPECT_NE(echo.str().find(
                "ardenkeep: the log file could not be flushed to disk: " + side.LogPath() + "\n"),
            std::string::npos);
  EXPECT_NE(ReadWholeFile(side.LogPath()).find("=fourth\r\n"), std::string::npos);
}

TEST(EventLogAppendTest, AnEventLogFlushesWhatItAppendedWhenItGoes) {
  fakes::FakeClock clock{At(2024, 3, 1, 9, 30), std::chrono::milliseconds(1)};
  FileOnlyLog side(clock);
  {
    EventLog log{side.values, side.bookkeeping, side.fs, clock, side.settings};
    log.WriteFileLog("first");
    log.WriteFileLog("second");
  }
  EXPECT_EQ(side.fs.flushes, 1);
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
  values.LogSinkMode = LogSink::kFileOnly;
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
  EXPECT_EQ(fs.writes, 1);  // the deletions and the trim day together
}

// The trim day is looked up on every tick; it is read from the file only when the file is not
// as this process last saw it, wherever the [LogClear] section stands.
TEST_F(TrimTest, TheTrimDayIsReadAgainOnlyWhenSomeoneElseChangedTheFile) {
  values.LogSinkMode = LogSink::kFileOnly;
  const std::string log_section = "[Ardenkeep Log]\r\n2024-03-01 08:00:00 000=x\r\n";
  const std::string trim_day = "[LogClear]\r\nDate=2024-03-01\r\n";
  const struct Case {
    std::string seed;
    int reads_after_own_line;  // an appended line leaves the file known; a rewrite does not
  } cases[] = {{trim_day + log_section, 0}, {log_section + trim_day, 1}};
  for (const auto& [seed, reads_after_own_line] : cases) {
    SCOPED_TRACE(seed);
    EventLog log{values, bookkeeping, fs, clock, settings};
    values.LastFileLogLine.clear();  // the line below is no repeat of the case before
    WriteWholeFile(LogPath(), seed);
    fs.opens = 0;
    log.TrimFileLog("2024-03-01");
    log.TrimFileLog("2024-03-01");
    EXPECT_EQ(fs.opens, 1);
    log.LogEvent("", "Full Backup 완료");
    fs.opens = 0;
    log.TrimFileLog("2024-03-01");
    EXPECT_EQ(fs.opens, reads_after_own_line);
    fs.opens = 0;
    log.TrimFileLog("2024-03-01");
    EXPECT_EQ(fs.opens, 0);
    EXPECT_EQ(ClearDate(), "2024-03-01");

    // Someone else changed the file: the day is read anew and the trim runs.
    Seed("2024-02-29", {"2024-01-01 00:00:00 000", "2024-03-01 08:00:00 000"});
    log.TrimFileLog("2024-03-01");
    EXPECT_EQ(Keys(), std::vector<std::string>{"2024-03-01 08:00:00 000"});
    EXPECT_EQ(ClearDate(), "2024-03-01");
  }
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
  PurgeTest() { values.LogSinkMode = LogSink::kFileOnly; }
  void SeedLogFile() {
    WriteWholeFile(LogPath(), "[Ardenkeep Log]\r\n2023-12-01 10:00:00 000=x\r\n");
  }
  bool LogFileExists() { return std::filesystem::exists(LogPath()); }
};

TEST_F(PurgeTest, DatabaseModeDeletesOldRowsAndLeavesTheFileAlone) {
  values.LogSinkMode = LogSink::kDatabaseFirst;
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

// A new install in file mode: its log file holds the start and the failed connect that explain
// why, so the first purge only starts the month.
TEST_F(PurgeTest, NoRecordedDayRecordsTodayAndDeletesNothingUntilAMonthLater) {
  SeedLogFile();
  log.PurgeProgramLog();
  EXPECT_TRUE(LogFileExists());
  EXPECT_EQ(PurgeDay(), "2024-03-01");
  clock.Set(At(2024, 3, 31));
  log.PurgeProgramLog();
  EXPECT_TRUE(LogFileExists());
  clock.Set(At(2024, 4, 1));
  log.PurgeProgramLog();
  EXPECT_FALSE(LogFileExists());
  EXPECT_EQ(PurgeDay(), "2024-04-01");
}

TEST_F(PurgeTest, NoLogFileRecordsNothing) {
  log.PurgeProgramLog();
  EXPECT_FALSE(std::filesystem::exists(settings.path()));
  EXPECT_FALSE(LogFileExists());
}

TEST_F(PurgeTest, UndeletableFileStillRecordsTheDay) {
  ASSERT_TRUE(settings.Write("Ardenkeep", "ArdenkeepPgmLog", "2024-01-01"));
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
  EXPECT_EQ(FileTexts(), (std::vector<std::string>{"x", "Ardenkeep : Log Clear Error"}));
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
