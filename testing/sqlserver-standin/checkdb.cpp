// DBCC CHECKDB: SQLite's own consistency check of a database's file (PRAGMA integrity_check),
// answered in a server's words: nothing at all for a sound database under NO_INFOMSGS, and for
// a damaged one an 8939 table error per problem found, then 8989 with severity 16, so a client
// sees the statement fail as it does against a server.

#include <sqlite3.h>

#include <cctype>
#include <string>
#include <vector>

#include "binder.h"
#include "statements.h"

namespace ardenkeep::standin {

namespace {

// A server shows the first 200 errors unless ALL_ERRORMSGS asks for every one.
constexpr size_t kShownErrors = 200;

// The database a CHECKDB names: [x], x, 'x' or N'x'; none is the current database.
Database* Target(Engine& e, const SessionState& s, const DbccStmt& st) {
  if (st.args.size() > 1)
    Throw(2526,
          "Incorrect DBCC statement. Check the documentation for the correct DBCC syntax and "
          "options.");
  std::string name = s.database;
  if (!st.args.empty()) {
    const Expr& arg = *st.args[0];
    if (arg.kind == ExprKind::kColumn && arg.name.size() == 1) {
      name = arg.name[0];
    } else if (arg.kind == ExprKind::kString || arg.kind == ExprKind::kNString) {
      name = arg.text;
    } else {
      Throw(2526,
            "Incorrect DBCC statement. Check the documentation for the correct DBCC syntax and "
            "options.");
    }
  }
  Database* db = e.FindDatabase(name);
  if (!db)
    Throw(2520, "Could not find database '" + name +
                    "'. The database either does not exist, or was dropped before a statement "
                    "tried to use it. Verify if the database exists by querying the "
                    "sys.databases catalog view.");
  return db;
}

// What SQLite's check finds wrong in the file, a line per problem; SQLite's own failure to read
// the file (a page it cannot even parse) is a problem too.
std::vector<std::string> Problems(const std::string& path) {
  std::vector<std::string> problems;
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK) {
    problems.push_back(db ? sqlite3_errmsg(db) : "cannot open " + path);
    sqlite3_close(db);
    return problems;
  }
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    std::string rows = text ? text : "";
    if (rows == "ok") continue;
    // One row may hold several lines under a "*** in database main ***" heading.
    for (size_t at = 0; at <= rows.size();) {
      size_t end = rows.find('\n', at);
      if (end == std::string::npos) end = rows.size();
      const std::string line = rows.substr(at, end - at);
      if (!line.empty() && line.rfind("*** ", 0) != 0) problems.push_back(line);
      at = end + 1;
    }
  }
  if (rc != SQLITE_DONE) problems.push_back(sqlite3_errmsg(db));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return problems;
}

// The page a problem names ("On tree page 8 cell 2: ...", "Page 9 is never used"); 0 if none.
std::string PageOf(const std::string& problem) {
  std::string lower;
  for (unsigned char c : problem) lower += static_cast<char>(std::tolower(c));
  const size_t at = lower.find("page ");
  std::string digits;
  for (size_t k = at == std::string::npos ? lower.size() : at + 5;
       k < lower.size() && std::isdigit(static_cast<unsigned char>(lower[k])); ++k)
    digits += lower[k];
  return digits.empty() ? "0" : digits;
}

}  // namespace

void ExecCheckDb(Engine& e, SessionState& s, const DbccStmt& st, Reply& out) {
  Database* db = Target(e, s, st);
  std::string error;
  if (!e.Attach({db}, &error)) Throw(50000, error);  // 927 while it is being restored
  const std::vector<std::string> problems = Problems(db->path);
  if (!st.no_infomsgs) AddMessage(out, 2536, 10, 1, "DBCC results for '" + db->name + "'.");
  const std::string found = "CHECKDB found 0 allocation errors and " +
                            std::to_string(problems.size()) + " consistency errors in database '" +
                            db->name + "'.";
  const auto completed = [&] {
    if (!st.no_infomsgs)
      AddMessage(out, 2528, 10, 1,
                 "DBCC execution completed. If DBCC printed error messages, contact your system "
                 "administrator.");
  };
  if (problems.empty()) {
    if (!st.no_infomsgs) AddMessage(out, 8989, 10, 1, found);
    completed();
    AddDone(out, kDoneFinal, kCmdDbcc, 0);
    return;
  }
  // The object and allocation unit are SQLite's b-tree; the failed test is SQLite's finding.
  for (size_t k = 0; k < problems.size() && (st.all_errormsgs || k < kShownErrors); ++k)
    AddMessage(out, 8939, 16, 98,
               "Table error: Object ID 0, index ID -1, partition ID 0, alloc unit ID 0 (type "
               "Unknown), page (1:" +
                   PageOf(problems[k]) + "). Test (" + problems[k] +
                   ") failed. Values are 0 and 0.");
  AddMessage(out, 8989, 16, 1, found);
  AddMessage(out, 8958, 10, 1,
             "repair_allow_data_loss is the minimum repair level for the errors found by DBCC "
             "CHECKDB (" +
                 db->name + ").");
  completed();
  s.last_error = 8989;
  AddDone(out, kDoneError, kCmdDbcc, 0);
}

}  // namespace ardenkeep::standin
