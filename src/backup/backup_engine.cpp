#include "backup/backup_engine.h"

#include <exception>
#include <vector>

#include "backup/backup_naming.h"
#include "backup/backup_statements.h"
#include "backup/log_clearing.h"
#include "monitor/report_codes.h"

namespace ardenkeep {
namespace {

constexpr BackupEngine::Outcomes kFullOutcomes{"Full Backup 완료", "Full Backup Fail!!!",
                                               kFullBackupDone, kFullBackupFailed};
constexpr BackupEngine::Outcomes kDifferentialOutcomes{
    "Increment Backup 완료", "Increment Backup Fail!!!", kDifferentialBackupDone,
    kDifferentialBackupFailed};

}  // namespace

BackupEngine::BackupEngine(const Settings& settings, ServiceState& state, ProcessValues& values,
                           ComSql& sql, FileSystem& files, Clock& clock, EventLogger& log,
                           ReportSender& reports, BackupWritten* written)
    : settings_(settings),
      state_(state),
      values_(values),
      sql_(sql),
      files_(files),
      log_(log),
      reports_(reports),
      written_(written),
      housekeeping_(settings, state, files, clock, log, reports) {}

void BackupEngine::RunFullBackups(const std::string& day, JobTally& tally) {
  RunBackups(day, ".ful", &BackupEngine::FullBackupDatabase, kFullOutcomes, tally);
}

void BackupEngine::RunDifferentialBackups(const std::string& day, JobTally& tally) {
  RunBackups(day, ".inc", &BackupEngine::DifferentialBackupDatabase, kDifferentialOutcomes, tally);
}

void BackupEngine::DeleteOldFiles(std::span<const std::string> databases, JobTally& tally) {
  housekeeping_.DeleteOldFiles(databases, tally);
}

void BackupEngine::CheckDiskSpace(JobTally& tally) { housekeeping_.CheckDiskSpace(tally); }

void BackupEngine::RunBackups(const std::string& day, const std::string& extension,
                              BackupOne backup, const Outcomes& outcomes, JobTally& tally) {
  // A folder that cannot be created is not an error here: the server's refusal to write the
  // file reports it, once per database.
  if (!files_.DirectoryExists(settings_.BKPath)) files_.CreateDirectories(settings_.BKPath);
  CheckDiskSpace(tally);

  std::vector<std::string> due;
  for (const std::string& db : settings_.BackupDB) {
    if (db.empty()) continue;
    const std::string path = BackupFilePath(settings_.BKPath, db, day, extension);
    // The server opens the file by its name and follows a symbolic link there, even one that
    // leads nowhere yet: it would write the backup wherever the link points. Such an entry is
    // neither the day's backup nor a place to make it.
    if (const std::string kind = files_.NotRegularFile(path); !kind.empty()) {
      RefuseBackup(db,
                   path + " is " + kind + ", not a regular file: no backup is written through it",
                   outcomes, tally);
    } else if (!files_.FileExists(path)) {
      due.push_back(db);
    }
  }
  // Most ticks end here: nothing is due, so the server is not even contacted.
  if (due.empty()) return;
  if (!sql_.ConnectDatabase()) {
    // The connect has logged why; each due backup has failed as surely as a refused one.
    for (const std::string& db : due) CountJobFailure(tally, db, "Database 접속실패!!!");
    return;
  }
  for (const std::string& db : due) {
    const std::string name = BackupFileName(db, day, extension);
    const std::string path = JoinPath(settings_.BKPath, name);
    if ((this->*backup)(db, path, tally) && settings_.Verify) VerifyBackup(db, path, name, tally);
  }
  sql_.DisconnectDatabase();
}

void BackupEngine::VerifyBackup(const std::string& db, const std::string& path,
                                const std::string& name, JobTally& tally) {
  // Reading the file back takes about as long as writing it: no time limit, as for the backup.
  std::string reason;
  if (sql_.ExecSqlWithoutTimeLimit(VerifyBackupStatement(path, settings_.BackupChecksum),
                                   &reason) != -1)
    return;
  // The file stays: the server took the backup, whatever it is worth, and deleting it would only
  // start the day's backup again, with its events and reports, on the next tick.
  const std::string event = "Backup Verify Fail!!! " + name;
  CountJobFailure(tally, db, event);
  log_.LogEventWithDetail(db, event, reason);
}

bool BackupEngine::FullBackupDatabase(const std::string& db, const std::string& path,
                                      JobTally& tally) {
  std::string reason;
  if (!ClearTransactionLog(sql_, log_, state_, db, reason, tally))
    log_.LogEventWithDetail(db, "Database LogClear Error!!!", reason);
  return BackupAndReport(
      db, path,
      FullBackupStatement(db, path, values_.CompressionSupported, settings_.BackupChecksum),
      kFullOutcomes, tally);
}

bool BackupEngine::DifferentialBackupDatabase(const std::string& db, const std::string& path,
                                              JobTally& tally) {
  return BackupAndReport(
      db, path,
      DifferentialBackupStatement(db, path, values_.CompressionSupported, settings_.BackupChecksum),
      kDifferentialOutcomes, tally);
}

void BackupEngine::RefuseBackup(const std::string& db, const std::string& why,
                                const Outcomes& outcomes, JobTally& tally) {
  CountJobFailure(tally, db, outcomes.fail_event);
  log_.LogEventWithDetail(db, outcomes.fail_event, why);
  reports_.SendReport(kJobReport, state_.CustomerCode, state_.ComputerName, db, outcomes.fail_code,
                      "");
}

bool BackupEngine::BackupAndReport(const std::string& db, const std::string& path,
                                   const std::string& statement, const Outcomes& outcomes,
                                   JobTally& tally) {
  bool success = false;
  // The server's reason travels with the failure event to the journal: a full disk, a folder
  // the server cannot write and a database it does not have all fail the same event.
  std::string reason;
  try {
    if (sql_.ExecSqlWithoutTimeLimit(statement, &reason) != -1) {
      if (written_ != nullptr) written_->BackupFileWritten(db, path);
      log_.LogEvent(db, outcomes.done_event);
      success = true;
      ++tally.JobsDone;
    } else {
      // The statement only runs when the day's file did not exist, so a file there now is what
      // the failed statement left (a backup cut short by a full disk, say). Left in place it
      // would count as the day's backup and no later tick would try again.
      files_.RemoveFile(path);
    }
  } catch (const std::exception& e) {
    // The completion event could not be written: the attempt counts as failed.
    success = false;
    reason = e.what();
  }
  if (!success) {
    CountJobFailure(tally, db, outcomes.fail_event);
    log_.LogEventWithDetail(db, outcomes.fail_event, reason);
  }
  // Every attempt is reported, whatever its outcome; a send error leaves the whole run.
  reports_.SendReport(kJobReport, state_.CustomerCode, state_.ComputerName, db,
                      success ? outcomes.done_code : outcomes.fail_code, "");
  return success;
}

}  // namespace ardenkeep
