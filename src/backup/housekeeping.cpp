#include "backup/housekeeping.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup_naming.h"
#include "backup/restore_chain.h"
#include "common/paths.h"
#include "monitor/report_codes.h"
#include "settings/settings_catalog.h"

namespace ardenkeep {
namespace {

// Full and differential backups, and the two kinds the retention pass also cleans up.
constexpr std::array<const char*, 4> kOldFileExtensions = {".ful", ".inc", ".trf", ".tri"};

// What the low-disk warning names: on Windows the drive ("D:\") or share whose free space was
// measured; on Linux, where a path has no drive, the path itself.
std::string DiskName(const std::string& path) {
#ifdef _WIN32
  const std::string root = VolumeRoot(path);
  return root.empty() ? path : root;
#else
  return path;
#endif
}

}  // namespace

std::string RetentionCutOff(const LocalTime& now, int days) {
  return DateDigits(FormatDate(AddDays(now, -days)));
}

Housekeeping::Housekeeping(const Settings& settings, ServiceState& state, FileSystem& files,
                           Clock& clock, EventLogger& log, ReportSender& reports)
    : settings_(settings),
      state_(state),
      files_(files),
      clock_(clock),
      log_(log),
      reports_(reports) {}

void Housekeeping::Report(const std::string& db, const std::string& code) {
  reports_.SendReport(kJobReport, state_.CustomerCode, state_.ComputerName, db, code, "");
}

std::string SpaceCheckedPath(const Settings& settings) {
  return settings.BKPath.empty() ? settings.DBPath : settings.BKPath;
}

void Housekeeping::CheckDiskSpace(JobTally& tally) {
  const std::string path = SpaceCheckedPath(settings_);
  if (path.empty()) return;
  // A path that cannot be measured must not raise a false alarm; a volume measured with no
  // byte free is the most urgent warning of all.
  const std::optional<uint64_t> free_bytes = files_.FreeSpace(path);
  if (!free_bytes || *free_bytes >= kLowDiskSpaceBytes) return;
  tally.LowDiskSpacePath = path;
  log_.LogEvent("", "Disk Space 경고!!! (" + DiskName(path) + ")");
  Report("", kLowDiskSpace);
}

void Housekeeping::DeleteOldFiles(std::span<const std::string> databases, JobTally& tally) {
  const int days = RetentionDays(settings_.Save);
  if (days == 0) return;
  if (std::ranges::all_of(databases, [](const std::string& db) { return db.empty(); })) return;
  const LocalTime now = clock_.LocalNow();
  const std::string today = FormatDate(now);
  const std::string cut_off = RetentionCutOff(now, days);

  // The folder may hold many thousands of files and this runs on every tick: it is listed only
  // when it changed, and each database goes through its own files only.
  listing_.Refresh(settings_.BKPath);
  // A kept listing can miss a change that leaves the folder's stamp as it was (on Windows a file
  // made hidden or system, which the pass must leave alone): before anything is deleted, the
  // folder is listed afresh.
  if (!listing_.Fresh() && std::ranges::any_of(databases, [&](const std::string& db) {
        if (db.empty()) return false;
        std::vector<std::string>& names = listing_.NamesOf(db);
        return !DueFiles(db, cut_off, KeptChainsOf(db, today, cut_off, names), names).empty();
      })) {
    listing_.Forget();
    listing_.Refresh(settings_.BKPath);
  }
  bool deleted = false;
  for (const std::string& db : databases)
    if (!db.empty())
      deleted = DeleteOldFilesOf(db, cut_off, today, listing_.NamesOf(db), tally) || deleted;
  // Kept up to date by hand, the listing could hide a change someone else made meanwhile.
  if (deleted) listing_.Forget();
}

bool Housekeeping::KeptChains::Hold(const char* extension, const std::string& date) const {
  if (newest && newest->Holds(extension, date)) return true;
  return reaching_back && reaching_back->HoldsFull(extension, date);
}

Housekeeping::KeptChains Housekeeping::KeptChainsOf(const std::string& db, const std::string& today,
                                                    const std::string& cut_off,
                                                    const std::vector<std::string>& names) const {
  KeptChains kept;
  if (settings_.KeepNewestFull) kept.newest = FindRestoreChain(names, db, DateDigits(today));
  kept.reaching_back = ChainReachingBefore(names, db, cut_off);
  return kept;
}

std::vector<std::string*> Housekeeping::DueFiles(const std::string& db, const std::string& cut_off,
                                                 const KeptChains& kept,
                                                 std::vector<std::string>& names) const {
  std::vector<std::string*> due;
  // The extensions are taken in order. The chain of the newest full backup is what is left
  // when backups have been failing: deleting any of it loses the data for good. A differential
  // kept without the full it was taken on top of restores nothing, so that full stays as long as
  // the differential. .trf and .tri files are not part of a chain and age out as always.
  for (const char* extension : kOldFileExtensions) {
    for (std::string& name : names) {
      // Only a name of exactly the shape the backups are written with belongs to `db`; anything
      // else in the folder is someone else's and is left alone.
      const std::optional<std::string> date = BackupFileDate(name, db, extension);
      // yyyymmdd digits sort as text in date order, so no parsing is needed (and file times are
      // never trusted).
      if (date && *date < cut_off && !kept.Hold(extension, *date)) due.push_back(&name);
    }
  }
  return due;
}

bool Housekeeping::DeleteOldFilesOf(const std::string& db, const std::string& cut_off,
                                    const std::string& today, std::vector<std::string>& names,
                                    JobTally& tally) {
  const KeptChains kept = KeptChainsOf(db, today, cut_off, names);
  bool success = true, deleted = false;
  for (std::string* name : DueFiles(db, cut_off, kept, names)) {
    const std::string path = JoinPath(settings_.BKPath, *name);
    if (!files_.RemoveFile(path)) {
      success = false;
      continue;
    }
    // Gone from the listing as from the folder: a later slot naming the same database (in
    // another letter case, say) must not try it again. No backup name is empty.
    name->clear();
    deleted = true;
    try {
      log_.LogEvent("", "Old File Delete" + path);
    } catch (const std::exception&) {
      success = false;
    }
  }
  SayKeptOncePerDay(db, cut_off, kept, today);
  if (!success) {
    CountJobFailure(tally, db, "old backup files not deleted");
    Report(db, kOldFilesNotDeleted);
  }
  return deleted;
}

void Housekeeping::SayKeptOncePerDay(const std::string& db, const std::string& cut_off,
                                     const KeptChains& kept, const std::string& today) {
  // Past the cut-off the newest full is also the one every later differential needs: its own
  // reason is the one said.
  std::string text;
  if (kept.newest && kept.newest->full.date < cut_off)
    text = std::string(kKeptEventPrefix) + "newest full backup " + kept.newest->full.name;
  else if (kept.reaching_back)
    text = std::string(kKeptEventPrefix) + "differential base " + kept.reaching_back->full.name;
  else
    return;
  std::string& said_on = kept_said_on_[db];
  if (said_on == today) return;
  // The file name rather than the path keeps the text within the event table's 50 characters
  // for most databases; a longer one goes to the log file like any long event.
  try {
    log_.LogEvent(db, text);
    said_on = today;
  } catch (const std::exception&) {
    // Nothing was deleted for it and the log's own failure is what needs attention; the next
    // tick tries to say it again.
  }
}

}  // namespace ardenkeep
