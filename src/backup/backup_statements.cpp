/*
 * Builds, as text, the T-SQL statements the backup engine sends; nothing here runs them.
 * Identifiers go through BracketName and values inside single-quoted literals go through
 * DoubleQuotes. The three backup statements share BackupToDiskStart for the target file and the
 * common WITH options, then each adds its own options and NAME clause.
 */
#include "backup/backup_statements.h"

#include "db/sql_helpers.h"

namespace ardenkeep {

std::string UseDatabaseStatement(const std::string& db) { return "use " + BracketName(db); }

std::string LogFilesQuery(const std::string& db) {
  // DB_ID takes the database name as a string literal, not an identifier, so it is escaped with
  // DoubleQuotes rather than bracketed.
  return "select name from sys.master_files where database_id = DB_ID('" + DoubleQuotes(db) +
         "') " + "  and type_desc = 'LOG'";
}

std::string TruncateLogStatement(const std::string& db) {
  return "SET NOCOUNT ON; BACKUP LOG " + BracketName(db) + " WITH TRUNCATE_ONLY";
}

std::string ShrinkFileStatement(const std::string& file_name) {
  return "SET NOCOUNT ON; DBCC SHRINKFILE('" + DoubleQuotes(file_name) + "')";
}

std::string ShrinkFileInDatabaseStatement(const std::string& db, const std::string& file_name) {
  // USE and SHRINKFILE go in one batch, so the shrink runs in `db` whatever database the
  // connection was in before.
  return "USE " + BracketName(db) + "; DBCC SHRINKFILE('" + DoubleQuotes(file_name) + "')";
}

std::string RecoveryModelStatement(const std::string& db, const std::string& model) {
  // `model` is inserted as given, without escaping, so callers must pass only a recovery model
  // keyword.
  return "ALTER DATABASE " + BracketName(db) + " SET RECOVERY " + model + " WITH NO_WAIT";
}

namespace {

// "BACKUP DATABASE [db] TO DISK = '<path>' WITH INIT, SKIP, NOUNLOAD, NOFORMAT, " and the
// options the settings and the server allow, up to the statement's own options.
std::string BackupToDiskStart(const std::string& verb, const std::string& db,
                              const std::string& path, bool compression, bool checksum) {
  // The WITH list ends in ", " so the caller's next option follows directly. For example,
  // compression on and checksum off gives "NOFORMAT, COMPRESSION, NAME = ...".
  return verb + " DATABASE " + BracketName(db) + " TO DISK = '" + DoubleQuotes(path) +
         "' WITH INIT, SKIP, NOUNLOAD, NOFORMAT, " + (compression ? "COMPRESSION, " : "") +
         (checksum ? "CHECKSUM, " : "");
}

}  // namespace

std::string FullBackupStatement(const std::string& db, const std::string& path, bool compression,
                                bool checksum) {
  return BackupToDiskStart("BACKUP", db, path, compression, checksum) + "NAME = 'Full Backup of " +
         DoubleQuotes(db) + "' ";
}

std::string CopyOnlyFullBackupStatement(const std::string& db, const std::string& path,
                                        bool compression, bool checksum) {
  return BackupToDiskStart("BACKUP", db, path, compression, checksum) +
         "COPY_ONLY, NAME = 'Copy-only Backup of " + DoubleQuotes(db) + "' ";
}

std::string DifferentialBackupStatement(const std::string& db, const std::string& path,
                                        bool compression, bool checksum) {
  return BackupToDiskStart("Backup", db, path, compression, checksum) + "DIFFERENTIAL, NAME = '" +
         DoubleQuotes(db) + "백업' ";
}

std::string VerifyBackupStatement(const std::string& path, bool checksum) {
  // Without `checksum` the statement ends at the path's closing quote.
  return "RESTORE VERIFYONLY FROM DISK = '" + DoubleQuotes(path) + "'" +
         (checksum ? " WITH CHECKSUM" : "");
}

}  // namespace ardenkeep
