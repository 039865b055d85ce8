#pragma once

#include <string>
#include <vector>

#include "app/plan/dry_run_file_system.h"
#include "backup/backup_written.h"
#include "db/sql_connection.h"

namespace ardenkeep {

// SQL Server as `ardenkeep plan` gives it to the service's code: nothing is connected; every
// connect succeeds, every statement succeeds, every query answers one row holding NULL.
class DryRunSqlServer : public SqlConnection {
 public:
  void Open(const SqlConnectParams& params) override;
  void Close() override;
  bool Connected() const override { return connected_; }
  SqlResult Query(const std::string& sql, StatementTimeLimit limit) override;
  int64_t Execute(const std::string& sql, StatementTimeLimit limit) override;

 private:
  bool connected_ = false;
};

// The backup files the dry-run server took, as the backups name them: each is written, as the
// server would write it, into the dry-run file system, so the days after find the backup done and
// the retention pass counts it; the plan lists them from here.
class DryRunBackupFiles : public BackupWritten {
 public:
  explicit DryRunBackupFiles(DryRunFileSystem& files) : files_(files) {}

  void BackupFileWritten(const std::string& db, const std::string& path) override;
  // The backup files written since the last call, in order.
  std::vector<std::string> TakeBackups();

 private:
  DryRunFileSystem& files_;
  std::vector<std::string> backups_;
};

}  // namespace ardenkeep
