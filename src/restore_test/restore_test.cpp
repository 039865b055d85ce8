#include "restore_test/restore_test.h"

#include <exception>
#include <set>
#include <vector>

#include "common/text.h"

namespace ardenkeep {
namespace {

constexpr uint64_t kKilobyte = 1024;
constexpr uint64_t kMegabyte = 1024 * kKilobyte;

// In MB, or in KB below one MB, so a small database's needs are not all "1 MB"; rounded up for
// what is needed and down for what is free, so the two never look equal when one falls short.
std::string Size(uint64_t bytes, bool round_up) {
  const uint64_t unit = bytes < kMegabyte ? kKilobyte : kMegabyte;
  return std::to_string((bytes + (round_up ? unit - 1 : 0)) / unit) +
         (unit == kKilobyte ? " KB" : " MB");
}

// The configured databases, each once (slots may repeat a name, in any case).
std::vector<std::string> Databases(const Settings& settings) {
  std::vector<std::string> databases;
  for (const std::string& db : settings.BackupDB) {
    if (db.empty()) continue;
    bool seen = false;
    for (const std::string& other : databases) seen = seen || EqualsIgnoreAsciiCase(db, other);
    if (!seen) databases.push_back(db);
  }
  return databases;
}

bool Lists(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names)
    if (EqualsIgnoreAsciiCase(n, name)) return true;
  return false;
}

}  // namespace

std::string ScratchDatabaseName(const std::string& database) {
  return database + "_ArdenkeepCheck";
}

RestoreTest::RestoreTest(const Settings& settings, ComSql& sql, FileSystem& files, Clock& clock,
                         EventLogger& log, ChainRestorer& restorer, RestoreTestRecord& record)
    : settings_(settings),
      sql_(sql),
      files_(files),
      clock_(clock),
      log_(log),
      restorer_(restorer),
      record_(record) {}

void RestoreTest::RunRestoreTests(const std::string& today, JobTally& tally) {
  std::vector<std::string> due;
  std::string unreadable;
  RestoreTestFacts facts;
  try {
    facts = record_.Read();
  } catch (const std::exception& e) {
    unreadable = e.what();
  }
  for (const std::string& db : Databases(settings_)) {
    if (tested_on_[db] == today) continue;
    bool done = false;
    for (const RestoreTestOutcome& o : facts.outcomes)
      done = done || (EqualsIgnoreAsciiCase(o.database, db) && o.when.starts_with(today));
    if (!done) due.push_back(db);
  }
  if (due.empty()) return;
  if (!unreadable.empty()) {
    // Without the record no scratch database can be told from someone else's: nothing is
    // restored, and the failure is told once that day.
    for (const std::string& db : due) {
      tested_on_[db] = today;
      Conclude(db, unreadable, tally);
    }
    return;
  }
  if (!sql_.ConnectDatabase()) {
    // The connect has logged why; the next tick tries again.
    for (const std::string& db : due) CountJobFailure(tally, db, "Database 접속실패!!!");
    return;
  }
  for (const std::string& db : due) {
    tested_on_[db] = today;
    Conclude(db, TestDatabase(db), tally);
  }
  sql_.DisconnectDatabase();
}

std::string RestoreTest::TestDatabase(const std::string& database) {
  const std::string scratch = ScratchDatabaseName(database);
  const std::string& folder = settings_.RestoreTestPath;
  try {
    if (ScratchExists(scratch)) {
      // Only a database the record names as the test's own is dropped: one of the same name
      // that somebody else made may be the only copy of something.
      if (!Lists(record_.Read().scratch, scratch))
        return "a database " + scratch +
               " exists that the restore test did not make; it is left as it is (drop or rename "
               "it to let the test run)";
      if (const std::string left = RemoveScratch(scratch, {}); !left.empty()) return left;
    }
    if (!files_.DirectoryExists(folder) && !files_.CreateDirectories(folder))
      return "the folder " + folder + " (RestoreTestPath) cannot be made";
    const RestorePlan plan = restorer_.PlanRestore(database, scratch, folder);
    if (const std::string short_of = SpaceProblem(plan); !short_of.empty()) return short_of;
    return RestoreAndCheck(database, scratch, plan);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// The record names the scratch database before the server makes it, so a test cut short (the
// service stopped, the machine down) leaves one the next test knows as its own.
std::string RestoreTest::RestoreAndCheck(const std::string& database, const std::string& scratch,
                                         const RestorePlan& plan) {
  record_.MarkScratch(scratch, true);
  std::string reason;
  try {
    restorer_.Restore(database, scratch, settings_.RestoreTestPath);
    std::string errors;
    // Checking a large database takes as long as restoring it: no time limit.
    if (sql_.ExecSqlWithoutTimeLimit(
            "DBCC CHECKDB (" + BracketName(scratch) + ") WITH NO_INFOMSGS, ALL_ERRORMSGS",
            &errors) == -1)
      reason = "DBCC CHECKDB found errors: " + errors;
  } catch (const std::exception& e) {
    reason = std::string("the restore failed: ") + e.what();
  }
  // A failed restore may have left a database in the restoring state and its files: both go.
  const std::string left = RemoveScratch(scratch, plan);
  if (left.empty()) return reason;
  return reason.empty() ? left : reason + "; " + left;
}

std::string RestoreTest::SpaceProblem(const RestorePlan& plan) {
  uint64_t needed = 0;
  for (const RestoredFile& file : plan.files) needed += file.size_bytes;
  // Space that cannot be measured is no reason not to try: the server says when it runs out.
  const std::optional<uint64_t> free = files_.FreeSpace(settings_.RestoreTestPath);
  if (!free || *free >= needed) return {};
  return "not enough space: the restore needs " + Size(needed, true) + " in " +
         settings_.RestoreTestPath + ", " + Size(*free, false) + " are free";
}

bool RestoreTest::ScratchExists(const std::string& scratch) {
  return sql_.OpenQuery("select count(*) from sys.databases where name = N" + SqlLiteral(scratch))
             .FirstInt() > 0;
}

std::string RestoreTest::RemoveScratch(const std::string& scratch, const RestorePlan& plan) {
  try {
    std::string why;
    if (ScratchExists(scratch) && sql_.ExecSql("DROP DATABASE " + BracketName(scratch), &why) == -1)
      return "the scratch database " + scratch + " could not be dropped: " + why;
    // The server removes the files of a database it drops; a restore that failed early may have
    // left some it no longer knows of.
    for (const RestoredFile& file : plan.files)
      if (files_.FileExists(file.path) && !files_.RemoveFile(file.path))
        return "the scratch file " + file.path + " could not be removed";
    record_.MarkScratch(scratch, false);
    return {};
  } catch (const std::exception& e) {
    return "the scratch database " + scratch + " was not dropped: " + e.what();
  }
}

void RestoreTest::Conclude(const std::string& database, const std::string& reason,
                           JobTally& tally) {
  RestoreTestOutcome outcome{database, FormatDateTime(clock_.LocalNow()), reason.empty(), reason};
  std::string unrecorded;
  try {
    record_.KeepOutcome(outcome);
  } catch (const std::exception& e) {
    unrecorded = e.what();
  }
  if (reason.empty()) {
    ++tally.JobsDone;
    log_.LogEvent(database, kRestoreTestPassed);
  } else {
    CountJobFailure(tally, database, std::string(kRestoreTestFailed) + " " + reason);
    log_.LogEventWithDetail(database, kRestoreTestFailed, reason);
  }
  if (!unrecorded.empty()) log_.JournalLine("ardenkeep: " + unrecorded);
}

}  // namespace ardenkeep
