#pragma once

#include <string>

namespace ardenkeep {

// The statements the backup engine sends. Every name or path that comes from the settings goes
// in as a bracketed identifier ("]" doubled) or inside a literal (quotes doubled), so no
// database name or folder can change what a statement does.

std::string UseDatabaseStatement(const std::string& db);
// The logical names of the database's log files.
std::string LogFilesQuery(const std::string& db);
std::string TruncateLogStatement(const std::string& db);
// Shrinks a log file of the connection's current database.
std::string ShrinkFileStatement(const std::string& file_name);
// Switches to `db` and shrinks one of its files in the same batch.
std::string ShrinkFileInDatabaseStatement(const std::string& db, const std::string& file_name);
// `model` is "SIMPLE" or "FULL".
std::string RecoveryModelStatement(const std::string& db, const std::string& model);

// With `checksum` the server checks every page as it writes and stores the backup's checksum;
// without it the statements are those the service has always sent.
std::string FullBackupStatement(const std::string& db, const std::string& path, bool compression,
                                bool checksum);
// An administrator's full backup outside the schedule: COPY_ONLY, so the server does not take it
// as the base of the next differential, and the scheduled differentials still restore on top
// of the scheduled full.
std::string CopyOnlyFullBackupStatement(const std::string& db, const std::string& path,
                                        bool compression, bool checksum);
std::string DifferentialBackupStatement(const std::string& db, const std::string& path,
                                        bool compression, bool checksum);
// Reads the backup file at `path` back and checks it, with `checksum` its checksums too;
// restores nothing.
std::string VerifyBackupStatement(const std::string& path, bool checksum);

}  // namespace ardenkeep
