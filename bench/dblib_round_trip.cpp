/*
 * Runs a db-lib login, three one-integer queries and a close. The session holds db-lib's global
 * setup from its construction to its destruction, and each ConnectDatabase call opens its own
 * connection and closes it again.
 */
#include "bench/dblib_round_trip.h"

#include <sybdb.h>

#include <stdexcept>

namespace ardenkeep {
namespace {

// Returning INT_CANCEL and 0 silences db-lib's errors and server messages; failures show only as
// return codes.
int QuietError(DBPROCESS*, int, int, int, char*, char*) { return INT_CANCEL; }
int QuietMessage(DBPROCESS*, DBINT, int, int, char*, char*, char*, int) { return 0; }

// One integer from a one-row query, as ConnectDatabase reads it.
int ReadInt(DBPROCESS* db, const char* query) {
  if (dbcmd(db, query) != SUCCEED || dbsqlexec(db) != SUCCEED || dbresults(db) != SUCCEED ||
      dbnextrow(db) != REG_ROW)
    throw std::runtime_error(std::string("db-lib query failed: ") + query);
  // Column 1's raw bytes are read as a DBINT; cancelling the rest and draining every result set
  // leaves the connection ready for the next command.
  const int value = *reinterpret_cast<const DBINT*>(dbdata(db, 1));
  dbcanquery(db);
  while (dbresults(db) != NO_MORE_RESULTS) {
  }
  return value;
}

}  // namespace

DbLibSession::DbLibSession() {
  dbinit();
  dberrhandle(QuietError);
  dbmsghandle(QuietMessage);
}

DbLibSession::~DbLibSession() { dbexit(); }

bool DbLibSession::ConnectDatabase(const std::string& server, const std::string& user,
                                   const std::string& password, const std::string& database,
                                   const char* const (&queries)[3]) {
  LOGINREC* login = dblogin();
  DBSETLUSER(login, user.c_str());
  DBSETLPWD(login, password.c_str());
  DBSETLDBNAME(login, database.c_str());
  DBSETLCHARSET(login, "UTF-8");
  DBSETLVERSION(login, DBVERSION_74);
  DBPROCESS* db = dbopen(login, server.c_str());
  dbloginfree(login);
  if (db == nullptr) return false;
  try {
    for (const char* query : queries) ReadInt(db, query);
  } catch (...) {
    dbclose(db);
    throw;
  }
  dbclose(db);
  return true;
}

}  // namespace ardenkeep
