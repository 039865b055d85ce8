#pragma once

// A realistic install for the benchmarks: the SQL Server stand-in with six databases (two of
// them KeyPart databases), a home folder with its settings, a backup folder of many files and a
// log file of many lines, and the real service objects over a real ODBC connection that counts
// its logins and batches.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backup/backup_engine.h"
#include "bench/peak_memory.h"
#include "db/bookkeeping.h"
#include "db/odbc_connection.h"
#include "db/sql_helpers.h"
#include "keypart/keypart.h"
#include "log/event_log.h"
#include "monitor/monitor_channel.h"
#include "platform/linux/posix_file_system.h"
#include "service/scheduler.h"
#include "service/tf_trv_backup_main.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "testing/fakes/fake_clock.h"
#include "testing/fakes/fake_http_client.h"
#include "testing/fakes/fake_network.h"
#include "testing/fakes/temp_dir.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep::bench {

// The stand-in every benchmark of a program shares: starting one costs a second.
standin::StandinProcess& SqlServer();

// One call on the connection, as recorded for a replay.
struct RecordedCall {
  enum Kind { kOpen, kClose, kQuery, kExecute } kind;
  std::string sql;
  SqlConnectParams params;  // kOpen
};

// The real ODBC connection, counting what goes over it, and recording it while `record` is set.
class CountingConnection : public SqlConnection {
 public:
  int64_t logins = 0;
  int64_t batches = 0;
  std::vector<RecordedCall>* record = nullptr;

  void Open(const SqlConnectParams& params) override;
  void Close() override;
  bool Connected() const override { return inner_.Connected(); }
  SqlResult Query(const std::string& sql, StatementTimeLimit limit) override;
  int64_t Execute(const std::string& sql, StatementTimeLimit limit) override;

 private:
  OdbcConnection inner_;
};

// Sends the recorded calls again over `connection`, nothing else.
void Replay(const std::vector<RecordedCall>& calls, SqlConnection& connection);

// Where the log file's trim day stands: first, as the first tick's trim leaves a new file, or
// last, as it is left when an event came before the first trim.
enum class TrimDay { kFirst, kLast };

// The 6 database names of the install, BackupDB1 first.
extern const char* const kDatabases[6];

// `lines` log lines of the last 14 days before `today` (2024-03-15), with the trim day.
std::string LogFileContent(int64_t lines, TrimDay trim_day);

// `files` backup-shaped names in `folder`: a month of full and differential backups of each
// database, the rest older files of databases the install no longer backs up.
void FillBackupFolder(const std::string& folder, int64_t files);

// The settings of the install: the stand-in's login, the six databases, the backup folder, full
// and differential backups on Friday and Monday at 17:00, KeyPart on Tuesdays, 30 days kept, and
// the monitoring server `vendor_host`. Always true, for use in an initialiser.
bool WriteInstallSettings(SettingsFile& settings, const fakes::TempDir& home,
                          const std::string& backups, const std::string& vendor_host);

// The service as `ardenkeep run` builds it, on Friday 2024-03-15 10:00 with nothing due (full
// and differential backups at 17:00, KeyPart on Tuesdays), started. The monitoring server is a
// fake: it is not what is measured.
class Install {
 public:
  explicit Install(const std::string& backup_folder);
  std::string LogPath() const { return log.LogFilePath(); }
  void Tick() { service.Timer1Timer(); }

  fakes::TempDir home;
  PosixFileSystem fs;
  SettingsFile settings{fs, home.dir()};
  const bool configured;
  // The service's settings; its start reads them again.
  Settings service_settings{ReadSettings(settings, "", home.dir())};
  CountingConnection connection;
  fakes::FakeClock clock{LocalTime{2024, 3, 15, 10, 0, 0, 0, 5}};
  ProcessValues values;
  ServiceState state;
  ComSql sql{connection, values, service_settings};
  Bookkeeping bookkeeping{sql, values};
  EventLog log{values, bookkeeping, fs, clock, settings};
  fakes::FakeNetwork network;
  fakes::FakeHttpClient http;
  MonitorHttp web{http};
  TdMFunc monitor;
  BackupEngine backups{service_settings, state, values, sql, fs, clock, log, monitor};
  KeyPart keypart{sql, clock, log, monitor, state};
  Scheduler scheduler{service_settings, state, clock, log, monitor, backups, keypart};
  TfTrvBackupMain service;
};

}  // namespace ardenkeep::bench
