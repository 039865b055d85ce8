// The backup runs through the real ODBC driver against the SQL Server stand-in, which writes
// real backup files and refuses what SQL Server refuses. The stand-in's trace shows the
// statements exactly as they reached the server.
#include <gtest/gtest.h>

#include <filesystem>

#include "backup/backup_engine.h"
#include "db/odbc_connection.h"
#include "platform/linux/posix_file_system.h"
#include "testing/fakes/capability_queries.h"
#include "testing/fakes/fake_clock.h"
#include "testing/fakes/faulty_file_system.h"
#include "testing/fakes/recording_event_logger.h"
#include "testing/fakes/recording_report_sender.h"
#include "testing/fakes/temp_dir.h"
#include "testing/fakes/test_connection.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep {
namespace {

using Event = fakes::RecordingEventLogger::Event;
using Report = fakes::RecordingReportSender::Report;
using Lines = std::vector<std::string>;

// The database set the newer-server tests run against. Start's detection reports the year "2019"
// for it. Pixelhold has two log files and starts in the simple recovery model.
const char* kNewerServer = R"(
[database StockHollow]
tables = T0101

[database Pixelhold]
log_file_names = Pixelhold_log, Pixelhold_log2
recovery = SIMPLE
)";

// The product version 9.00.5000.00 makes the detection report "2005" with no compression support.
// Here StockHollow is the database with two log files.
const char* kOlderServer = R"(
[server]
product_version = 9.00.5000.00

[database StockHollow]
tables = T0101
log_file_names = StockHollow_log, StockHollow_log2
)";

class BackupIntegrationTest : public ::testing::Test {
 protected:
  // Must run before any engine call, because the year it stores in ServerYear decides which
  // statements the engine sends. It points the connection at the server's port and puts the backup
  // folder inside the temporary folder. StockHollow and Pixelhold go in the first and third of the
  // six slots.
  void Start(const char* config) {
    server = std::make_unique<standin::StandinProcess>(config);
    fakes::SetTestConnection(settings, values, "127.0.0.1," + std::to_string(server->port()),
                             "standin");
    settings.BKPath = tmp.File("Data_Backup");
    settings.DBPath = "/var/opt/mssql/data";
    settings.BackupDB = {"StockHollow", "", "Pixelhold", "", "", ""};
    state.CustomerCode = "C0042";
    state.ComputerName = "SRV01";
    // Reports 2^40 bytes (1 TiB) free through the wrapped file system.
    files.free_space = 1ull << 40;
    // The server year comes from the server itself, as the service's start learns it.
    ASSERT_TRUE(sql.ConnectDatabase());
    state.ServerYear = sql.DetectServerYear();
    sql.DisconnectDatabase();
  }
  // The expected paths for the 2024-03-15 runs: the day's dashes are dropped, giving "(20240315)".
  std::string Ful(const std::string& db) { return settings.BKPath + "/" + db + "(20240315).ful"; }
  std::string Inc(const std::string& db) { return settings.BKPath + "/" + db + "(20240315).inc"; }
  // The backup engine's own statements in the trace, with the edition query marking each
  // real connect (the other connect-time batches are the driver's).
  Lines EngineStatements() {
    // Keeps only trace lines that begin with one of the prefixes. Each line is kept once, at the
    // first prefix it matches.
    Lines out;
    for (const auto& line : server->trace_lines()) {
      for (const char* prefix :
           {"use ", "USE ", "select name from sys.master_files", "SET NOCOUNT ON;",
            "ALTER DATABASE", "BACKUP ", "Backup ", fakes::kEditionQuery.c_str()}) {
        if (line.starts_with(prefix)) {
          // The edition query begins "select CAST" and is sent once per connection, so each
          // connect shows as one "<connect>" marker.
          out.push_back(line.starts_with("select CAST") ? "<connect>" : line);
          break;
        }
      }
    }
    return out;
  }

  std::unique_ptr<standin::StandinProcess> server;
  fakes::TempDir tmp;
  ServiceState state;
  JobTally tally;  // what the jobs counted
  ProcessValues values;
  Settings settings = fakes::TestSettings();
  OdbcConnection connection;
  fakes::RecordingEventLogger events;
  // The members are built in declaration order, so everything sql and the engine hold references
  // to is declared above them.
  ComSql sql{connection, values, settings, events};
  PosixFileSystem real_files;
  fakes::FaultyFileSystem files{real_files};
  // The engine's clock stands at 2024-03-15 17:00:00.
  fakes::FakeClock clock{LocalTime{2024, 3, 15, 17, 0, 0, 0, 6}};
  fakes::RecordingReportSender reports;
  BackupEngine engine{settings, state, values, sql, files, clock, events, reports};
};

TEST_F(BackupIntegrationTest, FullBackupsOfTwoDatabasesWriteRealFiles) {
  Start(kNewerServer);
  ASSERT_EQ(state.ServerYear, "2019");

  engine.RunFullBackups("2024-03-15", tally);

  for (const std::string db : {"StockHollow", "Pixelhold"}) {
    SCOPED_TRACE(db);
    const auto sets = standin::ReadBackupFile(Ful(db));
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].database, db);
    EXPECT_EQ(sets[0].kind, "FULL");
    EXPECT_EQ(sets[0].name, "Full Backup of " + db);
    // The newer server supports compression, so both backups are compressed.
    EXPECT_TRUE(sets[0].compressed);
  }
  // Both completions reach the event log; dropping the repeated text is the event log's job.
  EXPECT_EQ(events.events, (std::vector<Event>{{"StockHollow", "Full Backup 완료"},
                                               {"Pixelhold", "Full Backup 완료"}}));
  // One report per database, with the customer code, computer name and database set by Start, and
  // "012" as the result code of a full backup that succeeded.
  EXPECT_EQ(reports.reports,
            (std::vector<Report>{{"2", "C0042", "SRV01", "StockHollow", "012", ""},
                                 {"2", "C0042", "SRV01", "Pixelhold", "012", ""}}));
  // Pixelhold ran in the simple model before; its full backup leaves it in the full model.
  EXPECT_EQ(server->QueryScalar("master",
                                "select recovery_model_desc from sys.databases where name = "
                                "'Pixelhold'"),
            "FULL");
  // The engine disconnects once the pass is over.
  EXPECT_FALSE(connection.Connected());
}

// On the newer server, log clearing goes through the simple recovery model and no reconnect.
TEST_F(BackupIntegrationTest, NewerServerClearsTheLogThroughSimpleRecovery) {
  Start(kNewerServer);
  std::filesystem::create_directories(settings.BKPath);
  fakes::WriteWholeFile(Ful("StockHollow"), "");  // only Pixelhold is due

  engine.RunFullBackups("2024-03-15", tally);

  // For Pixelhold alone: connect, switch to the simple model, list the log files, shrink each one,
  // switch back to the full model, then back up with COMPRESSION. StockHollow sends nothing
  // because its file for the day already exists.
  EXPECT_EQ(EngineStatements(),
            (Lines{"<connect>",  // the year detection of Start
                   "<connect>", "ALTER DATABASE [Pixelhold] SET RECOVERY SIMPLE WITH NO_WAIT",
                   "select name from sys.master_files where database_id = DB_ID('Pixelhold')   "
                   "and type_desc = 'LOG'",
                   "USE [Pixelhold]; DBCC SHRINKFILE('Pixelhold_log')",
                   "USE [Pixelhold]; DBCC SHRINKFILE('Pixelhold_log2')",
                   "ALTER DATABASE [Pixelhold] SET RECOVERY FULL WITH NO_WAIT",
                   "BACKUP DATABASE [Pixelhold] TO DISK = '" + Ful("Pixelhold") +
                       "' WITH INIT, SKIP, NOUNLOAD, NOFORMAT, COMPRESSION, NAME = 'Full Backup "
                       "of Pixelhold' "}));
  EXPECT_EQ(events.events, (std::vector<Event>{{"Pixelhold", "Full Backup 완료"}}));
}

// The older server truncates the log in place and reconnects before the backup.
TEST_F(BackupIntegrationTest, OlderServerTruncatesTheLogAndReconnects) {
  Start(kOlderServer);
  ASSERT_EQ(state.ServerYear, "2005");
  ASSERT_FALSE(values.CompressionSupported);
  // Limits the run to StockHollow, the database with two log files on this server.
  settings.BackupDB = {"StockHollow", "", "", "", "", ""};

  engine.RunFullBackups("2024-03-15", tally);

  // Each log file gets its own TRUNCATE_ONLY and shrink pair. A third "<connect>" comes before
  // BACKUP DATABASE, and the statement has no COMPRESSION because the server cannot compress.
  EXPECT_EQ(EngineStatements(),
            (Lines{"<connect>", "<connect>", "use [StockHollow]",
                   "select name from sys.master_files where database_id = DB_ID('StockHollow')  "
                   " and type_desc = 'LOG'",
                   "SET NOCOUNT ON; BACKUP LOG [StockHollow] WITH TRUNCATE_ONLY",
                   "SET NOCOUNT ON; DBCC SHRINKFILE('StockHollow_log')",
                   "SET NOCOUNT ON; BACKUP LOG [StockHollow] WITH TRUNCATE_ONLY",
                   "SET NOCOUNT ON; DBCC SHRINKFILE('StockHollow_log2')", "<connect>",
                   "BACKUP DATABASE [StockHollow] TO DISK = '" + Ful("StockHollow") +
                       "' WITH INIT, SKIP, NOUNLOAD, NOFORMAT, NAME = 'Full Backup of "
                       "StockHollow' "}));
  EXPECT_EQ(standin::ReadBackupFile(Ful("StockHollow")).size(), 1u);
  EXPECT_EQ(events.events, (std::vector<Event>{{"StockHollow", "Full Backup 완료"}}));
  EXPECT_EQ(reports.reports,
            (std::vector<Report>{{"2", "C0042", "SRV01", "StockHollow", "012", ""}}));
}

TEST_F(BackupIntegrationTest, ABackupTheServerRefusesIsReportedAsFailed) {
  Start(kNewerServer);
  // A plain file where a parent folder should be: the backup folder cannot be created.
  fakes::WriteWholeFile(tmp.File("blocked"), "");
  // Any path beneath a regular file cannot be created.
  settings.BKPath = tmp.File("blocked") + "/Data_Backup";

  engine.RunFullBackups("2024-03-15", tally);

  // No file is written for the refused backup.
  EXPECT_FALSE(std::filesystem::exists(Ful("StockHollow")));
  // Each slot fails on its own: every database gets a failure event and a "002" report, and the
  // first failure does not end the pass.
  EXPECT_EQ(events.events, (std::vector<Event>{{"StockHollow", "Full Backup Fail!!!"},
                                               {"Pixelhold", "Full Backup Fail!!!"}}));
  EXPECT_EQ(reports.reports,
            (std::vector<Report>{{"2", "C0042", "SRV01", "StockHollow", "002", ""},
                                 {"2", "C0042", "SRV01", "Pixelhold", "002", ""}}));
}

// A differential with no full backup behind it is refused and reported with "003". The same day's
// full backup then lets the next differential pass succeed.
TEST_F(BackupIntegrationTest, DifferentialNeedsAFullBackupFirst) {
  Start(kNewerServer);
  settings.BackupDB = {"StockHollow", "", "", "", "", ""};

  engine.RunDifferentialBackups("2024-03-15", tally);
  EXPECT_FALSE(std::filesystem::exists(Inc("StockHollow")));
  EXPECT_EQ(events.events, (std::vector<Event>{{"StockHollow", "Increment Backup Fail!!!"}}));
  EXPECT_EQ(reports.reports,
            (std::vector<Report>{{"2", "C0042", "SRV01", "StockHollow", "003", ""}}));

  // After the day's full backup the next pass retries the differential and it succeeds.
  engine.RunFullBackups("2024-03-15", tally);
  engine.RunDifferentialBackups("2024-03-15", tally);
  const auto sets = standin::ReadBackupFile(Inc("StockHollow"));
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].kind, "DIFFERENTIAL");
  // The differential set is named after the database plus a fixed suffix, unlike the full backup's
  // "Full Backup of" name.
  EXPECT_EQ(sets[0].name, "StockHollow백업");
  // "013" is the code of a differential that succeeded.
  EXPECT_EQ(reports.reports.back(), (Report{"2", "C0042", "SRV01", "StockHollow", "013", ""}));
}

// Once the day's files exist, a repeat pass finds nothing due.
TEST_F(BackupIntegrationTest, ASecondPassTheSameDayMakesNoConnection) {
  Start(kNewerServer);
  engine.RunFullBackups("2024-03-15", tally);
  ASSERT_EQ(reports.reports.size(), 2u);
  // A snapshot of the trace length: if the second pass sent any statement, even a connect, the
  // trace would grow.
  const size_t traced = server->trace_lines().size();

  engine.RunFullBackups("2024-03-15", tally);

  EXPECT_EQ(server->trace_lines().size(), traced);
  // The second pass adds no events and no reports.
  EXPECT_EQ(events.events.size(), 2u);
  EXPECT_EQ(reports.reports.size(), 2u);
}

}  // namespace
}  // namespace ardenkeep
