#pragma once

// The parsed form of a Transact-SQL batch: the subset of statements the stand-in implements.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace ardenkeep::standin {

struct SelectStmt;
struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

// A multi-part name as written: [db.][schema.]name; an omitted middle part (db..T) is "".
struct ObjectName {
  std::vector<std::string> parts;
  std::string Display() const;  // parts joined by "."
  const std::string& Last() const { return parts.back(); }
};

struct TypeSpec {
  std::string name;  // upper case
  bool has_length = false;
  bool max = false;
  int length = 0;  // first number
  int scale = -1;  // second number, when given
};

enum class ExprKind {
  kNull,
  kString,
  kNString,
  kInteger,
  kDecimal,
  kFloat,
  kColumn,    // name: 1 to 4 parts
  kVariable,  // text: @x or @@x
  kUnary,     // text: - + ~; args[0]
  kBinary,    // text: + - * / % & | ^; args[0], args[1]
  kCompare,   // text: = <> != < > <= >= !< !>
  kAnd,
  kOr,
  kNot,
  kIsNull,    // negated
  kLike,      // negated; args: value, pattern[, escape]
  kInList,    // negated; args: value, items...
  kInSelect,  // negated; args[0]; subquery
  kBetween,   // negated; args: value, low, high
  kExists,    // subquery
  kSubquery,  // scalar subquery
  kFunction,  // text: upper name; args; star: COUNT(*); distinct
  kCast,      // args[0] value, args[1] style (CONVERT); type
  kCase,      // has_operand: args[0]; then when/then pairs; has_else: last
};

struct Expr {
  ExprKind kind = ExprKind::kNull;
  std::string text;
  std::vector<std::string> name;
  std::vector<ExprPtr> args;
  std::shared_ptr<SelectStmt> subquery;
  TypeSpec type;
  bool negated = false;
  bool distinct = false;
  bool star = false;
  bool has_operand = false;
  bool has_else = false;
  std::string near;  // the first token as written, for messages
};

struct TableSource {
  ObjectName name;
  std::string alias;
  std::shared_ptr<SelectStmt> derived;  // (select ...) alias
};

enum class JoinType { kFirst, kCross, kInner, kLeft, kRight };

struct FromItem {
  JoinType join = JoinType::kFirst;
  TableSource source;
  ExprPtr on;
};

struct SelectItem {
  ExprPtr expr;
  std::string alias;
  bool has_alias = false;
  bool star = false;
  std::vector<std::string> star_qualifier;
};

struct OrderItem {
  ExprPtr expr;
  bool desc = false;
};

struct SelectStmt {
  bool distinct = false;
  ExprPtr top;
  std::vector<SelectItem> items;
  std::vector<FromItem> from;
  ExprPtr where;
  std::vector<ExprPtr> group_by;
  ExprPtr having;
  std::vector<OrderItem> order_by;
  std::shared_ptr<SelectStmt> union_next;
  bool union_all = false;
};

struct ColumnDef {
  std::string name;
  TypeSpec type;
  bool identity = false;
  int64_t seed = 1;
  int64_t increment = 1;
  int nullability = 0;  // 0 unspecified, 1 NULL, 2 NOT NULL
  bool primary_key = false;
  bool unique = false;
  ExprPtr default_value;
  std::string constraint_name;
};

struct CreateTableStmt {
  ObjectName table;
  std::vector<ColumnDef> columns;
  std::vector<std::string> primary_key;
  std::string pk_name;
  std::vector<std::vector<std::string>> uniques;
};

struct CreateViewStmt {
  ObjectName view;
  std::vector<std::string> columns;  // optional column names
  std::string select_text;           // the SELECT as written
  std::shared_ptr<SelectStmt> select;
};

struct DropViewStmt {
  std::vector<ObjectName> views;
  bool if_exists = false;
};

struct CreateIndexStmt {
  bool unique = false;
  std::string name;
  ObjectName table;
  std::vector<std::string> columns;
};

struct AlterTableAddStmt {
  ObjectName table;
  std::vector<ColumnDef> columns;
};

struct DropTableStmt {
  std::vector<ObjectName> tables;
  bool if_exists = false;
};

// DROP DATABASE [IF EXISTS] x[, y ...]: the databases and their files.
struct DropDatabaseStmt {
  std::vector<std::string> databases;
  bool if_exists = false;
};

struct TruncateTableStmt {
  ObjectName table;
};

struct InsertStmt {
  ObjectName table;
  std::vector<std::string> columns;
  std::vector<std::vector<ExprPtr>> rows;
  std::shared_ptr<SelectStmt> select;
  bool default_values = false;
};

struct UpdateStmt {
  ObjectName table;
  ExprPtr top;
  std::vector<std::pair<std::string, ExprPtr>> sets;
  ExprPtr where;
};

struct DeleteStmt {
  ObjectName table;
  ExprPtr top;
  ExprPtr where;
};

struct UseStmt {
  std::string database;
};

struct SetStmt {
  std::string option;  // upper case: NOCOUNT, ANSI_WARNINGS, TEXTSIZE, ...
  std::string value;   // ON, OFF, a number, an isolation level
};

struct AlterDatabaseStmt {
  std::string database;  // empty with CURRENT
  std::string recovery;  // FULL, SIMPLE, BULK_LOGGED
};

struct DbccStmt {
  std::string command;  // upper case
  std::vector<ExprPtr> args;
  bool no_infomsgs = false;
  bool all_errormsgs = false;  // CHECKDB: every error, not only the first 200
};

struct BackupStmt {
  bool log = false;
  std::string database;
  bool has_disk = false;
  std::string disk;
  bool disk_unicode = false;  // N'...'; else the path went through the current code page
  bool init = false;
  bool differential = false;
  bool compression = false;
  bool truncate_only = false;
  bool copy_only = false;
  std::string name;
  bool name_unicode = false;  // N'...': not through the current database's code page
  std::string description;
  std::vector<std::string> options;  // the WITH options in order, lower case, as SQL Server
                                     // names them in its messages
};

// RESTORE VERIFYONLY FROM DISK = '...' [WITH CHECKSUM]: checks a backup file, restores
// nothing.
struct RestoreVerifyOnlyStmt {
  std::string disk;
  bool disk_unicode = false;
  bool checksum = false;
};

// RESTORE HEADERONLY | FILELISTONLY FROM DISK = '...' [WITH FILE = n]: what a backup file holds.
struct RestoreListStmt {
  bool file_list = false;  // FILELISTONLY; else HEADERONLY
  std::string disk;
  bool disk_unicode = false;
  int64_t file = 1;
};

// RESTORE DATABASE x FROM DISK = '...' WITH [FILE = n,] [MOVE 'logical' TO 'path',] [REPLACE,]
// [NORECOVERY | RECOVERY] [, STATS = n]; or RESTORE DATABASE x WITH RECOVERY (no device).
struct RestoreDatabaseStmt {
  std::string database;
  bool has_disk = false;
  std::string disk;
  bool disk_unicode = false;
  int64_t file = 1;
  std::vector<std::pair<std::string, std::string>> moves;  // logical name, path
  bool replace = false;
  bool norecovery = false;
  int64_t stats = 0;  // 0: no progress messages
};

struct ExecStmt {
  ObjectName proc;
  std::vector<ExprPtr> args;
};

using StatementBody =
    std::variant<std::shared_ptr<SelectStmt>, InsertStmt, UpdateStmt, DeleteStmt, CreateTableStmt,
                 CreateIndexStmt, AlterTableAddStmt, DropTableStmt, TruncateTableStmt, UseStmt,
                 SetStmt, AlterDatabaseStmt, DbccStmt, BackupStmt, RestoreVerifyOnlyStmt,
                 RestoreListStmt, RestoreDatabaseStmt, ExecStmt, CreateViewStmt, DropViewStmt,
                 DropDatabaseStmt>;

struct Statement {
  int line = 1;
  StatementBody body;
};

}  // namespace ardenkeep::standin
