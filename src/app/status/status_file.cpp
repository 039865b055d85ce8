/*
 * Writes and reads the status file as a profile text with two sections. StatusFileText renders a
 * TickRecord as key=value lines under LastTick, plus the failures numbered under Failures.
 * StatusFileWriter writes that text atomically while holding the writer lock. ReadStatusFile
 * parses the text back into a LastTick. Both sides share the section names, the stage separator
 * and the file mode, so a change to one of them must hold for both.
 */
#include "app/status/status_file.h"

#include <cstdint>
#include <exception>
#include <map>

#include "app/exit_status.h"
#include "common/clock.h"
#include "common/process_values.h"
#include "common/profile_file.h"
#include "common/text.h"

namespace ardenkeep {
namespace {

constexpr const char* kTickSection = "LastTick";
constexpr const char* kFailuresSection = "Failures";
constexpr const char* kStageSeparator = ", ";
constexpr unsigned kStatusFileMode = 0640;

const char* OutcomeName(TickOutcome outcome) {
  switch (outcome) {
    case TickOutcome::kJobsReached:
      return "jobs reached";
    case TickOutcome::kJobsNotReached:
      return "jobs not reached";
    case TickOutcome::kEndedEarly:
      return "ended early";
    case TickOutcome::kNoBackupCanRun:
      return "no backup can run";
  }
  // Reached only for a value outside the enumeration, which leaves the Outcome entry empty.
  return "";
}

std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  // Empty text gives no parts rather than one empty part, so a tick with no stages reads back as
  // an empty list; "a, b" gives {"a", "b"}.
  if (text.empty()) return parts;
  size_t from = 0;
  for (size_t at; (at = text.find(separator, from)) != std::string::npos;
       from = at + separator.size())
    parts.push_back(text.substr(from, at - from));
  parts.push_back(text.substr(from));
  return parts;
}

}  // namespace

std::string StatusFileText(const TickRecord& record) {
  std::string stages;
  for (const std::string& stage : record.stages)
    stages += (stages.empty() ? "" : kStageSeparator) + stage;
  std::string text = std::string("[") + kTickSection + "]\n";
  const auto entry = [&](const char* key, const std::string& value) {
    text += std::string(key) + "=" + OneLine(value) + "\n";
  };
  entry("RunningSince", FormatDateTime(record.running_since));
  entry("Started", FormatDateTime(record.started));
  entry("Ended", FormatDateTime(record.ended));
  entry("Stages", stages);
  entry("Outcome", OutcomeName(record.outcome));
  // The exit status is worked out here from the outcome and the failure count, so the reader takes
  // the recorded number and does not derive it again.
  entry("ExitStatus", std::to_string(OnceExitStatus(record.outcome, record.job_failures)));
  entry("JobsDone", std::to_string(record.jobs_done));
  entry("JobFailures", std::to_string(record.job_failures));
  entry("Error", record.error);
  entry("LogSink", record.log_sink == LogSink::kFileOnly ? "file" : "table");
  entry("LowDiskSpace", record.low_disk_space);
  text += std::string("[") + kFailuresSection + "]\n";
  for (size_t i = 0; i < record.failures.size(); ++i)
    text += std::to_string(i + 1) + "=" + OneLine(record.failures[i]) + "\n";
  return text;
}

StatusFileWriter::StatusFileWriter(FileSystem& fs, const std::string& home,
                                   std::ostream* diagnostics)
    : fs_(fs), path_(home + kStatusFileName), diagnostics_(diagnostics) {}

void StatusFileWriter::RecordTick(const TickRecord& record) {
  // The writer lock is what lets the rewrite remove temporaries a killed writer left behind.
  const auto lock = fs_.LockFile(WriterLockPath(path_), kLockFileMode);
  // A lock that was not taken and a write that failed both fall through to the one diagnostic
  // line; the tick itself is not failed.
  if (lock && fs_.WriteFileAtomic(path_, StatusFileText(record), kStatusFileMode)) return;
  if (diagnostics_ == nullptr) return;
  const std::string refused = RefusedEntry(fs_, path_);
  *diagnostics_ << "ardenkeep: the status file " << path_ << " was not written"
                << (refused.empty() ? "" : ": " + refused) << std::endl;
}

StatusFileRead ReadStatusFile(FileSystem& fs, const std::string& home) {
  const std::string path = home + kStatusFileName;
  StatusFileRead read;
  // A missing file keeps the default kMissing; every later early return reports kUnreadable with a
  // reason.
  if (!fs.FileExists(path)) return read;
  read.status = StatusFileRead::Status::kUnreadable;
  std::map<std::string, std::string> entries;
  std::vector<std::pair<std::string, std::string>> failures;
  try {
    const ProfileFile file(fs, path, kStatusFileMode, "status file");
    // A key that appears twice keeps its last value.
    for (auto& [key, value] : file.Entries(kTickSection)) entries[key] = value;
    failures = file.Entries(kFailuresSection);
  } catch (const std::exception& e) {
    read.error = e.what();
    return read;
  }
  LastTick& tick = read.tick;
  const auto number = [&](const char* key, int& out) {
    int32_t value = 0;
    // A key that is absent reads as an empty string through operator[]; any of the three numbers
    // failing to parse makes the whole file unreadable.
    if (!ParseSignedInt(entries[key], value)) return false;
    out = value;
    return true;
  };
  if (!number("ExitStatus", tick.exit_status) || !number("JobsDone", tick.jobs_done) ||
      !number("JobFailures", tick.job_failures)) {
    read.error = path + " is not a status file this version writes";
    return read;
  }
  // Text entries that are absent read as empty without an error.
  tick.running_since = entries["RunningSince"];
  tick.started = entries["Started"];
  tick.ended = entries["Ended"];
  tick.stages = Split(entries["Stages"], kStageSeparator);
  tick.outcome = entries["Outcome"];
  tick.error = entries["Error"];
  tick.log_sink = entries["LogSink"];
  tick.low_disk_space = entries["LowDiskSpace"];
  for (auto& [key, value] : failures) tick.failures.push_back(value);
  read.status = StatusFileRead::Status::kRead;
  return read;
}

}  // namespace ardenkeep
