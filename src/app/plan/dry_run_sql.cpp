#include "app/plan/dry_run_sql.h"

namespace ardenkeep {

void DryRunSqlServer::Open(const SqlConnectParams& /*params*/) { connected_ = true; }

void DryRunSqlServer::Close() { connected_ = false; }

SqlResult DryRunSqlServer::Query(const std::string& /*sql*/, StatementTimeLimit /*limit*/) {
  // NULL reads as 0 and as empty text: no compression, no log files to shrink, no tables.
  return SqlResult{{""}, {{std::nullopt}}};
}

int64_t DryRunSqlServer::Execute(const std::string& /*sql*/, StatementTimeLimit /*limit*/) {
  return 0;
}

void DryRunBackupFiles::BackupFileWritten(const std::string& /*db*/, const std::string& path) {
  files_.AddFile(path);
  backups_.push_back(path);
}

std::vector<std::string> DryRunBackupFiles::TakeBackups() {
  std::vector<std::string> taken;
  taken.swap(backups_);
  return taken;
}

}  // namespace ardenkeep
