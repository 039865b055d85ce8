#include "app/backup_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/exit_status.h"
#include "platform/native_file_system.h"
#include "settings/settings_file.h"
#include "testing/fakes/fake_clock.h"
#include "testing/fakes/scripted_sql.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep {
namespace {

using fakes::ScriptedSql;

class BackupCommandTest : public ::testing::Test {
 protected:
  BackupCommandTest() {
    settings.Write("DBServer", "Name", "127.0.0.1,1433");
    settings.Write("DBServer", "ID", "sa");
    settings.Write("DBServer", "Password", "pw");
    settings.Write("Ardenkeep", "BKPath", home.File("backup"));
    sql.ScriptConnect(3, 16);
    clock.Set(LocalTime{2024, 3, 15, 9, 5, 7, 0, 6});
  }
  int Run(bool differential = false) {
    out.str("");
    err.str("");
    return BackupCommand(
        BackupCommandOptions{home.dir(), "StockHollow", differential, ""}, fs, clock,
        [this](const std::string&) { return std::make_unique<Borrowed>(sql); }, out, err);
  }
  // What the server leaves at `path` whenever it answers the backup statement.
  void ServerWritesTheFile(ScriptedSql::Rule& rule) {
    rule.effect = [this] { fakes::WriteWholeFile(path, "backup"); };
  }
  bool Sent(const std::string& text) const {
    for (const std::string& statement : sql.Statements())
      if (statement.find(text) != std::string::npos) return true;
    return false;
  }

  fakes::TempDir home;
  NativeFileSystem fs;
  SettingsFile settings{fs, home.dir()};
  fakes::FakeClock clock;
  ScriptedSql sql{ScriptedSql::Unscripted::kAnswer};  // the event rows are answered too
  // What the command owns as its connection; the test keeps looking at `sql`.
  struct Borrowed : SqlConnection {
    explicit Borrowed(SqlConnection& c) : inner(c) {}
    void Open(const SqlConnectParams& p) override { inner.Open(p); }
    void Close() override { inner.Close(); }
    bool Connected() const override { return inner.Connected(); }
    SqlResult Query(const std::string& s, StatementTimeLimit l) override {
      return inner.Query(s, l);
    }
    int64_t Execute(const std::string& s, StatementTimeLimit l) override {
      return inner.Execute(s, l);
    }
    SqlConnection& inner;
  };
  // Joined as the command joins it, with this system's separator.
  const std::string path = JoinPath(home.File("backup"), "StockHollow(20240315-090507).copy.ful");
  std::ostringstream out, err;
};

// The server's refusal: whatever the failed statement left is removed, the failure is one
// line and an event, and nothing is verified.
TEST_F(BackupCommandTest, AFailedBackupLeavesNoFile) {
  settings.Write("Ardenkeep", "Verify", "1");
  ServerWritesTheFile(sql.OnPrefix("BACKUP DATABASE [StockHollow]",
                                   ScriptedSql::Error("[42000] (3202) disk full")));
  EXPECT_EQ(Run(), kExitJobFailed);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(err.str(), "ardenkeep: the backup of StockHollow failed: [42000] (3202) disk full\n");
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(Sent("Copy Full Backup Fail!!!"));
  EXPECT_FALSE(Sent("RESTORE VERIFYONLY"));
}

// A verification that fails leaves the file the server wrote, as the service does.
TEST_F(BackupCommandTest, AFailedVerificationKeepsTheFile) {
  settings.Write("Ardenkeep", "Verify", "1");
  const std::string inc = JoinPath(home.File("backup"), "StockHollow(20240315-090507).copy.inc");
  sql.OnExact("RESTORE VERIFYONLY FROM DISK = '" + inc + "'",
              ScriptedSql::Error("[42000] (3241) damaged"));
  sql.OnPrefix("Backup DATABASE [StockHollow]", ScriptedSql::Count(0)).effect = [&] {
    fakes::WriteWholeFile(inc, "differential");
  };
  EXPECT_EQ(Run(true), kExitJobFailed);
  EXPECT_EQ(fakes::ReadWholeFile(inc), "differential");
  EXPECT_EQ(err.str(), "ardenkeep: " + inc +
                           " was written but its verification failed: [42000] (3241) damaged\n");
  EXPECT_EQ(out.str(), "written: " + inc + " (12 bytes)\n");
  EXPECT_TRUE(Sent("Copy Increment Backup 완료"));
  EXPECT_TRUE(Sent("Backup Verify Fail!!! StockHollow(20240315-090507).copy.inc"));
}

// Refused before the server is asked: each with its status, one line and no file.
TEST_F(BackupCommandTest, RefusalsAskNothingOfTheServer) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"the same second's copy exists",
       [&] {
         std::filesystem::create_directories(home.File("backup"));
         fakes::WriteWholeFile(path, "earlier");
       },
       kBackupRefused, "ardenkeep: " + path + " exists already: nothing was written\n"},
      {"no login", [&] { settings.Write("DBServer", "Password", ""); }, kExitJobsNotReached,
       "ardenkeep: no SQL Server login is set (Name, ID, Password)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    EXPECT_EQ(Run(), c.status);
    EXPECT_EQ(err.str(), c.err);
    EXPECT_TRUE(sql.opens.empty());
  }
  EXPECT_EQ(fakes::ReadWholeFile(path), "earlier");
}

}  // namespace
}  // namespace ardenkeep
