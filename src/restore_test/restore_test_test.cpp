#include "restore_test/restore_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "common/error.h"
#include "platform/native_file_system.h"
#include "testing/fakes/fake_clock.h"
#include "testing/fakes/faulty_file_system.h"
#include "testing/fakes/recording_event_logger.h"
#include "testing/fakes/scripted_sql.h"
#include "testing/fakes/temp_dir.h"
#include "testing/fakes/test_connection.h"

namespace ardenkeep {
namespace {

using fakes::ScriptedSql;
using Event = fakes::RecordingEventLogger::Event;
using Statements = std::vector<std::string>;

constexpr uint64_t kMegabyte = 1024 * 1024;
const std::string kDb = "StockHollow";
const std::string kScratch = "StockHollow_ArdenkeepCheck";
const std::string kExists =
    "select count(*) from sys.databases where name = N'StockHollow_ArdenkeepCheck' ";
const std::string kCheck =
    "DBCC CHECKDB ([StockHollow_ArdenkeepCheck]) WITH NO_INFOMSGS, ALL_ERRORMSGS";
const std::string kDrop = "DROP DATABASE [StockHollow_ArdenkeepCheck]";

// The restore core as the job sees it: a plan of two files in the scratch folder (300 and
// 100 MB), and a restore that makes the scratch database and its files, as the server does,
// and then may fail.
class FakeRestorer : public ChainRestorer {
 public:
  std::vector<std::string> calls;
  std::optional<std::string> plan_error;
  std::optional<std::string> restore_error;
  std::function<void(const std::string& folder)> makes;

  RestorePlan PlanRestore(const std::string& database, const std::string& new_name,
                          const std::string& folder) override {
    calls.push_back("Plan " + database + " as " + new_name);
    if (plan_error) throw ArdenkeepError(*plan_error);
    return {{{"Data", JoinPath(folder, new_name + ".mdf"), 300 * kMegabyte},
             {"Log", JoinPath(folder, new_name + "_log.ldf"), 100 * kMegabyte}}};
  }
  void Restore(const std::string& database, const std::string& new_name,
               const std::string& folder) override {
    calls.push_back("Restore " + database + " as " + new_name);
    if (makes) makes(folder);
    if (restore_error) throw ArdenkeepError(*restore_error);
  }
};

// One service's restore test over a scripted server whose sys.databases knows the scratch
// database from the restore until its drop.
struct Scene {
  Scene() {
    fakes::SetTestConnection(settings, values);
    settings.BackupDB = {kDb, "", "", "", "", ""};
    settings.RestoreTestPath = home.File("scratch");
    clock.Set(LocalTime{2024, 3, 17, 3, 0, 5, 0, 1});
    sql.ScriptConnect(3, 15);
    files.free_space = 10'000 * kMegabyte;
    restorer.makes = [this](const std::string& folder) {
      on_server = true;
      fakes::WriteWholeFile(JoinPath(folder, kScratch + ".mdf"), "data");
    };
  }

  // The server's answers, after a case's own rules. The question whether the scratch database
  // exists is answered from the scene; its rule is added last, so that no later addition moves
  // it while its effect refers to it.
  void Answer() {
    sql.OnExact(kDrop, ScriptedSql::Count(0)).effect = [this] {
      dropped = true;
      on_server = false;
      std::filesystem::remove(JoinPath(settings.RestoreTestPath, kScratch + ".mdf"));
    };
    sql.OnPrefixOtherwise(kCheck, ScriptedSql::Count(0));
    ScriptedSql::Rule& exists = sql.OnExact(kExists, ScriptedSql::Value("n", "0"));
    exists.effect = [this, &exists] {
      exists.answer = ScriptedSql::Value("n", on_server ? "1" : "0");
    };
  }

  void Run(const std::string& today = "2024-03-17") { job.RunRestoreTests(today, tally); }
  // The statements that name a database of the server rather than ask its capabilities.
  Statements DatabaseStatements() const {
    Statements out;
    for (const std::string& s : sql.Statements())
      if (s.find("sys.databases") != std::string::npos || s.starts_with("DBCC") ||
          s.starts_with("DROP"))
        out.push_back(s);
    return out;
  }
  bool ScratchFilesLeft() const {
    return !std::filesystem::is_empty(std::filesystem::path(settings.RestoreTestPath));
  }

  fakes::TempDir home;
  NativeFileSystem native;
  fakes::FaultyFileSystem files{native};
  Settings settings;
  ProcessValues values;
  ScriptedSql sql;
  ComSql com{sql, values, settings};
  fakes::FakeClock clock;
  fakes::RecordingEventLogger log;
  FakeRestorer restorer;
  RestoreTestRecord record{files, home.dir()};
  RestoreTest job{settings, com, files, clock, log, restorer, record};
  JobTally tally;
  bool on_server = false;
  bool dropped = false;
};

TEST(RestoreTest, PassingTestRestoresChecksAndDropsTheScratchDatabaseOnceADay) {
  Scene s;
  s.Answer();

  s.Run();

  EXPECT_EQ(s.log.events, (std::vector<Event>{{kDb, "Restore Test OK"}}));
  EXPECT_EQ(s.tally.JobsDone, 1);
  EXPECT_EQ(s.tally.JobFailures, 0);
  EXPECT_EQ(s.restorer.calls,
            (Statements{"Plan StockHollow as " + kScratch, "Restore StockHollow as " + kScratch}));
  EXPECT_EQ(s.DatabaseStatements(), (Statements{kExists, kCheck, kExists, kDrop}));
  EXPECT_TRUE(s.dropped);
  EXPECT_FALSE(s.ScratchFilesLeft());
  const RestoreTestFacts facts = s.record.Read();
  EXPECT_EQ(facts.outcomes,
            (std::vector<RestoreTestOutcome>{{kDb, "2024-03-17 03:00:05", true, ""}}));
  EXPECT_TRUE(facts.scratch.empty());

  // Once that day: a later tick, or a restarted service, tests nothing more; the next week does.
  const size_t sent = s.sql.Statements().size();
  s.Run();
  RestoreTest restarted{s.settings, s.com, s.files, s.clock, s.log, s.restorer, s.record};
  restarted.RunRestoreTests("2024-03-17", s.tally);
  EXPECT_EQ(s.sql.Statements().size(), sent);
  restarted.RunRestoreTests("2024-03-24", s.tally);
  EXPECT_EQ(s.tally.JobsDone, 2);
}

// Each way a test fails: its event, the reason in the journal and in the tally, and the scratch
// database and its files gone afterwards whenever the restore was begun.
TEST(RestoreTest, FailuresAreToldAndTheScratchDatabaseIsRemovedWhateverHappened) {
  const struct Case {
    const char* what;
    std::function<void(Scene&)> arrange;
    Statements statements;
    const char* reason;  // its beginning
  } cases[] = {
      {"the restore fails half way",
       [](Scene& s) {
         s.restorer.restore_error = "[42000] (3183) RESTORE detected an error on page (1:12)";
       },
       {kExists, kExists, kDrop},
       "the restore failed: [42000] (3183) RESTORE detected an error on page (1:12)"},
      {"the restore fails before the server knows the database: its files still go",
       [](Scene& s) {
         s.restorer.makes = [](const std::string& folder) {
           fakes::WriteWholeFile(JoinPath(folder, kScratch + "_log.ldf"), "part");
         };
         s.restorer.restore_error = "[42000] (3257) There is insufficient free space";
       },
       {kExists, kExists},
       "the restore failed: [42000] (3257) There is insufficient free space"},
      {"CHECKDB finds errors",
       [](Scene& s) {
         s.sql.OnExact(kCheck, ScriptedSql::Error("[42000] (8939) Table error: Object ID 5"));
       },
       {kExists, kCheck, kExists, kDrop},
       "DBCC CHECKDB found errors: [42000] (8939) Table error: Object ID 5"},
      {"too little space: nothing restored",
       [](Scene& s) { s.files.free_space = 250 * kMegabyte; },
       {kExists},
       "not enough space: the restore needs 400 MB in "},
      {"no backup to restore",
       [](Scene& s) { s.restorer.plan_error = "no full backup of StockHollow"; },
       {kExists},
       "no full backup of StockHollow"},
      {"the drop fails: the scratch database stays the test's own",
       [](Scene& s) {
         s.sql.OnExact(kDrop, ScriptedSql::Error("[42000] (3702) database is in use"));
       },
       {kExists, kCheck, kExists, kDrop},
       "the scratch database StockHollow_ArdenkeepCheck could not be dropped: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s;
    c.arrange(s);
    s.Answer();

    s.Run();

    EXPECT_EQ(s.log.events, (std::vector<Event>{{kDb, "Restore Test Fail!!!"}}));
    ASSERT_EQ(s.log.details.size(), 1u);
    EXPECT_TRUE(s.log.details[0].starts_with(c.reason)) << s.log.details[0];
    EXPECT_EQ(s.tally.JobFailures, 1);
    EXPECT_EQ(s.tally.JobsDone, 0);
    EXPECT_EQ(s.tally.JobFailureTexts,
              (Statements{"StockHollow: Restore Test Fail!!! " + s.log.details[0]}));
    EXPECT_EQ(s.DatabaseStatements(), c.statements);
    const RestoreTestFacts facts = s.record.Read();
    ASSERT_EQ(facts.outcomes.size(), 1u);
    EXPECT_FALSE(facts.outcomes[0].passed);
    EXPECT_EQ(facts.outcomes[0].reason, s.log.details[0]);
    // Only a scratch database the server still has stays listed as the test's own, and only its
    // files stay.
    EXPECT_EQ(facts.scratch, s.on_server ? Statements{kScratch} : Statements{});
    EXPECT_EQ(s.ScratchFilesLeft(), s.on_server);
  }
}

// A scratch name already on the server is dropped only when the record says the test made it
// (a test cut short); anybody else's database of that name is left alone.
TEST(RestoreTest, AScratchNameOnTheServerIsDroppedOnlyWhenTheTestMadeIt) {
  for (const bool ours : {false, true}) {
    SCOPED_TRACE(ours ? "left by a test cut short" : "somebody else's");
    Scene s;
    s.on_server = true;
    if (ours) s.record.MarkScratch(kScratch, true);
    s.Answer();

    s.Run();

    if (ours) {
      EXPECT_EQ(s.DatabaseStatements(),
                (Statements{kExists, kExists, kDrop, kCheck, kExists, kDrop}));
      EXPECT_EQ(s.log.events, (std::vector<Event>{{kDb, "Restore Test OK"}}));
    } else {
      EXPECT_EQ(s.DatabaseStatements(), (Statements{kExists}));
      EXPECT_TRUE(s.restorer.calls.empty());
      EXPECT_EQ(s.log.events, (std::vector<Event>{{kDb, "Restore Test Fail!!!"}}));
      EXPECT_EQ(s.log.details,
                (Statements{"a database StockHollow_ArdenkeepCheck exists that the restore test "
                            "did not make; it is left as it is (drop or rename it to let the "
                            "test run)"}));
    }
  }
}

// A server that cannot be reached is no test: the failure is counted and the next tick tries.
TEST(RestoreTest, AnUnreachableServerIsTriedAgainOnTheNextTick) {
  Scene s;
  s.sql.fail_open = true;
  s.Run();
  EXPECT_EQ(s.tally.JobFailureTexts, (Statements{"StockHollow: Database 접속실패!!!"}));
  EXPECT_TRUE(s.record.Read().outcomes.empty());

  s.sql.fail_open = false;
  s.Answer();
  s.Run();
  EXPECT_EQ(s.tally.JobsDone, 1);
}

}  // namespace
}  // namespace ardenkeep
