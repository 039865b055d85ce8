#pragma once

// The SQL engine of the stand-in: the databases (one SQLite file each, attached to one SQLite
// connection on demand), the sessions' state, and the execution of a batch into a Reply.
// Every batch runs under one lock, so connections never interleave inside SQLite.

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalog.h"
#include "config.h"
#include "reply.h"
#include "sql_ast.h"

namespace ardenkeep::standin {

struct Database {
  std::string name;
  int id = 0;
  std::string path;
  std::string schema;  // the SQLite schema name it is attached under
  bool system = false;
  std::string data_file;               // logical name of the data file
  std::vector<std::string> log_files;  // logical names of the log files
  // Where each log file lies when a RESTORE placed it (MOVE); none: <data>/<logical name>.ldf.
  std::vector<std::string> log_paths;
  std::string recovery = "FULL";
  // Fixed when the database is created (kept in its file), as a database's default collation:
  // its columns' and the literals of statements run in it.
  CollationId collation = CollationId::kKoreanWansung;
  std::string created;
  std::string last_full_backup;  // time of the last full backup; empty: none yet
  // The log position as backups record it (advanced by each backup), and the last full backup
  // that was not COPY_ONLY: the base every differential is taken against. Kept in the file.
  uint64_t lsn = 0;
  uint64_t diff_base_lsn = 0;  // its CheckpointLSN; 0: none yet
  std::string diff_base_guid;  // its BackupSetGUID
  // Left by RESTORE ... WITH NORECOVERY: no statement may use it until a restore recovers it
  // (927); a differential restored on top must build on the full restored (its CheckpointLSN).
  bool restoring = false;
  uint64_t restored_base_lsn = 0;
  Catalog catalog;
  std::vector<ProcedureConfig> procedures;
};

struct SessionState {
  int spid = 51;
  std::string database;  // current database (canonical name)
  std::string login;
  std::string host;
  std::string app;
  bool nocount = false;
  bool ansi_warnings = true;
  int64_t rowcount = 0;
  std::optional<int64_t> identity;
  int last_error = 0;
  uint32_t tds_version = kTds74;  // what the login acknowledgement stated
  // SET options that change what the stand-in computes (the rest are accepted and change
  // nothing here).
  int64_t rowcount_limit = 0;     // SET ROWCOUNT: 0 no limit
  int64_t textsize = 2147483647;  // SET TEXTSIZE: bytes of a max-type value sent
  int datefirst = 7;              // SET DATEFIRST: the first day of the week (7 Sunday)
  int64_t lock_timeout = -1;      // SET LOCK_TIMEOUT: @@LOCK_TIMEOUT
  bool xact_abort = false;        // SET XACT_ABORT: a run-time error ends the batch
};

class Engine {
 public:
  Engine(Config config, std::string data_dir);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Creates or opens the database files and seeds new ones; false with a message.
  bool Open(std::string* error);

  const Config& config() const { return config_; }
  const std::string& data_dir() const { return data_dir_; }

  // The database's name as created (names compare case-insensitively); empty when unknown.
  std::string CanonicalName(const std::string& database);
  // A known database's collation (the server's for an unknown name).
  CollationId DatabaseCollation(const std::string& database);
  int NewSpid();
  // The sessions logged in, so that DROP DATABASE knows which databases are in use: a session
  // adds itself after its login and removes itself when it ends.
  void AddSession(const SessionState* session);
  void RemoveSession(const SessionState* session);
  // Returns a session to `to` (a reset of the connection) under the lock, as DROP DATABASE
  // reads the sessions' databases under it.
  void ResetSession(SessionState& session, const SessionState& to);

  // Gets the answer of each statement of a batch as soon as that statement has run; false
  // stops the batch there (the client cancelled it).
  using StatementSink = std::function<bool(const Reply& answer)>;

  // Runs one batch for the session statement by statement, as SQL Server does: each statement
  // holds the lock alone, so its answer can travel while the next one waits. Never throws.
  void Execute(SessionState& session, const std::string& batch, const StatementSink& deliver);
  // The same with every answer collected.
  Reply Execute(SessionState& session, const std::string& batch);

  // ---- for the binder and the statement modules (called under the lock) ----
  sqlite3* sqlite() { return db_; }
  Database* FindDatabase(const std::string& name);
  const std::vector<std::unique_ptr<Database>>& databases() const { return databases_; }
  Database* DatabaseById(int id);
  // A database RESTORE creates, its SQLite file at `path` (already written); its logical file
  // names are those the backup recorded.
  Database* AddDatabase(const std::string& name, const std::string& path,
                        const std::string& data_file, const std::vector<std::string>& log_files,
                        std::string* error);
  // Reads a database again after RESTORE replaced its file (at db.path).
  bool Reopen(Database& db, std::string* error);
  // Lets go of a database's file (before RESTORE replaces it).
  bool Detach(Database& db, std::string* error);
  // Lets go of a database and forgets it (DROP DATABASE); its files stay where they are.
  bool RemoveDatabase(Database& db, std::string* error);
  // The file of the database's k-th log file.
  std::string LogFilePath(const Database& db, size_t k) const;
  // Attaches the databases a statement needs (detaching others beyond SQLite's limit). A
  // database in the middle of a restore is error 927.
  bool Attach(const std::set<Database*>& needed, std::string* error);
  bool SaveMeta(Database& db, const std::string& key, const std::string& value);
  // Whether a logged-in session has the database as its current one.
  bool InUse(const Database& db) const;
  std::string Now() const;  // local time, canonical datetime text

 private:
  bool OpenDatabase(Database& db, const DatabaseConfig* seed, std::string* error);
  void ExecuteStatement(SessionState& s, const Statement& st, Reply& out);

  std::mutex mu_;
  Config config_;
  std::string data_dir_;
  sqlite3* db_ = nullptr;
  std::vector<std::unique_ptr<Database>> databases_;
  std::vector<Database*> attached_;  // in attach order, most recent last
  std::vector<const SessionState*> sessions_;
  int next_spid_ = 51;
};

// Adds an error or informational message to a reply.
void AddMessage(Reply& out, int number, int severity, int state, const std::string& text,
                const std::string& proc = "");
void AddDone(Reply& out, uint16_t status, uint16_t curcmd, uint64_t count);

}  // namespace ardenkeep::standin
