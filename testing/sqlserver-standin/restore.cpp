// RESTORE DATABASE: a backup set's database copy becomes the database's SQLite file, with the
// server's planning checks (existing database, differential base, files in use or in missing
// folders) and its messages; WITH NORECOVERY leaves the database restoring until a RESTORE WITH
// RECOVERY.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "backup_device.h"
#include "page_damage.h"
#include "statements.h"

namespace ardenkeep::standin {

namespace fs = std::filesystem;

namespace {

const std::string kVerb = "RESTORE DATABASE";

void Succeeded(Reply& out, size_t pages, std::chrono::steady_clock::time_point started,
               uint64_t bytes) {
  const double seconds = std::max(
      0.001, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  char rate[128];
  std::snprintf(rate, sizeof rate, " pages in %.3f seconds (%.3f MB/sec).", seconds,
                static_cast<double>(bytes) / 1048576.0 / seconds);
  AddMessage(out, 3014, 0, 1,
             "RESTORE DATABASE successfully processed " + std::to_string(pages) + rate);
  AddDone(out, kDoneFinal, kCmdBackup, 0);
}

void Recover(Engine& e, const RestoreDatabaseStmt& st, Reply& out) {
  const auto started = std::chrono::steady_clock::now();
  Database* db = e.FindDatabase(st.database);
  if (!db)
    Fail(out, 911,
         "Database '" + st.database +
             "' does not exist. Make sure that the name is entered correctly.",
         kVerb);
  if (!db->restoring) Fail(out, 3153, "The database is already fully recovered.", kVerb);
  db->restoring = false;
  Succeeded(out, 0, started, 0);
}

// Another database whose file is `path`, or none.
const Database* UsingFile(Engine& e, const fs::path& path, const Database* target) {
  std::error_code ec;
  for (const auto& db : e.databases()) {
    if (db.get() == target) continue;
    std::vector<std::string> files = {db->path};
    for (size_t k = 0; k < db->log_files.size(); ++k) files.push_back(e.LogFilePath(*db, k));
    for (const auto& f : files)
      if (fs::weakly_canonical(f, ec) == fs::weakly_canonical(path, ec)) return db.get();
  }
  return nullptr;
}

// Where each file of the set goes: MOVE's path or the one the backup recorded. A folder that is
// missing (5133) or a file another database uses (1834) is reported per file with 3156, then
// the plan fails with 3119, as a server plans a restore before writing anything.
std::vector<fs::path> PlanFiles(Engine& e, const RestoreDatabaseStmt& st, const BackupSet& set,
                                const Database* target, Reply& out) {
  for (const auto& move : st.moves) {
    const bool known = std::any_of(set.files.begin(), set.files.end(), [&](const BackupFile& f) {
      return SameName(f.logical, move.first);
    });
    if (!known)
      Fail(out, 3234,
           "Logical file '" + move.first + "' is not part of database '" + st.database +
               "'. Use RESTORE FILELISTONLY to list the logical file names.",
           kVerb);
  }
  std::vector<fs::path> planned;
  bool problems = false;
  for (const BackupFile& f : set.files) {
    std::string dest = f.physical;
    for (const auto& move : st.moves)
      if (SameName(f.logical, move.first)) dest = move.second;
    const fs::path local(OnMappedDrive(e.config(), dest));
    struct stat info {};
    std::string problem;
    int number = 0;
    if (!local.is_absolute() || stat(local.parent_path().c_str(), &info) != 0 ||
        !S_ISDIR(info.st_mode)) {
      number = 5133;
      problem = "Directory lookup for the file \"" + dest +
                "\" failed with the operating system error 3(The system cannot find the path "
                "specified.).";
    } else if (const Database* other = UsingFile(e, local, target)) {
      number = 1834;
      problem = "The file '" + dest + "' cannot be overwritten.  It is being used by database '" +
                other->name + "'.";
    }
    if (number) {
      problems = true;
      AddMessage(out, number, 16, 1, problem);
      AddMessage(out, 3156, 16, 3,
                 "File '" + f.logical + "' cannot be restored to '" + dest +
                     "'. Use WITH MOVE to identify a valid location for the file.");
    }
    planned.push_back(local);
  }
  if (problems)
    Fail(out, 3119,
         "Problems were identified while planning for the RESTORE statement. Previous messages "
         "provide details.",
         kVerb);
  return planned;
}

// A full backup may replace a database only with REPLACE, or when the database is being
// restored anyway; a server names why.
void CheckOverwrite(const RestoreDatabaseStmt& st, const BackupSet& set, const Database* target,
                    Reply& out) {
  if (!target || target->restoring || st.replace) return;
  if (!SameName(set.database, target->name))
    Fail(out, 3154,
         "The backup set holds a backup of a database other than the existing '" + target->name +
             "' database.",
         kVerb);
  if (target->recovery != "SIMPLE")
    Fail(out, 3159,
         "The tail of the log for the database \"" + target->name +
             "\" has not been backed up. Use BACKUP LOG WITH NORECOVERY to backup the log if it "
             "contains work you do not want to lose. Use the WITH REPLACE or WITH STOPAT clause "
             "of the RESTORE statement to just overwrite the contents of the log.",
         kVerb);
}

void WriteFile(const fs::path& path, std::string_view bytes, const std::string& verb, Reply& out) {
  const fs::path temp = path.string() + ".restoring";
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file)
      Fail(out, 3634,
           "The operating system returned the error '5(Access is denied.)' while attempting "
           "'RestoreContainer::ValidateTargetForCreation' on '" +
               path.string() + "'.",
           verb);
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
}

}  // namespace

void ExecRestoreDatabase(Engine& e, SessionState& s, const RestoreDatabaseStmt& st, Reply& out) {
  if (!st.has_disk) return Recover(e, st, out);
  const auto started = std::chrono::steady_clock::now();
  if (SameName(st.database, "tempdb"))
    Fail(out, 3147, "Backup and restore operations are not allowed on database tempdb.", kVerb);
  const std::string path = LiteralText(e, s, st.disk, st.disk_unicode);
  const fs::path device = BackupDevice(e, path, kVerb, out);
  const std::string bytes = ReadDevice(device, path, kVerb, out);
  // The headers find where the chosen set starts; only that set's data is checked.
  const std::vector<BackupSet> headers = ReadSetHeaders(device.string());
  if (headers.empty()) NotAMediaFamily(path, kVerb, out);
  if (st.file < 1 || st.file > static_cast<int64_t>(headers.size()))
    Fail(out, 4038, "Cannot find file ID " + std::to_string(st.file) + " on device '" + path + "'.",
         kVerb);
  BackupSet set;
  size_t at = 0;
  for (int64_t k = 1; k < st.file; ++k)
    at = headers[static_cast<size_t>(k - 1)].data_offset + headers[static_cast<size_t>(k - 1)].size;
  switch (ParseBackupSet(bytes, at, set)) {
    case BackupSetState::kNotABackup:
      NotAMediaFamily(path, kVerb, out);
    case BackupSetState::kTruncated:
      Fail(out, 3203, "Read on \"" + path + "\" failed: 38(Reached the end of the file.)", kVerb);
    case BackupSetState::kDamaged:
      // Without page checksums a server does not notice: the damaged pages are restored.
      FailOnDamagedSet(bytes, set, st.database, kVerb, out);
      break;
    case BackupSetState::kValid:
      break;
  }
  FailIfNewer(e, set, kVerb, out);
  if (set.kind == "LOG")
    Fail(out, 3135,
         "The backup set in file '" + path +
             "' was created by BACKUP LOG and cannot be used for this restore operation.",
         kVerb);
  Database* target = e.FindDatabase(st.database);
  const bool differential = set.kind == "DIFFERENTIAL";
  if (differential &&
      (!target || !target->restoring || target->restored_base_lsn != set.differential_base_lsn))
    Fail(out, 3136,
         "This differential backup cannot be restored because the database has not been "
         "restored to the correct earlier state.",
         kVerb);
  CheckOverwrite(st, set, target, out);
  if (set.files.empty())  // a set of the older format: the database's own files
    set.files = {{'D', set.size, set.database, target ? target->path : ""}};
  // A differential writes into the files of the database being restored, wherever MOVE put
  // them: only a full backup places files.
  const std::vector<fs::path> planned =
      differential ? std::vector<fs::path>(set.files.size()) : PlanFiles(e, st, set, target, out);

  fs::path data_path = differential ? fs::path(target->path) : fs::path();
  std::string data_file;
  std::vector<std::string> log_files;
  std::vector<std::string> log_paths;  // where a full restore placed them
  for (size_t k = 0; k < set.files.size(); ++k) {
    if (set.files[k].type == 'D') {
      if (!differential) data_path = planned[k];
      data_file = set.files[k].logical;
    } else {
      log_files.push_back(set.files[k].logical);
      if (differential) continue;
      WriteFile(planned[k], "", kVerb, out);
      log_paths.push_back(planned[k].string());
    }
  }
  std::string error;
  if (target) {
    target->restoring = false;  // the file is let go and read again below
    if (!e.Detach(*target, &error)) Fail(out, 3013, error, kVerb);
  }
  WriteFile(data_path, std::string_view(bytes).substr(set.data_offset, set.size), kVerb, out);
  if (NameMatches(e.config().faults.damage_restored, st.database)) DamageTablePages(data_path);
  if (target) {
    std::error_code ec;
    if (fs::weakly_canonical(target->path, ec) != fs::weakly_canonical(data_path, ec))
      fs::remove(target->path, ec);
    target->path = data_path.string();
    target->data_file = data_file;
    target->log_files = log_files;
    if (!differential) target->log_paths = log_paths;
    if (!e.Reopen(*target, &error)) Fail(out, 3013, error, kVerb);
  } else {
    target = e.AddDatabase(st.database, data_path.string(), data_file, log_files, &error);
    if (!target) Fail(out, 3013, error, kVerb);
    target->log_paths = log_paths;
  }
  // The restored database carries the backup's place in the log and the base its next
  // differential builds on.
  const uint64_t base = differential ? set.differential_base_lsn : set.checkpoint_lsn;
  const std::string base_guid = differential ? set.differential_base_guid : set.guid;
  if (set.last_lsn > kLsnBase)
    target->lsn = std::max(target->lsn, (set.last_lsn - kLsnBase) / kLsnStep);
  target->diff_base_lsn = base;
  target->diff_base_guid = base_guid;
  e.SaveMeta(*target, "lsn", std::to_string(target->lsn));
  e.SaveMeta(*target, "diff_base_lsn", std::to_string(base));
  e.SaveMeta(*target, "diff_base_guid", base_guid);
  target->restored_base_lsn = base;
  target->restoring = st.norecovery;

  if (st.stats > 0)
    for (int64_t percent = st.stats; percent <= 100; percent += st.stats)
      AddMessage(out, 3211, 10, 1, std::to_string(percent) + " percent processed.");
  const size_t pages = std::max<size_t>(1, (set.size + 8191) / 8192);
  const std::string on_file = " on file " + std::to_string(st.file) + ".";
  AddMessage(out, 4035, 0, 1,
             "Processed " + std::to_string(pages) + " pages for database '" + target->name +
                 "', file '" + data_file + "'" + on_file);
  for (const auto& log : log_files)
    AddMessage(
        out, 4035, 0, 1,
        "Processed 1 pages for database '" + target->name + "', file '" + log + "'" + on_file);
  Succeeded(out, pages + log_files.size(), started, set.size);
}

}  // namespace ardenkeep::standin
