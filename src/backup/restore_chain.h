#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backup/backup_naming.h"

namespace ardenkeep {

// The backups that bring a database back: a full backup and the differentials taken after it.
// A differential holds every change since the full it was taken on top of, so a restore takes
// the full and at most the newest differential of the chain.
struct RestoreChain {
  DatedBackupFile full;
  // The newest differential dated on the full's day or later, up to the chain's last day; none
  // when the full has no differential yet.
  std::optional<DatedBackupFile> differential;

  // True when a backup file of the chain's database with `extension` (".ful", ".inc") dated
  // `date` (yyyymmdd) belongs to the chain: a full backup of the full's day, and every
  // differential of that day or later. A differential of the full's own day may have been taken
  // after it; the names carry no time to tell. Every later differential restores on top of the
  // same full, so deleting any of them loses a day that can be brought back.
  bool Holds(const std::string& extension, const std::string& date) const;
  // True when a backup file of the chain's database with `extension` dated `date` is a full
  // backup of the full's day.
  bool HoldsFull(const std::string& extension, const std::string& date) const;
};

// The chain that restores `db`, among the backup file names `names`, as it stood at the end of
// the day `until` (yyyymmdd: today for the newest chain, an earlier day to go back in time): the
// newest full backup dated up to `until` and the newest differential from its day up to
// `until`, each by the date in its name (file times are never trusted), the first name winning
// among equal dates. Files dated after `until` take no part: a run with a pretended date or a
// clock that jumped ahead leaves such files. Nothing when `db` has no full backup by then: a
// differential alone restores nothing.
std::optional<RestoreChain> FindRestoreChain(const std::vector<std::string>& names,
                                             const std::string& db, const std::string& until);

// The chain that the differentials of `db` dated `from` (yyyymmdd) or later reach back before
// that day with: the oldest of them and the full backup it restores on top of (the newest full
// dated up to its day, by the dates in the names), when that full is dated before `from`. Later
// differentials restore on top of the same full or a newer one, so while that full stays every
// differential from `from` on can be brought back. Nothing when no differential is dated `from`
// or later, when none has a full that old, or when the oldest has no full at all (it restores
// nothing either way).
std::optional<RestoreChain> ChainReachingBefore(const std::vector<std::string>& names,
                                                const std::string& db, const std::string& from);

}  // namespace ardenkeep
