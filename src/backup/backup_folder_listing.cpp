#include "backup/backup_folder_listing.h"

#include "common/text.h"

namespace ardenkeep {
namespace {

// "(" + yyyymmdd + ")" + ".ful" and its like: what follows the database in a backup's name.
constexpr size_t kDatedSuffix = 1 + 8 + 1 + 4;

}  // namespace

void BackupFolderListing::Refresh(const std::string& folder) {
  // Stamped before the listing: a change made while the folder is being read then shows as a
  // newer stamp on the next tick, never as one the listing already covers.
  const std::optional<FolderStamp> stamp = files_.StampFolder(folder);
  fresh_ = !(folder_ == folder && settled_ && stamp && stamp->modified_ns == stamp_.modified_ns);
  if (!fresh_) return;
  by_database_.clear();
  for (std::string& name : files_.ListFiles(folder, "*")) {
    if (name.size() <= kDatedSuffix) continue;
    const size_t open = name.size() - kDatedSuffix;
    if (name[open] != '(' || name[name.size() - 5] != ')') continue;
    by_database_[AsciiUpper(name.substr(0, open))].push_back(std::move(name));
  }
  // A folder without a stamp (missing, or unreadable to stat) is listed again every time.
  folder_ = stamp ? std::optional<std::string>(folder) : std::nullopt;
  stamp_ = stamp.value_or(FolderStamp{});
  settled_ = stamp && stamp->now_ns - stamp->modified_ns >= kSettledNs;
}

std::vector<std::string>& BackupFolderListing::NamesOf(const std::string& db) {
  return by_database_[AsciiUpper(db)];
}

}  // namespace ardenkeep
