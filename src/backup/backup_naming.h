#pragma once

#include <string>

namespace ardenkeep {

// A date text "yyyy-mm-dd" reduced to its eight digits yyyymmdd, the form backup file names
// carry. Characters a shorter text lacks are simply missing.
std::string DateDigits(const std::string& day);

// Where the backup of `db` for `day` lives: folder, separator, db + "(" + yyyymmdd + ")" +
// extension. The housekeeping relies on exactly this shape to find a file's database and date.
std::string BackupFilePath(const std::string& folder, const std::string& db, const std::string& day,
                           const std::string& extension);

}  // namespace ardenkeep
