/*
 * Renders a status report, collected by CollectStatus, either as text an administrator reads or as
 * a JSON document for scripts. Both forms carry the same facts: anything absent shows as "none" or
 * "not scheduled" in the text and as null in JSON. StatusCommand collects the report, picks the
 * form and returns the report's exit status. When collection throws an ArdenkeepError, it writes
 * only the message to err and returns kStatusUnreadable.
 */
#include "app/status/status_command.h"

#include <ostream>

#include "app/status/json_text.h"
#include "common/error.h"

namespace ardenkeep {
namespace {

// Bumped only when a member changes meaning or goes away; new members may appear any time.
constexpr int kJsonShapeVersion = 1;

// Used in the result line when the report lists no problems.
constexpr const char* kHealthyMeaning =
    "every database has a full backup inside the retention period, the backups that were due "
    "have their files and the last tick succeeded";

// An absent text becomes JSON null, never an empty string.
Json Optional(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

Json Strings(const std::vector<std::string>& texts) {
  Json::Array array;
  for (const std::string& text : texts) array.emplace_back(text);
  return array;
}

// A missing file gives null for the whole object; a file of unknown size keeps its name and date
// with a null size.
Json FileJson(const std::optional<BackupFileStatus>& file) {
  if (!file) return Json();
  return Json::Object{{"file", file->name},
                      {"date", file->date},
                      {"size", file->size ? Json(*file->size) : Json()}};
}

// An unknown size reads "size unknown" rather than a number, so it is not mistaken for an empty
// file.
std::string SizeText(const std::optional<uint64_t>& size) {
  return size ? std::to_string(*size) + " bytes" : "size unknown";
}

std::string FileText(const std::optional<BackupFileStatus>& file) {
  if (!file) return "none";
  return file->name + "  " + file->date + "  " + SizeText(file->size);
}

// "<name>  <kind>  <taken>  <size>"
std::string CopyText(const CopyFileStatus& copy) {
  return copy.name + "  " + (copy.differential ? "differential" : "full") + "  " + copy.taken +
         "  " + SizeText(copy.size);
}

// Each copy becomes an object using the same kind words as the text form.
Json CopiesJson(const std::vector<CopyFileStatus>& copies) {
  Json::Array array;
  for (const CopyFileStatus& copy : copies) {
    array.emplace_back(Json::Object{{"file", copy.name},
                                    {"database", copy.database},
                                    {"kind", copy.differential ? "differential" : "full"},
                                    {"taken", copy.taken},
                                    {"size", copy.size ? Json(*copy.size) : Json()}});
  }
  return array;
}

// A time that equals the report's now, compared as text, is marked as due at the next tick; no
// time at all reads "not scheduled".
std::string DueText(const std::optional<std::string>& next, const std::string& now) {
  if (!next) return "not scheduled";
  return *next == now ? *next + " (due now: at the next tick)" : *next;
}

// The sink comes from the last tick's record, so it is unknown until a tick has been recorded and
// read; any sink other than "file" reads as the table.
std::string LogSinkText(const StatusReport& report) {
  if (report.last_tick.status != StatusFileRead::Status::kRead)
    return "not known until the service has ticked";
  if (report.last_tick.tick.log_sink == "file") return "the log file only";
  return "table T0245 of BackupDB1 (the log file when an insert fails)";
}

// A passed test shows its time and OK; a failed one shows its time and the reason.
std::string RestoreTestText(const std::optional<RestoreTestOutcome>& test) {
  if (!test) return "none";
  return test->when + (test->passed ? " OK" : " failed: " + test->reason);
}

// last stays null when no test is recorded, and reason is null for a pass.
Json RestoreTestJson(const DatabaseStatus& db) {
  Json last;
  if (const auto& test = db.last_restore_test) {
    last = Json::Object{{"date", test->when},
                        {"outcome", test->passed ? "OK" : "Fail"},
                        {"reason", test->passed ? Json() : Json(test->reason)}};
  }
  return Json::Object{{"last", last}, {"next", Optional(db.next_restore_test)}};
}

// Writes the lines under the Databases heading. Warnings appear only for the conditions that hold,
// and the KeyPart line says the database does not take part instead of giving a due time.
void WriteDatabaseText(const DatabaseStatus& db, const std::string& now, std::ostream& out) {
  out << "  " << db.name << " (BackupDB" << db.slot << ")\n";
  out << "    newest full:          " << FileText(db.newest_full) << "\n";
  out << "    newest differential:  " << FileText(db.newest_differential) << "\n";
  std::string chain;
  // The chain's files are joined in order with " + ", so three files read "A + B + C".
  for (const std::string& name : db.restore_chain) chain += (chain.empty() ? "" : " + ") + name;
  out << "    restore chain:        " << (chain.empty() ? "none" : chain) << "\n";
  for (const CopyFileStatus& copy : db.copies)
    out << "    copy (never deleted): " << CopyText(copy) << "\n";
  for (const std::string& name : db.dated_in_the_future)
    out << "    dated in the future, not counted: " << name << "\n";
  if (!db.full_in_retention) out << "    WARNING: no full backup inside the retention period\n";
  if (db.missed_full)
    out << "    WARNING: the full backup due " << *db.missed_full << " has no file\n";
  if (db.missed_differential)
    out << "    WARNING: the differential backup due " << *db.missed_differential
        << " has no file\n";
  out << "    next full backup:     " << DueText(db.next_full, now) << "\n";
  out << "    next differential:    " << DueText(db.next_differential, now) << "\n";
  out << "    next KeyPart run:     ";
  if (!db.keypart_takes_part) {
    out << "does not take part\n";
  } else {
    out << DueText(db.next_keypart, now)
        << (db.keypart_offered_now ? " (today's run is offered now)" : "") << "\n";
  }
  out << "    last restore test:    " << RestoreTestText(db.last_restore_test) << "\n";
  out << "    next restore test:    " << DueText(db.next_restore_test, now) << "\n";
}

// Covers three cases: no status file, a file that could not be read (its error shown), or the
// recorded tick in full.
void WriteLastTickText(const StatusFileRead& last, std::ostream& out) {
  if (last.status == StatusFileRead::Status::kMissing) {
    out << "  none recorded\n";
  } else if (last.status == StatusFileRead::Status::kUnreadable) {
    out << "  " << last.error << "\n";
  } else {
    const LastTick& t = last.tick;
    out << "  " << t.started << " to " << t.ended << ": " << t.outcome << ", exit status "
        << t.exit_status << "\n";
    out << "  the service had been running since " << t.running_since << "\n";
    std::string stages;
    for (const std::string& stage : t.stages) stages += (stages.empty() ? "" : ", ") + stage;
    out << "  stages: " << (stages.empty() ? "none" : stages) << "\n";
    out << "  jobs done: " << t.jobs_done << ", failed: " << t.job_failures << "\n";
    for (const std::string& failure : t.failures) out << "    failed: " << failure << "\n";
    // Only some failures are named in the record; the rest are counted. With 5 job failures and 3
    // named, the line reads "2 more"; a count not above the named ones prints no such line.
    const int untold = t.job_failures - static_cast<int>(t.failures.size());
    if (untold > 0) out << "    failed: " << untold << " more (their events are in the log)\n";
    if (!t.error.empty()) out << "  ended early: " << t.error << "\n";
  }
}

}  // namespace

// The sections always come in this order, each after a blank line, even when they are empty.
void WriteStatusText(const StatusReport& report, std::ostream& out) {
  out << "Ardenkeep status at " << report.now << "\n";

  // What needs attention comes before the details, the cause to look at first at its top.
  out << "\nProblems\n";
  // An empty list prints "none", so the heading never stands bare.
  if (report.problems.empty()) out << "  none\n";
  for (const StatusProblem& problem : report.problems) out << "  " << problem.text << "\n";

  out << "\nSettings in effect (" << report.settings_path << ")\n";
  std::string section;
  for (const SettingInEffect& setting : report.settings) {
    // A section heading prints whenever the section differs from the previous setting's, so
    // settings must arrive grouped by section. The first heading prints because section starts
    // empty, unless the first setting's section is empty too.
    if (setting.info->section != section) {
      section = setting.info->section;
      out << "  [" << section << "]\n";
    }
    out << "  " << setting.info->name << " = " << setting.shown
        << (setting.from_file ? "    (file)" : "    (default: " + setting.default_text + ")")
        << "\n";
  }

  out << "\nSchedule\n";
  for (const std::string& line : report.schedule_words) out << "  " << line << "\n";

  out << "\nDatabases\n";
  if (report.databases.empty()) out << "  none configured\n";
  for (const DatabaseStatus& db : report.databases) WriteDatabaseText(db, report.now, out);
  if (!report.other_copies.empty()) out << "  copies of other databases (never deleted):\n";
  for (const CopyFileStatus& copy : report.other_copies) out << "    " << CopyText(copy) << "\n";

  if (!report.restore_test_error.empty())
    out << "  restore tests: " << report.restore_test_error << "\n";

  out << "\nEvent log\n";
  out << "  sink: " << LogSinkText(report) << "\n";
  if (!report.log_error.empty()) {
    out << "  " << report.log_error << "\n";
  } else if (report.log_lines.empty()) {
    out << "  " << report.log_file << ": no events\n";
  } else {
    out << "  last events in " << report.log_file << ":\n";
    for (const std::string& line : report.log_lines) out << "    " << line << "\n";
  }

  out << "\nLast tick\n";
  WriteLastTickText(report.last_tick, out);

  // The result line quotes only the first problem, the one listed at the top of Problems.
  out << "\nResult: " << report.exit_status << " ("
      << (report.problems.empty() ? kHealthyMeaning : report.problems[0].text) << ")\n";
}

// Builds the whole document in memory and writes it in one piece. Every member is written each
// time, with null where a value is absent, and the members follow the order of the text form.
void WriteStatusJson(const StatusReport& report, std::ostream& out) {
  Json::Array settings;
  for (const SettingInEffect& setting : report.settings) {
    settings.emplace_back(Json::Object{{"section", setting.info->section},
                                       {"name", setting.info->name},
                                       {"value", setting.shown},
                                       {"source", setting.from_file ? "file" : "default"}});
  }
  Json::Array databases;
  for (const DatabaseStatus& db : report.databases) {
    databases.emplace_back(
        Json::Object{{"slot", db.slot},
                     {"name", db.name},
                     {"newest_full", FileJson(db.newest_full)},
                     {"newest_differential", FileJson(db.newest_differential)},
                     {"restore_chain", Strings(db.restore_chain)},
                     {"copies", CopiesJson(db.copies)},
                     {"dated_in_the_future", Strings(db.dated_in_the_future)},
                     {"full_in_retention", db.full_in_retention},
                     {"missed_full", Optional(db.missed_full)},
                     {"missed_differential", Optional(db.missed_differential)},
                     {"next_full", Optional(db.next_full)},
                     {"next_differential", Optional(db.next_differential)},
                     {"keypart", Json::Object{{"takes_part", db.keypart_takes_part},
                                              {"offered_now", db.keypart_offered_now},
                                              {"next", Optional(db.next_keypart)}}},
                     {"restore_test", RestoreTestJson(db)}});
  }
  const StatusFileRead& last = report.last_tick;
  Json last_tick;
  // last_tick stays null unless the record was read. When the record could not be read, its error
  // goes to last_tick_error instead; when it is missing, both are null.
  if (last.status == StatusFileRead::Status::kRead) {
    const LastTick& t = last.tick;
    last_tick =
        Json::Object{{"running_since", t.running_since},
                     {"started", t.started},
                     {"ended", t.ended},
                     {"stages", Strings(t.stages)},
                     {"outcome", t.outcome},
                     {"exit_status", t.exit_status},
                     {"jobs_done", t.jobs_done},
                     {"job_failures", t.job_failures},
                     {"failures", Strings(t.failures)},
                     {"low_disk_space", t.low_disk_space.empty() ? Json() : Json(t.low_disk_space)},
                     {"error", t.error.empty() ? Json() : Json(t.error)}};
  }
  Json::Array problems;
  for (const StatusProblem& problem : report.problems)
    problems.emplace_back(
        Json::Object{{"exit_status", problem.exit_status}, {"text", problem.text}});
  const Json document = Json::Object{
      {"shape", kJsonShapeVersion},
      {"now", report.now},
      {"exit_status", report.exit_status},
      {"problems", problems},
      {"settings_file", report.settings_path},
      {"settings", settings},
      {"schedule",
       Json::Object{
           {"built_in", report.built_in_schedule},
           {"runs_jobs", report.runs_jobs},
           {"backup_folder", report.backup_folder},
           {"retention_days", report.retention_days},
           {"retention_from", report.retention_from.empty() ? Json() : Json(report.retention_from)},
           {"tick_seconds", report.tick_seconds},
           {"words", Strings(report.schedule_words)}}},
      {"databases", databases},
      {"other_copies", CopiesJson(report.other_copies)},
      {"free_space",
       Json::Object{{"path", report.space_path.empty() ? Json() : Json(report.space_path)},
                    {"bytes", report.free_bytes ? Json(*report.free_bytes) : Json()}}},
      {"event_log",
       Json::Object{{"sink", last.status == StatusFileRead::Status::kRead ? Json(last.tick.log_sink)
                                                                          : Json()},
                    {"log_file", report.log_file},
                    {"last_lines", Strings(report.log_lines)},
                    {"error", report.log_error.empty() ? Json() : Json(report.log_error)}}},
      {"last_tick", last_tick},
      {"restore_test_error",
       report.restore_test_error.empty() ? Json() : Json(report.restore_test_error)},
      {"last_tick_error",
       last.status == StatusFileRead::Status::kUnreadable ? Json(last.error) : Json()}};
  out << document.Dump();
}

// Because a collection failure returns before either writer runs, a script reading out gets either
// a full document or nothing.
int StatusCommand(FileSystem& fs, const std::string& home, const std::string& default_password,
                  const LocalTime& now, bool json, std::ostream& out, std::ostream& err) {
  StatusReport report;
  try {
    report = CollectStatus(fs, home, default_password, now);
  } catch (const ArdenkeepError& e) {
    err << "ardenkeep: " << e.what() << "\n";
    return kStatusUnreadable;
  }
  if (json) {
    WriteStatusJson(report, out);
  } else {
    WriteStatusText(report, out);
  }
  return report.exit_status;
}

}  // namespace ardenkeep
