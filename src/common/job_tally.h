#pragma once

#include <string>
#include <vector>

namespace ardenkeep {

// What the jobs of one tick did: each job adds to the tally it is handed, and the tick that
// handed it on turns it into the tick's record and a one-shot run's exit status. A tick starts
// with an empty one, so nothing of a tick carries over into the next.
struct JobTally {
  // Backups, deletions and KeyPart runs that failed. The service itself never acts on it; a
  // one-shot run turns it into its exit status, so scripts can tell a failed job from success.
  int JobFailures = 0;
  // What failed, "<database>: <text>", for every failure counted through CountJobFailure; the
  // status file carries them so an administrator sees what failed, not only how often.
  std::vector<std::string> JobFailureTexts;
  // Backups taken and KeyPart runs completed.
  int JobsDone = 0;
  // The path whose file system the disk-space check found short of space, empty when it did
  // not. The status file carries it, so `status` knows of the warning as the service measured it.
  std::string LowDiskSpacePath;
};

// Counts one failed job together with what it logged about it.
inline void CountJobFailure(JobTally& tally, const std::string& database, const std::string& text) {
  ++tally.JobFailures;
  tally.JobFailureTexts.push_back(database.empty() ? text : database + ": " + text);
}

}  // namespace ardenkeep
