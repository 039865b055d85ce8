#pragma once

// The small doubles `ardenkeep plan` puts in place of the clock, the KeyPart run, the restore
// test and the monitoring server.

#include <string>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "keypart/keypart_runner.h"
#include "monitor/report_sender.h"
#include "restore_test/restore_test_runner.h"

namespace ardenkeep {

// Reads the moment the plan has set: each planned tick sees its own time.
class PlanClock : public Clock {
 public:
  explicit PlanClock(const LocalTime& start) : start_(start) {}
  // Moves the clock to `elapsed` after the start.
  void SetElapsed(std::chrono::milliseconds elapsed) { elapsed_ = elapsed; }
  LocalTime LocalNow() override { return AddMilliseconds(start_, elapsed_.count()); }
  std::chrono::milliseconds SteadyNow() override { return elapsed_; }
  void SleepFor(std::chrono::milliseconds duration) override { elapsed_ += duration; }

 private:
  LocalTime start_;
  std::chrono::milliseconds elapsed_{0};
};

// Records the databases a KeyPart run is offered for. Whether it then runs is decided by the
// database's own status table, which the plan does not read.
class DryRunKeyPart : public KeyPartRunner {
 public:
  void RunKeyPart(const std::string& /*mode*/, const std::string& /*today*/, const std::string& db,
                  JobTally& /*tally*/) override {
    offers_.push_back(db);
  }
  std::vector<std::string> TakeOffers() {
    std::vector<std::string> taken;
    taken.swap(offers_);
    return taken;
  }

 private:
  std::vector<std::string> offers_;
};

// Records the days the restore test is offered on. The test itself makes sure it runs once a
// day; the plan lists the first offer of each day, for every database it would test.
class DryRunRestoreTests : public RestoreTestRunner {
 public:
  void RunRestoreTests(const std::string& today, JobTally& /*tally*/) override {
    if (today != last_day_) offered_ = true;
    last_day_ = today;
  }
  // Whether the test was offered on a new day since the last call.
  bool TakeOffer() { return std::exchange(offered_, false); }

 private:
  std::string last_day_;
  bool offered_ = false;
};

// The monitoring server is never contacted: a plan reports nothing.
class NoReports : public ReportSender {
 public:
  void SendReport(const std::string& /*kind*/, const std::string& /*customer_code*/,
                  const std::string& /*computer_name*/, const std::string& /*database*/,
                  const std::string& /*result_code*/,
                  const std::string& /*command_code*/) override {}
};

}  // namespace ardenkeep
