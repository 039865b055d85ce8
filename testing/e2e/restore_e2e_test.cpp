// `ardenkeep restore`: the real binary brings back what the real service backed up, on the SQL
// Server stand-in through the real driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/exit_status.h"
#include "common/backup_work_lock.h"
#include "testing/e2e/e2e_harness.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep {
namespace {

namespace fs = std::filesystem;
using e2e::EndToEnd;
using e2e::Launch;
using e2e::RunResult;
using standin::StandinProcess;

// The schedule of a backed-up week: a full backup on Fridays, differentials on the other days,
// all at 17:00, files kept a week. 2024-03-01 is a Friday.
const std::vector<std::pair<std::string, std::string>> kWeeklySchedule = {
    {"FullType", "2"},      {"FullDay1", "금"}, {"FullTime", "17:00"}, {"IncType", "2"},
    {"IncBDay1", "월"},     {"IncBDay2", "화"}, {"IncBDay3", "수"},    {"IncBDay4", "목"},
    {"IncBDay5", "토"},     {"IncBDay6", "일"}, {"IncBTime", "17:00"}, {"Save", "1"},
    {"KeepNewestFull", "0"}};

std::string March(int day) {
  return "2024-03-" + std::string(day < 10 ? "0" : "") + std::to_string(day);
}

class RestoreEndToEnd : public EndToEnd {
 protected:
  void SetUp() override {
    fs::create_directories(home.File("backup"));
    fs::create_directories(home.File("restored"));
  }
  // `restore --home <home> args...`, stdout kept in `out`.
  RunResult Restore(std::vector<std::string> args, std::string& out) {
    args.insert(args.begin(), {"restore", "--home", home.dir()});
    Launch launch;
    launch.stdout_path = home.File("restore-stdout.txt");
    const RunResult r = e2e::RunArdenkeep(args, home.File("restore-stderr.txt"), launch);
    out = fakes::ReadWholeFile(launch.stdout_path);
    return r;
  }
  // The RESTORE DATABASE batches the stand-in has received since `from` (a trace position).
  static std::vector<std::string> RestoresSince(const StandinProcess& sql, size_t from) {
    std::vector<std::string> restores;
    const std::vector<std::string> trace = sql.trace_lines();
    for (size_t i = from; i < trace.size(); ++i)
      if (trace[i].starts_with("RESTORE DATABASE")) restores.push_back(trace[i]);
    return restores;
  }
  static std::vector<std::string> PrintedStatements(const std::string& out) {
    std::vector<std::string> lines;
    size_t at = out.find("statements:\n");
    if (at == std::string::npos) return lines;
    std::string rest = out.substr(at + 12);
    for (size_t end; (end = rest.find('\n')) != std::string::npos; rest.erase(0, end + 1))
      lines.push_back(rest.substr(0, end));
    return lines;
  }
  // The markers a database holds, as "count newest".
  static std::string Markers(const StandinProcess& sql, const std::string& db) {
    std::string table = "[";
    for (const char c : db) table += c == ']' ? "]]" : std::string(1, c);
    table += "].dbo.T0101 where C001 = 'marker'";
    const auto count = sql.QueryScalar("master", "select count(*) from " + table);
    const auto newest = sql.QueryScalar("master", "select max(C000) from " + table);
    return count.value_or("?") + " " + newest.value_or("none");
  }
  std::string Config() const {
    return ServerClockSection() + "[database StockHollow]\ntables = T0101\n";
  }
};

// A fortnight of the service's backups, one run a day with a marker row put in before each, and
// an outside full backup on the 10th that becomes the base of the differentials after it. By
// the 15th retention has deleted the first Friday's full backup. Each point in time restores
// the chain that was there, and the copy holds the rows the source held when it was taken.
TEST_F(RestoreEndToEnd, APointInTimeRestoresTheRightChainWithTheRowsOfThatTime) {
  StandinProcess sql(Config());
  Configure(sql.port(), kWeeklySchedule);
  settings.Write("Ardenkeep", "BKPath", home.File("backup"));
  for (int day = 1; day <= 15; ++day) {
    if (day == 10) {
      ServerClock(March(10) + " 12:00");
      ASSERT_TRUE(sql.Query("StockHollow", "BACKUP DATABASE [StockHollow] TO DISK = '" +
                                               home.File("outside.bak") + "' WITH INIT")
                      .ok);
    }
    char marker[4];
    std::snprintf(marker, sizeof marker, "D%02d", day);
    ASSERT_TRUE(sql.Query("StockHollow", std::string("insert into T0101 (C000, C001) values ('") +
                                             marker + "', 'marker')")
                    .ok);
    ServerClock(March(day) + " 17:30");
    const RunResult run = Run(March(day) + " 17:30");
    ASSERT_EQ(run.status, 0) << March(day) << "\n" << run.err;
  }
  ASSERT_FALSE(fs::exists(home.File("backup/StockHollow(20240301).ful")));
  const std::string folder = home.File("backup/StockHollow(");

  struct Point {
    std::string at;
    std::string full;          // date of the full backup in the chain
    std::string differential;  // date of its differential; empty: none
    std::vector<std::string> skipped;
    std::string markers;  // what the copy holds: count and newest marker
  };
  const std::vector<Point> points = {
      {"2024-03-08 18:00", "20240308", "", {}, "8 D08"},
      {"2024-03-09 18:00", "20240308", "20240309", {}, "9 D09"},
      {"2024-03-09 17:29", "20240308", "", {}, "8 D08"},
      {"2024-03-11 18:00", "20240308", "20240309", {"20240311", "20240310"}, "9 D09"},
      {"2024-03-15 18:00", "20240315", "", {}, "15 D15"},
  };
  for (size_t i = 0; i < points.size(); ++i) {
    const Point& p = points[i];
    SCOPED_TRACE(p.at);
    const std::string copy = "Point" + std::to_string(i);
    const size_t trace_from = sql.trace_lines().size();
    std::string out;
    const RunResult r = Restore(
        {"StockHollow", "--at", p.at, "--as", copy, "--move-to", home.File("restored")}, out);
    ASSERT_EQ(r.status, 0) << r.err << out;
    EXPECT_NE(out.find("full: " + folder + p.full + ").ful (finished "), std::string::npos) << out;
    if (p.differential.empty()) {
      EXPECT_EQ(out.find("differential: "), std::string::npos) << out;
    } else {
      EXPECT_NE(out.find("differential: " + folder + p.differential + ").inc (finished "),
                std::string::npos)
          << out;
      EXPECT_NE(out.find(" = the full backup's checkpoint LSN)"), std::string::npos) << out;
    }
    for (const std::string& skipped : p.skipped)
      EXPECT_NE(out.find("skipped: StockHollow(" + skipped +
                         ").inc: taken on top of another full backup"),
                std::string::npos)
          << out;
    EXPECT_NE(out.find("10 percent processed.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("restored " + copy + " to 2024-03-"), std::string::npos) << out;
    EXPECT_EQ(RestoresSince(sql, trace_from).size(), p.differential.empty() ? 1u : 2u);
    EXPECT_EQ(Markers(sql, copy), p.markers);
    EXPECT_TRUE(fs::exists(home.File("restored/" + copy + ".mdf")));
  }

  // Before the oldest full backup retention left, nothing restores, and nothing is sent.
  const size_t trace_from = sql.trace_lines().size();
  std::string out;
  const RunResult gone = Restore({"StockHollow", "--at", "2024-03-05 18:00", "--as", "Gone"}, out);
  EXPECT_EQ(gone.status, 1);
  EXPECT_NE(gone.err.find("ardenkeep: no full backup of StockHollow in " + home.File("backup") +
                          " finished by 2024-03-05 18:00"),
            std::string::npos)
      << gone.err;
  EXPECT_TRUE(RestoresSince(sql, trace_from).empty());
}

// What --print shows is what a restore sends, byte for byte; the print itself only reads
// headers.
TEST_F(RestoreEndToEnd, PrintShowsTheStatementsTheRestoreSends) {
  StandinProcess sql(Config());
  Configure(sql.port(), kWeeklySchedule);
  settings.Write("Ardenkeep", "BKPath", home.File("backup"));
  for (const int day : {1, 2}) {
    ServerClock(March(day) + " 17:30");
    ASSERT_EQ(Run(March(day) + " 17:30").status, 0);
  }
  const std::vector<std::string> args = {"StockHollow", "--at",      "2024-03-02 18:00",   "--as",
                                         "It's]Copy",   "--move-to", home.File("restored")};
  std::vector<std::string> print_args = args;
  print_args.push_back("--print");
  size_t from = sql.trace_lines().size();
  std::string printed;
  ASSERT_EQ(Restore(print_args, printed).status, 0) << printed;
  const std::vector<std::string> trace = sql.trace_lines();
  for (size_t i = from; i < trace.size(); ++i)
    EXPECT_TRUE(trace[i].starts_with("RESTORE HEADERONLY ") ||
                trace[i].starts_with("RESTORE FILELISTONLY ") || trace[i].starts_with("select "))
        << "--print sent " << trace[i];
  ASSERT_EQ(PrintedStatements(printed).size(), 2u) << printed;

  from = sql.trace_lines().size();
  std::string out;
  const RunResult restored = Restore(args, out);
  ASSERT_EQ(restored.status, 0) << restored.err << out;
  EXPECT_EQ(RestoresSince(sql, from), PrintedStatements(printed));
  EXPECT_EQ(Markers(sql, "It's]Copy"), "0 none");
  EXPECT_TRUE(fs::exists(home.File("restored/It's]Copy_log.ldf")));
}

// Over an existing database only with --replace, never over the service's own without --as;
// never beside a backup; and one file restored as it is.
TEST_F(RestoreEndToEnd, ReplaceAsMoveToLockAndOneFile) {
  StandinProcess sql(ServerClockSection() +
                     "[database StockHollow]\ntables = T0101\n[database Sales]\ntables = "
                     "T0101\n");
  Configure(sql.port(), kWeeklySchedule);
  settings.Write("Ardenkeep", "BKPath", home.File("backup"));
  settings.Write("DBServer", "BackupDB2", "Sales");
  ServerClock(March(1) + " 17:30");
  ASSERT_TRUE(sql.Query("Sales", "insert into T0101 (C000, C001) values ('S1', 'marker')").ok);
  ASSERT_EQ(Run(March(1) + " 17:30").status, 0);
  ASSERT_TRUE(sql.Query("Sales", "insert into T0101 (C000, C001) values ('S2', 'marker')").ok);
  const std::string at = "2024-03-01 18:00";

  struct Case {
    std::string what;
    std::vector<std::string> args;
    int status;
    std::string err;  // a piece of the one line; empty: restored
  };
  const std::vector<Case> cases = {
      {"an existing database without --replace",
       {"Sales", "--at", at},
       1,
       "ardenkeep: the database Sales exists: --replace restores over it, --as NEWNAME "
       "restores beside it\n"},
      {"the service's own database with --replace",
       {"StockHollow", "--at", at, "--replace"},
       1,
       "ardenkeep: StockHollow holds the service's own tables: --replace is refused for it"},
      {"the service's own database named again with --as",
       {"StockHollow", "--at", at, "--replace", "--as", "stockhollow"},
       1,
       "ardenkeep: stockhollow holds the service's own tables"},
      {"a name that cannot be a file name",
       {"Sales", "--at", at, "--as", "a/b"},
       1,
       "cannot be part of a file name"},
      {"--at that is no moment", {"Sales", "--at", "2024-03-01"}, 2, "--at wants"},
      {"both a database and a file", {"Sales", "--from-file", "/x.bak"}, 2, "either DATABASE"},
      {"an existing database with --replace", {"Sales", "--at", at, "--replace"}, 0, ""},
      {"the service's own database beside itself",
       {"StockHollow", "--at", at, "--replace", "--as", "Own"},
       0,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t from = sql.trace_lines().size();
    std::string out;
    const RunResult r = Restore(c.args, out);
    EXPECT_EQ(r.status, c.status) << r.err << out;
    if (c.err.empty()) {
      EXPECT_EQ(RestoresSince(sql, from).size(), 1u);
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_TRUE(RestoresSince(sql, from).empty());
    }
  }
  // Replaced: Sales is back to its backup, S2 gone. Beside itself: Own, with files named after
  // it where StockHollow's files are.
  EXPECT_EQ(Markers(sql, "Sales"), "1 S1");
  EXPECT_EQ(sql.QueryScalar("master", "select count(*) from sys.databases where name = 'Own'"),
            "1");

  // Held by the service (its backups, its retention pass): refused, nothing sent or read.
  {
    PosixFileSystem files;
    BackupWorkLock lock(files, home.dir());
    const InstanceLock held = lock.Try();
    ASSERT_TRUE(held.lock);
    const size_t from = sql.trace_lines().size();
    std::string out;
    const RunResult r = Restore({"Sales", "--at", at, "--as", "Locked"}, out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ardenkeep: " + lock.Refusal(InstanceLock{}) + "\n");
    EXPECT_EQ(sql.trace_lines().size(), from);
  }

  // One file, an administrator's own backup, restored as it is under a new name.
  ASSERT_TRUE(sql.Query("Sales", "BACKUP DATABASE [Sales] TO DISK = '" + home.File("mine.bak") +
                                     "' WITH INIT, COPY_ONLY")
                  .ok);
  std::string out;
  const RunResult one = Restore(
      {"--from-file", home.File("mine.bak"), "--as", "Mine", "--move-to", home.File("restored")},
      out);
  ASSERT_EQ(one.status, 0) << one.err << out;
  EXPECT_EQ(Markers(sql, "Mine"), "1 S1");
  EXPECT_NE(out.find("full: " + home.File("mine.bak")), std::string::npos) << out;

  // A server that is down: the status of a server not reached, as `backup` and `run --once` give.
  sql.Stop();
  const RunResult down = Restore({"Sales", "--at", at, "--as", "Down"}, out);
  EXPECT_EQ(down.status, kExitJobsNotReached);
  EXPECT_TRUE(down.err.starts_with("ardenkeep: cannot connect to SQL Server: ")) << down.err;
  EXPECT_EQ(std::count(down.err.begin(), down.err.end(), '\n'), 1) << down.err;
}

}  // namespace
}  // namespace ardenkeep
