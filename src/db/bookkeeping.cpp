#include "db/bookkeeping.h"

namespace ardenkeep {

std::string Bookkeeping::Table(const std::string& name) const {
  return BracketName(values_.CurrentDatabase) + ".dbo." + name;
}

// The results of the statements below are not looked at: a create or migration that fails now
// is tried again at the next start, and nothing else depends on it.
void Bookkeeping::EnsureBookkeepingTables() {
  if (!sql_.ConnectDatabase()) return;
  if (!sql_.TableExists("T0245")) {
    sql_.ExecSql("create table " + Table("T0245") + " (" + "C001 bigint identity(1,1) not null," +
                 "C002 DateTime not null," + "C003 varchar(20) not null," +
                 "C004 varchar(50) not null," + "C005 varchar(15) null," + "primary key (C001))");
    sql_.ExecSql("create index T0245_02 on " + Table("T0245") + " (C005,C002,C003)");
    sql_.ExecSql("create index T0245_03 on " + Table("T0245") + " (C002,C003,C005)");
  } else if (!sql_.ColumnExists("T0245", "C005")) {
    // Tables of older versions had no tag column; their rows were all written by this service.
    sql_.ExecSql("alter table " + Table("T0245") + " " + "Add C005 varchar(15) null");
    sql_.ExecSql("update " + Table("T0245") + " set C005 = " + SqlLiteral("Ardenkeep"));
  }
  if (!sql_.TableExists("T0246")) {
    sql_.ExecSql("create table " + Table("T0246") + " (" + "C001 int not null," +
                 "C002 varchar(10) null," + "C003 varchar(10) null," + "C004 varchar(10) null," +
                 "C005 char(1) null," + "primary key(C001))");
  }
  // Left open on purpose: the start goes straight on with RecordProgramVersion.
}

void Bookkeeping::RecordProgramVersion(const std::string& version) {
  if (!sql_.ConnectDatabase()) return;
  if (sql_.OpenQuery("select count(*) from " + Table("T0246")).FirstInt() > 0) {
    sql_.ExecSql("update " + Table("T0246") + " set C003 = " + SqlLiteral(version));
  } else {
    sql_.ExecSql("insert into " + Table("T0246") + " (C001,C002,C003,C004) " + "values (1, ''," +
                 SqlLiteral(version) + ", '') ");
  }
  sql_.DisconnectDatabase();
}

void Bookkeeping::PurgeEventRows() {
  if (!sql_.ConnectDatabase()) return;
  sql_.ExecSql("delete from " + Table("T0245") + " " + "where C002 < getDate() - 30");
  sql_.DisconnectDatabase();
}

std::string Bookkeeping::ReadTransportMode() {
  std::string mode = kSocketTransport;  // C005 not set
  if (!sql_.ConnectDatabase()) return mode;
  const SqlResult result = sql_.OpenQuery("select C005 from " + Table("T0246"));
  if (!result.Empty()) {
    // C005 is char(1): the server pads an empty text to one blank, which means "not set" too.
    std::string text = result.Text(0, "C005");
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (!text.empty()) mode = text;
  }
  sql_.DisconnectDatabase();
  return mode;
}

bool Bookkeeping::InsertEventRow(const std::string& tag, const std::string& source,
                                 const std::string& text) {
  if (!sql_.ConnectDatabase()) return false;
  const bool written =
      sql_.ExecSql("insert into " + Table("T0245") + " (C002,C003,C004,C005) values (" +
                   " getDate() " + "," + SqlLiteral(source) + "," + SqlLiteral(text) + "," +
                   SqlLiteral(tag) + ")") != -1;
  sql_.DisconnectDatabase();
  return written;
}

}  // namespace ardenkeep
