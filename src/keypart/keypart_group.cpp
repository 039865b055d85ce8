/*
 * Runs the steps of one KeyPart table group against the database. RunKeyPartGroup writes the
 * group's start to its T0500 status column, then runs the two statused steps and the seven plain
 * steps in table order. Each step runs only when its tState selection is "1", and the first
 * failure stops the rest. Statused steps mark their own status column and C051 around their calls,
 * and for HD they call the procedure once per sub-code. Plain steps write nothing and only log a
 * failure. Every procedure goes through Call, which turns the first row's C001 into success or
 * failure.
 */
#include "keypart/keypart_group.h"

#include <array>
#include <vector>

#include "common/text.h"

namespace ardenkeep {

// The first two steps record their progress in a status column of their own and, for the
// group HD, run once per sub-code.
struct KeyPartGroup::StatusedStep {
  // Step selection in tState; status names the T0500 column this step sets to "2" while running,
  // then "1" or "0".
  std::string tState::*selection;
  const char* status;
  const char* procedure;
  const char* text_prefix;  // C051 reads prefix + code + middle (+ " 완료" / " Error")
  const char* text_middle;
  const char* fail_log;  // empty: the failure is not logged
  // When true, a procedure answering with no rows counts as success; only the initialisation step
  // sets it.
  bool empty_ok;
};

// The later steps only log a failure.
struct KeyPartGroup::PlainStep {
  std::string tState::*selection;
  const char* procedure;
  const char* fail_log;
  bool braxonville_only;  // these procedures exist only in BRAXONVILLE databases
  bool stem07_first;      // takes the STEM-07 value before the group code
};

namespace {

// Builds "Exec proc 'arg' " with a trailing space; the argument goes between the quotes as given.
std::string ExecText(const std::string& procedure, const std::string& argument) {
  return "Exec " + procedure + " '" + argument + "' ";
}

// Maps a group code to its status column. OT and any unknown code share C027, so "ZZ" also writes
// C027, as the tests check.
std::string StatusColumn(const std::string& code) {
  static const std::array<std::pair<const char*, const char*>, 6> kColumns = {{{"HD", "C021"},
                                                                               {"DS", "C022"},
                                                                               {"DB", "C023"},
                                                                               {"DT", "C024"},
                                                                               {"SY", "C025"},
                                                                               {"SS", "C026"}}};
  for (const auto& [group, column] : kColumns)
    if (code == group) return column;
  return "C027";
}

// HD spans several tables; its first two steps take each sub-code in turn instead of "HD".
std::vector<std::string> StepTargets(const std::string& code) {
  if (code == "HD") return {"CS", "CT", "HS", "HT", "KS", "KT"};
  return {code};
}

}  // namespace

bool KeyPartGroup::RunKeyPartGroup(const std::string& code, const std::string& db) {
  static const std::array<StatusedStep, 2> kStatusedSteps = {{
      {&tState::C031, "C041", "SH_KeyInit", "KeyPart (", ") Initialize", "", true},
      {&tState::C032, "C042", "SH_T0120KeyRebuild", "T0120 KeyPart (", ") 정리",
       "T0120 자료정리 Error!!!", false},
  }};
  static const std::array<PlainStep, 7> kPlainSteps = {{
      {&tState::C033, "SH_T0120BKeyRebuild", "T0120B 자료정리 Fail!!!", false, false},
      {&tState::C034, "SH_T0120CKeyRebuild", "T0120C 자료정리 Fail!!!", false, false},
      {&tState::C035, "SH_T0120EKeyRebuild", "T0120E 자료정리 Fail!!!", false, true},
      {&tState::C036, "SH_T0122KeyRebuild", "T0122 자료정리 Fail!!!", true, false},
      {&tState::C037, "SH_T0122MKeyRebuild", "T0122M 자료정리 Fail!!!", true, false},
      {&tState::C038, "SH_T0123KeyRebuild", "T0123 자료정리 Fail!!!", false, false},
      {&tState::C039, "SH_T0124KeyRebuild", "T0124 자료정리 Fail!!!", false, false},
  }};

  // The group start resets the step statuses, so each step status afterwards shows only this
  // group's outcome.
  const std::string status = StatusColumn(code);
  std::vector<T0500Set> start = {{status, "2"}};
  for (const T0500Set& cleared : StepStatusesCleared()) start.push_back(cleared);
  start.push_back({"C051", "KeyPart 정리 (" + code + ")"});
  start.push_back({"C052", "0", true});
  start.push_back({"C053", "0", true});
  statements_.UpdateT0500(start);

  bool success = true;
  // success gates every later step across both tables: once a statused step fails, no plain step
  // runs.
  for (const StatusedStep& step : kStatusedSteps)
    if (success && state_.*step.selection == "1") success = RunStatusedStep(step, code, db);
  for (const PlainStep& step : kPlainSteps)
    if (success && state_.*step.selection == "1") success = RunPlainStep(step, code, db);

  // Written in both outcomes; C052 and C053 are reset again at the end.
  statements_.UpdateT0500({{status, success ? "1" : "0"},
                           {"C051", code + (success ? ": 키파트정리 완료" : ": 키파트정리 Error")},
                           {"C052", "0", true},
                           {"C053", "0", true}});
  return success;
}

bool KeyPartGroup::RunStatusedStep(const StatusedStep& step, const std::string& code,
                                   const std::string& db) {
  // The start text names the group code, e.g. "KeyPart (HD) Initialize"; the end text names the
  // last target instead.
  statements_.UpdateT0500(
      {{step.status, "2"}, {"C051", step.text_prefix + code + step.text_middle}});
  bool success = true;
  std::string last;  // the target of the last call names the step's outcome in C051
  // Stops at the first failing target. With HD failing at HT, CS through HT are called but KT is
  // not, and C051 ends as "KeyPart (HT) Initialize Error". A successful HD pass ends naming KT.
  for (const std::string& target : StepTargets(code)) {
    last = target;
    success = Call(ExecText(step.procedure, target), step.empty_ok);
    if (!success) break;
  }
  const std::string text = step.text_prefix + last + step.text_middle;
  if (success) {
    statements_.UpdateT0500({{step.status, "1"}, {"C051", text + " 완료"}});
  } else {
    statements_.UpdateT0500({{step.status, "0"}, {"C051", text + " Error"}});
    // Initialisation has an empty fail_log, so its failures show only in T0500.
    if (*step.fail_log != '\0') events_.LogEvent(db, step.fail_log);
  }
  return success;
}

bool KeyPartGroup::RunPlainStep(const PlainStep& step, const std::string& code,
                                const std::string& db) {
  // Skipping counts as success, so the following steps still run. The match ignores case but needs
  // the whole prefix: "braxonville_2" runs these steps, "BRAXONVILL" does not.
  if (step.braxonville_only && !AsciiUpper(db).starts_with("BRAXONVILLE")) return true;
  // With STEM-07 = "2" and group SY this sends "Exec SH_T0120EKeyRebuild '2', 'SY' ".
  const std::string statement = step.stem07_first ? "Exec " + std::string(step.procedure) + " '" +
                                                        stem07_ + "', '" + code + "' "
                                                  : ExecText(step.procedure, code);
  const bool success = Call(statement, false);
  if (!success) events_.LogEvent(db, step.fail_log);
  return success;
}

bool KeyPartGroup::Call(const std::string& statement, bool empty_ok) {
  const SqlResult answer = statements_.CallProcedure(statement);
  // Only the first row's C001 counts; any value but "1", such as "0" or "9", fails the step.
  if (answer.Empty()) return empty_ok;
  return answer.Text(0, "C001") == "1";
}

}  // namespace ardenkeep
