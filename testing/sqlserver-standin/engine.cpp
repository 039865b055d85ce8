/*
 * Runs SQL Server batches against one in-memory SQLite connection on which every database is a
 * file attached under the schema "d" plus its id, with at most ten attached at a time and the
 * least recently used one detached to make room. Open creates the system databases and the
 * configured ones, and OpenDatabase loads each catalog and meta table and, for a new file, seeds
 * it by running batches through Execute. Execute parses a batch and runs each statement under the
 * engine mutex, turning a thrown SqlError into a message and an error done item and handing each
 * statement's reply to the caller's sink. ExecuteStatement sends each statement kind to its
 * handler, and RunQuery and RunChange run the SQL the binder produced, mapping SQLite errors to
 * SQL Server error numbers.
 */
#include "engine.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <variant>

#include "binder.h"
#include "database_file.h"
#include "seed.h"
#include "sql_lexer.h"
#include "sql_parser.h"
#include "statements.h"
#include "wire.h"

namespace ardenkeep::standin {

namespace fs = std::filesystem;

// Appends a message item (error or informational, by severity) to a statement's reply.
void AddMessage(Reply& out, int number, int severity, int state, const std::string& text,
                const std::string& proc) {
  ReplyItem m;
  m.kind = ReplyItem::Kind::kMessage;
  m.number = number;
  m.severity = severity;
  m.state = state;
  m.text = text;
  m.proc = proc;
  out.push_back(std::move(m));
}

// Appends a done item; status says whether the count is valid or an error occurred, and curcmd
// names the kind of statement that ended.
void AddDone(Reply& out, uint16_t status, uint16_t curcmd, uint64_t count) {
  ReplyItem d;
  d.kind = ReplyItem::Kind::kDone;
  d.status = status;
  d.curcmd = curcmd;
  d.count = count;
  out.push_back(std::move(d));
}

namespace {

// The most databases attached to the connection at once; Attach detaches older ones beyond this.
constexpr size_t kMaxAttached = 10;

// Errors whose number is listed end the whole batch; any other error ends only its statement,
// unless XACT_ABORT is on.
bool AbortsBatch(int number) {
  switch (number) {
    case 102:
    case 104:
    case 107:
    case 108:
    case 109:
    case 110:
    case 116:
    case 120:
    case 121:
    case 130:
    case 137:
    case 145:
    case 147:
    case 156:
    case 170:
    case 174:
    case 189:
    case 195:
    case 205:
    case 207:
    case 208:
    case 209:
    case 213:
    case 263:
    case 264:
    case 1013:
    case 1033:
    case 2715:
    case 4104:
    case 4145:
    case 8116:
    case 8120:
    case 8121:
    case 8127:
    case 8155:
      return true;
    default:
      return false;
  }
}

// After these errors the reply also carries message 3621 saying the statement was terminated.
bool TerminatesStatement(int number) {
  return number == 8152 || number == 515 || number == 2627 || number == 2601;
}

// Reads a column as text using its byte length, so embedded NUL bytes survive; a NULL value gives
// an empty string.
std::string Column(sqlite3_stmt* st, int k) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, k));
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(st, k))) : "";
}

}  // namespace

// The engine opens nothing here; Open must be called before any other use.
Engine::Engine(Config config, std::string data_dir)
    : config_(std::move(config)), data_dir_(std::move(data_dir)) {}

// Closing the one connection also detaches every attached database.
Engine::~Engine() {
  if (db_) sqlite3_close(db_);
}

namespace {

// The clock a test set in `path` ("yyyy-mm-dd hh:mm:ss", local time), running on from when the
// file was written, so that statements of one step still follow each other; the real clock when
// the file is missing or holds no time.
std::chrono::system_clock::time_point PretendedNow(const std::string& path) {
  // The file is read again at each call, so a test can move the clock between steps by rewriting
  // it.
  const auto real = std::chrono::system_clock::now();
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return real;
  std::tm set{};
  const int read = std::fscanf(file, "%d-%d-%d %d:%d:%d", &set.tm_year, &set.tm_mon, &set.tm_mday,
                               &set.tm_hour, &set.tm_min, &set.tm_sec);
  std::fclose(file);
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(path, ec);
  // A short read or an unreadable file time falls back to the real clock.
  if (read != 6 || ec) return real;
  set.tm_year -= 1900;
  set.tm_mon -= 1;
  // -1 lets mktime decide whether daylight saving time applies to the local time given.
  set.tm_isdst = -1;
  // The time since the file was written is added, e.g. a file written 3 seconds ago reads as the
  // set time plus 3 seconds; a file time in the future adds nothing.
  const auto since = std::chrono::file_clock::now() - written;
  return std::chrono::system_clock::from_time_t(std::mktime(&set)) +
         std::chrono::duration_cast<std::chrono::system_clock::duration>(
             std::max(since, decltype(since)::zero()));
}

}  // namespace

// The current time as a datetime string with milliseconds, from the pretended clock when one is
// configured.
std::string Engine::Now() const {
  const auto now = config_.clock_file.empty() ? std::chrono::system_clock::now()
                                              : PretendedNow(config_.clock_file);
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  // The milliseconds are taken from the full time point, since time_t holds only whole seconds.
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&t, &local);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  char full[48];
  std::snprintf(full, sizeof full, "%s.%03lld", buf, static_cast<long long>(ms));
  // The text is passed through ParseDateTime to take the engine's own datetime format, with the
  // raw text kept if parsing fails.
  return ParseDateTime(full).value_or(full);
}

// Name lookup by SameName; it takes no lock, as statement code reaches it while Execute holds the
// mutex.
Database* Engine::FindDatabase(const std::string& name) {
  for (auto& db : databases_)
    if (SameName(db->name, name)) return db.get();
  return nullptr;
}

// Lookup by numeric id, also without a lock.
Database* Engine::DatabaseById(int id) {
  for (auto& db : databases_)
    if (db->id == id) return db.get();
  return nullptr;
}

// Returns the database's stored spelling of the name, or an empty string when there is none; it
// locks the mutex, so it must not be called from inside a statement.
std::string Engine::CanonicalName(const std::string& database) {
  std::lock_guard<std::mutex> lock(mu_);
  Database* db = FindDatabase(database);
  return db ? db->name : "";
}

// The database's collation, or the server default for an unknown name; it locks the mutex.
CollationId Engine::DatabaseCollation(const std::string& database) {
  std::lock_guard<std::mutex> lock(mu_);
  const Database* db = FindDatabase(database);
  return db ? db->collation : config_.collation;
}

// Hands out session ids in increasing order under the mutex.
int Engine::NewSpid() {
  std::lock_guard<std::mutex> lock(mu_);
  return next_spid_++;
}

// Makes every database in needed reachable on the connection, keeping attached_ in order from
// least to most recently used.
bool Engine::Attach(const std::set<Database*>& needed, std::string* error) {
  // All databases are checked for a restore in progress before any attach, so a refused statement
  // changes nothing (927).
  for (Database* d : needed)
    if (d->restoring)
      throw SqlError{
          927, 14, 1,
          "Database '" + d->name + "' cannot be opened. It is in the middle of a restore."};
  // A database already attached just moves to the back as the most recently used.
  for (Database* d : needed) {
    auto it = std::find(attached_.begin(), attached_.end(), d);
    if (it != attached_.end()) {
      attached_.erase(it);
      attached_.push_back(d);
      continue;
    }
    // To make room, the front-most attached database not in needed is detached; if every attached
    // one is needed, the statement touches too many databases and fails.
    while (attached_.size() >= kMaxAttached) {
      auto victim = std::find_if(attached_.begin(), attached_.end(),
                                 [&](Database* a) { return !needed.count(a); });
      if (victim == attached_.end()) {
        if (error) *error = "a statement touches more databases than SQLite can attach";
        return false;
      }
      if (!ExecSqlite(db_, "DETACH DATABASE " + QuoteId((*victim)->schema), error)) return false;
      attached_.erase(victim);
    }
    // Attaches the file under its schema name and turns off syncing for that schema, so writes do
    // not wait on the disk.
    if (!ExecSqlite(db_,
                    "ATTACH DATABASE " + QuoteText(d->path) + " AS " + QuoteId(d->schema) +
                        ";PRAGMA " + QuoteId(d->schema) + ".synchronous = OFF",
                    error))
      return false;
    attached_.push_back(d);
  }
  return true;
}

// Detaching a database that is not attached succeeds without doing anything.
bool Engine::Detach(Database& db, std::string* error) {
  auto it = std::find(attached_.begin(), attached_.end(), &db);
  if (it == attached_.end()) return true;
  if (!ExecSqlite(db_, "DETACH DATABASE " + QuoteId(db.schema), error)) return false;
  attached_.erase(it);
  return true;
}

// Registered sessions are what InUse checks; the engine keeps only the pointer, so a session must
// be removed before it is destroyed.
void Engine::AddSession(const SessionState* session) {
  std::lock_guard<std::mutex> lock(mu_);
  sessions_.push_back(session);
}

void Engine::RemoveSession(const SessionState* session) {
  std::lock_guard<std::mutex> lock(mu_);
  std::erase(sessions_, session);
}

void Engine::ResetSession(SessionState& session, const SessionState& to) {
  std::lock_guard<std::mutex> lock(mu_);
  session = to;
}

// No lock here: it is called from statement code, which already holds the mutex.
bool Engine::InUse(const Database& db) const {
  return std::any_of(sessions_.begin(), sessions_.end(),
                     [&](const SessionState* s) { return SameName(s->database, db.name); });
}

// After the erase the Database object is destroyed, so any pointer to it is no longer valid.
bool Engine::RemoveDatabase(Database& db, std::string* error) {
  if (!Detach(db, error)) return false;
  std::erase_if(databases_, [&](const std::unique_ptr<Database>& d) { return d.get() == &db; });
  return true;
}

// A log file uses the path recorded for it when there is one, else the data folder plus its
// logical name plus .ldf; an index beyond log_files makes at throw.
std::string Engine::LogFilePath(const Database& db, size_t k) const {
  if (k < db.log_paths.size()) return db.log_paths[k];
  return data_dir_ + "/" + db.log_files.at(k) + ".ldf";
}

// Adds a database after every existing one, at an id one above the highest in use; it is listed
// only if it opens.
Database* Engine::AddDatabase(const std::string& name, const std::string& path,
                              const std::string& data_file,
                              const std::vector<std::string>& log_files, std::string* error) {
  int id = 0;
  // Ids come from the current maximum, so dropping the highest-numbered database lets its id, and
  // its schema name, be given again.
  for (const auto& d : databases_) id = std::max(id, d->id);
  auto db = std::make_unique<Database>();
  db->name = name;
  db->id = id + 1;
  db->schema = "d" + std::to_string(db->id);
  db->path = path;
  db->data_file = data_file;
  db->log_files = log_files;
  db->collation = config_.collation;
  // On failure the new object is dropped and nothing is added.
  if (!OpenDatabase(*db, nullptr, error)) return nullptr;
  databases_.push_back(std::move(db));
  return databases_.back().get();
}

// Reloads a database from its file: detach, clear the in-memory catalog, then open as for a
// database with no seed.
bool Engine::Reopen(Database& db, std::string* error) {
  if (!Detach(db, error)) return false;
  db.catalog = Catalog{};
  return OpenDatabase(db, nullptr, error);
}

// Upserts one key and value into the database's meta table; failure is reported only as false.
bool Engine::SaveMeta(Database& db, const std::string& key, const std::string& value) {
  if (!Attach({&db}, nullptr)) return false;
  return ExecSqlite(db_,
                    "INSERT OR REPLACE INTO " + QuoteId(db.schema) + ".__standin_meta VALUES (" +
                        QuoteText(key) + ", " + QuoteText(value) + ")",
                    nullptr);
}

// Creates the data folder and the connection, lists the system and configured databases, then
// opens each one in list order.
bool Engine::Open(std::string* error) {
  std::error_code ec;
  fs::create_directories(data_dir_, ec);
  if (!fs::is_directory(data_dir_)) {
    if (error) *error = "cannot create data directory " + data_dir_;
    return false;
  }
  // The main database is an empty in-memory one; all user data lives in attached files.
  if (sqlite3_open(":memory:", &db_) != SQLITE_OK) {
    if (error) *error = "cannot open SQLite";
    return false;
  }
  RegisterFunctions(db_);
  // A busy connection waits up to 5000 ms before failing.
  sqlite3_busy_timeout(db_, 5000);
  struct SystemDb {
    const char* name;
    const char* data;
    const char* log;
  };
  // The four system databases take ids 1 to 4 in this order, so configured databases start at 5.
  static const SystemDb kSystem[] = {{"master", "master", "mastlog"},
                                     {"tempdb", "tempdev", "templog"},
                                     {"model", "modeldev", "modellog"},
                                     {"msdb", "MSDBData", "MSDBLog"}};
  int id = 1;
  for (const auto& sys : kSystem) {
    auto db = std::make_unique<Database>();
    db->name = sys.name;
    db->id = id++;
    db->system = true;
    db->data_file = sys.data;
    db->log_files = {sys.log};
    // model starts in FULL recovery and the others in SIMPLE; a value saved in the meta table
    // replaces this when the file already exists.
    db->recovery = std::string(sys.name) == "model" ? "FULL" : "SIMPLE";
    db->collation = config_.collation;
    databases_.push_back(std::move(db));
  }
  for (const auto& cfg : config_.databases) {
    // A configured name that matches a system database or an earlier entry stops Open.
    if (FindDatabase(cfg.name)) {
      if (error) *error = "database " + cfg.name + " is a system database or listed twice";
      return false;
    }
    auto db = std::make_unique<Database>();
    db->name = cfg.name;
    db->id = id++;
    db->data_file = cfg.name;
    // Log files take the configured names in order, then name_log, name_log2, name_log3 and so on
    // by position, e.g. three logs with one name given become that name, name_log2 and name_log3.
    for (int k = 0; k < cfg.log_files; ++k) {
      if (static_cast<size_t>(k) < cfg.log_file_names.size()) {
        db->log_files.push_back(cfg.log_file_names[static_cast<size_t>(k)]);
      } else {
        db->log_files.push_back(cfg.name + "_log" + (k ? std::to_string(k + 1) : ""));
      }
    }
    db->recovery = cfg.recovery;
    db->collation = cfg.collation.value_or(config_.collation);
    db->procedures = cfg.procedures;
    databases_.push_back(std::move(db));
  }
  // Paths and schemas are given only now, so system and configured databases follow the same rule,
  // with the file name from DatabaseFileName.
  for (auto& db : databases_) {
    db->path = (fs::path(data_dir_) / DatabaseFileName(db->name)).string();
    db->schema = "d" + std::to_string(db->id);
    const DatabaseConfig* seed = nullptr;
    // Seed data applies only to a configured database; system databases never match, because
    // duplicate names were refused above.
    for (const auto& cfg : config_.databases)
      if (SameName(cfg.name, db->name)) seed = &cfg;
    if (!OpenDatabase(*db, seed, error)) return false;
  }
  return true;
}

// Attaches a database and loads its catalog and meta settings; a file that did not exist before is
// stamped with its creation time, recovery model and collation, and seeded when seed is given.
bool Engine::OpenDatabase(Database& db, const DatabaseConfig* seed, std::string* error) {
  std::error_code ec;
  // tempdb loses its file at every open, so it always starts empty.
  if (db.name == "tempdb") fs::remove(db.path, ec);
  // Checked before Attach, since attaching creates a missing file.
  const bool fresh = !fs::exists(db.path);
  if (!Attach({&db}, error)) return false;
  if (!db.catalog.Load(db_, db.schema, error)) return false;
  // Meta keys not listed below are ignored, and values read replace the defaults set before the
  // open.
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db_,
                     ("SELECT key, value FROM " + QuoteId(db.schema) + ".__standin_meta").c_str(),
                     -1, &st, nullptr);
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    const std::string key = Column(st, 0);
    const std::string value = Column(st, 1);
    if (key == "recovery") db.recovery = value;
    if (key == "last_full_backup") db.last_full_backup = value;
    if (key == "lsn") db.lsn = std::strtoull(value.c_str(), nullptr, 10);
    if (key == "diff_base_lsn") db.diff_base_lsn = std::strtoull(value.c_str(), nullptr, 10);
    if (key == "diff_base_guid") db.diff_base_guid = value;
    if (key == "created") db.created = value;
    // A saved collation name that is not known keeps the collation the database already had.
    if (key == "collation") db.collation = FindCollation(value).value_or(db.collation);
  }
  sqlite3_finalize(st);
  db.catalog.SetCollation(db.collation);
  // An existing file keeps its meta values; the writes below happen only for a new one.
  if (!fresh) return true;
  db.created = Now();
  SaveMeta(db, "created", db.created);
  SaveMeta(db, "recovery", db.recovery);
  SaveMeta(db, "collation", CollationOf(db.collation).name);
  if (!seed) return true;
  // Seeding runs as session 1 in the new database with the configured login; this session is not
  // registered, so it never makes a database count as in use.
  SessionState session;
  session.spid = 1;
  session.database = db.name;
  session.login = config_.login;
  // The generated seed batches run first, then the configured SQL in order.
  std::vector<std::string> batches = SeedBatches(*seed);
  for (const auto& sql : seed->sql) batches.push_back(sql);
  for (const auto& sql : batches) {
    Reply reply = Execute(session, sql);
    for (const auto& item : reply) {
      // Any message above severity 10 fails the open, naming the batch and the message.
      if (item.kind == ReplyItem::Kind::kMessage && item.severity > 10) {
        if (error)
          *error = "seeding database " + db.name + " failed on \"" + sql + "\": Msg " +
                   std::to_string(item.number) + ": " + item.text;
        return false;
      }
    }
  }
  return true;
}

// Runs a whole batch and returns every statement's reply joined in order; the sink always returns
// true, so no statement is cut short by delivery.
Reply Engine::Execute(SessionState& s, const std::string& batch) {
  Reply out;
  Execute(s, batch, [&](const Reply& answer) {
    out.insert(out.end(), answer.begin(), answer.end());
    return true;
  });
  return out;
}

// Statement-by-statement execution: each reply goes to deliver as soon as its statement finishes.
void Engine::Execute(SessionState& s, const std::string& batch, const StatementSink& deliver) {
  std::vector<Statement> statements;
  try {
    ParseOptions options;
    options.major_version = config_.Major();
    statements = ParseBatch(batch, options);
  } catch (const SqlError& e) {
    // A parse error rejects the whole batch before any statement runs: one message, one error
    // done, and last_error set.
    Reply out;
    AddMessage(out, e.number, e.severity, e.state, e.message);
    AddDone(out, kDoneError, 0, 0);
    s.last_error = e.number;
    deliver(out);
    return;
  }
  // An empty batch still gets a single final done item.
  if (statements.empty()) {
    Reply out;
    AddDone(out, kDoneFinal, 0, 0);
    deliver(out);
    return;
  }
  for (const auto& st : statements) {
    Reply out;
    bool aborted = false;
    {
      // The mutex is held for the whole statement, so the handlers may use unlocked lookups, but
      // they must not call a method that locks it again.
      std::lock_guard<std::mutex> lock(mu_);
      try {
        ExecuteStatement(s, st, out);
        // A statement that succeeds clears last_error.
        s.last_error = 0;
      } catch (const SqlError& e) {
        AddMessage(out, e.number, e.severity, e.state, e.message);
        // The message carries the line of the statement that failed.
        out.back().line = st.line;
        if (TerminatesStatement(e.number))
          AddMessage(out, 3621, 0, 0, "The statement has been terminated.");
        AddDone(out, kDoneError, 0, 0);
        s.last_error = e.number;
        // XACT_ABORT ON: a run-time error ends the batch too.
        aborted = AbortsBatch(e.number) || s.xact_abort;
      }
    }
    // Delivery happens after the lock is released; a sink returning false, or an error that ends
    // the batch, stops the rest.
    if (!deliver(out) || aborted) return;
  }
}

// Sends the statement to its handler by the variant's type; a type without a branch here adds
// nothing to out.
void Engine::ExecuteStatement(SessionState& s, const Statement& st, Reply& out) {
  std::visit(
      [&](const auto& body) {
        using T = std::decay_t<decltype(body)>;
        if constexpr (std::is_same_v<T, std::shared_ptr<SelectStmt>>) {
          ExecSelect(*this, s, *body, out);
        } else if constexpr (std::is_same_v<T, InsertStmt>) {
          ExecInsert(*this, s, body, out);
        } else if constexpr (std::is_same_v<T, UpdateStmt>) {
          ExecUpdate(*this, s, body, out);
        } else if constexpr (std::is_same_v<T, DeleteStmt>) {
          ExecDelete(*this, s, body, out);
        } else if constexpr (std::is_same_v<T, CreateTableStmt>) {
          ExecCreateTable(*this, s, body, out);
        } else if constexpr (std::is_same_v<T, CreateIndexStmt>) {
          ExecCreateIndex(*this, s, body, out);
        } else if constexpr (std::is_same_v<T, AlterTableAddStmt>) {
          ExecAlterTable(*this, s, body, out);
        } else if constexpr (std::is_same_v<T, DropTableStmt>) {
          ExecDropTable(*this, s, body, out);
        } else if constexpr (std::is_same_v<T, TruncateTableStmt>) {
          ExecTruncate(*this, s, body, out);
        } else if constexpr (std::is_same_v<T, UseStmt>) {
          ExecUse(*this, s, body, out);
        } else if constexpr (std::is_same_v<T, SetStmt>) {
          ExecSet(*this, s, body, out);
        } else if constexpr (std::is_same_v<T, AlterDatabaseStmt>) {
          ExecAlterDatabase(*this, s, body, out);
        } else if constexpr (std::is_same_v<T, DbccStmt>) {
          ExecDbcc(*this, s, body, out);
        } else if constexpr (std::is_same_v<T, BackupStmt>) {
          ExecBackup(*this, s, body, out);
        } else if constexpr (std::is_same_v<T, RestoreVerifyOnlyStmt>) {
          ExecRestoreVerifyOnly(*this, s, body, out);
        } else if constexpr (std::is_same_v<T, RestoreDatabaseStmt>) {
          ExecRestoreDatabase(*this, s, body, out);
        } else if constexpr (std::is_same_v<T, RestoreListStmt>) {
          ExecRestoreList(*this, s, body, out);
        } else if constexpr (std::is_same_v<T, CreateViewStmt>) {
          ExecCreateView(*this, s, body, out);
        } else if constexpr (std::is_same_v<T, DropDatabaseStmt>) {
          ExecDropDatabase(*this, s, body, out);
        } else if constexpr (std::is_same_v<T, DropViewStmt>) {
          ExecDropView(*this, s, body, out);
        } else if constexpr (std::is_same_v<T, ExecStmt>) {
          ExecProcedure(*this, s, body, out);
        }
      },
      st.body);
}

// ---- running SQLite ----

SqlError MapSqliteError(sqlite3* db, const ErrorContext& ctx) {
  // A message DecodeError recognizes becomes that error unchanged; other messages are mapped by
  // SQLite's extended code.
  const std::string msg = sqlite3_errmsg(db);
  if (auto e = DecodeError(msg)) return *e;
  const int code = sqlite3_extended_errcode(db);
  const std::string table = ctx.table ? ctx.table->name : "";
  const std::string full = (ctx.db ? ctx.db->name : std::string("?")) + ".dbo." + table;
  // A NOT NULL failure becomes 515; the column is the text after the last dot, e.g. "NOT NULL
  // constraint failed: t.x" gives x, and the verb comes from the context, INSERT when none is
  // given.
  if (code == SQLITE_CONSTRAINT_NOTNULL) {
    std::string column = msg.substr(msg.rfind('.') + 1);
    return SqlError{515, 16, 2,
                    "Cannot insert the value NULL into column '" + column + "', table '" + full +
                        "'; column does not allow nulls. " +
                        (ctx.verb.empty() ? "INSERT" : ctx.verb) + " fails."};
  }
  // A UNIQUE or primary key failure lists its columns after the colon, e.g. ": t.a, t.b" gives a
  // and b.
  if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY) {
    std::vector<std::string> cols;
    const size_t colon = msg.find(':');
    std::string rest = colon == std::string::npos ? "" : msg.substr(colon + 1);
    size_t pos = 0;
    while (pos < rest.size()) {
      size_t comma = rest.find(',', pos);
      if (comma == std::string::npos) comma = rest.size();
      std::string part = rest.substr(pos, comma - pos);
      const size_t dot = part.rfind('.');
      cols.push_back(dot == std::string::npos ? part : part.substr(dot + 1));
      pos = comma + 1;
    }
    // The first index of the table with the same columns in the same order names the constraint.
    if (ctx.table) {
      for (const auto& idx : ctx.table->indexes) {
        if (idx.columns.size() != cols.size()) continue;
        bool same = true;
        for (size_t k = 0; k < cols.size(); ++k) same = same && SameName(idx.columns[k], cols[k]);
        if (!same) continue;
        // A key constraint gives 2627 and a plain unique index gives 2601.
        if (idx.primary || idx.constraint)
          return SqlError{2627, 14, 1,
                          "Violation of " +
                              std::string(idx.primary ? "PRIMARY KEY" : "UNIQUE KEY") +
                              " constraint '" + idx.name +
                              "'. Cannot insert duplicate key in object 'dbo." + table + "'."};
        return SqlError{2601, 14, 1,
                        "Cannot insert duplicate key row in object 'dbo." + table +
                            "' with unique index '" + idx.name + "'."};
      }
    }
    // With no table in the context, or no matching index, a key violation without a constraint
    // name is reported.
    return SqlError{
        2627, 14, 1,
        "Violation of PRIMARY KEY constraint. Cannot insert duplicate key in object 'dbo." + table +
            "'."};
  }
  // Every other SQLite failure becomes 50000 carrying SQLite's message.
  return SqlError{50000, 16, 1,
                  "sqlserver-standin cannot run this statement (SQLite: " + msg + ")"};
}

// Runs one changing statement to its end, ignoring any rows it returns, and returns the rows
// changed as SQLite counts them.
int64_t RunChange(Engine& e, const std::string& sql, const ErrorContext& ctx) {
  sqlite3* db = e.sqlite();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    SqlError err = MapSqliteError(db, ctx);
    sqlite3_finalize(st);
    throw err;
  }
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    SqlError err = MapSqliteError(db, ctx);
    sqlite3_finalize(st);
    throw err;
  }
  sqlite3_finalize(st);
  // The count is the connection's count for the last statement, read after finalizing.
  return sqlite3_changes64(db);
}

// Runs a query and appends a column header followed by one row item per result row, returning the
// number of rows.
int64_t RunQuery(Engine& e, const std::string& sql, const std::vector<OutColumn>& columns,
                 Reply& out) {
  sqlite3* db = e.sqlite();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    SqlError err = MapSqliteError(db, ErrorContext{});
    sqlite3_finalize(st);
    throw err;
  }
  // The header goes out before any row is read, so if a step fails, the header and the rows read
  // so far are already in out when the error is thrown.
  ReplyItem head;
  head.kind = ReplyItem::Kind::kColumns;
  head.columns = columns;
  out.push_back(head);
  int64_t rows = 0;
  int rc;
  // The column count comes from the bound columns, so the SQL must return at least that many
  // columns.
  const int n = static_cast<int>(columns.size());
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    ReplyItem row;
    row.kind = ReplyItem::Kind::kRow;
    row.values.resize(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
      OutValue& v = row.values[static_cast<size_t>(k)];
      // Each value is typed by the storage class SQLite gives it, not by the declared column type.
      switch (sqlite3_column_type(st, k)) {
        case SQLITE_INTEGER:
          v.type = OutValue::Type::kInt;
          v.i = sqlite3_column_int64(st, k);
          break;
        case SQLITE_FLOAT:
          v.type = OutValue::Type::kReal;
          v.d = sqlite3_column_double(st, k);
          break;
        case SQLITE_NULL:
          v.type = OutValue::Type::kNull;
          break;
        default:
          v.type = OutValue::Type::kText;
          v.s = Column(st, k);
      }
      // A char(n) value is blank-padded on the way out, as SQL Server stores it.
      const SqlType& t = columns[static_cast<size_t>(k)].type;
      // Padding only fills up to the declared length, e.g. char(5) holding 'ab' goes out as 'ab'
      // plus three blanks, where StringLength counts by the type.
      if (t.IsFixedLength() && v.type == OutValue::Type::kText && t.length > 0) {
        const size_t have = StringLength(v.s, t);
        if (have < static_cast<size_t>(t.length))
          v.s.append(static_cast<size_t>(t.length) - have, ' ');
      }
    }
    out.push_back(std::move(row));
    ++rows;
  }
  if (rc != SQLITE_DONE) {
    SqlError err = MapSqliteError(db, ErrorContext{});
    sqlite3_finalize(st);
    throw err;
  }
  sqlite3_finalize(st);
  return rows;
}

// ---- SELECT, DML, USE, SET ----

void ExecSelect(Engine& e, SessionState& s, const SelectStmt& st, Reply& out) {
  // SELECT binds the statement, attaches every database it touched, runs it, then applies ROWCOUNT
  // and TEXTSIZE to the rows in out.
  Binder binder(e, s);
  BoundSelect bound = binder.Select(st);
  // TDS 7.1 has no PLP values: SQL Server sends max types to such a client as text/ntext, which
  // the stand-in does not speak. Refused rather than cut.
  if (s.tds_version < kTds72)
    for (const auto& c : bound.columns)
      if (c.type.IsMax())
        throw SqlError{50000, 16, 1,
                       "sqlserver-standin cannot send the max-type column '" + c.name +
                           "' to a TDS 7.1 client (SQL Server would send it as text/ntext)."};
  std::string error;
  // The binder records every database the query touches, so all of them are attached before the
  // SQL runs.
  if (!e.Attach(binder.databases(), &error)) throw SqlError{50000, 16, 1, error};
  // first is the index of the first row item in out, one past the header RunQuery appends.
  const size_t first = out.size() + 1;  // the first row, after the column header
  int64_t rows = RunQuery(e, bound.sql, bound.columns, out);
  // SET ROWCOUNT stops the result after that many rows.
  if (s.rowcount_limit > 0 && rows > s.rowcount_limit) {
    // All rows are read and the extra ones dropped afterwards, e.g. a limit of 2 with 5 rows keeps
    // out up to first + 2.
    out.resize(first + static_cast<size_t>(s.rowcount_limit));
    rows = s.rowcount_limit;
  }
  // SET TEXTSIZE: a max-type value is sent cut to that many bytes.
  for (size_t k = 0; k < bound.columns.size(); ++k) {
    const SqlType& t = bound.columns[k].type;
    if (!t.IsMax()) continue;
    for (size_t r = first; r < out.size(); ++r) {
      OutValue& v = out[r].values[k];
      if (v.type != OutValue::Type::kText) continue;
      // The limit is in bytes, so a Unicode value is cut to half as many characters, e.g. 4096
      // bytes allow 2048 characters.
      v.s = CutToLength(v.s, static_cast<size_t>(t.IsUnicode() ? s.textsize / 2 : s.textsize), t);
    }
  }
  // The session row count reflects the rows actually sent.
  s.rowcount = rows;
  AddDone(out, s.nocount ? kDoneFinal : kDoneCount, kCmdSelect, static_cast<uint64_t>(rows));
}

namespace {

// Records the changed row count on the session and ends the statement; with NOCOUNT on the done
// item does not report the count.
void FinishDml(SessionState& s, int64_t changed, uint16_t curcmd, Reply& out) {
  s.rowcount = changed;
  AddDone(out, s.nocount ? kDoneFinal : kDoneCount, curcmd, static_cast<uint64_t>(changed));
}

}  // namespace

// INSERT: the binder makes the SQL and the target; the target's identity state is saved after the
// insert, and when it fails.
void ExecInsert(Engine& e, SessionState& s, const InsertStmt& st, Reply& out) {
  Binder binder(e, s);
  TableRef target;
  const std::string sql = binder.Insert(st, target);
  std::string error;
  if (!e.Attach(binder.databases(), &error)) throw SqlError{50000, 16, 1, error};
  TableInfo* table = target.table;
  const ColumnInfo* identity = table->IdentityColumn();
  int64_t changed = 0;
  try {
    changed = RunChange(e, sql, ErrorContext{target.db, table, "INSERT"});
  } catch (...) {
    // Whatever identity state the table holds at this point is saved before the error goes on.
    if (identity) target.db->catalog.SaveIdentity(e.sqlite(), target.db->schema, *table);
    throw;
  }
  if (identity) {
    // For INSERT ... SELECT the binder gives the first identity value and the last one is derived,
    // e.g. start 10, increment 1 and 3 rows give 12.
    if (binder.identity_from_select && changed > 0) {
      table->identity_last = binder.identity_start + identity->increment * (changed - 1);
      table->identity_used = true;
    }
    target.db->catalog.SaveIdentity(e.sqlite(), target.db->schema, *table);
    // The session's last identity changes only when rows were inserted.
    if (changed > 0) s.identity = table->identity_last;
  }
  FinishDml(s, changed, kCmdInsert, out);
}

// UPDATE: bound, attached, run, and its changed-row count reported, with UPDATE as the verb in a
// NOT NULL error.
void ExecUpdate(Engine& e, SessionState& s, const UpdateStmt& st, Reply& out) {
  Binder binder(e, s);
  TableRef target;
  const std::string sql = binder.Update(st, target);
  std::string error;
  if (!e.Attach(binder.databases(), &error)) throw SqlError{50000, 16, 1, error};
  const int64_t changed = RunChange(e, sql, ErrorContext{target.db, target.table, "UPDATE"});
  FinishDml(s, changed, kCmdUpdate, out);
}

// DELETE: same path as UPDATE, with DELETE as the verb in errors.
void ExecDelete(Engine& e, SessionState& s, const DeleteStmt& st, Reply& out) {
  Binder binder(e, s);
  TableRef target;
  const std::string sql = binder.Delete(st, target);
  std::string error;
  if (!e.Attach(binder.databases(), &error)) throw SqlError{50000, 16, 1, error};
  const int64_t changed = RunChange(e, sql, ErrorContext{target.db, target.table, "DELETE"});
  FinishDml(s, changed, kCmdDelete, out);
}

// USE switches the session's database, storing the database's own spelling of the name.
void ExecUse(Engine& e, SessionState& s, const UseStmt& st, Reply& out) {
  Database* db = e.FindDatabase(st.database);
  if (!db)
    throw SqlError{911, 16, 1,
                   "Database '" + st.database +
                       "' does not exist. Make sure that the name is entered correctly."};
  // The database change item comes first, carrying the new and the old name, then the 5701
  // message, then the collation change.
  ReplyItem env;
  env.kind = ReplyItem::Kind::kEnvDatabase;
  env.text = db->name;
  env.old = s.database;
  out.push_back(env);
  s.database = db->name;
  AddMessage(out, 5701, 0, 1, "Changed database context to '" + db->name + "'.");
  // As at the login, the new database's collation follows its message: clients take from it
  // the code page of the varchar values they send.
  ReplyItem collation;
  // The collation item carries the database's collation name.
  collation.kind = ReplyItem::Kind::kEnvCollation;
  collation.text = CollationOf(db->collation).name;
  out.push_back(collation);
  AddDone(out, kDoneFinal, kCmdUse, 0);
}

namespace {

// Refuses a setting with error 50000 naming the option and value.
[[noreturn]] void RefuseSetting(const SetStmt& st) {
  throw SqlError{50000, 16, 1,
                 "sqlserver-standin does not implement SET " + st.option + " " + st.value +
                     " (it would change results the stand-in computes otherwise)."};
}

// Reads the value as a decimal number, with text that is not a number reading as 0, and refuses
// anything outside low to high.
int64_t SetNumber(const SetStmt& st, int64_t low, int64_t high) {
  const int64_t n = std::strtoll(st.value.c_str(), nullptr, 10);
  if (n < low || n > high) RefuseSetting(st);
  return n;
}

}  // namespace

// The settings clients send at login are accepted. Those that change what the stand-in computes
// are applied; where the other setting would change results in a way the stand-in does not
// compute, only the setting clients log in with is accepted and the other is refused.
void ExecSet(Engine& e, SessionState& s, const SetStmt& st, Reply& out) {
  (void)e;
  // Options that are accepted only with this exact value; any other value is refused.
  static const std::map<std::string, std::string> kOnlyThisValue = {
      {"ANSI_NULLS", "ON"},
      {"QUOTED_IDENTIFIER", "ON"},
      {"CONCAT_NULL_YIELDS_NULL", "ON"},
      {"ANSI_NULL_DFLT_ON", "ON"},
      {"ANSI_NULL_DFLT_OFF", "OFF"},
      {"IMPLICIT_TRANSACTIONS", "OFF"},
      {"NUMERIC_ROUNDABORT", "OFF"},
      {"FMTONLY", "OFF"},
      {"NOEXEC", "OFF"},
      {"PARSEONLY", "OFF"},
      {"SHOWPLAN_ALL", "OFF"},
      {"SHOWPLAN_TEXT", "OFF"},
      {"SHOWPLAN_XML", "OFF"},
      {"STATISTICS PROFILE", "OFF"},
      {"STATISTICS XML", "OFF"}};
  // The value is compared as written, before it is uppercased below.
  if (const auto it = kOnlyThisValue.find(st.option);
      it != kOnlyThisValue.end() && st.value != it->second)
    RefuseSetting(st);
  const std::string value = Upper(st.value);
  // Options that are not matched here and not in the list above are accepted and change nothing.
  if (st.option == "NOCOUNT") s.nocount = value == "ON";
  if (st.option == "XACT_ABORT") s.xact_abort = value == "ON";
  if (st.option == "ANSI_WARNINGS" || st.option == "ANSI_DEFAULTS") s.ansi_warnings = value == "ON";
  // ROWCOUNT 0 means no limit, as ExecSelect only cuts when the limit is above 0.
  if (st.option == "ROWCOUNT") s.rowcount_limit = SetNumber(st, 0, 2147483647);
  if (st.option == "TEXTSIZE") {
    const int64_t n = SetNumber(st, -1, 2147483647);
    s.textsize = n == 0 ? 4096 : n < 0 ? 2147483647 : n;  // 0: the default 4 KB; -1: no limit
  }
  if (st.option == "DATEFIRST") s.datefirst = static_cast<int>(SetNumber(st, 1, 7));
  if (st.option == "LOCK_TIMEOUT") s.lock_timeout = SetNumber(st, -1, 2147483647);
  // Dates are read month first and every message is in English, as for us_english.
  if (st.option == "DATEFORMAT" && value != "MDY") RefuseSetting(st);
  if (st.option == "LANGUAGE" && value != "US_ENGLISH" && value != "ENGLISH") RefuseSetting(st);
  // A SET ends with a final done item and no count.
  AddDone(out, kDoneFinal, kCmdSet, 0);
}

}  // namespace ardenkeep::standin
