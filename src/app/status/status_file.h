#pragma once

// The status file "Ardenkeep.status" in the home folder: what the last tick did. The service
// rewrites it after every tick; `ardenkeep status` reads it. It is a plain profile file in
// UTF-8 (README.md shows its entries), so an administrator can also read it with `cat`.

#include <ostream>
#include <string>
#include <vector>

#include "common/file_system.h"
#include "service/service_ports.h"

namespace ardenkeep {

inline constexpr const char* kStatusFileName = "Ardenkeep.status";

// The last tick as the status file tells it.
struct LastTick {
  std::string running_since;  // "yyyy-mm-dd hh:nn:ss": the start of the service that ran it
  std::string started;        // "yyyy-mm-dd hh:nn:ss", local time
  std::string ended;
  std::vector<std::string> stages;    // the stages begun, in order
  std::string outcome;                // "jobs reached", "jobs not reached" or "ended early"
  int exit_status = 0;                // what `run --once` exits with after such a tick
  int jobs_done = 0;                  // backups taken, KeyPart runs completed
  int job_failures = 0;               // backups, deletions and KeyPart runs that failed
  std::vector<std::string> failures;  // "<database>: <text>", one per failure that gave one
  std::string error;                  // what ended the tick early; empty otherwise
  std::string log_sink;               // "table" (T0245 first) or "file" (the log file only)
  std::string low_disk_space;         // the path the tick's disk-space check warned of; empty: none
};

// The file's whole text for `record`.
std::string StatusFileText(const TickRecord& record);

// Rewrites the status file after every tick, atomically: a reader sees the last record or the
// one before, never half of one. A file that cannot be written costs one line on
// `diagnostics`, never the tick.
class StatusFileWriter : public TickRecorder {
 public:
  StatusFileWriter(FileSystem& fs, const std::string& home, std::ostream* diagnostics);
  void RecordTick(const TickRecord& record) override;

 private:
  FileSystem& fs_;
  std::string path_;
  std::ostream* diagnostics_;
};

struct StatusFileRead {
  enum class Status { kRead, kMissing, kUnreadable };
  Status status = Status::kMissing;
  LastTick tick;      // kRead
  std::string error;  // kUnreadable: why
};

StatusFileRead ReadStatusFile(FileSystem& fs, const std::string& home);

}  // namespace ardenkeep
