#include "restore/backup_headers.h"

#include <cstdlib>

#include "restore/restore_quoting.h"

namespace ardenkeep {
namespace {

int64_t Number(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

}  // namespace

std::vector<BackupSetHeader> ReadBackupHeaders(ComSql& sql, const std::string& path) {
  const SqlResult r = sql.OpenQueryWithoutTimeLimit("RESTORE HEADERONLY FROM DISK = " +
                                                    UnicodeLiteral(path, "backup file path"));
  std::vector<BackupSetHeader> sets;
  for (size_t i = 0; i < r.rows.size(); ++i) {
    BackupSetHeader h;
    h.position = static_cast<int>(Number(r.Text(i, "Position")));
    h.backup_type = static_cast<int>(Number(r.Text(i, "BackupType")));
    h.database_name = r.Text(i, "DatabaseName");
    h.first_lsn = r.Text(i, "FirstLSN");
    h.last_lsn = r.Text(i, "LastLSN");
    h.checkpoint_lsn = r.Text(i, "CheckpointLSN");
    h.database_backup_lsn = r.Text(i, "DatabaseBackupLSN");
    h.differential_base_lsn = r.Text(i, "DifferentialBaseLSN");
    h.differential_base_guid = r.Text(i, "DifferentialBaseGUID");
    h.start_date = r.Text(i, "BackupStartDate");
    h.finish_date = r.Text(i, "BackupFinishDate");
    h.copy_only = Number(r.Text(i, "IsCopyOnly")) != 0;
    h.backup_size = Number(r.Text(i, "BackupSize"));
    sets.push_back(std::move(h));
  }
  return sets;
}

std::vector<BackupSetFile> ReadBackupFileList(ComSql& sql, const std::string& path) {
  const SqlResult r = sql.OpenQueryWithoutTimeLimit("RESTORE FILELISTONLY FROM DISK = " +
                                                    UnicodeLiteral(path, "backup file path"));
  std::vector<BackupSetFile> files;
  for (size_t i = 0; i < r.rows.size(); ++i)
    files.push_back({r.Text(i, "LogicalName"), r.Text(i, "PhysicalName"), r.Text(i, "Type"),
                     Number(r.Text(i, "Size"))});
  return files;
}

}  // namespace ardenkeep
