/*
 * Runs KeyPart::RunKeyPart end to end against a scripted SQL fake, a fake clock, and recording
 * event and report sinks. RunHarness builds a ComSql whose current database is "StockHollow",
 * scripts the run's T0500 row, and then runs one mode. The tests read the statement log to see
 * whether the run started, which T0500 writes it made, which events and reports it sent, that it
 * ended disconnected, and how it counted in the tick's JobTally. DatabaseSinkLogger closes the
 * connection on each event, so the tests also check that the run switches back to its own database
 * after every reopen.
 */
#include "keypart/keypart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "common/error.h"
#include "testing/fakes/fake_clock.h"
#include "testing/fakes/recording_event_logger.h"
#include "testing/fakes/recording_report_sender.h"
#include "testing/fakes/scripted_sql.h"
#include "testing/fakes/test_connection.h"

namespace ardenkeep {
namespace {

using fakes::RecordingEventLogger;
using fakes::RecordingReportSender;
using fakes::ScriptedSql;
using Event = RecordingEventLogger::Event;
using Report = RecordingReportSender::Report;

const std::string kDb = "BRAXONVILLE01";
// Built from the harness's database name, with brackets doubled by BracketName, so a harness for
// any name can script the exact select the run sends. For kDb the result equals kSelect.
std::string SelectT0500(const std::string& db) {
  return "select C001,C002,C003,C011,C012,C013,C014,C015,C016,C017,C031,C032,C033,C034,C035,"
         "C036,C037,C038,C039 from " +
         BracketName(db) + ".dbo.T0500 ";
}
const std::string kSelect =
    "select C001,C002,C003,C011,C012,C013,C014,C015,C016,C017,C031,C032,C033,C034,C035,C036,"
    "C037,C038,C039 from [BRAXONVILLE01].dbo.T0500 ";
// This is the STEM/07 lookup. Its C004 picks the first argument of the SY group's
// SH_T0120EKeyRebuild call, and the lookup runs even when no group is flagged.
const std::string kSetup =
    "select C004 from [BRAXONVILLE01].dbo.SETUP where C001 = 'STEM' and C003 = '07' ";
const std::string kUpdate = "update [BRAXONVILLE01].dbo.T0500 set ";
// The date the tick passes in. The due decision compares C002 or C003 with it, while the dates the
// run writes come from the clock.
const std::string kToday = "2024-05-06";

// Like the event log's database sink: the insert ends with a disconnect, so the run's next
// statement reopens the connection on CurrentDatabase. Each event also takes a second.
class DatabaseSinkLogger : public RecordingEventLogger {
 public:
  DatabaseSinkLogger(ComSql& sql, fakes::FakeClock& clock) : sql_(sql), clock_(clock) {}
  // Records the event, then disconnects and adds a second. The C055 times the tests expect count
  // these seconds: from 14:30:15, two events put the end write at 14:30:17.
  void LogEvent(const std::string& source, const std::string& text) override {
    RecordingEventLogger::LogEvent(source, text);
    sql_.DisconnectDatabase();
    clock_.Advance(std::chrono::seconds(1));
  }

 private:
  ComSql& sql_;
  fakes::FakeClock& clock_;
};

struct RunHarness {
  // Every harness starts with the database sink first and the clock at 2024-05-06 14:30:15. The
  // customer code and computer name set here show up as the second and third fields of each
  // report.
  explicit RunHarness(std::string db_name = kDb) : db(std::move(db_name)) {
    values.CurrentDatabase = "StockHollow";
    values.LogSinkMode = LogSink::kDatabaseFirst;
    service.CustomerCode = "C0042";
    service.ComputerName = "SRV01";
    clock.Set(LocalTime{2024, 5, 6, 14, 30, 15, 0, 2});
    fake.ScriptConnect(3, 15);
    // The run's own writes: the database switch and its bookkeeping in T0500 and T0501.
    for (const char* write : {"use [", "update [", "delete from ["})
      fake.OnPrefixOtherwise(write, ScriptedSql::Count(0));
  }
  // groups: C011..C017, steps: C031..C039, one character each.
  void T0500(std::optional<std::string> c001, std::optional<std::string> c002,
             std::optional<std::string> c003, const std::string& groups = "0000000",
             const std::string& steps = "000000000") {
    // Builds the 19 columns of the select. C001 to C003 come as given, with nullopt giving NULL;
    // then one character of groups goes into each of C011 to C017 and one of steps into each of
    // C031 to C039. For example, groups "1100000" flags HD and DS.
    std::vector<std::string> columns = {"C001", "C002", "C003"};
    std::vector<std::optional<std::string>> row = {c001, c002, c003};
    for (int i = 0; i < 7; ++i) {
      columns.push_back("C01" + std::to_string(i + 1));
      row.push_back(groups.substr(i, 1));
    }
    for (int i = 0; i < 9; ++i) {
      columns.push_back("C03" + std::to_string(i + 1));
      row.push_back(steps.substr(i, 1));
    }
    // The row is keyed to the exact select text the run sends for this harness's database.
    fake.OnExact(SelectT0500(db), ScriptedSql::Rows(columns, {row}));
  }
  // Procedures answer "1" and SETUP has no STEM/07 row unless a test scripted otherwise first.
  void Run(const std::string& mode, const std::string& today = kToday) {
    // Every procedure call returns one row with C001 = "1", which the run treats as success. The
    // failure tests script a "0" or an error for a single call.
    fake.OnPrefix("Exec ", ScriptedSql::Value("C001", "1"));
    fake.OnPrefix("select C004 from ", ScriptedSql::Rows({"C004"}, {}));
    keypart.RunKeyPart(mode, today, db, tally);
  }
  // A run counts as started once it has written C001 = '2' at the head of its start update.
  bool Started() const {
    for (const auto& s : fake.Statements())
      if (s.starts_with(kUpdate + "C001 = '2' ")) return true;
    return false;
  }
  // Keeps only the set clauses of the T0500 updates, in order, so a test can match the start,
  // group and end writes by their text.
  std::vector<std::string> T0500Writes() const {
    std::vector<std::string> writes;
    for (const auto& s : fake.Statements())
      if (s.starts_with(kUpdate)) writes.push_back(s.substr(kUpdate.size()));
    return writes;
  }
  // The run must have ended disconnected, with the close as the last logged action, so that
  // nothing ran after the disconnect.
  bool ClosedAtEnd() const { return !fake.Connected() && fake.log.back().sql == "<close>"; }

  std::string db;
  ScriptedSql fake;
  ProcessValues values;
  Settings settings = fakes::TestSettings();
  ComSql sql{fake, values, settings};
  fakes::FakeClock clock;
  DatabaseSinkLogger events{sql, clock};
  RecordingReportSender reports;
  ServiceState service;
  JobTally tally;  // what the runs counted
  // Declared last because it holds references to sql, clock, events, reports and service, and
  // members are initialized in declaration order.
  KeyPart keypart{sql, clock, events, reports, service};
};

// In these cases, mode "1" starts only on C001 "3". Mode "2" starts on C001 "2", "3" or NULL; on
// "1" only when C002 is before today; and on "0" only when C003 is before today. Modes "3" and ""
// never start.
TEST(KeyPartRun, DecisionFromTheT0500Row) {
  struct Case {
    std::string mode;
    std::optional<std::string> c001, c002, c003;
    bool runs;
  } cases[] = {
      {"1", "3", "2024-05-06", "2024-05-06", true},   // requested, whatever the dates
      {"1", "1", "2024-05-01", "2024-05-01", false},  // completed
      {"1", "2", "2024-05-01", "2024-05-01", false},  // left in progress: only mode "2" resumes
      {"1", "0", "2024-05-01", "2024-05-01", false},  // failed
      {"1", std::nullopt, std::nullopt, std::nullopt, false},
      {"2", "1", "2024-05-05", "2024-05-05", true},   // last completed yesterday
      {"2", "1", "2024-05-06", "2024-05-06", false},  // completed today
      {"2", "1", "2024-05-07", "2024-05-01", false},  // completion date in the future
      {"2", "0", "2024-05-01", "2024-05-06", false},  // started today and failed
      {"2", "0", "2024-05-01", "2024-05-05", true},   // failed yesterday
      {"2", "2", "2024-04-29", "2024-04-29", true},   // cut short by a stop
      {"2", "3", "2024-04-29", "2024-04-29", true},
      {"2", std::nullopt, std::nullopt, std::nullopt, true},
      {"3", "3", "2024-04-29", "2024-04-29", false},
      {"", "3", "2024-04-29", "2024-04-29", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + c.mode + " C001 " + c.c001.value_or("NULL") + " C002 " +
                 c.c002.value_or("NULL") + " C003 " + c.c003.value_or("NULL"));
    RunHarness h;
    h.T0500(c.c001, c.c002, c.c003);
    h.Run(c.mode);
    EXPECT_EQ(h.Started(), c.runs);
    EXPECT_TRUE(h.ClosedAtEnd());
    if (c.runs) {
      // A started run sends exactly one report. A run that is not due stops after the T0500 select
      // and sends no event and no report.
      EXPECT_EQ(h.reports.reports.size(), 1u);
    } else {
      EXPECT_EQ(h.fake.Statements().back(), kSelect);
      EXPECT_TRUE(h.events.events.empty());
      EXPECT_TRUE(h.reports.reports.empty());
    }
  }
}

TEST(KeyPartRun, EmptyT0500MeansNoRun) {
  RunHarness h;
  // No row at all does not start mode "2", although a row of NULLs does.
  h.fake.OnExact(kSelect, ScriptedSql::Rows({"C001"}, {}));
  h.Run("2");
  EXPECT_FALSE(h.Started());
  EXPECT_TRUE(h.events.events.empty());
  EXPECT_TRUE(h.reports.reports.empty());
  EXPECT_TRUE(h.ClosedAtEnd());
}

TEST(KeyPartRun, RunWithoutGroupsSendsStartAndCompletion) {
  RunHarness h;
  h.T0500("3", "2024-05-01", "2024-05-01");
  // The tick took its date just before midnight; the writes read the clock afresh.
  h.clock.Set(LocalTime{2024, 5, 7, 0, 0, 5, 0, 3});
  h.Run("1", kToday);
  // With no group flagged, no procedure runs. The start update clears C021 to C027 and C041 to
  // C049 and is followed by the T0501 delete, a second use, the SETUP lookup and the completion
  // update.
  EXPECT_EQ(h.fake.Statements(),
            (std::vector<std::string>{
                fakes::kMajorVersionQuery,
                fakes::kMinorVersionQuery,
                fakes::kEditionQuery,
                "use [BRAXONVILLE01]",
                kSelect,
                "update [BRAXONVILLE01].dbo.T0500 set C001 = '2' , C003 = '2024-05-07' , "
                "C021 = '0' , C022 = '0' , C023 = '0' , C024 = '0' , C025 = '0' , C026 = '0' , "
                "C027 = '0' , C041 = '0' , C042 = '0' , C043 = '0' , C044 = '0' , C045 = '0' , "
                "C046 = '0' , C047 = '0' , C048 = '0' , C049 = '0' , "
                "C051 = 'KeyPart 정리 시작(BRAXONVILLE01)' , C052 = 0, C053 = 0, "
                "C054 = '2024-05-07 00:00:05' , C055 = '' ",
                "delete from [BRAXONVILLE01].dbo.T0501",
                "use [BRAXONVILLE01]",  // the start event closed the connection
                kSetup,
                "update [BRAXONVILLE01].dbo.T0500 set C001 = '1' , C002 = '2024-05-07' , "
                "C051 = 'KeyPart정리 완료!!!' , C052 = 0, C053 = 0, "
                "C055 = '2024-05-07 00:00:06' ",
            }));
  EXPECT_EQ(h.events.events,
            (std::vector<Event>{{kDb, "KeyPart정리 시작!!"}, {kDb, "KeyPart정리 완료!!!"}}));
  // Result "011" marks a completed run. The failure and exception tests expect "010" in the same
  // field.
  EXPECT_EQ(h.reports.reports, (std::vector<Report>{{"4", "C0042", "SRV01", kDb, "011", ""}}));
  EXPECT_TRUE(h.ClosedAtEnd());
}

// Emptying a large T0501 may take longer than any statement limit, and one cancelled halfway
// would leave the table as it was while the run went on: it runs, like the key procedures,
// without one; the T0500 bookkeeping around it keeps the limit.
TEST(KeyPartRun, TheT0501EmptyOutRunsWithoutTheTimeLimit) {
  RunHarness h;
  // One group and its first step are flagged, so at least one procedure call runs without a limit
  // alongside the delete.
  h.T0500("3", "2024-05-01", "2024-05-01", "1000000", "100000000");
  h.Run("1");
  // These are the statements sent with no time limit. The delete must come first, ahead of every
  // procedure call.
  const auto unlimited = h.fake.StatementsLimitedTo(StatementTimeLimit::zero());
  ASSERT_FALSE(unlimited.empty());
  EXPECT_EQ(unlimited.front(), "delete from [BRAXONVILLE01].dbo.T0501");
  for (const auto& s : unlimited)
    EXPECT_TRUE(s.starts_with("delete from ") || s.starts_with("Exec ")) << s;
  for (const auto& s : h.fake.StatementsLimitedTo(kStatementTimeLimit))
    EXPECT_FALSE(s.starts_with("delete from ")) << s;
}

TEST(KeyPartRun, GroupsRunInOrder) {
  RunHarness h;
  // All seven groups are flagged. The search text has a space right before "(", so it matches each
  // group write and not the start write, where "(" follows other text.
  h.T0500("3", "", "", "1111111");
  h.Run("1");
  std::vector<std::string> started;
  for (const auto& w : h.T0500Writes())
    if (w.find("C051 = 'KeyPart 정리 (") != std::string::npos)
      started.push_back(w.substr(w.find("(") + 1, 2));
  // Flag C011 to C017 map to HD, DS, DB, DT, SY, SS and OT, and the groups start in that order.
  EXPECT_EQ(started, (std::vector<std::string>{"HD", "DS", "DB", "DT", "SY", "SS", "OT"}));
  EXPECT_EQ(h.reports.reports.back().result_code, "011");
}

TEST(KeyPartRun, FailedGroupEndsTheRunAsFailed) {
  RunHarness h;
  // HD and DS are flagged. SH_T0120BKeyRebuild returning "0" for HD fails that group, so DS never
  // starts and the run ends with the error update and report "010".
  h.T0500("3", "", "", "1100000", "001000000");
  h.fake.OnExact("Exec SH_T0120BKeyRebuild 'HD' ", ScriptedSql::Value("C001", "0"));
  h.Run("1");
  const auto writes = h.T0500Writes();
  for (const auto& w : writes) EXPECT_EQ(w.find("(DS)"), std::string::npos) << w;
  EXPECT_EQ(writes.back(),
            "C001 = '0' , C051 = 'KeyPart정리 Error!!!' , C055 = '2024-05-06 14:30:17' ");
  EXPECT_EQ(h.events.events, (std::vector<Event>{{kDb, "KeyPart정리 시작!!"},
                                                 {kDb, "T0120B 자료정리 Fail!!!"},
                                                 {kDb, "keyPart 정리 Error!!!"}}));
  EXPECT_EQ(h.reports.reports, (std::vector<Report>{{"4", "C0042", "SRV01", kDb, "010", ""}}));
  EXPECT_TRUE(h.ClosedAtEnd());
}

// Only a C004 of exactly "2" passes '2' to SH_T0120EKeyRebuild for SY. Another value, a trailing
// space, NULL or no row all pass '1'.
TEST(KeyPartRun, Stem07IsTwoOnlyForExactlyTwo) {
  struct Case {
    ScriptedSql::Answer setup;
    std::string stem07;
  } cases[] = {
      {ScriptedSql::Value("C004", "2"), "2"},
      {ScriptedSql::Value("C004", "1"), "1"},
      {ScriptedSql::Value("C004", "3"), "1"},
      {ScriptedSql::Value("C004", "2 "), "1"},
      {ScriptedSql::Rows({"C004"}, {{std::nullopt}}), "1"},
      {ScriptedSql::Rows({"C004"}, {}), "1"},
  };
  for (const auto& c : cases) {
    RunHarness h;
    // Flags only the fifth group, SY, and only the fifth step, so the SETUP answer feeds a call
    // that actually runs.
    h.T0500("3", "", "", "0000100", "000010000");
    h.fake.OnExact(kSetup, c.setup);
    h.Run("1");
    const auto all = h.fake.Statements();
    EXPECT_NE(
        std::find(all.begin(), all.end(), "Exec SH_T0120EKeyRebuild '" + c.stem07 + "', 'SY' "),
        all.end())
        << c.stem07;
  }
}

// Every statement after the first "use", the procedure calls included, runs in the run's
// database, however often the event log closed the connection in between.
TEST(KeyPartRun, EveryStatementRunsInTheRunsDatabase) {
  const std::string db = "Brax]on'VILLE";  // a name from the settings file, brackets and all
  RunHarness h(db);
  h.T0500("3", "", "", "1100000", "111000000");
  // A failing step logs in the middle of the second group; its end is still written in db.
  h.fake.OnExact("Exec SH_T0120BKeyRebuild 'DS' ", ScriptedSql::Value("C001", "0"));
  h.Run("1");

  size_t reopens = 0;
  bool after_first_use = false;
  // Walks the log from the first use onward. Each "<open>" after it must be followed directly by
  // the use of the run's database, and every other statement must have run in db.
  for (size_t i = 0; i < h.fake.log.size(); ++i) {
    const auto& e = h.fake.log[i];
    if (e.sql == "use [Brax]]on'VILLE]") after_first_use = true;
    if (!after_first_use || e.sql.starts_with("use ") || e.sql == "<close>") continue;
    if (e.sql == "<open>") {
      ++reopens;
      ASSERT_LT(i + 1, h.fake.log.size());
      EXPECT_EQ(h.fake.log[i + 1].sql, "use [Brax]]on'VILLE]");
      continue;
    }
    EXPECT_EQ(e.database, db) << e.sql;
  }
  // Each of the two events that came before a further statement caused one reopen. The final error
  // event comes after the last statement, so it causes none.
  EXPECT_EQ(reopens, 2u) << "after the start event and the T0120 failure event";
  const auto all = h.fake.Statements();
  EXPECT_NE(std::find(all.begin(), all.end(),
                      "update [Brax]]on'VILLE].dbo.T0500 set C001 = '0' , C051 = 'KeyPart정리 "
                      "Error!!!' , C055 = '2024-05-06 14:30:17' "),
            all.end());
  EXPECT_EQ(std::count_if(all.begin(), all.end(),
                          [](const std::string& s) { return s.starts_with("Exec "); }),
            16)
      << "HD: 6 + 6 sub-code calls and T0120B; DS: init, T0120 and T0120B";
  // all[5] is the start update, after three connect queries, the use and the select. Inside the
  // literal the quote is doubled and the "]" stays single, because there it is text and not a
  // bracketed name.
  EXPECT_TRUE(all[5].find("C051 = 'KeyPart 정리 시작(Brax]on''VILLE)' ") != std::string::npos)
      << all[5];
  EXPECT_EQ(h.events.events, (std::vector<Event>{{db, "KeyPart정리 시작!!"},
                                                 {db, "T0120B 자료정리 Fail!!!"},
                                                 {db, "keyPart 정리 Error!!!"}}));
}

TEST(KeyPartRun, ReusesAnOpenConnectionAndClosesIt) {
  RunHarness h;
  // Connecting beforehand hands the run an open connection. The run must open no second one, yet
  // still close it at the end.
  ASSERT_TRUE(h.sql.ConnectDatabase());
  h.T0500("1", "2024-05-01", "2024-05-01");
  h.Run("1");
  EXPECT_EQ(h.fake.opens.size(), 1u);
  EXPECT_EQ(h.fake.Statements().size(), 5u) << "three capability queries, use, select";
  EXPECT_TRUE(h.ClosedAtEnd());
}

TEST(KeyPartRun, NoConnectionNoWork) {
  RunHarness h;
  // When the open fails, the run sends no statement, logs nothing and reports nothing.
  h.fake.fail_open = true;
  h.T0500("3", "", "");
  h.Run("1");
  EXPECT_TRUE(h.fake.Statements().empty());
  EXPECT_TRUE(h.events.events.empty());
  EXPECT_TRUE(h.reports.reports.empty());
}

TEST(KeyPartRun, MissingT0500EndsInTheExceptionPathOnEveryCall) {
  RunHarness h;
  h.fake.OnExact(kSelect, ScriptedSql::Error("Invalid object name 'BRAXONVILLE01.dbo.T0500'."));
  // Three runs on one harness show that each call, whatever its mode, takes the exception path on
  // its own.
  for (const std::string mode : {"1", "2", "1"}) {
    SCOPED_TRACE(mode);
    h.fake.log.clear();
    h.events.events.clear();
    h.reports.reports.clear();
    h.Run(mode);
    // C055 is one second before the clock after the run, because the exception event advanced the
    // clock once after the write. On the first call the write is at :15, the event moves the clock
    // to :16, and 16 - 1 gives 15.
    EXPECT_EQ(h.fake.Statements().back(),
              "update [BRAXONVILLE01].dbo.T0500 set C001 = '0' , "
              "C051 = 'KeyPart정리 Exception!!!' , C055 = '" +
                  FormatDateTime(h.clock.LocalNow()).substr(0, 17) +
                  std::to_string(h.clock.LocalNow().second - 1) + "' ");
    EXPECT_EQ(
        h.events.events,
        (std::vector<Event>{
            {kDb, "KeyPart 정리 Exception: Invalid object name 'BRAXONVILLE01.dbo.T0500'."}}));
    EXPECT_EQ(h.reports.reports, (std::vector<Report>{{"4", "C0042", "SRV01", kDb, "010", ""}}));
    EXPECT_TRUE(h.ClosedAtEnd());
  }
}

TEST(KeyPartRun, ProcedureErrorBreaksTheRunOff) {
  RunHarness h;
  h.T0500("3", "", "", "1100000", "100000000");
  // An error from a procedure call in the first group breaks the run off. DS never starts, and the
  // exception end write is stamped 14:30:16, one event after the start.
  h.fake.OnExact("Exec SH_KeyInit 'HS' ",
                 ScriptedSql::Error("Could not find stored procedure 'SH_KeyInit'."));
  h.Run("1");
  const auto writes = h.T0500Writes();
  EXPECT_EQ(writes.back(),
            "C001 = '0' , C051 = 'KeyPart정리 Exception!!!' , C055 = '2024-05-06 14:30:16' ");
  for (const auto& w : writes) EXPECT_EQ(w.find("(DS)"), std::string::npos) << w;
  EXPECT_EQ(h.events.events.back(),
            (Event{kDb, "KeyPart 정리 Exception: Could not find stored procedure 'SH_KeyInit'."}));
  EXPECT_EQ(h.reports.reports, (std::vector<Report>{{"4", "C0042", "SRV01", kDb, "010", ""}}));
  EXPECT_TRUE(h.ClosedAtEnd());
}

// The completion report fails, the exception path's report fails too: the error leaves the run,
// but only after the disconnect.
TEST(KeyPartRun, ErrorInTheExceptionPathLeavesAfterTheDisconnect) {
  // In the report case, the completion report fails and then the exception path's report fails,
  // after three events. In the log-file case, the SETUP lookup errors and logging the exception
  // event fails, so only the start event is recorded.
  struct Case {
    std::string name;
    bool fail_reports;
    std::string fail_log;
    size_t events;
  } cases[] = {
      {"report", true, "", 3},
      {"log file", false, "KeyPart 정리 Exception", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunHarness h;
    h.T0500("3", "", "");
    h.reports.fail = c.fail_reports;
    h.events.fail_on_text = c.fail_log;
    h.fake.OnExact(kSetup, c.fail_log.empty() ? ScriptedSql::Rows({"C004"}, {})
                                              : ScriptedSql::Error("Invalid column name 'C004'."));
    // In both cases the ArdenkeepError leaves the run only after the exception update to T0500 and
    // the disconnect, as the checks below show.
    EXPECT_THROW(h.Run("1"), ArdenkeepError);
    EXPECT_TRUE(h.ClosedAtEnd());
    EXPECT_TRUE(
        h.T0500Writes().back().starts_with("C001 = '0' , C051 = 'KeyPart정리 Exception!!!' "));
    EXPECT_EQ(h.events.events.size(), c.events);
  }
}

// A one-shot run's exit status rests on this count: every run that ends in its failure or
// exception events counts once; a run that completes, or is not due, does not.
TEST(KeyPartRun, RunsThatFailOrBreakOffAreCountedAsFailedJobs) {
  struct Case {
    std::string name;
    std::function<void(RunHarness&)> setup;
    int failures;
  } cases[] = {
      {"completed", [](RunHarness& h) { h.T0500("3", "", "", "1000000"); }, 0},
      {"not due", [](RunHarness& h) { h.T0500("1", "", ""); }, 0},
      {"no connection",
       [](RunHarness& h) {
         h.fake.fail_open = true;
         h.T0500("3", "", "");
       },
       0},
      {"a group failed",
       [](RunHarness& h) {
         h.T0500("3", "", "", "1000000", "001000000");
         h.fake.OnExact("Exec SH_T0120BKeyRebuild 'HD' ", ScriptedSql::Value("C001", "0"));
       },
       1},
      {"broken off",
       [](RunHarness& h) {
         h.fake.OnExact(kSelect, ScriptedSql::Error("Invalid object name 'T0500'."));
       },
       1},
      {"broken off, and its report failed",
       [](RunHarness& h) {
         h.T0500("3", "", "");
         h.reports.fail = true;
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunHarness h;
    // Starting at 2 shows that the run adds to the tick's count rather than setting it.
    h.tally.JobFailures = 2;  // earlier jobs of the same tick
    c.setup(h);
    try {
      h.Run("1");
    } catch (const ArdenkeepError&) {
      // the exception path's own failure leaves the run; the count is what matters here
    }
    EXPECT_EQ(h.tally.JobFailures, 2 + c.failures);
    // Each counted failure carries the text its event gave, for the status file.
    ASSERT_EQ(h.tally.JobFailureTexts.size(), static_cast<size_t>(c.failures));
    for (const std::string& text : h.tally.JobFailureTexts)
      EXPECT_NE(text.find("eyPart 정리 "), std::string::npos) << text;
    // Only the completed run counts in JobsDone. A run that is not due, has no connection or fails
    // leaves it at zero.
    EXPECT_EQ(h.tally.JobsDone, c.name == "completed" ? 1 : 0);
  }
}

}  // namespace
}  // namespace ardenkeep
