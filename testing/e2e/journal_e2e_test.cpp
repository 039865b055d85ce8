// The real binary's stderr as the journal gets it: under systemd (JOURNAL_STREAM names stderr)
// each line starts with its syslog priority, so `journalctl -p err` shows exactly the failures;
// run from a terminal or into a file the lines stay plain.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/exit_status.h"
#include "testing/e2e/e2e_harness.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep {
namespace {

namespace fs = std::filesystem;
using e2e::EndToEnd;
using e2e::RunResult;
using standin::StandinProcess;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool HasLineStarting(const std::string& text, const std::string& start) {
  for (const std::string& line : Lines(text))
    if (line.rfind(start, 0) == 0) return true;
  return false;
}

// Every line of `err` starts with "<3>", "<4>" or "<6>"; the failures are exactly the lines
// that start with `failure` (empty: none).
void ExpectPriorities(const std::string& err, const std::string& failure) {
  ASSERT_FALSE(err.empty());
  for (const std::string& line : Lines(err)) {
    const std::string prefix = line.substr(0, 3);
    EXPECT_TRUE(prefix == "<3>" || prefix == "<4>" || prefix == "<6>") << line;
    if (prefix == "<3>") {
      EXPECT_FALSE(failure.empty()) << line;
      EXPECT_EQ(line.rfind("<3>" + failure, 0), 0u) << line;
    }
  }
}

class JournalEndToEnd : public EndToEnd {
 protected:
  void ConfigureDailyFull(int port) {
    Configure(port, {{"BKPath", home.File("backup")}, {"FullType", "3"}, {"FullTime", "17:00"}});
  }
};

// A backup that fails and then succeeds, and a server that refuses the login: in the journal the
// failures at err, the rest at info; without the journal's stream, no prefix at all.
TEST_F(JournalEndToEnd, FailuresAreErrorsAndTheRestInformationOnlyInTheJournal) {
  struct Case {
    std::string name;
    std::string faults;
    std::vector<std::string> nows;  // the ticks run; the last one's stderr is checked
    int status;
    std::string failure;  // how the failure lines start after their prefix; empty: none
    std::string info;     // a line that must be there at info priority
  } cases[] = {
      {"backup fails",
       "backup_fail_partial = 1\n",
       {"2024-03-15 17:30"},
       kExitJobFailed,
       "ardenkeep: [StockHollow] Full Backup Fail!!! (",
       "ardenkeep: Ardenkeep Start"},
      {"backup retried and done",
       "backup_fail_partial = 1\n",
       {"2024-03-15 17:30", "2024-03-15 18:00"},
       kExitDone,
       "",
       "ardenkeep: [StockHollow] Full Backup 완료"},
      {"login refused",
       "refuse_logins = true\n",
       {"2024-03-15 17:30"},
       kExitJobsNotReached,
       "ardenkeep: Database 접속실패!!! (",
       "ardenkeep: Ardenkeep Start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home.File("backup"));
    StandinProcess sql("[faults]\n" + c.faults + "[database StockHollow]\ntables = T0101\n");
    ConfigureDailyFull(sql.port());
    for (size_t i = 0; i + 1 < c.nows.size(); ++i) Run(c.nows[i]);

    const RunResult journal = RunUnderJournal(c.nows.back());
    EXPECT_EQ(journal.status, c.status) << journal.err;
    ExpectPriorities(journal.err, c.failure);
    EXPECT_TRUE(c.failure.empty() || HasLineStarting(journal.err, "<3>" + c.failure))
        << journal.err;
    EXPECT_TRUE(HasLineStarting(journal.err, "<6>" + c.info)) << journal.err;

    // The same tick again from a terminal's point of view: the lines as they are.
    fs::remove_all(home.File("backup"));
    StandinProcess again("[faults]\n" + c.faults + "[database StockHollow]\ntables = T0101\n");
    ConfigureDailyFull(again.port());
    for (size_t i = 0; i + 1 < c.nows.size(); ++i) Run(c.nows[i]);
    const RunResult plain = Run(c.nows.back());
    EXPECT_EQ(plain.status, c.status) << plain.err;
    for (const std::string& line : Lines(plain.err))
      EXPECT_EQ(line.rfind("<", 0), std::string::npos) << line;
    EXPECT_TRUE(c.failure.empty() || HasLineStarting(plain.err, c.failure)) << plain.err;
    EXPECT_TRUE(HasLineStarting(plain.err, c.info)) << plain.err;
  }
}

// A backup folder on a file system of one megabyte: the low-disk warning is a warning.
TEST_F(JournalEndToEnd, TheLowDiskWarningIsAWarning) {
  if (std::system("unshare --mount true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no private mount namespace here: a small file system cannot be made";
  const std::string small = home.File("small");
  fs::create_directories(small);
  StandinProcess sql;
  Configure(sql.port(), {{"BKPath", small}, {"FullType", "3"}, {"FullTime", "00:00"}});
  e2e::Launch launch;
  launch.prefix = {
      "unshare", "--mount", "sh", "-c", "mount -t tmpfs -o size=1m tmpfs \"$0\" && exec \"$@\"",
      small};

  const RunResult run = RunUnderJournal("2024-03-15 09:00", launch);
  EXPECT_TRUE(HasLineStarting(run.err, "<4>ardenkeep: Disk Space 경고!!! (" + small + ")"))
      << run.err;
  ExpectPriorities(run.err, "");
}

}  // namespace
}  // namespace ardenkeep
