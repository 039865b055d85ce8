#include "backup/backup_naming.h"

#include "common/file_system.h"
#include "common/text.h"

namespace ardenkeep {
namespace {

constexpr size_t kDateDigits = 8;

std::string Piece(const std::string& text, size_t from, size_t count) {
  return from < text.size() ? text.substr(from, count) : std::string();
}

bool AllDigits(const std::string& text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string DateDigits(const std::string& day) {
  return Piece(day, 0, 4) + Piece(day, 5, 2) + Piece(day, 8, 2);
}

std::string BackupFileName(const std::string& db, const std::string& day,
                           const std::string& extension) {
  return db + "(" + DateDigits(day) + ")" + extension;
}

std::string BackupFilePath(const std::string& folder, const std::string& db, const std::string& day,
                           const std::string& extension) {
  return JoinPath(folder, BackupFileName(db, day, extension));
}

std::optional<std::string> BackupFileDate(const std::string& name, const std::string& db,
                                          const std::string& extension) {
  if (name.size() != db.size() + 1 + kDateDigits + 1 + extension.size()) return std::nullopt;
  const size_t open = db.size();
  const size_t close = open + 1 + kDateDigits;
  const std::string date = name.substr(open + 1, kDateDigits);
  if (!EqualsIgnoreAsciiCase(name.substr(0, open), db) || name[open] != '(' || !AllDigits(date) ||
      name[close] != ')' || !EqualsIgnoreAsciiCase(name.substr(close + 1), extension))
    return std::nullopt;
  return date;
}

std::optional<DatedBackupFile> NewestBackupFile(const std::vector<std::string>& names,
                                                const std::string& db, const std::string& extension,
                                                const std::string& latest) {
  std::optional<DatedBackupFile> newest;
  for (const std::string& name : names) {
    // yyyymmdd digits sort as text in date order; file times are never trusted.
    const std::optional<std::string> date = BackupFileDate(name, db, extension);
    if (date && !(latest < *date) && (!newest || newest->date < *date))
      newest = DatedBackupFile{name, *date};
  }
  return newest;
}

}  // namespace ardenkeep
