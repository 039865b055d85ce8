// `ardenkeep plan` end to end: the real binary plans, then runs, against the stand-ins.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/text_codec.h"
#include "testing/e2e/e2e_harness.h"
#include "testing/fakes/temp_dir.h"
#include "testing/monitor-standin/monitor_standin_process.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep {
namespace {

namespace fs = std::filesystem;
using e2e::EndToEnd;
using e2e::RunResult;
using standin::MonitorStandinProcess;
using standin::StandinProcess;

// Per day "yyyy-mm-dd": the backup files made and the files deleted, by name.
struct DayChanges {
  std::set<std::string> made;
  std::set<std::string> deleted;
  bool operator==(const DayChanges&) const = default;
};
using Changes = std::map<std::string, DayChanges>;

void PrintTo(const DayChanges& d, std::ostream* os) {
  *os << "made " << ::testing::PrintToString(d.made) << " deleted "
      << ::testing::PrintToString(d.deleted);
}

std::string FileName(const std::string& path) { return fs::path(path).filename().string(); }

class PlanEndToEnd : public EndToEnd {
 protected:
  // `plan --home <home> <args>`; its output lines, or a failure with its stderr.
  std::vector<std::string> Plan(const std::vector<std::string>& args) {
    std::vector<std::string> words = {"plan", "--home", home.dir()};
    words.insert(words.end(), args.begin(), args.end());
    // Outside the home folder, which must stay as it was.
    e2e::Launch launch;
    launch.stdout_path = outside.File("plan.txt");
    const RunResult run = e2e::RunArdenkeep(words, outside.File("plan-stderr.txt"), launch);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines;
    std::istringstream in(fakes::ReadWholeFile(outside.File("plan.txt")));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::set<std::string> Backups() const {
    const std::vector<std::string> names = BackupFiles();
    return {names.begin(), names.end()};
  }

  void Seed(const std::vector<std::string>& names) {
    fs::create_directories(home.File("backup"));
    for (const std::string& name : names) fakes::WriteWholeFile(home.File("backup/" + name), "x");
  }

  fakes::TempDir outside;
};

// The built-in schedule spelled out (Friday full, other days differential, 17:00) with a week of
// retention, and one tick a day.
std::vector<std::pair<std::string, std::string>> WeeklySchedule(const std::string& backup) {
  return {{"BKPath", backup}, {"FullType", "2"},    {"FullDay1", "금"}, {"FullTime", "17:00"},
          {"IncType", "2"},   {"IncBDay1", "월"},   {"IncBDay2", "화"}, {"IncBDay3", "수"},
          {"IncBDay4", "목"}, {"IncBDay5", "토"},   {"IncBDay6", "일"}, {"IncBTime", "17:00"},
          {"Save", "1"},      {"TimerInt", "86400"}};
}

TEST_F(PlanEndToEnd, APlanMadeBeforehandIsWhatAFortnightOfRunsDoes) {
  StandinProcess sql;  // StockHollow
  Configure(sql.port(), WeeklySchedule(home.File("backup")));
  // Older backups of every kind, another database's and a stranger's file: the retention pass
  // works through them over the fortnight, together with the files the fortnight makes.
  Seed({"StockHollow(20240220).ful", "StockHollow(20240223).ful", "StockHollow(20240226).inc",
        "StockHollow(20240227).trf", "StockHollow(20240229).inc", "Ledger(20240101).ful",
        "notes.txt"});

  Changes planned;
  for (const std::string& line : Plan({"--from", "2024-03-01 17:30", "--days", "14"})) {
    std::istringstream words(line);
    std::string day, time, action, db, path;
    words >> day >> time >> action;
    EXPECT_EQ(time, "17:30:00") << line;
    if (action == "full" || action == "differential") {
      words >> db >> path;
      EXPECT_EQ(db, "StockHollow") << line;
      planned[day].made.insert(FileName(path));
    } else if (action == "delete") {
      words >> path;
      EXPECT_EQ(fs::path(path).parent_path(), home.path() / "backup") << line;
      planned[day].deleted.insert(FileName(path));
    } else if (action != "kept") {  // why a file stays: no change to the folder
      ADD_FAILURE() << "unexpected plan line: " << line;
    }
  }

  Changes actual;
  for (int day = 0; day < 14; ++day) {
    const LocalTime t = AddDays(LocalTime{2024, 3, 1, 17, 30, 0, 0, 6}, day);
    const std::set<std::string> before = Backups();
    const RunResult run = Run(FormatDateMinutes(t));
    ASSERT_EQ(run.status, 0) << FormatDate(t) << "\n" << run.err;
    const std::set<std::string> after = Backups();
    DayChanges& changes = actual[FormatDate(t)];
    std::ranges::set_difference(after, before, std::inserter(changes.made, changes.made.end()));
    std::ranges::set_difference(before, after,
                                std::inserter(changes.deleted, changes.deleted.end()));
    if (changes.made.empty() && changes.deleted.empty()) actual.erase(FormatDate(t));
  }

  EXPECT_EQ(planned, actual);
  // Not two empty plans: a backup every day, the seeded files and the fortnight's first week go.
  ASSERT_EQ(planned.size(), 14u);
  EXPECT_EQ(planned["2024-03-01"],
            (DayChanges{{"StockHollow(20240301).ful"}, {"StockHollow(20240220).ful"}}));
  EXPECT_EQ(planned["2024-03-14"].deleted, std::set<std::string>{"StockHollow(20240306).inc"});
}

// Each differential among `names` (backup file names of StockHollow) that has no full backup
// dated up to its day: one that cannot be restored.
std::vector<std::string> DifferentialsWithoutTheirFull(const std::set<std::string>& names) {
  std::vector<std::string> orphans;
  for (const std::string& name : names) {
    if (!name.ends_with(".inc")) continue;
    const std::string date = name.substr(name.find('(') + 1, 8);
    if (std::ranges::none_of(names, [&](const std::string& other) {
          return other.ends_with(".ful") && other.substr(other.find('(') + 1, 8) <= date;
        }))
      orphans.push_back(name);
  }
  return orphans;
}

// Over three weeks of the weekly schedule with a week of retention, a Friday's full backup is
// what the differentials up to the next Friday restore on top of: it stays until the oldest
// differential kept is the next full's, and each day the plan says why.
TEST_F(PlanEndToEnd, TheRetentionInThePlanNeverLeavesADifferentialWithoutItsFull) {
  StandinProcess sql;
  Configure(sql.port(), WeeklySchedule(home.File("backup")));

  std::set<std::string> folder;
  std::map<std::string, std::vector<std::string>> kept;  // day -> why
  std::map<std::string, std::string> deleted_on;         // file name -> day
  std::string last_day;
  const auto check_day = [&] {
    EXPECT_EQ(DifferentialsWithoutTheirFull(folder), std::vector<std::string>{}) << last_day;
  };
  for (const std::string& line : Plan({"--from", "2024-03-01 17:30", "--days", "20"})) {
    std::istringstream words(line);
    std::string day, time, action, db, path;
    words >> day >> time >> action;
    if (day != last_day && !last_day.empty()) check_day();
    last_day = day;
    if (action == "full" || action == "differential") {
      words >> db >> path;
      folder.insert(FileName(path));
    } else if (action == "delete") {
      words >> path;
      folder.erase(FileName(path));
      deleted_on[FileName(path)] = day;
    } else if (action == "kept") {
      words >> db;
      std::string why;
      std::getline(words >> std::ws, why);
      EXPECT_EQ(db, "StockHollow") << line;
      kept[day].push_back(why);
    } else {
      ADD_FAILURE() << "unexpected plan line: " << line;
    }
  }
  check_day();

  // The first Friday's full goes once the second Friday's differentials are the oldest kept.
  EXPECT_EQ(deleted_on["StockHollow(20240301).ful"], "2024-03-15");
  EXPECT_EQ(deleted_on["StockHollow(20240302).inc"], "2024-03-10");
  EXPECT_EQ(kept["2024-03-09"],
            std::vector<std::string>{"differential base StockHollow(20240301).ful"});
  EXPECT_EQ(kept["2024-03-14"],
            std::vector<std::string>{"differential base StockHollow(20240301).ful"});
  EXPECT_FALSE(kept.contains("2024-03-15"));
  EXPECT_EQ(kept["2024-03-16"],
            std::vector<std::string>{"differential base StockHollow(20240308).ful"});
  EXPECT_EQ(kept.size(), 11u) << ::testing::PrintToString(kept);
  EXPECT_TRUE(folder.contains("StockHollow(20240308).ful"));
}

// Every file of the home folder, hidden ones and those below it included: name, type, bits,
// content and time of last change.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> snapshot;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::ostringstream state;
    state << static_cast<int>(entry.symlink_status().type()) << " "
          << static_cast<int>(entry.symlink_status().permissions()) << " "
          << entry.last_write_time().time_since_epoch().count();
    if (entry.is_regular_file()) state << " " << fakes::ReadWholeFile(entry.path().string());
    snapshot[fs::relative(entry.path(), root).string()] = state.str();
  }
  return snapshot;
}

TEST_F(PlanEndToEnd, PlanningChangesNothingAndContactsNobody) {
  StandinProcess sql;
  MonitorStandinProcess monitor;
  auto schedule = WeeklySchedule(home.File("backup"));
  schedule.push_back({"VendorHost", monitor.http_host()});
  schedule.push_back({"MonitorPort", std::to_string(monitor.line_port())});
  Configure(sql.port(), schedule);
  Seed({"StockHollow(20240101).ful", "StockHollow(20240102).inc"});
  // A log file with lines past the 14 days the daily trim keeps.
  fakes::WriteWholeFile(home.File("Ardenkeep.Log"),
                        Utf8ToCp949("[Ardenkeep Log]\r\n"
                                    "2024-01-10 09:00:00 000=Ardenkeep : old\r\n"
                                    "2024-01-11 09:00:00 000=Ardenkeep : old too\r\n"
                                    "2024-02-28 09:00:00 000=Ardenkeep : recent\r\n"));
  const auto before = Snapshot(home.path());

  const std::vector<std::string> lines = Plan({"--from", "2024-03-01 17:30", "--days", "2"});

  EXPECT_EQ(Snapshot(home.path()), before);
  EXPECT_TRUE(monitor.Records().empty()) << ::testing::PrintToString(monitor.Records());
  EXPECT_EQ(sql.QueryScalar("StockHollow",
                            "select count(*) from sysobjects where name = 'T0245' and type = 'U'"),
            "0");
  // What it planned to write and delete, in the scheduler's order.
  const std::string backup = home.File("backup");
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "2024-03-01 17:30:00 trim-log " + home.File("Ardenkeep.Log") + " 2",
                "2024-03-01 17:30:00 full StockHollow " + backup + "/StockHollow(20240301).ful",
                "2024-03-01 17:30:00 delete " + backup + "/StockHollow(20240101).ful",
                "2024-03-01 17:30:00 delete " + backup + "/StockHollow(20240102).inc",
                "2024-03-02 17:30:00 differential StockHollow " + backup +
                    "/StockHollow(20240302).inc"}));
}

}  // namespace
}  // namespace ardenkeep
