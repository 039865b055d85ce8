#pragma once

// What `ardenkeep status` finds, gathered without connecting to anything: the settings in
// effect, the schedule and when each job is next due, the backup files, the log and the last
// tick. Rendering is status_command's.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/config_command.h"
#include "app/status/status_file.h"
#include "common/clock.h"
#include "common/file_system.h"
#include "restore_test/restore_test_record.h"
#include "settings/settings_file.h"

namespace ardenkeep {

// Exit statuses of `status` (README.md lists them). When several apply, the first of these.
inline constexpr int kStatusHealthy = 0;     // every database has a full backup inside the
                                             // retention period and the last tick succeeded
inline constexpr int kStatusUnreadable = 1;  // the settings file cannot be read
// 2 is a wrong command line, as for every command.
inline constexpr int kStatusNoRecentFull = 3;    // a database lacks a recent full backup
inline constexpr int kStatusLastTickFailed = 4;  // the last tick's exit status was not 0
inline constexpr int kStatusNoTickRecorded = 5;  // no status file, or one that cannot be read
// The service is not keeping the backups: its schedule can run none, its last tick is too long
// ago, the backup drive is short of space, or a backup whose time has come has no file.
inline constexpr int kStatusNotKeepingUp = 6;

// How many of the log file's last events are shown.
inline constexpr size_t kLogLinesShown = 10;

struct BackupFileStatus {
  std::string name;
  std::string date;              // "yyyy-mm-dd", from the name
  std::optional<uint64_t> size;  // bytes; nothing when it cannot be examined
};

// An administrator's copy (`ardenkeep backup`): the schedule never counts it and the retention
// pass never deletes it.
struct CopyFileStatus {
  std::string name;
  std::string database;  // as the name gives it
  bool differential = false;
  std::string taken;             // "yyyy-mm-dd hh:mm:ss", from the name
  std::optional<uint64_t> size;  // bytes; nothing when it cannot be examined
};

struct DatabaseStatus {
  int slot = 0;  // 1 ... 6, as BackupDB1 ... BackupDB6
  std::string name;
  // Files dated after today count for nothing (see NewestBackupFile): they are listed apart.
  std::optional<BackupFileStatus> newest_full;
  std::optional<BackupFileStatus> newest_differential;
  std::vector<std::string> dated_in_the_future;
  // The newest full backup, then the newest differential dated on or after its day: what a
  // restore takes. Empty without a full backup.
  std::vector<std::string> restore_chain;
  std::vector<CopyFileStatus> copies;  // oldest first
  bool full_in_retention = false;
  // "yyyy-mm-dd hh:mm" from which the scheduler next runs the job (at the first tick then);
  // nothing when the schedule never runs it within the search horizon.
  std::optional<std::string> next_full;
  std::optional<std::string> next_differential;
  bool keypart_takes_part = false;
  bool keypart_offered_now = false;         // today's KeyPart window is open
  std::optional<std::string> next_keypart;  // the next window after today's
  // The last moment, "yyyy-mm-dd hh:mm", from which the scheduler offered the job, when the
  // service had its chance at it (a tick came after it, from a service already running or on
  // that day) and its day inside the retention period has no file.
  std::optional<std::string> missed_full;
  std::optional<std::string> missed_differential;
  // The outcome of the database's last restore test; nothing when it has never had one.
  std::optional<RestoreTestOutcome> last_restore_test;
  // When the next restore test is offered; nothing while RestoreTest is off.
  std::optional<std::string> next_restore_test;
};

// Something that keeps `status` from exit status 0, and that status.
struct StatusProblem {
  int exit_status = kStatusHealthy;
  std::string text;
};

struct StatusReport {
  std::string now;  // "yyyy-mm-dd hh:mm"
  std::string settings_path;
  std::vector<SettingInEffect> settings;
  bool built_in_schedule = false;
  bool runs_jobs = false;  // a backup folder and a database are set
  std::string backup_folder;
  int retention_days = 0;      // 0: files are never deleted
  std::string retention_from;  // "yyyy-mm-dd": the oldest day inside the period; empty for 0
  int tick_seconds = 0;
  std::vector<std::string> schedule_words;
  std::vector<DatabaseStatus> databases;
  // Copies of databases in no BackupDB slot, oldest first.
  std::vector<CopyFileStatus> other_copies;
  std::string log_file;
  std::vector<std::string> log_lines;  // "yyyy-mm-dd hh:nn:ss zzz  text", oldest first
  std::string log_error;               // the log file cannot be read
  StatusFileRead last_tick;
  std::string restore_test_error;  // the restore tests' file cannot be read
  // The file system of the disk-space check's path (empty: none set) and its free bytes now,
  // nothing when it cannot be measured.
  std::string space_path;
  std::optional<uint64_t> free_bytes;
  // Root causes first (a schedule that can run no backup, a service that stopped ticking, a
  // full disk) and their symptoms after them; the first decides `exit_status`.
  std::vector<StatusProblem> problems;
  int exit_status = kStatusHealthy;
};

// Gathers the report for the home folder `home` (ends in a separator) at `now`. Raises
// ArdenkeepError when the settings file exists and cannot be read.
StatusReport CollectStatus(FileSystem& fs, const std::string& home,
                           const std::string& default_password, const LocalTime& now);

}  // namespace ardenkeep
