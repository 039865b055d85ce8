// The KeyPart run through the real ODBC driver against the SQL Server stand-in, with the real
// event log: its database sink closes the connection after every event, and the reopen lands in
// StockHollow, where no key procedure exists.
#include <gtest/gtest.h>

#include "common/text_codec.h"
#include "db/bookkeeping.h"
#include "db/odbc_connection.h"
#include "keypart/keypart.h"
#include "log/event_log.h"
#include "platform/linux/posix_file_system.h"
#include "settings/settings_file.h"
#include "testing/fakes/fake_clock.h"
#include "testing/fakes/recording_report_sender.h"
#include "testing/fakes/temp_dir.h"
#include "testing/fakes/test_connection.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep {
namespace {

using fakes::RecordingReportSender;
using Report = RecordingReportSender::Report;

// StockHollow holds the service's tables; the key procedures exist only in the KeyPart
// databases. The T0500 seed row is in state "1" with C002 = C003 = 2000-01-01.
const char* kConfig = R"(
[database StockHollow]
tables = T0101, T0245, T0246

[database BRAXONVILLE01]
tables = T0500, T0501, SETUP
stem07 = 2
keypart_procedures = row 1

[database QUENDALIST01]
tables = T0500, T0501, SETUP
keypart_procedures = row 1

[procedure QUENDALIST01 SH_T0120BKeyRebuild]
answer DS = row 0

[database QUENDALIST02]
tables = T0501, SETUP
keypart_procedures = row 1
)";

class KeyPartIntegrationTest : public ::testing::Test {
 protected:
  // standin is the first member, so it already has its port when the constructor body runs.
  KeyPartIntegrationTest() {
    values.ExeDir = home.dir();
    fakes::SetTestConnection(service_settings, values,
                             "127.0.0.1," + std::to_string(standin.port()), "standin");
    values.LogSinkMode = LogSink::kDatabaseFirst;
    // These appear as the second and third field of every expected report.
    service.CustomerCode = "C0042";
    service.ComputerName = "SRV01";
  }

  // Sets T0500 columns of a database's row before a run, as the application would.
  void SetT0500(const std::string& db, const std::string& sets) {
    ASSERT_TRUE(standin.Query(db, "update T0500 set " + sets).ok);
  }
  std::string T0500(const std::string& db, const std::string& column) {
    // A missing value reads as "NULL" so a failed comparison shows it plainly.
    return standin.SqliteScalar(db, "select " + column + " from T0500").value_or("NULL");
  }
  // "source|text" of every T0245 row, oldest first.
  std::vector<std::string> Events() {
    // Rows are joined with newlines in C001 order and the loop below splits them back; no rows
    // give an empty vector.
    const auto rows = standin.SqliteScalar(
        "StockHollow",
        "select group_concat(C003 || '|' || C004, char(10)) from (select C003, C004 from T0245 "
        "order by C001)");
    std::vector<std::string> out;
    std::string all = rows.value_or("");
    for (size_t start = 0; start < all.size();) {
      size_t end = all.find('\n', start);
      if (end == std::string::npos) end = all.size();
      out.push_back(all.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }
  size_t Traced(const std::string& prefix) {
    size_t n = 0;
    for (const auto& line : standin.trace_lines()) n += line.starts_with(prefix) ? 1 : 0;
    return n;
  }

  standin::StandinProcess standin{kConfig};
  fakes::TempDir home;
  ProcessValues values;
  Settings service_settings = fakes::TestSettings();
  OdbcConnection connection;
  ComSql sql{connection, values, service_settings};
  Bookkeeping bookkeeping{sql, values};
  PosixFileSystem fs;
  // Every Today() and Now() in a run reads this fixed local time until clock.Set moves it.
  fakes::FakeClock clock{LocalTime{2024, 5, 7, 1, 0, 0, 0, 3}};
  SettingsFile settings{fs, home.dir()};
  EventLog log{values, bookkeeping, fs, clock, settings};
  RecordingReportSender reports;
  ServiceState service;
  JobTally tally;  // what the runs counted
  // Declared last, so it is built after every dependency it holds by reference.
  KeyPart keypart{sql, clock, log, reports, service};
};

TEST_F(KeyPartIntegrationTest, RequestedRunCompletesOnceInItsOwnDatabase) {
  // Requests a run (C001 = '3') with groups HD and DS and four steps.
  SetT0500("BRAXONVILLE01",
           "C001 = '3', C011 = '1', C012 = '1', C031 = '1', C032 = '1', "
           "C035 = '1', C036 = '1'");
  keypart.RunKeyPart("1", "2024-05-07", "BRAXONVILLE01", tally);

  // C023 and C043 read "0" because the start reset them and neither the DB group nor step C033 was
  // selected. C054 and C055 both carry the fixed clock time.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"C001", "1"},
      {"C002", "2024-05-07"},
      {"C003", "2024-05-07"},
      {"C021", "1"},
      {"C022", "1"},
      {"C023", "0"},
      {"C041", "1"},
      {"C042", "1"},
      {"C043", "0"},
      {"C051", "KeyPart정리 완료!!!"},
      {"C052", "0"},
      {"C054", "2024-05-07 01:00:00"},
      {"C055", "2024-05-07 01:00:00"},
  };
  for (const auto& [column, value] : expected)
    EXPECT_EQ(T0500("BRAXONVILLE01", column), value) << column;
  EXPECT_EQ(standin.SqliteScalar("BRAXONVILLE01", "select count(*) from T0501"), "0");
  EXPECT_EQ(Events(), (std::vector<std::string>{"BRAXONVILLE01|KeyPart정리 시작!!",
                                                "BRAXONVILLE01|KeyPart정리 완료!!!"}));
  EXPECT_EQ(reports.reports,
            (std::vector<Report>{{"4", "C0042", "SRV01", "BRAXONVILLE01", "011", ""}}));
  // Each procedure resolved in BRAXONVILLE01 although every event reopened in StockHollow.
  EXPECT_EQ(Traced("Exec SH_KeyInit '"), 7u) << "six HD sub-codes and DS";
  EXPECT_EQ(Traced("Exec SH_T0120EKeyRebuild '2', 'HD' "), 1u);
  EXPECT_EQ(Traced("Exec SH_T0122KeyRebuild 'DS' "), 1u);
  EXPECT_FALSE(connection.Connected());

  // The next tick finds C001 = "1" and leaves the database alone.
  const size_t execs = Traced("Exec ");
  // C001 is now "1", so mode "1" is not due: no procedure, event or report follows.
  keypart.RunKeyPart("1", "2024-05-07", "BRAXONVILLE01", tally);
  EXPECT_EQ(Traced("Exec "), execs);
  EXPECT_EQ(T0500("BRAXONVILLE01", "C051"), "KeyPart정리 완료!!!");
  EXPECT_EQ(Events().size(), 2u);
  EXPECT_EQ(reports.reports.size(), 1u);
  EXPECT_FALSE(connection.Connected());
}

TEST_F(KeyPartIntegrationTest, ScheduledRunWritesTodayAndRunsOncePerDay) {
  // Only group OT with step C039 is selected, so a single T0124 call for OT runs and C027 ends
  // "1".
  SetT0500("BRAXONVILLE01", "C001 = '1', C002 = '2024-04-30', C017 = '1', C039 = '1'");
  keypart.RunKeyPart("2", "2024-05-07", "BRAXONVILLE01", tally);
  EXPECT_EQ(T0500("BRAXONVILLE01", "C001"), "1");
  EXPECT_EQ(T0500("BRAXONVILLE01", "C002"), "2024-05-07");
  EXPECT_EQ(T0500("BRAXONVILLE01", "C027"), "1");
  EXPECT_EQ(Traced("Exec SH_T0124KeyRebuild 'OT' "), 1u);

  // Half an hour later the same day C002 equals today, so nothing runs and C055 keeps the first
  // run's time.
  clock.Set(LocalTime{2024, 5, 7, 1, 30, 0, 0, 3});
  keypart.RunKeyPart("2", "2024-05-07", "BRAXONVILLE01", tally);
  EXPECT_EQ(Traced("Exec SH_T0124KeyRebuild 'OT' "), 1u);
  EXPECT_EQ(T0500("BRAXONVILLE01", "C055"), "2024-05-07 01:00:00");
  EXPECT_EQ(reports.reports,
            (std::vector<Report>{{"4", "C0042", "SRV01", "BRAXONVILLE01", "011", ""}}));
}

TEST_F(KeyPartIntegrationTest, FailedScheduledRunIsNotRepeatedThatDay) {
  SetT0500("QUENDALIST01",
           "C001 = '1', C002 = '2024-04-30', C011 = '1', C012 = '1', "
           "C013 = '1', C033 = '1', C036 = '1'");
  keypart.RunKeyPart("2", "2024-05-07", "QUENDALIST01", tally);
  EXPECT_EQ(T0500("QUENDALIST01", "C001"), "0");
  // Fail leaves C002 at its old value; C003 = today is what blocks the second call.
  EXPECT_EQ(T0500("QUENDALIST01", "C002"), "2024-04-30");
  EXPECT_EQ(T0500("QUENDALIST01", "C003"), "2024-05-07");
  EXPECT_EQ(T0500("QUENDALIST01", "C021"), "1");
  EXPECT_EQ(T0500("QUENDALIST01", "C022"), "0");
  EXPECT_EQ(T0500("QUENDALIST01", "C023"), "0") << "the group after the failure never started";
  EXPECT_EQ(T0500("QUENDALIST01", "C051"), "KeyPart정리 Error!!!");
  EXPECT_EQ(Traced("Exec SH_T0122KeyRebuild"), 0u) << "not a BRAXONVILLE database";
  EXPECT_EQ(Events(), (std::vector<std::string>{"QUENDALIST01|KeyPart정리 시작!!",
                                                "QUENDALIST01|T0120B 자료정리 Fail!!!",
                                                "QUENDALIST01|keyPart 정리 Error!!!"}));

  // C001 = "0" with C003 = today makes this call not due, so no new event or report follows.
  keypart.RunKeyPart("2", "2024-05-07", "QUENDALIST01", tally);
  EXPECT_EQ(Events().size(), 3u);
  EXPECT_EQ(reports.reports,
            (std::vector<Report>{{"4", "C0042", "SRV01", "QUENDALIST01", "010", ""}}));
}

TEST_F(KeyPartIntegrationTest, DatabaseWithoutT0500BreaksOffOnEveryCall) {
  // The missing table fails the first query before the mode is looked at, so every mode breaks off
  // alike.
  for (const std::string mode : {"1", "2", "1"}) {
    SCOPED_TRACE(mode);
    keypart.RunKeyPart(mode, "2024-05-07", "QUENDALIST02", tally);
    EXPECT_FALSE(connection.Connected());
  }
  // Each call sends one report carrying the failure result code.
  EXPECT_EQ(reports.reports,
            (std::vector<Report>(3, {"4", "C0042", "SRV01", "QUENDALIST02", "010", ""})));
  EXPECT_EQ(Traced("update [QUENDALIST02].dbo.T0500 set C001 = '0' , "
                   "C051 = 'KeyPart정리 Exception!!!' "),
            3u);
  // The driver's message makes the event longer than T0245.C004 takes: the log file has it.
  const std::string file = Cp949ToUtf8(fakes::ReadWholeFile(home.File("Ardenkeep.Log")));
  // The log file is decoded from CP949 before searching.
  EXPECT_NE(file.find("Ardenkeep : KeyPart 정리 Exception: "), std::string::npos) << file;
  EXPECT_NE(file.find("T0500"), std::string::npos) << file;
}

}  // namespace
}  // namespace ardenkeep
