#pragma once

// Test harness for integration tests against the SQL Server stand-in (testing/sqlserver-standin).
//
//   #include "testing/sqlserver-standin/standin_process.h"
//   using ardenkeep::standin::StandinProcess;
//
//   StandinProcess sql(R"(
//   [database StockHollow]
//   tables = T0101, T0500, T0501, SETUP
//   keypart_procedures = row 1
//   )");                                   // "" = the built-in default configuration
//   // connect with sql.connection_string("StockHollow")
//   EXPECT_EQ(sql.QueryScalar("StockHollow", "select count(*) from T0245"), "3");
//   EXPECT_EQ(sql.trace_lines().back(), "Select @@VERSION");
//
// The constructor writes the configuration into a fresh temporary folder, starts the binary
// (built by this project) with --port 0, that folder's data directory and a trace file, and
// waits (at most 15 s) for its "listening" line; it throws std::runtime_error when the
// stand-in does not come up (for example a configuration error, printed on stderr). The
// destructor stops it (SIGTERM, at most 10 s, then SIGKILL) and removes the folder, unless
// the environment variable ARDENKEEP_KEEP_STANDIN is set (then its path is printed).
//
// Link the target sqlserver_standin_harness (it brings unixODBC and SQLite).

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/sqlserver-standin/backup_format.h"
#include "testing/sqlserver-standin/odbc_client.h"

namespace ardenkeep::standin {

// Where the stand-in listens: `tcp` 0 picks a free port; `browser` > 0 also answers the SQL
// Server Browser's instance query on that UDP port (README.md).
struct StandinPorts {
  int tcp = 0;
  int browser = 0;
};

class StandinProcess {
 public:
  // config_text: the INI configuration (README.md); empty for the built-in default.
  explicit StandinProcess(const std::string& config_text = "", StandinPorts ports = {});
  ~StandinProcess();
  StandinProcess(const StandinProcess&) = delete;
  StandinProcess& operator=(const StandinProcess&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& folder() const { return folder_; }      // the temporary folder
  const std::string& data_dir() const { return data_dir_; }  // the SQLite files, backup/
  const std::string& trace_path() const { return trace_path_; }

  // Every SQL batch the stand-in received so far, in order (line breaks in a batch are
  // written as blanks). Queries made through QueryScalar/Query appear here too.
  std::vector<std::string> trace_lines() const;

  // The ODBC connection string for a database (FreeTDS, TDS 7.4, UTF-8 client charset).
  std::string connection_string(const std::string& database, const std::string& user = "sa",
                                const std::string& password = "standin") const;

  // Runs a batch through ODBC on a fresh connection (login sa/standin unless the config
  // changed it: pass them); the result with rows and diagnostics.
  HarnessResult Query(const std::string& database, const std::string& sql,
                      const std::string& user = "sa",
                      const std::string& password = "standin") const;
  // The first column of the first row through ODBC (nullopt when no row, NULL or an error).
  std::optional<std::string> QueryScalar(const std::string& database, const std::string& sql) const;
  // The same read straight from the database's SQLite file, bypassing TDS (and the trace).
  // Storage forms: varchar as UTF-8 text, datetime as "yyyy-mm-dd hh:mm:ss.mmm", bit 0/1.
  // SQLite SQL, table names unqualified; the catalog is in __standin_* tables.
  std::optional<std::string> SqliteScalar(const std::string& database,
                                          const std::string& sql) const;
  // The SQLite file of a database.
  std::string database_file(const std::string& database) const;

  // Stops the process now (SIGTERM, then SIGKILL after 10 s). True when it exited with 0.
  bool Stop();
  // Starts it again after Stop() on the same port, data and trace (SQL Server coming back);
  // false when it does not come up.
  bool Start();
  bool running() const { return pid_ > 0; }

 private:
  bool Launch(int port, std::string* output);

  std::string folder_;
  std::string data_dir_;
  std::string trace_path_;
  pid_t pid_ = -1;
  int port_ = 0;
  int browser_port_ = 0;
  int stdout_fd_ = -1;
  std::string config_path_;
};

// Whether nothing is bound to 127.0.0.1:port (TCP or UDP) right now, for tests that need a fixed
// port such as 1433 and skip where it is taken.
bool LoopbackPortFree(int port, bool udp);

// The built-in default configuration written as a configuration file, to extend in tests:
// StandinProcess sql(std::string(kStandinDefaultConfig) + "[database Pixelhold]\n");
extern const char* const kStandinDefaultConfig;

// The backup sets of a file written by the stand-in's BACKUP statements (backup_format.h).
std::vector<BackupSet> ReadBackupFile(const std::string& path);

}  // namespace ardenkeep::standin
