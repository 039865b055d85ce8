// What a backup file holds, as the server reads it: its backup sets and each set's files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/sql_helpers.h"

namespace ardenkeep {

// One backup set of a file, from RESTORE HEADERONLY. Log sequence numbers and dates stay the
// server's text: they are only compared for equality or shown, and numeric(25,0) outgrows
// int64_t.
struct BackupSetHeader {
  static constexpr int kFull = 1;
  static constexpr int kDifferential = 5;

  int position = 1;  // the set's FILE = n within the file
  int backup_type = 0;
  std::string database_name;
  std::string first_lsn;
  std::string last_lsn;
  std::string checkpoint_lsn;
  std::string database_backup_lsn;
  std::string differential_base_lsn;   // empty for a full
  std::string differential_base_guid;  // empty for a full
  std::string start_date;              // "yyyy-mm-dd hh:mm:ss[.fff]"
  std::string finish_date;
  bool copy_only = false;
  int64_t backup_size = 0;  // bytes
};

// One file of a backup set, from RESTORE FILELISTONLY.
struct BackupSetFile {
  std::string logical_name;
  std::string physical_name;  // where the database had it when it was backed up
  std::string type;           // "D" data, "L" log
  int64_t size = 0;           // bytes
};

// The sets of the backup file at `path` (as the server names it), in the file's order. Raises
// ArdenkeepError with the server's words when it cannot read the file, and when the path cannot
// be put in a statement safely.
std::vector<BackupSetHeader> ReadBackupHeaders(ComSql& sql, const std::string& path);
// The files of the first set of the backup file at `path`. Raises as ReadBackupHeaders.
std::vector<BackupSetFile> ReadBackupFileList(ComSql& sql, const std::string& path);

}  // namespace ardenkeep
