#pragma once

#include <string>

#include "common/clock.h"
#include "common/event_logger.h"
#include "common/service_state.h"
#include "db/sql_helpers.h"
#include "keypart/keypart_group.h"
#include "keypart/keypart_runner.h"
#include "keypart/keypart_statements.h"
#include "monitor/report_sender.h"

namespace ardenkeep {

// The KeyPart maintenance run of one application database. The database's status table T0500
// says whether a run is due and which groups and steps it covers; the run records its progress
// and outcome there, logs it and reports it (kKeyPartReport).
class KeyPart : public KeyPartRunner {
 public:
  // `state` supplies CustomerCode and ComputerName for the reports.
  KeyPart(ComSql& sql, Clock& clock, EventLogger& events, ReportSender& reports,
          ServiceState& state);

  // Errors inside the run end in the exception path (C001 = '0', log, report kKeyPartFailed); an
  // error of that path itself (an event that cannot be logged) leaves after the disconnect. Reports
  // never raise, so a completed run stays completed when the monitoring server fails.
  // Counts, in the tally's JobFailures, the runs that end as failed or broken off.
  void RunKeyPart(const std::string& mode, const std::string& today, const std::string& db,
                  JobTally& tally) override;

 private:
  void RunGuarded(const std::string& mode, const std::string& today, const std::string& db,
                  JobTally& tally);
  void LookUpStem07();
  void Complete(const std::string& db, JobTally& tally);
  void Fail(const std::string& db, JobTally& tally);
  void BreakOff(const std::string& db, const std::string& message);
  void Report(const std::string& db, const std::string& result_code);
  std::string Today();
  std::string Now();

  ComSql& sql_;
  Clock& clock_;
  EventLogger& events_;
  ReportSender& reports_;
  ServiceState& state_;
  KeyPartStatements statements_;
  // Kept from one run to the next; the next run overwrites both.
  tState selections_;
  std::string stem07_;
  KeyPartGroup groups_;
};

}  // namespace ardenkeep
