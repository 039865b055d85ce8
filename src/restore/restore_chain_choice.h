// Which backup files bring a database back to a moment, checked against their headers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/file_system.h"
#include "db/sql_helpers.h"
#include "restore/backup_headers.h"

namespace ardenkeep {

struct ChosenBackup {
  std::string path;  // in the backup folder, as the server is given it
  BackupSetHeader header;
};

// A full backup and the differential to restore on top of it, if any.
struct RestoreChoice {
  ChosenBackup full;
  std::optional<ChosenBackup> differential;
  // Backup files of the database passed over although their names fitted, each as "name: why"
  // (a differential taken on top of another full backup, one that holds another database), for
  // the output: an administrator must see that a newer file exists and why it was not used.
  std::vector<std::string> skipped;

  // The moment the chain brings the database back to: when its last backup finished.
  const std::string& PointInTime() const {
    return differential ? differential->header.finish_date : full.header.finish_date;
  }
};

// True for a moment in the form "yyyy-mm-dd hh:mm" (digits where the form has them).
bool IsRestoreMoment(const std::string& at);

// The chain that brings `db` back to the moment `at` ("yyyy-mm-dd hh:mm"; a backup that finished
// during that minute counts) from the service's backup files in `folder`: the newest full
// backup that finished by then, and the newest differential that finished after it and by then
// whose DifferentialBaseLSN is that full's CheckpointLSN. The file names only say which files
// to ask about, newest first (FindRestoreChain's rule, among names with the service's backup
// shape: an administrator's copy-only files never take part); RESTORE HEADERONLY decides. A
// differential of another base (someone took a full backup in between) is skipped with its
// reason, and an older differential of the right base, if any, is taken. Raises ArdenkeepError
// when no full backup of `db` finished by `at`, when `at` is not a moment, and with the server's
// words when a header cannot be read (a damaged file is not passed over quietly).
RestoreChoice ChooseRestoreChain(ComSql& sql, FileSystem& files, const std::string& folder,
                                 const std::string& db, const std::string& at);

// The chain of the single backup file at `path` (an administrator's copy, say): a full backup
// alone. Raises ArdenkeepError when the file's first set is not a full backup (a differential
// alone restores nothing), and as ReadBackupHeaders.
RestoreChoice ChooseSingleFile(ComSql& sql, const std::string& path);

}  // namespace ardenkeep
