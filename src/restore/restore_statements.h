// The RESTORE statements that bring a chain back under a name, with its files where they go.
#pragma once

#include <string>
#include <vector>

#include "db/sql_helpers.h"
#include "restore/backup_headers.h"
#include "restore/restore_chain_choice.h"

namespace ardenkeep {

// Where one file of the backup set goes: MOVE N'logical_name' TO N'path'.
struct FileMove {
  std::string logical_name;
  std::string path;
};

// The files of a set moved for a database restored as `new_name`: the first data file to
// <new_name>.mdf, further data files to <new_name>_<n>.ndf (n counting every data file from 1),
// the first log file to <new_name>_log.ldf, further ones to <new_name>_log<n>.ldf; each into
// `folder`, or, when `folder` is empty, into the folder the backup recorded for it. Raises
// ArdenkeepError for a name that cannot be part of a file name (a separator, a wildcard, a
// character Windows refuses in file names, a leading dot), so that no name reaches outside the
// folder.
std::vector<FileMove> MovedFiles(const std::vector<BackupSetFile>& files,
                                 const std::string& new_name, const std::string& folder);

// The statements that restore `chain` as `database`, in order: the full backup WITH NORECOVERY
// when a differential follows (then the differential WITH RECOVERY), WITH RECOVERY when it is
// alone; `moves` and REPLACE go with the full backup only (a differential restores into the
// files the full put in place). Every statement asks for progress every 10 percent. Raises
// ArdenkeepError when a name or path cannot be quoted safely.
std::vector<std::string> RestoreStatements(const RestoreChoice& chain, const std::string& database,
                                           const std::vector<FileMove>& moves, bool replace);

// True when a database of that name exists on the server (sys.databases; the server compares
// names as its collation does). Raises ArdenkeepError as ComSql::OpenQuery does.
bool DatabaseExists(ComSql& sql, const std::string& database);

// Raises ArdenkeepError naming the file and its database when one of `moves` is a file that a
// database other than `database` uses (sys.master_files): a restore must never take another
// database's file, even where the server would let a REPLACE do it.
void RefuseOtherDatabasesFiles(ComSql& sql, const std::vector<FileMove>& moves,
                               const std::string& database);

}  // namespace ardenkeep
