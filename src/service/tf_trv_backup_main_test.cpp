/*
 * Tests the service object against a scripted SQL fake and recording fakes for the log, the
 * KeyPart runner, the probe and the scheduler. Each fake writes a marker into the SQL fake's log,
 * so one ordered list holds both the statements and the calls. A test adds its answers, starts the
 * service, usually clears that log, and then either runs ticks directly through Timer1Timer or
 * drives the request loop with a scripted host that advances the fake clock. Assertions compare
 * positions in the log, the timer, the shared ServiceState and ProcessValues, and the records
 * given to the tick recorder.
 */
#include "service/tf_trv_backup_main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <sstream>

#include "common/error.h"
#include "platform/native_file_system.h"
#include "settings/settings.h"
#include "testing/fakes/fake_clock.h"
#include "testing/fakes/recording_keypart_runner.h"
#include "testing/fakes/recording_program_log.h"
#include "testing/fakes/scripted_sql.h"
#include "testing/fakes/temp_dir.h"
#include "testing/fakes/test_connection.h"

namespace ardenkeep {
namespace {

using fakes::ScriptedSql;

// The start-order test expects this query, issued by the start's first connect, before the
// transport read.
const std::string& kMajor = fakes::kMajorVersionQuery;
// The transport-mode read with the first backup slot in brackets; tests make it fail in order to
// reach the fallback in ReadTransportModeOrDefault.
const std::string kTransport = "select C005 from [StockHollow].dbo.T0246";
const std::string kPixelhold =
    "select count(*) from master.dbo.sysdatabases where name = 'Pixelhold' ";
// A prefix only: CheckDatabasesOnServer appends each slot name as SqlLiteral gives it, so a test
// that names one database writes the name quoted with its trailing space, as in "'Salse' ".
const std::string kDatabaseOnServer = "select count(*) from master.dbo.sysdatabases where name = ";
const std::string kCustomer =
    "select C001 from [StockHollow].dbo.T0101 where (C000 = '**' or C000 = '*') ";

// Every collaborator writes a marker into the SQL fake's log, so one list shows the order of
// everything the service did.
struct Journal {
  ScriptedSql& sql;
  // Markers are wrapped in angle brackets, and Markers() and SqlStatements() split the log on that
  // leading '<'.
  void Mark(const std::string& what) { sql.log.push_back({"<" + what + ">", ""}); }
};

// Always reports the monitor as reachable, so MonitorReachable is true after every probe.
class FakeProbe : public MonitorProbe {
 public:
  explicit FakeProbe(Journal& j) : j_(j) {}
  bool ProbeServer() override {
    j_.Mark("probe");
    return true;
  }

 private:
  Journal& j_;
};

// One object serves as both the scheduler and the companion supervisor; it is passed as both
// parts, so the companion pointer is non-null and every tick that reaches it runs the "companion"
// stage.
class FakeScheduler : public ScheduleRunner, public CompanionSupervisor {
 public:
  FakeScheduler(Journal& j, fakes::FakeClock& clock) : j_(j), clock_(clock) {}
  // Adds `adds` to the tick's tally the way real jobs would count, then advances the clock by
  // tick_duration_ms so a tick can take simulated time.
  void RunSchedule(JobTally& tally) override {
    j_.Mark("schedule");
    tally.JobFailures += adds.JobFailures;
    tally.JobFailureTexts.insert(tally.JobFailureTexts.end(), adds.JobFailureTexts.begin(),
                                 adds.JobFailureTexts.end());
    tally.JobsDone += adds.JobsDone;
    // Only a non-empty path replaces the tally's own, matching a single low-disk warning per tick.
    if (!adds.LowDiskSpacePath.empty()) tally.LowDiskSpacePath = adds.LowDiskSpacePath;
    clock_.Advance(std::chrono::milliseconds(tick_duration_ms));
  }
  void SuperviseCompanion() override { j_.Mark("companion"); }
  int64_t tick_duration_ms = 0;
  JobTally adds;  // what the jobs of each tick count

 private:
  Journal& j_;
  fakes::FakeClock& clock_;
};

// Keeps every TickRecord so a test can read the stages, outcome and tally of the tick it ran;
// tests clear it before the tick under test.
class RecordingTickRecorder : public TickRecorder {
 public:
  void RecordTick(const TickRecord& record) override { records.push_back(record); }
  std::vector<TickRecord> records;
};

class ServiceTest : public ::testing::Test {
 protected:
  ServiceTest() {
    // What the start and the tick write on a server that has nothing to report, and the
    // transport mode of a T0246 that has no row yet.
    for (const char* write :
         {"create table [StockHollow].dbo.T024", "create index T0245_",
          "insert into [StockHollow].dbo.T0246 ", "update [StockHollow].dbo.T0246 set C003 ",
          "delete from [StockHollow].dbo.T0245 "})
      fake.OnPrefixOtherwise(write, ScriptedSql::Count(0));
    // An empty T0246 still yields TransportMode "1" in the start test, the same value the fallback
    // gives when T0246 is missing.
    fake.OnPrefixOtherwise(kTransport, ScriptedSql::Rows({"C005"}, {}));
  }

  // A live server whose first database has T0101 and T0246. Rules are tried in the order they
  // were added, so a test adds its own answers before calling this.
  void ServerUp() {
    fake.ScriptConnect(3, 15);
    // DetectServerYear reads this version text; the start test expects ServerYear "2019" from it.
    fake.OnExact("Select @@VERSION",
                 ScriptedSql::Value("", "Microsoft SQL Server 2019 (RTM) - 15.0.2000.5"));
    // With a count of 0, InitFromDatabase leaves the slots and the settings file alone, unless an
    // earlier rule from the test answers 1.
    fake.OnExact(kPixelhold, ScriptedSql::Value("", "0"));
    // By default every slot exists on the server; a test that wants one missing adds an exact rule
    // before calling ServerUp, because earlier rules win.
    fake.OnPrefix(kDatabaseOnServer, ScriptedSql::Value("", "1"));
    fake.OnExact(kCustomer, ScriptedSql::Value("C001", "CUST01"));
    fake.OnExact("select DB_NAME()", ScriptedSql::Value("", "StockHollow"));
    // Both spellings of the sysobjects query answer 1, so each existence check finds its table;
    // the fresh-database test adds "0" answers for T0245 and T0246 first.
    fake.OnPrefix("select Count(*) from sysobjects", ScriptedSql::Value("", "1"));
    fake.OnPrefix("select count(*) from sysobjects", ScriptedSql::Value("", "1"));
    fake.OnPrefix("select count(*) from [StockHollow].dbo.T0246", ScriptedSql::Value("", "1"));
  }
  // Host, login and password make SqlLoginSet true; the other pairs go to the Ardenkeep section. A
  // test that never calls this has no login, and its ticks stop after the probe.
  void WriteSettings(const std::vector<std::pair<std::string, std::string>>& ardenkeep) {
    settings.Write("DBServer", "Name", "127.0.0.1,1433");
    settings.Write("DBServer", "ID", "sa");
    settings.Write("DBServer", "Password", "pw");
    for (const auto& [k, v] : ardenkeep) settings.Write("Ardenkeep", k, v);
  }
  // Start can be called again on the same fixture: each call re-reads the settings file into
  // service_settings, so a loop case sees its own settings.
  void Start() {
    bool started = false;
    service.ServiceStart(started);
    ASSERT_TRUE(started);
  }
  std::vector<std::string> Markers() const {
    std::vector<std::string> out;
    for (const auto& e : fake.log)
      if (e.sql.front() == '<' && e.sql != "<open>" && e.sql != "<close>") out.push_back(e.sql);
    return out;
  }
  std::vector<std::string> SqlStatements() const {
    std::vector<std::string> out;
    for (const auto& e : fake.log)
      if (e.sql.front() != '<') out.push_back(e.sql);
    return out;
  }
  // Returns the index of the first exact match, or SIZE_MAX when there is none. A missing later
  // step compares as SIZE_MAX and passes EXPECT_LT, which is why tests also check the last step
  // with EXPECT_NE.
  size_t Position(const std::string& statement) const {
    for (size_t i = 0; i < fake.log.size(); ++i)
      if (fake.log[i].sql == statement) return i;
    return SIZE_MAX;
  }

  fakes::TempDir home;
  NativeFileSystem fs;
  SettingsFile settings{fs, home.dir()};
  // The date 2024-03-15 shows up in the KeyPart markers and in databases_checked_on_; setting the
  // clock to the next day triggers the daily check.
  fakes::FakeClock clock{LocalTime{2024, 3, 15, 10, 0, 0, 0, 6}};
  ProcessValues values;
  // Bound by reference into ServiceParts: ServiceStart overwrites it from the file, and tests edit
  // it between ticks to change what the next tick sees.
  Settings service_settings = fakes::TestSettings();
  ServiceState state;
  ScriptedSql fake;
  Journal journal{fake};
  fakes::RecordingProgramLog log{[this](const std::string& call) { journal.Mark(call); }};
  ComSql sql{fake, values, service_settings, log};
  Bookkeeping bookkeeping{sql, values};
  FakeProbe probe{journal};
  fakes::RecordingKeyPartRunner keypart{[this](const std::string& call) { journal.Mark(call); }};
  FakeScheduler scheduler{journal, clock};
  std::ostringstream diagnostics;
  RecordingTickRecorder ticks;
  // No default password and no computer name; the scheduler doubles as the companion, and
  // diagnostics and ticks capture what the service reports.
  TfTrvBackupMain service{ServiceParts{service_settings, state, values, clock, settings, "",
                                       home.dir(), sql, bookkeeping, log, probe, keypart, scheduler,
                                       &scheduler, &diagnostics, "", &ticks}};
};

TEST_F(ServiceTest, StartRunsItsStepsInOrder) {
  ServerUp();
  WriteSettings({{"BKPath", "/b"}});
  Start();
  const size_t transport = Position(kTransport);
  const size_t probe_at = Position("<probe>");
  const size_t year = Position("Select @@VERSION");
  const size_t customer = Position(kCustomer);
  const size_t tables =
      Position("select Count(*) from sysobjects where id = object_id('T0245' ) and type = 'U'");
  const size_t version = Position("update [StockHollow].dbo.T0246 set C003 = '1.0.0.1' ");
  const size_t purge = Position("delete from [StockHollow].dbo.T0245 where C002 < getDate() - 30");
  const size_t start = Position("<LogEvent |Ardenkeep Start>");
  // The chain follows the start from its first connect through the transport read, the probe,
  // InitFromDatabase and PrepareBookkeepingTables to the start event.
  EXPECT_LT(Position(kMajor), transport);
  EXPECT_LT(transport, probe_at);
  EXPECT_LT(probe_at, year);
  EXPECT_LT(year, customer);
  EXPECT_LT(customer, tables);
  EXPECT_LT(tables, version);
  EXPECT_LT(version, purge);
  EXPECT_LT(purge, start);
  EXPECT_NE(start, SIZE_MAX);
  EXPECT_EQ(state.CustomerCode, "CUST01");
  EXPECT_EQ(state.ServerYear, "2019");
  EXPECT_TRUE(state.DatabaseInitDone);
  EXPECT_EQ(values.ExeDir, home.dir());
  EXPECT_EQ(values.ProgramVersion, "1.0.0.1");
  EXPECT_EQ(values.TransportMode, "1");
  EXPECT_TRUE(values.MonitorReachable);
  EXPECT_TRUE(service.Timer1().Enabled);
  // The first tick always comes kFirstTickMs after the start, whatever TimerInt is; TimerInt only
  // times the ticks after it.
  EXPECT_EQ(service.Timer1().Interval, 3000);
}

TEST_F(ServiceTest, TimerIntBelow500IsRaisedAndTheFirstTickComesAfter3Seconds) {
  struct Case {
    std::string stored;
    int32_t expected;
  } cases[] = {{"499", 1000}, {"0", 1000},    {"-5", 1000},
               {"500", 500},  {"1800", 1800}, {"86400", 86400}};
  ServerUp();
  // One ServerUp is enough, because the rules stay on the fake across every Start in the loop.
  for (const auto& c : cases) {
    WriteSettings({{"TimerInt", c.stored}});
    Start();
    EXPECT_EQ(service_settings.TimerInt, c.expected) << c.stored;
    EXPECT_EQ(service.Timer1().Interval, 3000);
  }
}

TEST_F(ServiceTest, ServerDownAtStartStillStarts) {
  // With every connect failing, the start still completes: InitFromDatabase returns before
  // DatabaseInitDone is set, so the tick will retry it, and no SQL statement reaches the fake.
  fake.fail_open = true;
  WriteSettings({});
  Start();
  EXPECT_EQ(values.LogSinkMode, LogSink::kFileOnly);
  EXPECT_FALSE(state.DatabaseInitDone);
  EXPECT_EQ(state.CustomerCode, "");
  EXPECT_EQ(values.TransportMode, "1");
  EXPECT_TRUE(SqlStatements().empty());
  const auto markers = Markers();
  EXPECT_EQ(markers.front(), "<LogEvent |Database 접속실패!!!>");
  EXPECT_EQ(markers.back(), "<LogEvent |Ardenkeep Start>");
}

TEST_F(ServiceTest, MissingT0246AtStartIsCreatedInsteadOfFailingTheStart) {
  // The read fails with a missing-object error and the existence check answers 0, which is the
  // only case ReadTransportModeOrDefault forgives: it takes the default mode, and
  // PrepareBookkeepingTables then creates the table.
  fake.OnExact(kTransport, ScriptedSql::Error("Invalid object name 'StockHollow.dbo.T0246'."))
      .remaining = 1;
  fake.OnExact("select Count(*) from sysobjects where id = object_id('T0246' ) and type = 'U'",
               ScriptedSql::Value("", "0"));
  ServerUp();
  WriteSettings({});
  Start();
  EXPECT_EQ(values.TransportMode, "1");
  EXPECT_NE(Position("create table [StockHollow].dbo.T0246 (C001 int not null,C002 varchar(10) "
                     "null,C003 varchar(10) null,C004 varchar(10) null,C005 char(1) null,primary "
                     "key(C001))"),
            SIZE_MAX);
}

TEST_F(ServiceTest, OtherFailuresOfTheTransportReadStillFailTheStart) {
  // ServerUp makes T0246 exist, so this failure is rethrown and escapes ServiceStart, leaving
  // started false.
  fake.OnExact(kTransport, ScriptedSql::Error("Login timeout expired"));
  ServerUp();
  WriteSettings({});
  bool started = false;
  EXPECT_THROW(service.ServiceStart(started), ArdenkeepError);
  EXPECT_FALSE(started);
}

TEST_F(ServiceTest, MissingT0101FailsTheStart) {
  // The customer query throws inside InitFromDatabase before DatabaseInitDone is set and before
  // its disconnect.
  fake.OnExact(kCustomer, ScriptedSql::Error("Invalid object name 'StockHollow.dbo.T0101'."))
      .remaining = 1;
  ServerUp();
  WriteSettings({});
  bool started = false;
  EXPECT_THROW(service.ServiceStart(started), ArdenkeepError);
  EXPECT_FALSE(state.DatabaseInitDone);
  EXPECT_TRUE(sql.Connected());  // the failure skips the disconnect
}

TEST_F(ServiceTest, NoCustomerRowLeavesTheCodeEmpty) {
  // An empty result makes customer.Empty() true, so the code cleared earlier in ServiceStart stays
  // empty.
  fake.OnExact(kCustomer, ScriptedSql::Rows({"C001"}, {})).remaining = 1;
  ServerUp();
  WriteSettings({});
  Start();
  EXPECT_EQ(state.CustomerCode, "");
  EXPECT_TRUE(state.DatabaseInitDone);
}

TEST_F(ServiceTest, PixelholdGoesIntoTheFirstEmptySlotAndTheSectionIsRewritten) {
  fake.OnExact(kPixelhold, ScriptedSql::Value("", "1")).remaining = 1;
  ServerUp();
  WriteSettings({});
  // BackupDB1 is StockHollow and BackupDB3 is Other, so the first empty slot is index 1, which the
  // file calls BackupDB2.
  settings.Write("DBServer", "BackupDB3", "Other");
  Start();
  EXPECT_EQ(service_settings.BackupDB[1], "Pixelhold");
  EXPECT_EQ(settings.Read("DBServer", "BackupDB2").value(), "Pixelhold");
  EXPECT_EQ(settings.Read("DBServer", "BackupDB1").value(), "StockHollow");
  EXPECT_EQ(settings.ReadPlain("DBServer", "cfgType").value(), "1");
  EXPECT_FALSE(service_settings.KeyPartFlag[1]);
}

TEST_F(ServiceTest, PixelholdWithAllSlotsTakenStillRewritesTheSection) {
  fake.OnExact(kPixelhold, ScriptedSql::Value("", "1")).remaining = 1;
  ServerUp();
  WriteSettings({});
  // With BackupDB1 to BackupDB6 all named, the slot loop finds no empty slot, yet
  // WriteDBServerSection still runs; the DBPath it writes proves it.
  for (int i = 2; i <= 6; ++i)
    settings.Write("DBServer", "BackupDB" + std::to_string(i), "Db" + std::to_string(i));
  Start();
  EXPECT_EQ(service_settings.BackupDB[5], "Db6");
  EXPECT_EQ(settings.Read("DBServer", "DBPath").value(), "C:\\");  // written by the rewrite
}

TEST_F(ServiceTest, PixelholdAlreadyInASlotInAnyCaseWritesNothing) {
  fake.OnExact(kPixelhold, ScriptedSql::Value("", "1")).remaining = 1;
  ServerUp();
  WriteSettings({});
  // HasSlotNamed compares each slot in AsciiUpper with "PIXELHOLD", so this slot counts and the
  // file stays byte for byte as it was.
  settings.Write("DBServer", "BackupDB4", "PIXELHOLD");
  const std::string before = fakes::ReadWholeFile(settings.path());
  Start();
  EXPECT_EQ(fakes::ReadWholeFile(settings.path()), before);
}

TEST_F(ServiceTest, TickRunsEveryStageInOrderWhenInitDone) {
  ServerUp();
  WriteSettings({});
  settings.Write("DBServer", "BackupDB2", "BRAXONVILLE1");
  settings.Write("DBServer", "BackupDB5", "quendalist9");
  Start();
  fake.log.clear();
  service.Timer1Timer();
  // KeyPart markers follow slot order, for the slots whose KeyPartFlag the settings read set; the
  // date is the fake clock's.
  EXPECT_EQ(Markers(), (std::vector<std::string>{
                           "<probe>", "<PurgeProgramLog>", "<KeyPart 1 2024-03-15 BRAXONVILLE1>",
                           "<KeyPart 1 2024-03-15 quendalist9>", "<companion>", "<schedule>"}));
  EXPECT_LT(Position(kTransport), Position("<probe>"));
  // After the tick the timer is armed for TimerInt seconds: the default 1800 gives 1,800,000 ms.
  EXPECT_EQ(service.Timer1().Interval, 1800 * 1000);
  EXPECT_TRUE(service.Timer1().Enabled);
}

// A database the last full backup left in the simple recovery model gets the switch back first
// in the next tick, before its KeyPart requests or its backups; one still left there is a failed
// job of that tick, named in its record with the model it is in.
TEST_F(ServiceTest, TheTickFirstSwitchesBackADatabaseLeftInSimpleRecovery) {
  const std::string full = "ALTER DATABASE [BRAXONVILLE1] SET RECOVERY FULL WITH NO_WAIT";
  // A lock time-out makes RetryFullRecovery fail, so the database stays in the list and counts as
  // a failure of this tick.
  fake.OnExact(full, ScriptedSql::Error("[HYT00] (0) Lock request time out period exceeded."));
  ServerUp();
  WriteSettings({});
  settings.Write("DBServer", "BackupDB2", "BRAXONVILLE1");
  Start();
  // Set after the start, so the next tick is the first one to see the database and retry it.
  state.LeftInSimpleRecovery = {"BRAXONVILLE1"};
  fake.log.clear();
  ticks.records.clear();

  service.Timer1Timer();

  EXPECT_LT(Position("<PurgeProgramLog>"), Position(full));
  EXPECT_LT(Position(full), Position("<KeyPart 1 2024-03-15 BRAXONVILLE1>"));
  EXPECT_LT(Position("<LogEvent BRAXONVILLE1|Recovery FULL Restore Fail!!!>"),
            Position("<KeyPart 1 2024-03-15 BRAXONVILLE1>"));
  ASSERT_EQ(ticks.records.size(), 1u);
  EXPECT_EQ(
      ticks.records[0].stages,
      (std::vector<std::string>{"transport mode", "monitor probe", "log purge", "recovery model",
                                "KeyPart requests", "companion", "schedule"}));
  EXPECT_EQ(ticks.records[0].failures,
            std::vector<std::string>{
                "BRAXONVILLE1: Recovery FULL Restore Fail!!! (recovery model SIMPLE)"});
  EXPECT_EQ(state.LeftInSimpleRecovery, std::vector<std::string>{"BRAXONVILLE1"});
}

// A configured database the server does not have is named in the journal at the start and on the
// first tick of each later day, before any job of that tick; a database the server has is not.
TEST_F(ServiceTest, ADatabaseNotOnTheServerIsNamedAtTheStartAndOncePerDay) {
  // Added before ServerUp, so this exact rule wins over the prefix rule that answers 1.
  fake.OnExact(kDatabaseOnServer + "'Salse' ", ScriptedSql::Value("", "0"));
  ServerUp();
  WriteSettings({});
  settings.Write("DBServer", "BackupDB3", "Salse");
  const std::string missing = "<Journal database Salse is not on the server>";
  const auto count = [&] {
    const auto markers = Markers();
    return std::count(markers.begin(), markers.end(), missing);
  };

  Start();
  EXPECT_EQ(count(), 1);
  EXPECT_LT(Position(missing), Position("<LogEvent |Ardenkeep Start>"));
  EXPECT_NE(Position(kDatabaseOnServer + "'StockHollow' "), SIZE_MAX);

  fake.log.clear();
  // The date matches databases_checked_on_, so CheckDatabasesOnServerDaily returns without
  // connecting.
  service.Timer1Timer();  // the same day
  EXPECT_EQ(count(), 0);

  // A new date makes the daily check connect and run before the schedule stage.
  clock.Set(LocalTime{2024, 3, 16, 0, 10, 0, 0, 0});
  fake.log.clear();
  service.Timer1Timer();  // the next day's first tick
  EXPECT_EQ(count(), 1);
  EXPECT_LT(Position(missing), Position("<schedule>"));
  fake.log.clear();
  service.Timer1Timer();
  EXPECT_EQ(count(), 0);
}

TEST_F(ServiceTest, TickWithoutCredentialsStopsAfterTheProbe) {
  ServerUp();
  // An empty DbPassword makes SqlLoginSet false: RunTickStages returns kJobsNotReached right after
  // the probe, and the timer is still armed again.
  Start();  // no settings file: no password configured
  fake.log.clear();
  service.Timer1Timer();
  EXPECT_EQ(Markers(), (std::vector<std::string>{"<probe>"}));
  EXPECT_TRUE(service.Timer1().Enabled);
}

TEST_F(ServiceTest, TickRetriesTheStartTimeWorkUntilTheServerAnswers) {
  WriteSettings({{"TimerInt", "600"}});
  fake.fail_open = true;
  Start();
  fake.log.clear();
  // DatabaseInitDone is false, so the tick runs "database work" in place of the KeyPart requests;
  // the connect fails, and it returns before the companion and the schedule.
  service.Timer1Timer();  // still down: stages 1 to 5 only
  auto markers = Markers();
  EXPECT_EQ(std::count(markers.begin(), markers.end(), "<schedule>"), 0);
  EXPECT_EQ(std::count(markers.begin(), markers.end(), "<PurgeProgramLog>"), 1);
  EXPECT_FALSE(state.DatabaseInitDone);

  fake.fail_open = false;
  ServerUp();
  fake.log.clear();
  service.Timer1Timer();  // the server is back: init completes and the scheduler runs now
  EXPECT_TRUE(state.DatabaseInitDone);
  EXPECT_EQ(state.CustomerCode, "CUST01");
  markers = Markers();
  EXPECT_EQ(markers, (std::vector<std::string>{"<probe>", "<PurgeProgramLog>", "<companion>",
                                               "<schedule>"}));
  // TimerInt 600 is at least 500, so it stays 600 and the timer is armed for 600 × 1000 ms.
  EXPECT_EQ(service.Timer1().Interval, 600'000);
}

// SQL Server down at the start of a service on a database it never saw, then back: the tick
// finds no T0246, takes the default transport mode and does what the start could not, before
// the backups of the same tick.
TEST_F(ServiceTest, AFreshDatabaseDownAtStartGetsItsTablesFromTheFirstTickThatReachesIt) {
  WriteSettings({});
  fake.fail_open = true;
  Start();
  ASSERT_FALSE(state.DatabaseInitDone);

  fake.fail_open = false;
  fake.OnExact(kTransport, ScriptedSql::Error("Invalid object name 'StockHollow.dbo.T0246'."))
      .remaining = 1;
  for (const std::string table : {"T0245", "T0246"})
    fake.OnExact(
        "select Count(*) from sysobjects where id = object_id('" + table + "' ) and type = 'U'",
        ScriptedSql::Value("", "0"));
  // A count of 0 makes RecordProgramVersion insert the version row instead of updating it.
  fake.OnExact("select count(*) from [StockHollow].dbo.T0246", ScriptedSql::Value("", "0"));
  ServerUp();
  fake.log.clear();
  service.Timer1Timer();

  EXPECT_EQ(values.TransportMode, "1");
  EXPECT_TRUE(state.DatabaseInitDone);
  const size_t create = Position(
      "create table [StockHollow].dbo.T0246 (C001 int not null,C002 varchar(10) null,C003 "
      "varchar(10) null,C004 varchar(10) null,C005 char(1) null,primary key(C001))");
  const size_t version = Position(
      "insert into [StockHollow].dbo.T0246 (C001,C002,C003,C004) values (1, '','1.0.0.1' , '') ");
  const size_t purge = Position("delete from [StockHollow].dbo.T0245 where C002 < getDate() - 30");
  EXPECT_LT(Position(kCustomer), create);
  EXPECT_LT(create, version);
  EXPECT_LT(version, purge);
  EXPECT_LT(purge, Position("<schedule>"));
  EXPECT_NE(Position("<schedule>"), SIZE_MAX);
  EXPECT_EQ(service.LastTickOutcome(), TickOutcome::kJobsReached);
  // Nothing ended the tick early, so Diagnose wrote nothing.
  EXPECT_EQ(diagnostics.str(), "");

  // Once done, the tick leaves the tables alone.
  fake.log.clear();
  // DatabaseInitDone is now true, so PrepareBookkeepingTables does not run again and no existence
  // check is issued.
  service.Timer1Timer();
  EXPECT_EQ(Position("select Count(*) from sysobjects where id = object_id('T0245' ) and type = "
                     "'U'"),
            SIZE_MAX);
}

TEST_F(ServiceTest, ATickStillEndsAtATransportReadThatFailsForAnotherReason) {
  ServerUp();
  WriteSettings({});
  Start();
  // The failure comes before Begin("monitor probe") and before any collaborator writes a marker,
  // so last_tick_ stays kEndedEarly as set before the try, and the text reaches diagnostics.
  fake.OnExact(kTransport, ScriptedSql::Error("Login timeout expired"));
  fake.log.clear();
  service.Timer1Timer();
  EXPECT_TRUE(Markers().empty());
  EXPECT_EQ(service.LastTickOutcome(), TickOutcome::kEndedEarly);
  EXPECT_EQ(diagnostics.str(), "ardenkeep: tick ended early: Login timeout expired\n");
}

// What a one-shot run's exit status is made of: how far the tick got, and the failed jobs of
// this tick only.
TEST_F(ServiceTest, EachTickRecordsHowFarItGot) {
  using Stages = std::vector<std::string>;
  struct Case {
    std::string name;
    std::function<void()> before_tick;
    TickOutcome outcome;
    Stages stages;
    bool error;
  } cases[] = {
      {"all stages ran", [] {}, TickOutcome::kJobsReached,
       Stages{"transport mode", "monitor probe", "log purge", "KeyPart requests", "companion",
              "schedule"},
       false},
      {"no login configured", [this] { service_settings.DbPassword.clear(); },
       TickOutcome::kJobsNotReached, Stages{"transport mode", "monitor probe"}, false},
      {"SQL Server down, start-time work pending",
       [this] {
         // A server that is down with the start-time work pending makes the tick run "database
         // work" and return before the companion.
         state.DatabaseInitDone = false;
         fake.fail_open = true;
       },
       TickOutcome::kJobsNotReached,
       Stages{"transport mode", "monitor probe", "log purge", "database work"}, false},
      {"a stage raised", [this] { log.fail_purge = true; }, TickOutcome::kEndedEarly,
       Stages{"transport mode", "monitor probe", "log purge"}, true},
      {"a schedule that can run no backup", [this] { service_settings.FullType.clear(); },
       TickOutcome::kNoBackupCanRun,
       Stages{"transport mode", "monitor probe", "log purge", "KeyPart requests", "companion",
              "schedule"},
       false},
  };
  ServerUp();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteSettings({});
    Start();
    // An earlier tick whose jobs counted.
    scheduler.adds = {3, {"StockHollow: Full Backup Fail!!!"}, 2, "/srv/backup"};
    service.Timer1Timer();
    ASSERT_EQ(service.LastTickTally().JobFailures, 3);
    scheduler.adds = {};
    c.before_tick();
    ticks.records.clear();
    service.Timer1Timer();
    EXPECT_EQ(service.LastTickOutcome(), c.outcome);
    EXPECT_EQ(service.LastTickTally().JobFailures, 0);
    ASSERT_EQ(ticks.records.size(), 1u);
    const TickRecord& record = ticks.records[0];
    EXPECT_EQ(record.outcome, c.outcome);
    EXPECT_EQ(record.stages, c.stages);
    EXPECT_EQ(record.job_failures, 0);
    EXPECT_TRUE(record.failures.empty());
    EXPECT_EQ(record.jobs_done, 0);
    EXPECT_EQ(record.low_disk_space, "");
    EXPECT_EQ(record.error.empty(), !c.error) << record.error;
    EXPECT_EQ(FormatDate(record.started), "2024-03-15");
    // The fixture is shared by every case, so each case undoes the failures its setup switched on.
    fake.fail_open = false;
    log.fail_purge = false;
  }
}

// A schedule under which no backup can ever run is said as a failure at the start and on every
// tick while it holds; the tick's other stages still run.
TEST_F(ServiceTest, AScheduleThatCanRunNoBackupIsSaidAtStartAndOnEveryTick) {
  ServerUp();
  // Save gives the schedule an entry while FullType stays empty, which is the cause NoBackupCause
  // reports.
  WriteSettings({{"BKPath", "/b"}, {"Save", "4"}});  // a schedule entry, and no full type
  Start();
  const std::string said =
      "<LogFailure |Backup Schedule Empty!!! (no full backup is ever due (FullType \"\", days "
      "\"\", FullTime \"\"))>";
  EXPECT_LT(Position(said), Position("<LogEvent |Ardenkeep Start>"));
  for (int tick = 0; tick < 2; ++tick) {
    fake.log.clear();
    service.Timer1Timer();
    // The failure line comes first because Timer1Timer calls SayWhenNoBackupCanRun before
    // RunTickStages.
    EXPECT_EQ(Markers(), (std::vector<std::string>{said, "<probe>", "<PurgeProgramLog>",
                                                   "<companion>", "<schedule>"}));
    EXPECT_EQ(service.LastTickOutcome(), TickOutcome::kNoBackupCanRun);
  }
  // Once a full backup can run again, nothing is said.
  service_settings.FullType = "3";
  fake.log.clear();
  service.Timer1Timer();
  EXPECT_EQ(Markers(), (std::vector<std::string>{"<probe>", "<PurgeProgramLog>", "<companion>",
                                                 "<schedule>"}));
  EXPECT_EQ(service.LastTickOutcome(), TickOutcome::kJobsReached);
}

TEST_F(ServiceTest, AnExceptionInAStageSkipsTheRestAndTheTimerIsRearmed) {
  ServerUp();
  WriteSettings({});
  Start();
  log.fail_purge = true;
  fake.log.clear();
  const int flushes = log.flushes;
  service.Timer1Timer();
  EXPECT_EQ(Markers(), (std::vector<std::string>{"<probe>", "<PurgeProgramLog>"}));
  // FlushFileLog runs after the catch, so a tick that ended early still flushes exactly once.
  EXPECT_EQ(log.flushes, flushes + 1);  // what the tick logged before it ended goes to disk
  EXPECT_TRUE(service.Timer1().Enabled);
  EXPECT_EQ(service.Timer1().Interval, 1800 * 1000);
}

// Hands out scripted requests; waiting advances the fake clock by the time asked for.
class ScriptedHost : public ServiceHost {
 public:
  // If the next scripted request falls within the wait, the clock moves to its time (or stays put
  // if that time has passed) and the request is returned; otherwise the whole timeout passes and
  // kNone tells ServiceExecute to check the timer.
  ScriptedHost(fakes::FakeClock& clock, std::deque<std::pair<int64_t, Request>> script)
      : clock_(clock), script_(std::move(script)) {}
  Request WaitForRequest(std::chrono::milliseconds timeout) override {
    const int64_t now = clock_.SteadyNow().count();
    if (!script_.empty() && script_.front().first <= now + timeout.count()) {
      clock_.Advance(std::chrono::milliseconds(std::max<int64_t>(0, script_.front().first - now)));
      const Request r = script_.front().second;
      script_.pop_front();
      return r;
    }
    clock_.Advance(timeout);
    return Request::kNone;
  }

 private:
  fakes::FakeClock& clock_;
  std::deque<std::pair<int64_t, Request>> script_;
};

TEST_F(ServiceTest, RequestLoopTicksAfterThreeSecondsThenTimerIntAfterEachTickEnds) {
  ServerUp();
  WriteSettings({{"TimerInt", "500"}});
  Start();
  scheduler.tick_duration_ms = 700'000;  // a tick longer than TimerInt
  std::vector<int64_t> tick_starts;
  fake.log.clear();
  // Stop 2,400 s after start: ticks at 3 s, then 703 s + 500 s = 1203 s, then 2403 s > stop.
  ScriptedHost host(clock, {{1000, ServiceHost::Request::kPause},
                            {2000, ServiceHost::Request::kContinue},
                            {2'400'000, ServiceHost::Request::kStop}});
  service.ServiceExecute(host);
  const auto markers = Markers();
  // Pause and continue at 1 s and 2 s arrive before the first tick and leave the timer armed; the
  // stop is honoured, so the loop returns with the timer off.
  EXPECT_EQ(std::count(markers.begin(), markers.end(), "<schedule>"), 2);
  EXPECT_EQ(markers.back(), "<LogEvent |Ardenkeep Stop>");
  EXPECT_FALSE(service.Timer1().Enabled);
}

TEST_F(ServiceTest, AShutdownEndsTheLoopWithoutTheStopHandler) {
  ServerUp();
  WriteSettings({});
  Start();
  fake.log.clear();
  // kShutdown returns from ServiceExecute at once, so no stop event is logged and the timer stays
  // armed.
  ScriptedHost host(clock, {{1000, ServiceHost::Request::kShutdown}});
  service.ServiceExecute(host);
  const auto markers = Markers();
  EXPECT_EQ(std::count(markers.begin(), markers.end(), "<LogEvent |Ardenkeep Stop>"), 0);
  EXPECT_TRUE(service.Timer1().Enabled);  // the stop handler would have disarmed it
}

TEST_F(ServiceTest, StopDisablesTheTimerAndLogs) {
  ServerUp();
  WriteSettings({});
  Start();
  // ServiceStart's own FlushFileLog is the single flush so far; ServiceStop adds the second.
  EXPECT_EQ(log.flushes, 1);  // the start's events are on disk once it has started
  bool stopped = false, paused = false, continued = false;
  service.ServicePause(paused);
  EXPECT_TRUE(service.Timer1().Enabled);  // pausing does not stop the backups
  service.ServiceContinue(continued);
  service.ServiceStop(stopped);
  EXPECT_EQ(log.flushes, 2);
  EXPECT_TRUE(paused && continued && stopped);
  EXPECT_FALSE(service.Timer1().Enabled);
  EXPECT_EQ(Markers().back(), "<LogEvent |Ardenkeep Stop>");
}

TEST_F(ServiceTest, AStopThatCannotBeLoggedStillStopsWithOneLine) {
  ServerUp();
  WriteSettings({});
  Start();
  // The recording log throws on this event text; ServiceStop catches it, writes one diagnostics
  // line and still sets stopped.
  log.fail_on_text = "Ardenkeep Stop";
  bool stopped = false;
  service.ServiceStop(stopped);
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(service.Timer1().Enabled);
  EXPECT_EQ(diagnostics.str(),
            "ardenkeep: the stop was not logged: Cannot write the log file "
            "/home/Ardenkeep.Log\n");

  // Through the request loop as well: the loop ends instead of the process.
  Start();
  ScriptedHost host(clock, {{1000, ServiceHost::Request::kStop}});
  service.ServiceExecute(host);
  EXPECT_FALSE(service.Timer1().Enabled);
}

}  // namespace
}  // namespace ardenkeep
