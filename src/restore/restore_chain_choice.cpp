#include "restore/restore_chain_choice.h"

#include <algorithm>
#include <cctype>

#include "backup/backup_naming.h"
#include "backup/restore_chain.h"
#include "common/error.h"
#include "common/text.h"

namespace ardenkeep {
namespace {

// The first set of the backup file: the one a RESTORE without FILE = n restores. The service
// writes each file WITH INIT, so it holds that set alone.
BackupSetHeader FirstSet(ComSql& sql, const std::string& path) {
  std::vector<BackupSetHeader> sets = ReadBackupHeaders(sql, path);
  if (sets.empty()) throw ArdenkeepError(path + " holds no backup set");
  return sets.front();
}

// A backup that finished during the minute `at` names counts as finished by then: the server's
// dates ("yyyy-mm-dd hh:mm:ss.fff") and the moment sort as text in time order.
bool FinishedBy(const BackupSetHeader& set, const std::string& at) {
  return !set.finish_date.empty() && set.finish_date.substr(0, at.size()) <= at;
}

void Drop(std::vector<std::string>& names, const std::string& name) {
  names.erase(std::find(names.begin(), names.end(), name));
}

}  // namespace

bool IsRestoreMoment(const std::string& at) {
  static const std::string kShape = "dddd-dd-dd dd:dd";
  if (at.size() != kShape.size()) return false;
  for (size_t i = 0; i < at.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(at[i])) != 0;
    if (kShape[i] == 'd' ? !digit : at[i] != kShape[i]) return false;
  }
  return true;
}

RestoreChoice ChooseRestoreChain(ComSql& sql, FileSystem& files, const std::string& folder,
                                 const std::string& db, const std::string& at) {
  if (!IsRestoreMoment(at))
    throw ArdenkeepError("\"" + at + "\" is not a moment of the form yyyy-mm-dd hh:mm");
  // The names narrow the candidates to the days up to the moment's; the headers decide. Each
  // name found wanting leaves the list, so the next newest is asked about, until none is left.
  std::vector<std::string> names = files.ListFiles(folder, "*");
  const std::string day = DateDigits(at.substr(0, 10));
  std::vector<std::string> skipped;
  for (;;) {
    std::optional<RestoreChain> chain = FindRestoreChain(names, db, day);
    if (!chain)
      throw ArdenkeepError("no full backup of " + db + " in " + folder + " finished by " + at);
    ChosenBackup full{JoinPath(folder, chain->full.name),
                      FirstSet(sql, JoinPath(folder, chain->full.name))};
    if (full.header.backup_type != BackupSetHeader::kFull ||
        !EqualsIgnoreAsciiCase(full.header.database_name, db)) {
      skipped.push_back(chain->full.name + ": not a full backup of " + db);
      Drop(names, chain->full.name);
      continue;
    }
    if (!FinishedBy(full.header, at)) {
      Drop(names, chain->full.name);
      continue;
    }
    RestoreChoice choice{std::move(full), std::nullopt, std::move(skipped)};
    while (chain && chain->differential) {
      const std::string name = chain->differential->name;
      ChosenBackup diff{JoinPath(folder, name), FirstSet(sql, JoinPath(folder, name))};
      const BackupSetHeader& h = diff.header;
      if (h.backup_type == BackupSetHeader::kDifferential && FinishedBy(h, at) &&
          EqualsIgnoreAsciiCase(h.database_name, db)) {
        if (h.differential_base_lsn == choice.full.header.checkpoint_lsn) {
          choice.differential = std::move(diff);
          break;
        }
        choice.skipped.push_back(name + ": taken on top of another full backup (its base LSN " +
                                 h.differential_base_lsn + " is not " + chain->full.name +
                                 "'s checkpoint LSN " + choice.full.header.checkpoint_lsn + ")");
      } else if (FinishedBy(h, at)) {
        choice.skipped.push_back(name + ": not a differential backup of " + db);
      }
      Drop(names, name);
      chain = FindRestoreChain(names, db, day);
    }
    return choice;
  }
}

RestoreChoice ChooseSingleFile(ComSql& sql, const std::string& path) {
  ChosenBackup full{path, FirstSet(sql, path)};
  if (full.header.backup_type != BackupSetHeader::kFull)
    throw ArdenkeepError(path +
                         " is not a full backup; a differential restores only on top of "
                         "the full backup it was taken after");
  return RestoreChoice{std::move(full), std::nullopt, {}};
}

}  // namespace ardenkeep
