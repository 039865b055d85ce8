#include "app/dry_run_sql.h"

#include "common/text.h"

namespace ardenkeep {

std::optional<std::string> BackupTarget(const std::string& statement) {
  static const std::string kBackup = "BACKUP DATABASE ";
  static const std::string kDisk = " TO DISK = '";
  if (!EqualsIgnoreAsciiCase(statement.substr(0, kBackup.size()), kBackup)) return std::nullopt;
  const size_t at = statement.find(kDisk);
  if (at == std::string::npos) return std::nullopt;
  std::string path;
  for (size_t i = at + kDisk.size(); i < statement.size(); ++i) {
    if (statement[i] != '\'') {
      path += statement[i];
    } else if (i + 1 < statement.size() && statement[i + 1] == '\'') {
      path += '\'';
      ++i;
    } else {
      return path;
    }
  }
  return std::nullopt;  // no closing quote: not a statement the server would take
}

std::vector<std::string> DryRunSqlServer::TakeBackups() {
  std::vector<std::string> taken;
  taken.swap(backups_);
  return taken;
}

void DryRunSqlServer::Open(const SqlConnectParams& /*params*/) { connected_ = true; }

void DryRunSqlServer::Close() { connected_ = false; }

SqlResult DryRunSqlServer::Query(const std::string& /*sql*/, StatementTimeLimit /*limit*/) {
  // NULL reads as 0 and as empty text: no compression, no log files to shrink, no tables.
  return SqlResult{{""}, {{std::nullopt}}};
}

int64_t DryRunSqlServer::Execute(const std::string& sql, StatementTimeLimit /*limit*/) {
  if (const std::optional<std::string> path = BackupTarget(sql)) {
    files_.AddFile(*path);
    backups_.push_back(*path);
  }
  return 0;
}

}  // namespace ardenkeep
