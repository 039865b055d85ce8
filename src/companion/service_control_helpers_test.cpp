/*
 * Tests the service helpers against a fake manager and a fake clock. The fake records every call
 * with its access mask, the time of each status query and the handles still open. Tests can
 * therefore check the order of calls, the timing of polls, and that every path closes what it
 * opened. Sleeps only move the fake clock forward, so waits of many seconds finish at once and
 * leave exact times to compare.
 */
#include "companion/service_control_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/fakes/fake_clock.h"
#include "testing/fakes/fake_service_control.h"
#include "testing/fakes/recording_program_log.h"

namespace ardenkeep {
namespace {

using fakes::FakeClock;
using ms = std::chrono::milliseconds;
using Calls = std::vector<std::string>;

class HelpersTest : public ::testing::Test {
 protected:
  FakeClock clock;
  // The fake shares the helpers' clock, so the times of its status changes and queries are
  // measured on the clock the helpers sleep on.
  fakes::FakeServiceControl scm{clock};
  std::vector<std::string> log_calls;
  fakes::RecordingProgramLog log{[this](const std::string& call) { log_calls.push_back(call); }};
  // Declared after scm, clock and log, so those are already constructed when the helpers take
  // references to them.
  ServiceControlHelpers helpers{scm, clock, log};

  // The gaps between consecutive status queries.
  std::vector<ms> PollGaps(ms since) const {
    // The first gap is measured from `since`: queries at 1000, 2000 and 3000 after 0 give 1000,
    // 1000, 1000.
    std::vector<ms> gaps;
    for (ms t : scm.query_times) {
      gaps.push_back(t - since);
      since = t;
    }
    return gaps;
  }
};

TEST(ServiceStateCode, MapsTheSevenStatesAndNothingElse) {
  EXPECT_EQ(ServiceStateCode(scm::kRunning), 0);
  EXPECT_EQ(ServiceStateCode(scm::kStopped), 1);
  EXPECT_EQ(ServiceStateCode(scm::kPaused), 2);
  EXPECT_EQ(ServiceStateCode(scm::kStartPending), 3);
  EXPECT_EQ(ServiceStateCode(scm::kStopPending), 4);
  EXPECT_EQ(ServiceStateCode(scm::kContinuePending), 5);
  EXPECT_EQ(ServiceStateCode(scm::kPausePending), 6);
  // 0 and 8 lie outside the state numbers 1 to 7, so both map to kServiceStateUnknown.
  EXPECT_EQ(ServiceStateCode(0), -3);
  EXPECT_EQ(ServiceStateCode(8), -3);
}

TEST(StartPollInterval, ATenthRoundedHalfToEvenWithinOneToTenSeconds) {
  const std::vector<std::pair<uint32_t, uint32_t>> cases = {
      {0, 1000},      {3000, 1000},    {9999, 1000},    {10000, 1000},       {10004, 1000},
      {10005, 1000},  {10006, 1001},   {10015, 1002},   {10025, 1002},       {20000, 2000},
      {99995, 10000}, {100000, 10000}, {200000, 10000}, {4294967295u, 10000}};
  for (const auto& [hint, interval] : cases) EXPECT_EQ(StartPollInterval(hint), interval) << hint;
}

TEST_F(HelpersTest, GetServiceStateOpensWithConnectAndQueryRightsAndClosesOnEveryPath) {
  scm.status = {scm::kPaused, 0};
  EXPECT_EQ(helpers.GetServiceState("OrlinMain"), 2);
  // 1 is kManagerConnect and 4 kServiceQueryStatus. The service closes before the manager because
  // scoped handles are destroyed in reverse order of construction.
  EXPECT_EQ(scm.calls, (Calls{"OpenManager(,1)", "OpenService(OrlinMain,4)", "QueryStatus",
                              "Close(service)", "Close(manager)"}));
  EXPECT_TRUE(helpers.IsServiceRunning("OrlinMain") == false);

  // 9 is no state number, so the code is -3.
  scm.status = {9, 0};
  EXPECT_EQ(helpers.GetServiceState("OrlinMain"), -3);
  // With no successful queries allowed, the query fails and gives -4, and the handles are still
  // closed after it.
  scm.queries_before_failure = 0;
  scm.calls.clear();
  EXPECT_EQ(helpers.GetServiceState("OrlinMain"), -4);
  EXPECT_EQ(scm.calls.back(), "Close(manager)");
  EXPECT_EQ(helpers.GetServiceState("Missing"), -1);
  scm.calls.clear();
  scm.manager_opens = false;
  EXPECT_EQ(helpers.GetServiceState("OrlinMain"), -2);
  // With the manager refused, no service is opened and nothing needs closing.
  EXPECT_EQ(scm.calls, (Calls{"OpenManager(,1)"}));
  EXPECT_EQ(scm.open_handles(), 0);
}

// Only the manager's answer "no such service" makes a service missing: one that does not answer
// (busy, hung, gone from the bus) is a manager that cannot be opened, for every operation.
TEST_F(HelpersTest, AServiceIsMissingOnlyWhenTheManagerSaysSo) {
  struct Case {
    const char* name;
    bool installed, answers;
    // state, start and stop are the codes expected from GetServiceState, StartServiceAndWait and
    // StopServiceAndWait.
    int state, start, stop;
  } cases[] = {{"no such service", false, true, -1, -1, 4},
               {"manager does not answer", true, false, -2, -2, 3},
               {"not installed, manager does not answer", false, false, -2, -2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scm.installed = c.installed;
    scm.manager_answers = c.answers;
    EXPECT_EQ(helpers.GetServiceState("OrlinMain"), c.state);
    EXPECT_EQ(helpers.StartServiceAndWait("OrlinMain"), c.start);
    EXPECT_EQ(helpers.StopServiceAndWait("", "OrlinMain"), c.stop);
    EXPECT_EQ(scm.open_handles(), 0);
  }
}

TEST_F(HelpersTest, IsServiceRunningOnlyForTheRunningState) {
  scm.status = {scm::kRunning, 0};
  EXPECT_TRUE(helpers.IsServiceRunning("OrlinMain"));
  EXPECT_FALSE(helpers.IsServiceRunning("Missing"));
  scm.status = {scm::kStartPending, 0};
  EXPECT_FALSE(helpers.IsServiceRunning("OrlinMain"));
}

TEST_F(HelpersTest, InstallCreatesAnAutoStartOwnProcessServiceAndLogsItsOutcome) {
  scm.installed = false;
  EXPECT_EQ(helpers.InstallService("OrlinMain", "Tarvick Orlin", "/srv/ak/Trv_Orlin"), 0);
  // 983103 is kManagerAllAccess and 983551 kServiceAllAccess, the definition's default access.
  EXPECT_EQ(scm.calls, (Calls{"OpenManager(,983103)", "CreateService(OrlinMain,983551)",
                              "Close(service)", "Close(manager)"}));
  ASSERT_EQ(scm.created.size(), 1u);
  const ServiceDefinition& d = scm.created[0];
  EXPECT_EQ(d.display_name, "Tarvick Orlin");
  EXPECT_EQ(d.executable, "/srv/ak/Trv_Orlin");
  // 16, 2 and 1 are the ServiceDefinition defaults: own process, auto start and normal error
  // control.
  EXPECT_EQ(d.type, 16u);
  EXPECT_EQ(d.start_type, 2u);
  EXPECT_EQ(d.error_control, 1u);

  // It exists now: refused, and "3" is written too.
  EXPECT_EQ(helpers.InstallService("OrlinMain", "Tarvick Orlin", "/srv/ak/Trv_Orlin"), 3);
  // Both creation outcomes are logged, in order.
  EXPECT_EQ(log_calls, (std::vector<std::string>{"WriteFileLog 0", "WriteFileLog 3"}));
  EXPECT_EQ(scm.open_handles(), 0);
}

TEST_F(HelpersTest, InstallWithAnEmptyTextOrNoManagerLogsNothing) {
  EXPECT_EQ(helpers.InstallService("OrlinMain", "Tarvick Orlin", ""), 1);
  EXPECT_EQ(helpers.InstallService("", "Tarvick Orlin", "/x"), 1);
  EXPECT_EQ(helpers.InstallService("OrlinMain", "", "/x"), 1);
  // Empty texts are refused before the manager is opened.
  EXPECT_TRUE(scm.calls.empty());  // the manager is not even opened
  scm.manager_opens = false;
  EXPECT_EQ(helpers.InstallService("OrlinMain", "Tarvick Orlin", "/x"), 2);
  // Neither the empty-text return nor the manager refusal reaches the log line.
  EXPECT_TRUE(log_calls.empty());
}

TEST_F(HelpersTest, InstallClosesItsHandlesBeforeAnUnwritableLogFileRaises) {
  scm.installed = false;
  log.fail_file_log = true;
  // The write fails after the inner block has closed both handles, so nothing stays open when the
  // error propagates.
  EXPECT_THROW(helpers.InstallService("OrlinMain", "Tarvick Orlin", "/x"), ArdenkeepError);
  EXPECT_EQ(scm.open_handles(), 0);
}

TEST_F(HelpersTest, StopPollsEverySecondUntilStopped) {
  scm.stop = {ms{2500}, 0};
  EXPECT_EQ(helpers.StopServiceAndWait("", "OrlinMain"), 0);
  // 36 is kServiceStop plus kServiceQueryStatus. With the stop done at 2500 ms, the queries at
  // 1000 and 2000 see it pending and the one at 3000 sees it stopped.
  EXPECT_EQ(scm.calls, (Calls{"OpenManager(,983103)", "OpenService(OrlinMain,36)",
                              "ControlService(1)", "QueryStatus", "QueryStatus", "QueryStatus",
                              "Close(service)", "Close(manager)"}));
  EXPECT_EQ(PollGaps(ms{0}), (std::vector<ms>{ms{1000}, ms{1000}, ms{1000}}));
}

TEST_F(HelpersTest, StopWaitsOnceEvenWhenTheAnswerSaysStopped) {
  scm.stop = {ms{0}, 0};
  EXPECT_EQ(helpers.StopServiceAndWait("", "OrlinMain"), 0);
  // Even a stop reported as done at once costs one 1000 ms sleep and one query.
  EXPECT_EQ(clock.SteadyNow(), ms{1000});
  EXPECT_EQ(scm.query_times.size(), 1u);
}

TEST_F(HelpersTest, AStopThatTakesTwentySecondsFailsAfterSixteenPolls) {
  scm.stop = {ms{20000}, 0};
  EXPECT_EQ(helpers.StopServiceAndWait("", "OrlinMain"), 1);
  // Sixteen polls of 1000 ms end at 16000, before the 20000 ms stop finishes, so the result is 1.
  EXPECT_EQ(scm.query_times.size(), 16u);
  EXPECT_EQ(clock.SteadyNow(), ms{16000});
  EXPECT_EQ(scm.open_handles(), 0);
}

TEST_F(HelpersTest, StopKeepsTheLastKnownStateWhenAQueryFails) {
  scm.stop = {ms{1500}, 0};
  // The failed queries leave the last known state at stop pending, so the loop runs all sixteen
  // polls.
  scm.queries_before_failure = 1;  // the first poll sees stop pending, the rest fail
  EXPECT_EQ(helpers.StopServiceAndWait("", "OrlinMain"), 1);
  EXPECT_EQ(scm.query_times.size(), 16u);
}

TEST_F(HelpersTest, StopRefusalsAndTheirCodes) {
  EXPECT_EQ(helpers.StopServiceAndWait("", ""), 2);
  EXPECT_TRUE(scm.calls.empty());
  EXPECT_EQ(helpers.StopServiceAndWait("", "Missing"), 4);
  scm.stop_refused = true;
  scm.calls.clear();
  // A refused stop control returns 1 at once, with no sleep and no query.
  EXPECT_EQ(helpers.StopServiceAndWait("", "OrlinMain"), 1);
  EXPECT_EQ(scm.calls, (Calls{"OpenManager(,983103)", "OpenService(OrlinMain,36)",
                              "ControlService(1)", "Close(service)", "Close(manager)"}));
  EXPECT_EQ(clock.SteadyNow(), ms{0});  // nothing waited for
  scm.manager_opens = false;
  scm.calls.clear();
  EXPECT_EQ(helpers.StopServiceAndWait("other-host", "OrlinMain"), 3);
  // The machine name reaches OpenManager unchanged.
  EXPECT_EQ(scm.calls, (Calls{"OpenManager(other-host,983103)"}));
  EXPECT_EQ(scm.open_handles(), 0);
}

TEST_F(HelpersTest, StartOfARunningServiceSendsNothing) {
  EXPECT_EQ(helpers.StartServiceAndWait("OrlinMain"), 0);
  // 116 is the query, start, stop and pause-continue rights, 0x04, 0x10, 0x20 and 0x40.
  EXPECT_EQ(scm.calls, (Calls{"OpenManager(,1)", "OpenService(OrlinMain,116)", "QueryStatus",
                              "Close(service)", "Close(manager)"}));
  EXPECT_EQ(clock.SteadyNow(), ms{0});
}

TEST_F(HelpersTest, ATwentySecondStartWithWaitHint3000PollsEverySecond) {
  scm.status = {scm::kStopped, 0};
  scm.start = {ms{20000}, 3000};
  EXPECT_EQ(helpers.StartServiceAndWait("OrlinMain"), 0);
  // Index 3 follows OpenManager, OpenService and the first QueryStatus.
  EXPECT_EQ(scm.calls[3], "StartService");
  // The query before the start, then one poll a second until it runs.
  ASSERT_EQ(scm.query_times.size(), 21u);
  for (size_t i = 1; i < scm.query_times.size(); ++i)
    EXPECT_EQ(scm.query_times[i] - scm.query_times[i - 1], ms{1000}) << i;
  EXPECT_EQ(clock.SteadyNow(), ms{20000});
  EXPECT_EQ(scm.open_handles(), 0);
}

TEST_F(HelpersTest, AWaitHintOf200000PollsEveryTenSeconds) {
  scm.status = {scm::kStopped, 0};
  scm.start = {ms{25000}, 200000};
  EXPECT_EQ(helpers.StartServiceAndWait("OrlinMain"), 0);
  // The first sleep follows the stopped status read before the start (no hint): 1000 ms.
  EXPECT_EQ(PollGaps(ms{0}), (std::vector<ms>{ms{0}, ms{1000}, ms{10000}, ms{10000}, ms{10000}}));
}

TEST_F(HelpersTest, AServiceThatNeverLeavesStartPendingGivesOneAfterTheLimit) {
  scm.status = {scm::kStopped, 0};
  scm.start = {std::nullopt, 10000};
  EXPECT_EQ(helpers.StartServiceAndWait("OrlinMain"), 1);
  // Polls at 1 s, then every 1 s (hint 10000 / 10) until more than 30 s have passed.
  EXPECT_EQ(clock.SteadyNow(), ms{31000});
  EXPECT_EQ(scm.open_handles(), 0);

  // A continue answers with its pending status, so the first sleep already follows the hint:
  // with the largest one the check at exactly 30 s passes and the wait ends at 40 s.
  FakeClock clock2;
  fakes::FakeServiceControl scm2(clock2);
  ServiceControlHelpers helpers2(scm2, clock2, log);
  scm2.status = {scm::kPaused, 0};
  scm2.resume = {std::nullopt, 200000};
  EXPECT_EQ(helpers2.StartServiceAndWait("OrlinMain"), 1);
  // Sleeps of 10000 reach 30000, which passes the check because it is not over the limit; one more
  // sleep ends at 40000.
  EXPECT_EQ(clock2.SteadyNow(), ms{40000});
}

TEST_F(HelpersTest, TheStartLimitSurvivesAWrapOfTheTickCounter) {
  // began is taken after the advance, so the 32-bit tick passes 2^32 during the wait and the
  // modular difference still measures 31000 ms.
  clock.Advance(ms{(int64_t{1} << 32) - 5000});  // the 32-bit counter wraps 5 s into the wait
  const ms began = clock.SteadyNow();
  scm.status = {scm::kStopped, 0};
  scm.start = {std::nullopt, 0};
  EXPECT_EQ(helpers.StartServiceAndWait("OrlinMain"), 1);
  EXPECT_EQ(clock.SteadyNow() - began, ms{31000});
}

TEST_F(HelpersTest, APausedServiceIsContinuedAndWaitedFor) {
  scm.status = {scm::kPaused, 0};
  scm.resume = {ms{2000}, 0};
  EXPECT_EQ(helpers.StartServiceAndWait("OrlinMain"), 0);
  EXPECT_EQ(scm.calls, (Calls{"OpenManager(,1)", "OpenService(OrlinMain,116)", "QueryStatus",
                              "ControlService(3)", "QueryStatus", "QueryStatus", "Close(service)",
                              "Close(manager)"}));
}

TEST_F(HelpersTest, AStartThatLosesItsStatusQueryGivesOne) {
  scm.status = {scm::kStopped, 0};
  scm.start = {ms{5000}, 0};
  // The query before the start and the first poll succeed; the second poll fails, ending the wait
  // while the service is not running.
  scm.queries_before_failure = 2;
  EXPECT_EQ(helpers.StartServiceAndWait("OrlinMain"), 1);
  EXPECT_EQ(scm.query_times.size(), 3u);
  EXPECT_EQ(scm.open_handles(), 0);
}

TEST_F(HelpersTest, StartRefusalsAndPendingStatesDoNothing) {
  for (uint32_t pending :
       {scm::kStartPending, scm::kStopPending, scm::kContinuePending, scm::kPausePending}) {
    scm.status = {pending, 0};
    scm.calls.clear();
    // A pending state returns 2 after one query, sending no control.
    EXPECT_EQ(helpers.StartServiceAndWait("OrlinMain"), 2) << pending;
    EXPECT_EQ(scm.calls, (Calls{"OpenManager(,1)", "OpenService(OrlinMain,116)", "QueryStatus",
                                "Close(service)", "Close(manager)"}));
  }
  scm.status = {0, 0};
  EXPECT_EQ(helpers.StartServiceAndWait("OrlinMain"), -3);
  EXPECT_EQ(helpers.StartServiceAndWait("Missing"), -1);
  scm.queries_before_failure = 0;
  EXPECT_EQ(helpers.StartServiceAndWait("OrlinMain"), -4);
  scm.manager_opens = false;
  EXPECT_EQ(helpers.StartServiceAndWait("OrlinMain"), -2);
  // No refusal path sleeps.
  EXPECT_EQ(clock.SteadyNow(), ms{0});
  EXPECT_EQ(scm.open_handles(), 0);
}

}  // namespace
}  // namespace ardenkeep
