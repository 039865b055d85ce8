#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/file_system.h"

namespace ardenkeep {

// The backup files of one folder, grouped by the database their name gives, kept from one tick
// to the next while the folder shows no change: a backup folder collects years of files, and
// listing them all on every tick would make a quiet tick cost more the older the install gets.
class BackupFolderListing {
 public:
  // A folder stamp is trusted only when it was read at least this long after the change it
  // shows, so that no later change can fall in the same granule of the file system's clock and
  // leave the stamp as it was: twice the coarsest granule in use (FAT's two seconds).
  static constexpr int64_t kSettledNs = 4'000'000'000;

  explicit BackupFolderListing(FileSystem& files) : files_(files) {}

  // Makes the listing that of `folder` as it is now: the one kept, when the folder's stamp is
  // the one it was listed under and that stamp was settled; a new listing otherwise.
  void Refresh(const std::string& folder);
  // The names in the folder shaped like a backup of `db` (db + "(" + 8 characters + ")" + a
  // 4-character extension, the database compared ignoring ASCII case), in listing order. The
  // caller may empty a name it deleted, so a later slot naming the same database skips it.
  std::vector<std::string>& NamesOf(const std::string& db);
  // The service changed the folder itself: the next Refresh lists it again.
  void Forget() { folder_.reset(); }
  // The last Refresh listed the folder rather than keep the listing.
  bool Fresh() const { return fresh_; }

 private:
  FileSystem& files_;
  std::optional<std::string> folder_;  // the folder listed; nothing: no listing is kept
  FolderStamp stamp_;
  bool settled_ = false;
  bool fresh_ = false;
  // AsciiUpper(database part of the name) -> the names, in listing order.
  std::map<std::string, std::vector<std::string>> by_database_;
};

}  // namespace ardenkeep
