/*
 * Builds and parses the names of backup files: "db(yyyymmdd)" plus an extension for dated backups,
 * and "db(yyyymmdd-hhmmss)" plus a copy extension for copy backups. DateDigits turns a
 * "yyyy-mm-dd" day into the eight digits that the builders embed. BackupFileDate checks a listed
 * name against a database and extension, ignoring ASCII case, and NewestBackupFile uses it to
 * choose among a folder's names. A copy name is built from a LocalTime and parsed back into its
 * database, its kind and a "yyyy-mm-dd hh:mm:ss" time.
 */
#include "backup/backup_naming.h"

#include "common/file_system.h"
#include "common/text.h"

namespace ardenkeep {
namespace {

constexpr size_t kDateDigits = 8;

// A start past the end gives an empty piece rather than letting substr throw, so a short day
// yields fewer digits: "2024-03-15" gives "20240315", but "2024" gives only "2024".
std::string Piece(const std::string& text, size_t from, size_t count) {
  return from < text.size() ? text.substr(from, count) : std::string();
}

// An empty text passes, so callers fix the length before they test the digits.
bool AllDigits(const std::string& text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

constexpr size_t kStampChars = 15;  // yyyymmdd-hhmmss

bool EndsWithIgnoreAsciiCase(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         EqualsIgnoreAsciiCase(text.substr(text.size() - tail.size()), tail);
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
  // The length is checked first so that the indexes at open and close lie inside the name. For
  // "Pixelhold" and ".ful" the name must be 9+1+8+1+4 = 23 characters.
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
    // `!(latest < *date)` keeps only dates on or before `latest`. The strict `<` keeps the first
    // of several names with the same date, in listing order.
    if (date && !(latest < *date) && (!newest || newest->date < *date))
      newest = DatedBackupFile{name, *date};
  }
  return newest;
}

// Keeps only the digits of the formatted time and reads them as yyyymmddhhmmss. For 2024-03-15
// 17:00:00 the name is "db(20240315-170000)" followed by the copy extension.
std::string CopyBackupFileName(const std::string& db, const LocalTime& taken, bool differential) {
  std::string digits;  // yyyymmddhhmmss
  for (const char c : FormatDateTime(taken))
    if (c >= '0' && c <= '9') digits += c;
  return db + "(" + digits.substr(0, 8) + "-" + digits.substr(8) + ")" +
         (differential ? kCopyDifferentialExtension : kCopyFullExtension);
}

std::optional<CopyBackupFile> ParseCopyBackupFileName(const std::string& name) {
  CopyBackupFile file;
  std::string extension = kCopyFullExtension;
  // A name ending in the differential extension is a differential copy. Any other name must end in
  // the full extension, or it is not a copy backup at all.
  if (EndsWithIgnoreAsciiCase(name, kCopyDifferentialExtension)) {
    file.differential = true;
    extension = kCopyDifferentialExtension;
  } else if (!EndsWithIgnoreAsciiCase(name, extension)) {
    return std::nullopt;
  }
  // At least one character of database name before "(".
  if (name.size() < 1 + 1 + kStampChars + 1 + extension.size()) return std::nullopt;
  const size_t close = name.size() - extension.size() - 1;
  const size_t open = close - kStampChars - 1;
  const std::string stamp = name.substr(open + 1, kStampChars);
  // The stamp must be eight digits, a '-' at index 8, and then six digits.
  if (name[open] != '(' || name[close] != ')' || stamp[8] != '-' ||
      !AllDigits(stamp.substr(0, 8)) || !AllDigits(stamp.substr(9)))
    return std::nullopt;
  file.database = name.substr(0, open);
  // "20240315-170000" becomes "2024-03-15 17:00:00".
  file.taken = stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + " " +
               stamp.substr(9, 2) + ":" + stamp.substr(11, 2) + ":" + stamp.substr(13, 2);
  return file;
}

}  // namespace ardenkeep
