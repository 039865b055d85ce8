/*
 * Runs one KeyPart maintenance pass over a single database. RunKeyPart connects and RunGuarded
 * reads the T0500 row, then asks RunIsDue whether a run is due. If so, it marks the start, empties
 * T0501, and fills selections_ and stem07_, which the KeyPartGroup reads by reference. It then
 * runs the selected groups in kGroups order until one fails. Complete, Fail and BreakOff each
 * write the outcome to T0500, log it and report it. A completed run is counted after its report; a
 * failed or broken-off one is counted before any write.
 */
#include "keypart/keypart.h"

#include <array>
#include <exception>
#include <vector>

#include "monitor/report_codes.h"

namespace ardenkeep {
namespace {

// Pairs a T0500 column with the tState field that receives its text; the run copies every pair
// once it has marked its start.
struct Selection {
  const char* column;
  std::string tState::*field;
};

// The sixteen selection columns: group selections C011-C017 and step selections C031-C039, the
// same columns RunGuarded's select names after C003.
constexpr std::array<Selection, 16> kSelections = {{
    {"C011", &tState::C011},
    {"C012", &tState::C012},
    {"C013", &tState::C013},
    {"C014", &tState::C014},
    {"C015", &tState::C015},
    {"C016", &tState::C016},
    {"C017", &tState::C017},
    {"C031", &tState::C031},
    {"C032", &tState::C032},
    {"C033", &tState::C033},
    {"C034", &tState::C034},
    {"C035", &tState::C035},
    {"C036", &tState::C036},
    {"C037", &tState::C037},
    {"C038", &tState::C038},
    {"C039", &tState::C039},
}};

struct Group {
  const char* code;
  std::string tState::*selection;
};

// Groups run in this order. Each is entered only when its selection field holds "1" and every
// earlier group succeeded. The code is also handed to KeyPartGroup, which maps it to its status
// column.
constexpr std::array<Group, 7> kGroups = {{{"HD", &tState::C011},
                                           {"DS", &tState::C012},
                                           {"DB", &tState::C013},
                                           {"DT", &tState::C014},
                                           {"SY", &tState::C015},
                                           {"SS", &tState::C016},
                                           {"OT", &tState::C017}}};

// Whether the T0500 row asks for a run. Dates compare as texts "yyyy-mm-dd".
bool RunIsDue(const std::string& mode, const std::string& today, const SqlResult& row) {
  // Mode "1" runs only on an explicit request (C001 = "3"), mode "2" is the daily schedule, and
  // any other mode never runs. Example in mode "2": C002 a week before today with C001 = "1"
  // passes both checks and runs. Once Complete sets C002 to today, the first check stops it. After
  // Fail, C001 = "0" with C003 already today, so the second check stops it.
  const std::string c001 = row.Text(0, "C001");
  if (mode == "1") return c001 == "3";
  if (mode != "2") return false;
  if (row.Text(0, "C002") >= today) return false;         // today's run completed
  return !(c001 == "0" && row.Text(0, "C003") == today);  // today's run failed
}

}  // namespace

// groups_ is initialised last and keeps references to selections_ and stem07_, so it reads
// whatever RunGuarded writes into them before the first group.
KeyPart::KeyPart(ComSql& sql, Clock& clock, EventLogger& events, ReportSender& reports,
                 ServiceState& state)
    : sql_(sql),
      clock_(clock),
      events_(events),
      reports_(reports),
      state_(state),
      statements_(sql),
      groups_(statements_, events, selections_, stem07_) {}

void KeyPart::RunKeyPart(const std::string& mode, const std::string& today, const std::string& db,
                         JobTally& tally) {
  // A failed connect returns without touching the tally and without a disconnect.
  if (!sql_.ConnectDatabase()) return;
  try {
    RunGuarded(mode, today, db, tally);
  } catch (const std::exception& error) {
    // Counted first: the exception path itself may raise.
    CountJobFailure(tally, db, std::string("KeyPart 정리 Exception: ") + error.what());
    // If writing, logging or reporting the exception itself raises, the connection is still closed
    // before that error leaves.
    try {
      BreakOff(db, error.what());
    } catch (...) {
      sql_.DisconnectDatabase();
      throw;
    }
  }
  sql_.DisconnectDatabase();
}

void KeyPart::RunGuarded(const std::string& mode, const std::string& today, const std::string& db,
                         JobTally& tally) {
  // Table qualifies names with db (the tests expect [db].dbo.T0500), so the status writes name
  // that database explicitly.
  statements_.Use(db);
  const SqlResult row = statements_.Query(
      "select C001,C002,C003,C011,C012,C013,C014,C015,C016,C017,C031,C032,C033,C034,C035,C036,"
      "C037,C038,C039 from " +
      statements_.Table("T0500") + " ");
  // A database without a T0500 row does nothing. A missing table raises from the query instead and
  // ends in BreakOff.
  if (row.Empty() || !RunIsDue(mode, today, row)) return;

  // C001 = "2" marks the run as started. C003 takes today from the clock, which RunIsDue later
  // compares to hold back a second scheduled attempt after a failure. The group statuses C021-C027
  // and the step statuses are reset, so unselected ones read "0" at the end.
  std::vector<T0500Set> start = {{"C001", "2"}, {"C003", Today()}};
  for (int group = 1; group <= 7; ++group) start.push_back({"C02" + std::to_string(group), "0"});
  for (const T0500Set& cleared : StepStatusesCleared()) start.push_back(cleared);
  start.push_back({"C051", "KeyPart 정리 시작(" + db + ")"});
  // The third member makes the value go out unquoted (C052 = 0), as the expected statements in the
  // tests show.
  start.push_back({"C052", "0", true});
  start.push_back({"C053", "0", true});
  start.push_back({"C054", Now()});
  start.push_back({"C055", ""});
  statements_.UpdateT0500(start);
  // T0501 may hold many rows; emptying it is part of the run like the key procedures.
  statements_.ExecWithoutTimeLimit("delete from " + statements_.Table("T0501"));

  // Copied only once the run is due, so a call that is not due leaves the previous selections in
  // place.
  for (const Selection& s : kSelections) selections_.*s.field = row.Text(0, s.column);
  events_.LogEvent(db, "KeyPart정리 시작!!");
  LookUpStem07();

  // After the first failing group no further group is called or given a start entry, so their
  // status stays "0" from the reset above.
  bool success = true;
  for (const Group& group : kGroups)
    if (success && selections_.*group.selection == "1")
      success = groups_.RunKeyPartGroup(group.code, db);
  if (success) {
    Complete(db, tally);
  } else {
    Fail(db, tally);
  }
}

// Any value but "2", including no SETUP row or an empty C004, becomes "1", so the group steps
// always pass "1" or "2".
void KeyPart::LookUpStem07() {
  stem07_.clear();
  const SqlResult setup = statements_.Query("select C004 from " + statements_.Table("SETUP") +
                                            " where C001 = 'STEM' and C003 = '07' ");
  if (!setup.Empty()) stem07_ = setup.Text(0, "C004");
  if (stem07_ != "2") stem07_ = "1";
}

void KeyPart::Complete(const std::string& db, JobTally& tally) {
  // C002 = today keeps a scheduled run from repeating that day; C001 = "1" keeps a requested run
  // from repeating.
  statements_.UpdateT0500({{"C001", "1"},
                           {"C002", Today()},
                           {"C051", "KeyPart정리 완료!!!"},
                           {"C052", "0", true},
                           {"C053", "0", true},
                           {"C055", Now()}});
  events_.LogEvent(db, "KeyPart정리 완료!!!");
  Report(db, kKeyPartDone);
  // After the report: a run whose report raised is counted as failed instead.
  ++tally.JobsDone;
}

void KeyPart::Fail(const std::string& db, JobTally& tally) {
  // Fail leaves C002 alone, so a failed scheduled run is held back only by C001 = "0" together
  // with C003 = today.
  CountJobFailure(tally, db, "keyPart 정리 Error!!!");
  statements_.UpdateT0500({{"C001", "0"}, {"C051", "KeyPart정리 Error!!!"}, {"C055", Now()}});
  events_.LogEvent(db, "keyPart 정리 Error!!!");
  Report(db, kKeyPartFailed);
}

void KeyPart::BreakOff(const std::string& db, const std::string& message) {
  // Same status as Fail but with the exception text in the log; the caller has already counted the
  // failure.
  statements_.UpdateT0500({{"C001", "0"}, {"C051", "KeyPart정리 Exception!!!"}, {"C055", Now()}});
  events_.LogEvent(db, "KeyPart 정리 Exception: " + message);
  Report(db, kKeyPartFailed);
}

void KeyPart::Report(const std::string& db, const std::string& result_code) {
  // The last argument is always empty; the result code tells a completed run from a failed or
  // broken-off one.
  reports_.SendReport(kKeyPartReport, state_.CustomerCode, state_.ComputerName, db, result_code,
                      "");
}

// Both read the injected clock, so tests fix the dates and times written to T0500.
std::string KeyPart::Today() { return FormatDate(clock_.LocalNow()); }

std::string KeyPart::Now() { return FormatDateTime(clock_.LocalNow()); }

}  // namespace ardenkeep
