#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/dry_run_file_system.h"
#include "db/sql_connection.h"

namespace ardenkeep {

// SQL Server as `ardenkeep plan` gives it to the service's code: nothing is connected; every
// connect succeeds, every statement succeeds, every query answers one row holding NULL. A backup
// statement writes its file, as the server would, into the dry-run file system, so the days
// after it find the backup done and the retention pass counts it; the plan lists it from there.
class DryRunSqlServer : public SqlConnection {
 public:
  explicit DryRunSqlServer(DryRunFileSystem& files) : files_(files) {}

  // The backup files written since the last call, in order.
  std::vector<std::string> TakeBackups();

  void Open(const SqlConnectParams& params) override;
  void Close() override;
  bool Connected() const override { return connected_; }
  SqlResult Query(const std::string& sql, StatementTimeLimit limit) override;
  int64_t Execute(const std::string& sql, StatementTimeLimit limit) override;

 private:
  DryRunFileSystem& files_;
  bool connected_ = false;
  std::vector<std::string> backups_;
};

// The file a "BACKUP DATABASE ... TO DISK = '<file>' ..." statement writes (quotes undoubled);
// nothing for any other statement.
std::optional<std::string> BackupTarget(const std::string& statement);

}  // namespace ardenkeep
