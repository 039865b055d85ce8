/*
 * Turns a chosen backup chain into RESTORE DATABASE statements, and checks the target's name and
 * file paths against the server first. MovedFiles names each file of the backup set after the new
 * database and places it in a folder. RestoreStatements quotes those moves into the WITH clause of
 * the full backup's statement, and adds a statement for the differential when there is one.
 * DatabaseExists and RefuseOtherDatabasesFiles query the server's catalog views, and every name
 * they send passes through UnicodeLiteral.
 */
#include "restore/restore_statements.h"

#include "common/error.h"
#include "common/text.h"
#include "restore/restore_quoting.h"

namespace ardenkeep {
namespace {

// Characters no file name may hold on Windows, separators included, so that a name taken into
// a file name stays one name inside the folder.
constexpr const char* kNotInFileNames = "\\/:*?\"<>|";

std::string FolderOf(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// `name` in `folder` with the separator the folder itself uses: the recorded paths are the
// server's, which may be Windows paths whatever this machine is.
std::string InFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  // A folder that already ends in a separator is joined as it is, so "D:\Data\" and "a.mdf" give
  // "D:\Data\a.mdf" with no doubled separator.
  if (last == '\\' || last == '/') return folder + name;
  // Any backslash in the folder marks it as a Windows path; otherwise "/" joins the two parts.
  return folder + (folder.find('\\') != std::string::npos ? "\\" : "/") + name;
}

std::string WithClause(const std::vector<FileMove>& moves, bool replace, bool recovery) {
  std::string with;
  for (const FileMove& move : moves)
    with += "MOVE " + UnicodeLiteral(move.logical_name, "logical file name") + " TO " +
            UnicodeLiteral(move.path, "file path") + ", ";
  if (replace) with += "REPLACE, ";
  // The recovery choice and STATS always close the clause, e.g. one move with REPLACE and no
  // recovery gives "MOVE N'a' TO N'p', REPLACE, NORECOVERY, STATS = 10".
  return with + (recovery ? "RECOVERY" : "NORECOVERY") + ", STATS = 10";
}

}  // namespace

std::vector<FileMove> MovedFiles(const std::vector<BackupSetFile>& files,
                                 const std::string& new_name, const std::string& folder) {
  // Checked before any file is named, so "..db" (leading dot) or "a/b" (separator) is refused even
  // for an empty file list.
  if (new_name.empty() || new_name.front() == '.' ||
      new_name.find_first_of(kNotInFileNames) != std::string::npos)
    throw ArdenkeepError("the database name \"" + new_name +
                         "\" cannot be part of a file name (no \\ / : * ? \" < > | and no "
                         "leading dot)");
  std::vector<FileMove> moves;
  int data = 0;
  int logs = 0;
  for (const BackupSetFile& file : files) {
    std::string name;
    // Only type "L" counts as a log and every other type counts as data; types D, L, D, L give
    // x.mdf, x_log.ldf, x_2.ndf, x_log2.ldf.
    if (file.type == "L") {
      ++logs;
      name = new_name + "_log" + (logs == 1 ? "" : std::to_string(logs)) + ".ldf";
    } else {
      ++data;
      name = data == 1 ? new_name + ".mdf" : new_name + "_" + std::to_string(data) + ".ndf";
    }
    moves.push_back({file.logical_name,
                     InFolder(folder.empty() ? FolderOf(file.physical_name) : folder, name)});
  }
  return moves;
}

std::vector<std::string> RestoreStatements(const RestoreChoice& chain, const std::string& database,
                                           const std::vector<FileMove>& moves, bool replace) {
  const std::string target = "RESTORE DATABASE " + QuotedDatabaseName(database) + " FROM DISK = ";
  // The full backup recovers only when no differential follows it; otherwise it is left restoring
  // for the next statement.
  std::vector<std::string> statements = {
      target + UnicodeLiteral(chain.full.path, "backup file path") + " WITH " +
      WithClause(moves, replace, !chain.differential)};
  if (chain.differential)
    statements.push_back(target + UnicodeLiteral(chain.differential->path, "backup file path") +
                         " WITH " + WithClause({}, false, true));
  return statements;
}

bool DatabaseExists(ComSql& sql, const std::string& database) {
  return sql.OpenQuery("select count(*) from sys.databases where name = " +
                       UnicodeLiteral(database, "database name"))
             .FirstInt() > 0;
}

void RefuseOtherDatabasesFiles(ComSql& sql, const std::vector<FileMove>& moves,
                               const std::string& database) {
  for (const FileMove& move : moves) {
    const SqlResult users = sql.OpenQuery(
        "select d.name from sys.master_files f join sys.databases d on d.database_id = "
        "f.database_id where f.physical_name = " +
        UnicodeLiteral(move.path, "file path"));
    for (size_t row = 0; row < users.rows.size(); ++row) {
      const std::string user = users.FirstText(row);
      // Rows naming the target database itself, compared ignoring ASCII case, pass, so only
      // another database's use of the path is refused.
      if (!EqualsIgnoreAsciiCase(user, database))
        throw ArdenkeepError(move.path + " is a file of the database " + user +
                             "; choose another name or folder");
    }
  }
}

}  // namespace ardenkeep
