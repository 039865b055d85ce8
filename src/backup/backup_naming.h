#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"

namespace ardenkeep {

// A date text "yyyy-mm-dd" reduced to its eight digits yyyymmdd, the form backup file names
// carry. Characters a shorter text lacks are simply missing.
std::string DateDigits(const std::string& day);

// The name of the backup of `db` for `day`: db + "(" + yyyymmdd + ")" + extension.
// BackupFileDate below recognises exactly this shape again.
std::string BackupFileName(const std::string& db, const std::string& day,
                           const std::string& extension);

// Where that backup lives: folder, separator, BackupFileName.
std::string BackupFilePath(const std::string& folder, const std::string& db, const std::string& day,
                           const std::string& extension);

// The eight date digits of `name` when it is a backup file name of `db` with `extension` (".ful",
// say): db + "(" + eight digits + ")" + extension, the database and the extension compared
// ignoring ASCII case; nothing for any other name. The name must be the whole shape: a database
// whose own name holds a parenthesis ("Sales(2023)") must never claim another's files or lose
// its own, and a file that merely looks similar is not a backup this service wrote.
std::optional<std::string> BackupFileDate(const std::string& name, const std::string& db,
                                          const std::string& extension);

struct DatedBackupFile {
  std::string name;
  std::string date;  // yyyymmdd, from the name
};

// The newest backup file of `db` with `extension` among the file names `names`, by the date in
// the name, not counting a file dated after `latest` (yyyymmdd: today): a run with a pretended
// date or a clock that jumped ahead leaves such a file, and taken for the newest it would hide
// every backup that fails from now on. The first name wins among equal dates. Nothing when `db`
// has none.
std::optional<DatedBackupFile> NewestBackupFile(const std::vector<std::string>& names,
                                                const std::string& db, const std::string& extension,
                                                const std::string& latest);

// The administrator's own backups (`ardenkeep backup`): db + "(" + yyyymmdd-hhmmss + ")" and
// one of these extensions. The time to the second keeps two copies of one day apart, and the
// name can never take the shape BackupFileDate recognises (the character before ".ful" or
// ".inc" is not ")"), so neither the retention pass nor the schedule's "done today" check ever
// counts or deletes such a file.
inline constexpr const char* kCopyFullExtension = ".copy.ful";
inline constexpr const char* kCopyDifferentialExtension = ".copy.inc";

std::string CopyBackupFileName(const std::string& db, const LocalTime& taken, bool differential);

struct CopyBackupFile {
  std::string database;  // as the name gives it
  std::string taken;     // "yyyy-mm-dd hh:mm:ss"
  bool differential = false;
};

// What CopyBackupFileName made `name` from; nothing for any other name (the extension compared
// ignoring ASCII case, as Windows names are).
std::optional<CopyBackupFile> ParseCopyBackupFileName(const std::string& name);

}  // namespace ardenkeep
