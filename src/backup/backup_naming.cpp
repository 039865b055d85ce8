#include "backup/backup_naming.h"

#include "common/file_system.h"

namespace ardenkeep {
namespace {

std::string Piece(const std::string& text, size_t from, size_t count) {
  return from < text.size() ? text.substr(from, count) : std::string();
}

}  // namespace

std::string DateDigits(const std::string& day) {
  return Piece(day, 0, 4) + Piece(day, 5, 2) + Piece(day, 8, 2);
}

std::string BackupFilePath(const std::string& folder, const std::string& db, const std::string& day,
                           const std::string& extension) {
  return JoinPath(folder, db + "(" + DateDigits(day) + ")" + extension);
}

}  // namespace ardenkeep
