#pragma once

#include <map>
#include <string>

#include "common/clock.h"
#include "common/event_logger.h"
#include "common/file_system.h"
#include "common/settings_value.h"
#include "db/sql_helpers.h"
#include "restore_test/chain_restorer.h"
#include "restore_test/restore_test_record.h"
#include "restore_test/restore_test_runner.h"

namespace ardenkeep {

inline constexpr const char* kRestoreTestPassed = "Restore Test OK";
inline constexpr const char* kRestoreTestFailed = "Restore Test Fail!!!";

// The name a database's newest chain is restored under for its test.
std::string ScratchDatabaseName(const std::string& database);

// The weekly proof that each database's backups can be brought back: its newest chain restored
// as a scratch database into RestoreTestPath, checked with DBCC CHECKDB, and the scratch
// database dropped and its files removed again, whatever happened in between. Every statement
// it sends itself names the scratch database; the real one is only read from its backups.
class RestoreTest : public RestoreTestRunner {
 public:
  RestoreTest(const Settings& settings, ComSql& sql, FileSystem& files, Clock& clock,
              EventLogger& log, ChainRestorer& restorer, RestoreTestRecord& record);

  // Tests each configured database not tested yet on `today`; each outcome is an event, a job in
  // the tally and an entry of the record.
  void RunRestoreTests(const std::string& today, JobTally& tally) override;

 private:
  // Why the test of `database` failed; empty when it passed.
  std::string TestDatabase(const std::string& database);
  std::string RestoreAndCheck(const std::string& database, const std::string& scratch,
                              const RestorePlan& plan);
  std::string SpaceProblem(const RestorePlan& plan);
  bool ScratchExists(const std::string& scratch);
  // Drops the scratch database and removes the files of `plan`; why it could not, or empty.
  std::string RemoveScratch(const std::string& scratch, const RestorePlan& plan);
  void Conclude(const std::string& database, const std::string& reason, JobTally& tally);

  const Settings& settings_;
  ComSql& sql_;
  FileSystem& files_;
  Clock& clock_;
  EventLogger& log_;
  ChainRestorer& restorer_;
  RestoreTestRecord& record_;
  // The day each database was last tested by this run of the service: a record that cannot be
  // read or written must not make the test run again on every tick of the day.
  std::map<std::string, std::string> tested_on_;
};

}  // namespace ardenkeep
