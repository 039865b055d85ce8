/*
 * Builds the T-SQL batches that create and fill each table named in a database's configuration, in
 * the configured order. Each recognised name gives a CREATE TABLE batch, sometimes followed by
 * index or INSERT batches; names it does not recognise give nothing.
 */
#include "seed.h"

#include "sql_lexer.h"

namespace ardenkeep::standin {

namespace {

// Makes a Unicode literal by doubling every single quote, so O'Neil becomes N'O''Neil'.
std::string Literal(const std::string& s) {
  std::string out = "N'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// Each column ends with a comma so the next fragment can follow; ("C0", 11, 13, t) gives "C011
// t,C012 t,C013 t,". It gives an empty string when from > to.
std::string Columns(const char* prefix, int from, int to, const char* type) {
  std::string s;
  for (int k = from; k <= to; ++k) s += std::string(prefix) + std::to_string(k) + " " + type + ",";
  return s;
}

}  // namespace

std::vector<std::string> SeedBatches(const DatabaseConfig& db) {
  std::vector<std::string> out;
  for (const auto& table : db.tables) {
    // Matching is case-insensitive, so t0101 is treated as T0101.
    const std::string t = Upper(table);
    if (t == "T0101") {
      out.push_back(
          "create table T0101 (C000 varchar(10) not null, C001 varchar(50) null, "
          "C002 varchar(100) null, primary key (C000))");
      // The customer row is only seeded when a customer code is configured.
      if (!db.customer_code.empty())
        out.push_back("insert into T0101 (C000, C001, C002) values ('*', " +
                      Literal(db.customer_code) + ", 'sqlserver-standin')");
    } else if (t == "T0500") {
      // Status table of the KeyPart runs: text columns, C052/C053 numeric.
      out.push_back(
          "create table T0500 (C001 varchar(1) null, C002 varchar(10) null, "
          "C003 varchar(10) null, " +
          Columns("C0", 11, 17, "varchar(1) null") + Columns("C0", 21, 27, "varchar(1) null") +
          Columns("C0", 31, 39, "varchar(1) null") + Columns("C0", 41, 49, "varchar(1) null") +
          "C051 varchar(100) null, C052 numeric(18,0) null, C053 numeric(18,0) null, "
          "C054 varchar(20) null, C055 varchar(20) null)");
      // Only C011–C017 and C031–C039 get flags here; C021–C027 and C041–C049 stay NULL.
      out.push_back(
          "insert into T0500 (C001, C002, C003, C011, C012, C013, C014, C015, C016, C017, "
          "C031, C032, C033, C034, C035, C036, C037, C038, C039, C051, C052, C053, C054, "
          "C055) values ('1', '2000-01-01', '2000-01-01', '0', '0', '0', '0', '0', '0', "
          "'0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '', 0, 0, '', '')");
    } else if (t == "T0501") {
      out.push_back(
          "create table T0501 (C001 int identity(1,1) not null primary key, "
          "C002 varchar(50) null)");
      // The identity column numbers these rows 1 and 2.
      out.push_back("insert into T0501 (C002) values ('work row 1'), ('work row 2')");
    } else if (t == "SETUP") {
      out.push_back(
          "create table SETUP (C001 varchar(10) not null, C002 varchar(50) null, "
          "C003 varchar(10) not null, C004 varchar(100) null, primary key (C001, C003))");
      // The value "none" in any letter case leaves SETUP empty.
      if (Upper(db.stem07) != "NONE")
        out.push_back(
            "insert into SETUP (C001, C002, C003, C004) values ('STEM', 'KeyPart', '07', " +
            Literal(db.stem07) + ")");
    } else if (t == "T0245") {
      out.push_back(
          "create table T0245 (C001 bigint identity(1,1) not null,C002 DateTime not "
          "null,C003 varchar(20) not null,C004 varchar(50) not null,C005 varchar(15) "
          "null,primary key (C001))");
      // The indexes have to come after the CREATE TABLE batch that they refer to.
      out.push_back("create index T0245_02 on T0245 (C005,C002,C003)");
      out.push_back("create index T0245_03 on T0245 (C002,C003,C005)");
    } else if (t == "T0246") {
      out.push_back(
          "create table T0246 (C001 int not null,C002 varchar(10) null,C003 varchar(10) "
          "null,C004 varchar(10) null,C005 char(1) null,primary key(C001))");
    }
  }
  // A table listed twice produces its batches twice.
  return out;
}

}  // namespace ardenkeep::standin
