// CREATE TABLE / INDEX, ALTER TABLE ... ADD, DROP TABLE, TRUNCATE TABLE, ALTER DATABASE,
// DBCC SHRINKFILE.

#include <cstdio>
#include <filesystem>

#include "binder.h"
#include "sql_lexer.h"
#include "statements.h"

namespace ardenkeep::standin {

namespace {

// Builds one column of a CREATE TABLE as the quoted name, the SQLite type declaration, NOT NULL
// for a non-nullable column, and the stored default wrapped in parentheses, e.g. a non-nullable
// column x with default_sql "0" gives "x" <decl> NOT NULL DEFAULT (0).
std::string ColumnDecl(const ColumnInfo& c) {
  std::string s = QuoteId(c.name) + " " + c.type.SqliteDecl();
  if (!c.nullable) s += " NOT NULL";
  if (!c.default_sql.empty()) s += " DEFAULT (" + c.default_sql + ")";
  return s;
}

// Joins the names quoted and separated by ", "; an empty vector gives an empty string, so callers
// always pass at least one column.
std::string List(const std::vector<std::string>& names) {
  std::string s;
  for (size_t k = 0; k < names.size(); ++k) s += (k ? ", " : "") + QuoteId(names[k]);
  return s;
}

// The SQLite CREATE TABLE of a catalog table, under the SQLite name given.
std::string CreateTableSql(const Database& db, const TableInfo& t, const std::string& sqlite_name) {
  // The table lives in the database's attached schema; columns come first in catalog order and key
  // constraints follow, since SQLite needs them after the column list.
  std::string sql = "CREATE TABLE " + QuoteId(db.schema) + "." + QuoteId(sqlite_name) + " (";
  for (size_t k = 0; k < t.columns.size(); ++k) sql += (k ? ", " : "") + ColumnDecl(t.columns[k]);
  // Only primary and constraint indexes become table constraints here; a plain index is made
  // separately through CreateIndexSql and is therefore not part of this text.
  for (const auto& i : t.indexes) {
    if (i.primary) sql += ", PRIMARY KEY (" + List(i.columns) + ")";
    if (i.constraint) sql += ", UNIQUE (" + List(i.columns) + ")";
  }
  return sql + ")";
}

// The SQLite index name is table$index, so two tables may both own an index with the same SQL
// Server name; the ON table is left unqualified, as SQLite takes it from the index's own schema.
std::string CreateIndexSql(const Database& db, const TableInfo& t, const IndexInfo& i) {
  return std::string("CREATE ") + (i.unique ? "UNIQUE " : "") + "INDEX " + QuoteId(db.schema) +
         "." + QuoteId(t.name + "$" + i.name) + " ON " + QuoteId(t.name) + " (" + List(i.columns) +
         ")";
}

// Suffix for generated constraint names: the id is multiplied in unsigned arithmetic, which wraps,
// and printed as zero-padded hex, so the same id always gives the same suffix and id 0 gives
// sixteen zeros.
std::string Hex16(int id) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%016X", static_cast<unsigned>(id) * 2654435761u);
  return buf;
}

// The default of a column as an SQLite expression: GETDATE() stays dynamic, anything else is
// evaluated once into a literal of the column's type.
std::string DefaultSql(Engine& e, Binder& binder, const Expr& expr, const SqlType& type) {
  // A date function with no arguments is kept as an expression SQLite evaluates at each insert,
  // with milliseconds and local time, so every row gets its own timestamp instead of the CREATE's.
  const Expr* x = &expr;
  if (x->kind == ExprKind::kFunction && (x->text == "GETDATE" || x->text == "SYSDATETIME") &&
      x->args.empty()) {
    return "strftime('%Y-%m-%d %H:%M:%f','now','localtime')";
  }
  // Any other default must be a constant; it is converted to the column's type as for storing and
  // run once in SQLite, so a value that fails that conversion fails the CREATE or ALTER instead of
  // a later INSERT.
  BoundExpr b = binder.Constant(*x);
  const std::string sql = "SELECT " + binder.Convert(b, type, kConvertStore);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(e.sqlite(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    SqlError err = MapSqliteError(e.sqlite(), ErrorContext{});
    sqlite3_finalize(st);
    throw err;
  }
  // The result becomes SQL text: integers as decimal, floats with 17 significant digits so that
  // the value reads back the same, NULL as the keyword, and text or anything else quoted as a
  // string literal.
  std::string out = "NULL";
  if (sqlite3_step(st) == SQLITE_ROW) {
    switch (sqlite3_column_type(st, 0)) {
      case SQLITE_INTEGER:
        out = std::to_string(sqlite3_column_int64(st, 0));
        break;
      case SQLITE_FLOAT: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", sqlite3_column_double(st, 0));
        out = buf;
        break;
      }
      case SQLITE_NULL:
        break;
      default:
        out = QuoteText(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
  } else {
    // No row at all also ends here, reported through the connection's last SQLite error; the
    // statement is finalized before the throw so it is not left open.
    SqlError err = MapSqliteError(e.sqlite(), ErrorContext{});
    sqlite3_finalize(st);
    throw err;
  }
  sqlite3_finalize(st);
  return out;
}

// Turns a parsed column definition into its catalog entry, checking the identity rules in order:
// an integer type other than bit or a decimal of scale 0 (2749), not declared NULL (8147), and a
// non-zero increment (2748).
ColumnInfo MakeColumn(Engine& e, Binder& binder, const ColumnDef& d, const std::string& table,
                      CollationId collation) {
  ColumnInfo c;
  c.name = d.name;
  c.type = binder.ResolveType(d.type, false, d.name);
  c.type.collation = collation;  // the database's, wherever the statement runs
  if (d.identity) {
    const bool ok = (c.type.IsInteger() && c.type.kind != Kind::kBit) ||
                    (c.type.kind == Kind::kDecimal && c.type.scale == 0);
    if (!ok)
      Throw(2749, "Identity column '" + d.name +
                      "' must be of data type int, bigint, smallint, tinyint, or decimal or "
                      "numeric with a scale of 0, and constrained to be nonnullable.");
    if (d.nullability == 1)
      Throw(8147, "Could not create IDENTITY attribute on nullable column '" + d.name +
                      "', table '" + table + "'.");
    if (d.increment == 0)
      Throw(2748, "Cannot specify a zero increment for identity column '" + d.name + "'.");
  }
  c.identity = d.identity;
  c.seed = d.seed;
  c.increment = d.increment;
  // nullability is 1 for an explicit NULL and 0 when none was written; a column with nothing
  // written is nullable unless it is an identity or a column-level primary key, and any other
  // value gives NOT NULL.
  c.nullable = d.nullability == 1 || (d.nullability == 0 && !d.identity && !d.primary_key);
  // An identity column may not have a default (1754); the default is evaluated only after the
  // type, including the database collation, is set, because DefaultSql converts to that type.
  if (d.default_value) {
    if (d.identity)
      Throw(1754, "Defaults cannot be created on columns with an IDENTITY attribute. Table '" +
                      table + "', column '" + d.name + "'.");
    c.default_sql = DefaultSql(e, binder, *d.default_value, c.type);
  }
  return c;
}

// Resolves the database a CREATE goes into and accepts only the dbo schema, or an empty one as in
// db..t, which is the second-to-last part of the name; the database is then attached so its SQLite
// schema can be written.
Database* TargetDatabase(Engine& e, Binder& binder, const ObjectName& name) {
  Database* db = binder.DatabaseOf(name);
  if (!db) Throw(2702, "Database '" + name.parts[0] + "' does not exist.");
  if (name.parts.size() >= 2) {
    const std::string schema = Upper(name.parts[name.parts.size() - 2]);
    if (!schema.empty() && schema != "DBO")
      Throw(2760, "The specified schema name \"" + name.parts[name.parts.size() - 2] +
                      "\" either does not exist or you do not have permission to use it.");
  }
  std::string error;
  if (!e.Attach({db}, &error)) Throw(50000, error);
  return db;
}

// Runs DDL text on the shared connection and reports any SQLite failure as error 50000 with
// SQLite's message.
void RunDdl(Engine& e, const std::string& sql) {
  std::string error;
  if (!ExecSqlite(e.sqlite(), sql, &error))
    Throw(50000, "sqlserver-standin cannot run this statement (SQLite: " + error + ")");
}

// Looks a table or view up through the binder and attaches its database, returning the database
// through db; a not-found error 208 from the binder is replaced by the caller's own number and
// message, while every other error passes through unchanged.
TableInfo* ExistingTable(Engine& e, SessionState& s, const ObjectName& name, Database*& db,
                         int number, const std::string& message) {
  Binder binder(e, s);
  try {
    TableRef ref = binder.ResolveTable(name, false);
    db = ref.db;
    std::string error;
    if (!e.Attach({db}, &error)) Throw(50000, error);
    return ref.table;
  } catch (const SqlError& err) {
    // Only the binder's not-found is renamed; errors such as a database in restore keep their own
    // number.
    if (err.number != 208) throw;
    Throw(number, message);
  }
}

}  // namespace

// CREATE TABLE: the name is checked, the catalog entry is built with its columns and key indexes,
// the SQLite table is made from that entry, and only then is the entry saved in the catalog.
void ExecCreateTable(Engine& e, SessionState& s, const CreateTableStmt& st, Reply& out) {
  Binder binder(e, s);
  Database* db = TargetDatabase(e, binder, st.table);
  const std::string name = st.table.Last();
  // Severity 15 matches a syntax error, so a #temporary table is refused as if its name could not
  // be parsed.
  if (name.empty() || name[0] == '#')
    Throw(102, "Incorrect syntax near '" + name + "'.", 15);  // temporary tables: not implemented
  bool taken = db->catalog.Find(name) != nullptr || Upper(name).rfind("__STANDIN", 0) == 0 ||
               Upper(name).rfind("SQLITE_", 0) == 0;
  // Primary key and unique constraint names are objects of the database too, so a table may not
  // take the name of any table's constraint.
  for (const auto& t : db->catalog.tables())
    for (const auto& i : t.indexes)
      taken = taken || ((i.primary || i.constraint) && SameName(i.name, name));
  if (taken) Throw(2714, "There is already an object named '" + name + "' in the database.");
  TableInfo t;
  t.id = db->catalog.NextId();
  t.name = name;
  t.created = e.Now();
  // colid numbers columns from 1 in declaration order; it also feeds the names of column-level
  // unique constraints.
  int colid = 0;
  std::vector<std::string> pk;
  std::string pk_name;
  int identities = 0;
  for (const auto& d : st.columns) {
    if (t.Find(d.name))
      Throw(2705, "Column names in each table must be unique. Column name '" + d.name +
                      "' in table '" + name + "' is specified more than once.");
    ColumnInfo c = MakeColumn(e, binder, d, name, db->collation);
    c.colid = ++colid;
    if (c.identity && ++identities > 1)
      Throw(2744, "Multiple identity columns specified for table '" + name +
                      "'. Only one identity column per table is allowed.");
    // Only one column may carry PRIMARY KEY; its constraint name, if any, is kept for the index
    // built below.
    if (d.primary_key) {
      if (!pk.empty())
        Throw(8110, "Cannot add multiple PRIMARY KEY constraints to table '" + name + "'.");
      pk = {d.name};
      pk_name = d.constraint_name;
    }
    if (d.unique) {
      IndexInfo u;
      // An unnamed column unique gets UQ__table__ with the hex of table id plus colid, e.g. table
      // id 7 and the third column give Hex16(10).
      u.name = d.constraint_name.empty() ? "UQ__" + name + "__" + Hex16(t.id + colid)
                                         : d.constraint_name;
      u.unique = true;
      u.constraint = true;
      u.columns = {d.name};
      t.indexes.push_back(u);
    }
    t.columns.push_back(c);
  }
  // A table-level PRIMARY KEY clashes with a column-level one (8110); otherwise its column list
  // and name replace the empty ones.
  if (!st.primary_key.empty()) {
    if (!pk.empty())
      Throw(8110, "Cannot add multiple PRIMARY KEY constraints to table '" + name + "'.");
    pk = st.primary_key;
    pk_name = st.pk_name;
  }
  // Every key column must exist (1911) and none may be declared NULL explicitly (8111); a key
  // column with no nullability written is made NOT NULL here.
  for (const auto& col : pk) {
    ColumnInfo* c = nullptr;
    for (auto& x : t.columns)
      if (SameName(x.name, col)) c = &x;
    if (!c) Throw(1911, "Column name '" + col + "' does not exist in the target table or view.");
    for (const auto& d : st.columns)
      if (SameName(d.name, col) && d.nullability == 1)
        Throw(8111,
              "Cannot define PRIMARY KEY constraint on nullable column in table '" + name + "'.");
    c->nullable = false;
  }
  // Table-level UNIQUE constraints are checked for unknown columns and added after the
  // column-level ones.
  for (const auto& u : st.uniques) {
    for (const auto& col : u)
      if (!t.Find(col))
        Throw(1911, "Column name '" + col + "' does not exist in the target table or view.");
    IndexInfo i;
    // The suffix comes from table id plus the number of indexes so far plus 100, e.g. id 7 with
    // two column uniques before it gives Hex16(109).
    i.name = "UQ__" + name + "__" + Hex16(t.id + static_cast<int>(t.indexes.size()) + 100);
    i.unique = true;
    i.constraint = true;
    i.columns = u;
    t.indexes.push_back(i);
  }
  if (!pk.empty()) {
    IndexInfo p;
    // An unnamed key is named PK__table__ with the hex of the table id alone.
    p.name = pk_name.empty() ? "PK__" + name + "__" + Hex16(t.id) : pk_name;
    p.unique = true;
    p.primary = true;
    // Key columns are stored with the table's spelling of the name, not the spelling used in the
    // constraint.
    for (const auto& col : pk) p.columns.push_back(t.Find(col)->name);
    // The primary key goes first in the index list, ahead of the unique constraints.
    t.indexes.insert(t.indexes.begin(), p);
    // The primary key takes its own catalog id, separate from the table's.
    t.pk_id = db->catalog.NextId();
  }
  // The SQLite table is created before the catalog entry is saved, so a SQLite failure leaves the
  // catalog as it was.
  RunDdl(e, CreateTableSql(*db, t, t.name));
  std::string error;
  if (!db->catalog.Add(e.sqlite(), db->schema, t, &error)) Throw(50000, error);
  AddDone(out, kDoneFinal, kCmdCreateTable, 0);
}

// CREATE VIEW stores only a catalog entry holding the SELECT text and the column names and types;
// no SQLite object is created.
void ExecCreateView(Engine& e, SessionState& s, const CreateViewStmt& st, Reply& out) {
  Binder binder(e, s);
  Database* db = TargetDatabase(e, binder, st.view);
  const std::string name = st.view.Last();
  // A view may not take the name of an existing table, view or key constraint (2714).
  bool taken = db->catalog.Find(name) != nullptr;
  for (const auto& t : db->catalog.tables())
    for (const auto& i : t.indexes)
      taken = taken || ((i.primary || i.constraint) && SameName(i.name, name));
  if (taken) Throw(2714, "There is already an object named '" + name + "' in the database.");
  // Bound now, in the view's database, so that a wrong name fails the CREATE as it does on
  // SQL Server; bound again at each use.
  SessionState in_view = s;
  in_view.database = db->name;
  Binder view_binder(e, in_view);
  const BoundSelect bound = view_binder.Select(*st.select);
  // The view gets its id and creation time like a table; view_text is what is bound again when the
  // view is used.
  TableInfo t;
  t.id = db->catalog.NextId();
  t.name = name;
  t.created = e.Now();
  t.view_text = st.select_text;
  // With an explicit column list its length must equal the SELECT's: too short is 8158, too long
  // is 8159.
  if (!st.columns.empty() && st.columns.size() < bound.columns.size())
    Throw(8158, "'" + name + "' has more columns than were specified in the column list.");
  if (!st.columns.empty() && st.columns.size() > bound.columns.size())
    Throw(8159, "'" + name + "' has fewer columns than were specified in the column list.");
  for (size_t k = 0; k < bound.columns.size(); ++k) {
    ColumnInfo c;
    // Without a list each name comes from the SELECT; an unnamed expression there fails with 4511
    // naming its 1-based position, and a repeated name fails with 4506.
    c.name = st.columns.empty() ? bound.columns[k].name : st.columns[k];
    if (c.name.empty())
      Throw(4511,
            "Create View or Function failed because no column name was specified for column " +
                std::to_string(k + 1) + ".");
    if (t.Find(c.name))
      Throw(4506, "Column names in each view or function must be unique. Column name '" + c.name +
                      "' in view or function '" + name + "' is specified more than once.");
    // The column types are the ones the SELECT bound to at creation.
    c.type = bound.columns[k].type;
    c.colid = static_cast<int>(k + 1);
    t.columns.push_back(c);
  }
  std::string error;
  // Only the catalog changes, so a failure here is the only SQLite error a CREATE VIEW can give
  // after binding.
  if (!db->catalog.Add(e.sqlite(), db->schema, t, &error)) Throw(50000, error);
  AddDone(out, kDoneFinal, 0xC9, 0);
}

// DROP VIEW handles each name in turn, so names before a failing one stay dropped; with IF EXISTS
// a missing view is skipped and the rest go on.
void ExecDropView(Engine& e, SessionState& s, const DropViewStmt& st, Reply& out) {
  for (const auto& name : st.views) {
    Database* db = nullptr;
    const std::string missing = "Cannot drop the view '" + name.Display() +
                                "', because it does not exist or you do not have permission.";
    TableInfo* t = nullptr;
    try {
      t = ExistingTable(e, s, name, db, 3701, missing);
    } catch (const SqlError& err) {
      if (st.if_exists && err.number == 3701) continue;
      throw;
    }
    if (!t) Throw(3701, missing);
    // A table named in DROP VIEW is refused with 3705 rather than dropped.
    if (!t->IsView())
      Throw(3705, "Cannot use DROP VIEW with '" + t->name + "' because '" + t->name +
                      "' is a table. Use DROP TABLE.");
    std::string error;
    // The name is copied before Remove, so the text passed to it does not live in the catalog
    // entry that Remove deletes.
    const std::string view_name = t->name;
    if (!db->catalog.Remove(e.sqlite(), db->schema, view_name, &error)) Throw(50000, error);
  }
  AddDone(out, kDoneFinal, 0xCB, 0);
}

// CREATE INDEX on an existing table: the columns and the name are checked, SQLite builds the
// index, and the catalog records it only after SQLite succeeded.
void ExecCreateIndex(Engine& e, SessionState& s, const CreateIndexStmt& st, Reply& out) {
  Database* db = nullptr;
  TableInfo* t = ExistingTable(e, s, st.table, db, 1088,
                               "Cannot find the object \"" + st.table.Display() +
                                   "\" because it does not exist or you do not have permissions.");
  if (t->IsView())
    Throw(1939,
          "Cannot create index on view '" + t->name + "' because the view is not schema bound.");
  for (const auto& col : st.columns)
    if (!t->Find(col))
      Throw(1911, "Column name '" + col + "' does not exist in the target table or view.");
  // The name clashes only with another plain index of the same table; key constraint names are not
  // SQLite indexes and do not count here.
  for (const auto& i : t->indexes)
    if (SameName(i.name, st.name) && !i.constraint && !i.primary)
      Throw(1913, "The operation failed because an index or statistics with name '" + st.name +
                      "' already exists on table 'dbo." + t->name + "'.");
  IndexInfo i;
  i.name = st.name;
  i.unique = st.unique;
  // Index columns are stored with the table's spelling.
  for (const auto& col : st.columns) i.columns.push_back(t->Find(col)->name);
  std::string error;
  if (!ExecSqlite(e.sqlite(), CreateIndexSql(*db, *t, i), &error)) {
    // A UNIQUE failure from SQLite means existing rows already hold duplicate keys, reported as
    // SQL Server's 1505 naming table and index.
    if (error.find("UNIQUE") != std::string::npos)
      Throw(1505,
            "The CREATE UNIQUE INDEX statement terminated because a duplicate key was found for "
            "the object name 'dbo." +
                t->name + "' and the index name '" + st.name + "'.");
    Throw(50000, "sqlserver-standin cannot run this statement (SQLite: " + error + ")");
  }
  // The index is appended to the live catalog entry and then saved.
  t->indexes.push_back(i);
  if (!db->catalog.Save(e.sqlite(), db->schema, *t, &error)) Throw(50000, error);
  AddDone(out, kDoneFinal, kCmdCreateIndex, 0);
}

// ALTER TABLE ... ADD builds the new definition in a copy, fills the new columns for existing
// rows, rebuilds the SQLite table in one transaction, and only then replaces the catalog entry.
void ExecAlterTable(Engine& e, SessionState& s, const AlterTableAddStmt& st, Reply& out) {
  Database* db = nullptr;
  TableInfo* t = ExistingTable(e, s, st.table, db, 4902,
                               "Cannot find the object \"" + st.table.Display() +
                                   "\" because it does not exist or you do not have permissions.");
  Binder binder(e, s);
  if (t->IsView())
    Throw(4902, "Cannot find the object \"" + st.table.Display() +
                    "\" because it does not exist or you do not have permissions.");
  // next is a copy, so any check that throws below leaves the catalog entry untouched.
  TableInfo next = *t;
  int colid = 0;
  // New columns number on from the highest colid present.
  for (const auto& c : next.columns) colid = std::max(colid, c.colid);
  int64_t rows = 0;
  {
    // The row count decides whether a NOT NULL column without a default may be added and where the
    // identity counter ends; if the count query cannot run, rows stays 0.
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(
        e.sqlite(),
        ("SELECT count(*) FROM " + QuoteId(db->schema) + "." + QuoteId(t->name)).c_str(), -1, &q,
        nullptr);
    if (q && sqlite3_step(q) == SQLITE_ROW) rows = sqlite3_column_int64(q, 0);
    sqlite3_finalize(q);
  }
  std::vector<std::string> fills;
  for (const auto& d : st.columns) {
    if (next.Find(d.name))
      Throw(2705, "Column names in each table must be unique. Column name '" + d.name +
                      "' in table '" + t->name + "' is specified more than once.");
    if (d.primary_key)
      Throw(8110, "Cannot add multiple PRIMARY KEY constraints to table '" + t->name + "'.");
    ColumnInfo c = MakeColumn(e, binder, d, t->name, db->collation);
    if (c.identity && next.IdentityColumn())
      Throw(2744, "Multiple identity columns specified for table '" + t->name +
                      "'. Only one identity column per table is allowed.");
    // A NOT NULL column with no default and no identity can be added only to an empty table
    // (4901).
    if (!c.nullable && c.default_sql.empty() && !c.identity && rows > 0)
      Throw(4901,
            "ALTER TABLE only allows columns to be added that can contain nulls, or have a DEFAULT "
            "definition specified, or the column being added is an identity or timestamp column, "
            "or alternatively if none of the previous conditions are satisfied the table must be "
            "empty to allow addition of this column. Column '" +
                d.name + "' cannot be added to non-empty table '" + t->name +
                "' because it does not satisfy these conditions.");
    // Each new column gets the next colid.
    c.colid = ++colid;
    if (c.identity) {
      // An identity column numbers existing rows in rowid order from the seed, e.g. seed 100 and
      // increment 10 over 3 rows give 100, 110, 120.
      fills.push_back("(" + std::to_string(c.seed) + " + " + std::to_string(c.increment) +
                      " * (row_number() OVER (ORDER BY rowid) - 1))");
      if (rows > 0) {
        next.identity_used = true;
        // The counter then stands at the last value given, 100 + 10 * 2 = 120 in that example; for
        // an empty table it stays unused.
        next.identity_last = c.seed + c.increment * (rows - 1);
      }
    } else if (!c.default_sql.empty() && !c.nullable) {
      // A NOT NULL column gets its default in existing rows; every other new column, nullable ones
      // with a default included, starts as NULL there.
      fills.push_back(c.default_sql);
    } else {
      fills.push_back("NULL");
    }
    next.columns.push_back(c);
  }
  // SQLite cannot add every kind of column in place: rebuild the table under its name.
  const std::string s_name = QuoteId(db->schema) + ".";
  // The rebuild writes into table$rebuild and renames it, so the old table exists until the copy
  // is complete.
  const std::string temp = t->name + "$rebuild";
  std::string old_cols, new_cols, select;
  for (const auto& c : t->columns) old_cols += (old_cols.empty() ? "" : ", ") + QuoteId(c.name);
  new_cols = old_cols;
  select = old_cols;
  // fills holds one expression per new column, in the order the columns were added, so entry k
  // minus the old column count matches column k.
  for (size_t k = t->columns.size(); k < next.columns.size(); ++k) {
    new_cols += (new_cols.empty() ? "" : ", ") + QuoteId(next.columns[k].name);
    select += (select.empty() ? "" : ", ") + fills[k - t->columns.size()];
  }
  // Creates the new table, copies the rows in rowid order with the fill expressions for the new
  // columns, drops the old table and renames the new one, all between BEGIN and COMMIT.
  std::string sql = "BEGIN;" + CreateTableSql(*db, next, temp) + ";INSERT INTO " + s_name +
                    QuoteId(temp) + " (" + new_cols + ") SELECT " + select + " FROM " + s_name +
                    QuoteId(t->name) + " ORDER BY rowid;DROP TABLE " + s_name + QuoteId(t->name) +
                    ";ALTER TABLE " + s_name + QuoteId(temp) + " RENAME TO " + QuoteId(t->name) +
                    ";";
  // Plain indexes went away with the dropped table, so they are created again on the renamed one;
  // key constraints are part of CREATE TABLE and need nothing here.
  for (const auto& i : next.indexes)
    if (!i.primary && !i.constraint) sql += CreateIndexSql(*db, next, i) + ";";
  sql += "COMMIT;";
  std::string error;
  if (!ExecSqlite(e.sqlite(), sql, &error)) {
    // The rollback undoes any part already run, leaving the old table as it was.
    ExecSqlite(e.sqlite(), "ROLLBACK", nullptr);
    Throw(50000, "sqlserver-standin cannot run this statement (SQLite: " + error + ")");
  }
  *t = next;
  // The catalog takes the new definition, identity state included, only after SQLite committed.
  if (!db->catalog.Save(e.sqlite(), db->schema, *t, &error)) Throw(50000, error);
  AddDone(out, kDoneFinal, kCmdAlter, 0);
}

// DROP TABLE works name by name like DROP VIEW: tables before a failing name stay dropped, and IF
// EXISTS skips missing ones.
void ExecDropTable(Engine& e, SessionState& s, const DropTableStmt& st, Reply& out) {
  for (const auto& name : st.tables) {
    Database* db = nullptr;
    TableInfo* t = nullptr;
    try {
      t = ExistingTable(e, s, name, db, 3701,
                        "Cannot drop the table '" + name.Display() +
                            "', because it does not exist or you do not have permission.");
    } catch (const SqlError& err) {
      if (st.if_exists && err.number == 3701) continue;
      throw;
    }
    if (!t)
      Throw(3701, "Cannot drop the table '" + name.Display() +
                      "', because it does not exist or you do not have permission.");
    // A view named in DROP TABLE is refused with 3705.
    if (t->IsView())
      Throw(3705, "Cannot use DROP TABLE with '" + t->name + "' because '" + t->name +
                      "' is a view. Use DROP VIEW.");
    RunDdl(e, "DROP TABLE " + QuoteId(db->schema) + "." + QuoteId(t->name));
    std::string error;
    // The name is copied before Remove, so the text passed to it does not live in the catalog
    // entry being removed.
    const std::string table_name = t->name;
    if (!db->catalog.Remove(e.sqlite(), db->schema, table_name, &error)) Throw(50000, error);
  }
  AddDone(out, kDoneFinal, 0xC7, 0);
}

// DROP DATABASE forgets the database and deletes its files, wherever a RESTORE's MOVE put them,
// as a server does; a restoring database may be dropped too. A database that is any session's
// current one is in use.
void ExecDropDatabase(Engine& e, SessionState& s, const DropDatabaseStmt& st, Reply& out) {
  for (const auto& name : st.databases) {
    Database* db = e.FindDatabase(name);
    if (!db) {
      if (st.if_exists) continue;
      Throw(3701, "Cannot drop the database '" + name +
                      "', because it does not exist or you do not have permission.");
    }
    if (db->system)
      Throw(3708, "Cannot drop the database '" + db->name + "' because it is a system database.");
    // The database is in use if it is the current database of this session or of any registered
    // session (3702).
    if (SameName(s.database, db->name) || e.InUse(*db))
      Throw(3702, "Cannot drop database \"" + db->name + "\" because it is currently in use.");
    // The file paths are gathered first because RemoveDatabase destroys the Database object; log
    // paths come from LogFilePath, so files a restore placed elsewhere are found too.
    std::vector<std::string> files = {db->path};
    for (size_t k = 0; k < db->log_files.size(); ++k) files.push_back(e.LogFilePath(*db, k));
    std::string error;
    if (!e.RemoveDatabase(*db, &error)) Throw(50000, error);
    std::error_code ec;
    // Errors are collected in ec and ignored, so a file that is already gone does not fail the
    // drop.
    for (const auto& file : files) std::filesystem::remove(file, ec);
  }
  AddDone(out, kDoneFinal, kCmdNone, 0);
}

// TRUNCATE TABLE deletes every row and resets the identity counter, so the next insert starts
// again from the seed.
void ExecTruncate(Engine& e, SessionState& s, const TruncateTableStmt& st, Reply& out) {
  Database* db = nullptr;
  TableInfo* t = ExistingTable(e, s, st.table, db, 4701,
                               "Cannot find the object \"" + st.table.Display() +
                                   "\" because it does not exist or you do not have permissions.");
  if (!t)
    Throw(4701, "Cannot find the object \"" + st.table.Display() +
                    "\" because it does not exist or you do not have permissions.");
  if (t->IsView())
    Throw(4708, "Could not truncate object '" + t->name + "' because it is not a table.");
  // A plain DELETE of every row in the table's attached schema.
  RunDdl(e, "DELETE FROM " + QuoteId(db->schema) + "." + QuoteId(t->name));
  // The cleared identity state is written back to the catalog store.
  t->identity_used = false;
  t->identity_last = 0;
  db->catalog.SaveIdentity(e.sqlite(), db->schema, *t);
  AddDone(out, kDoneFinal, 0xC4, 0);
}

// ALTER DATABASE sets the recovery model only; an empty name means the session's current database.
void ExecAlterDatabase(Engine& e, SessionState& s, const AlterDatabaseStmt& st, Reply& out) {
  const std::string name = st.database.empty() ? s.database : st.database;
  Database* db = e.FindDatabase(name);
  if (!db) {
    // A missing database gives an informational 5011 followed by the failing 5069, as two messages
    // in the reply.
    AddMessage(out, 5011, 14, 5,
               "User does not have permission to alter database '" + name +
                   "', the database does not exist, or the database is not in a state that allows "
                   "access checks.");
    Throw(5069, "ALTER DATABASE statement failed.");
  }
  // tempdb may not change its recovery model (5058, then 5069).
  if (db->name == "tempdb") {
    AddMessage(out, 5058, 16, 1, "Option 'RECOVERY' cannot be set in database 'tempdb'.");
    Throw(5069, "ALTER DATABASE statement failed.");
  }
  // The new model is kept in memory and saved in the database's meta table so a reopen keeps it.
  db->recovery = st.recovery;
  e.SaveMeta(*db, "recovery", db->recovery);
  AddDone(out, kDoneFinal, kCmdAlter, 0);
}

// DBCC: CHECKDB is handed on; SHRINKFILE with one or two arguments returns a fixed result row for
// the named file; any other command gives 2526.
void ExecDbcc(Engine& e, SessionState& s, const DbccStmt& st, Reply& out) {
  if (st.command == "CHECKDB") return ExecCheckDb(e, s, st, out);
  if (st.command != "SHRINKFILE" || st.args.empty() || st.args.size() > 2)
    Throw(2526,
          "Incorrect DBCC statement. Check the documentation for the correct DBCC syntax and "
          "options.");
  // SHRINKFILE acts on the session's current database.
  Database* db = e.FindDatabase(s.database);
  Binder binder(e, s);
  // The file argument must reduce to a literal constant; an expression that does not gives 2526.
  BoundExpr file = binder.Constant(*st.args[0]);
  if (!file.is_literal)
    Throw(2526,
          "Incorrect DBCC statement. Check the documentation for the correct DBCC syntax and "
          "options.");
  // Files are numbered from 1 with the data file first and the logs after it; a string matches a
  // logical name, and a number matches a position, e.g. SHRINKFILE(2) names the first log file.
  int file_id = 0;
  std::vector<std::string> names = {db->data_file};
  for (const auto& l : db->log_files) names.push_back(l);
  for (size_t k = 0; k < names.size(); ++k) {
    if (file.type.IsString() ? SameName(names[k], file.literal)
                             : std::to_string(k + 1) == file.literal)
      file_id = static_cast<int>(k + 1);
  }
  if (!file_id) {
    if (file.type.IsString())
      Throw(8985, "Could not locate file '" + file.literal + "' for database '" + db->name +
                      "' in sys.database_files. The file either does not exist, or was dropped. ");
    Throw(8985, "Could not locate file '" + file.literal + "' for database '" + db->name + "'.");
  }
  const auto col = [](const char* name, Kind k) {
    OutColumn c;
    c.name = name;
    c.type = SqlType::Of(k);
    c.nullable = false;
    return c;
  };
  // The reply is a result set with one row: database id, file id and fixed page counts, none of
  // which depend on the file's real size.
  ReplyItem head;
  head.kind = ReplyItem::Kind::kColumns;
  head.columns = {col("DbId", Kind::kSmallInt),   col("FileId", Kind::kInt),
                  col("CurrentSize", Kind::kInt), col("MinimumSize", Kind::kInt),
                  col("UsedPages", Kind::kInt),   col("EstimatedPages", Kind::kInt)};
  out.push_back(head);
  ReplyItem row;
  row.kind = ReplyItem::Kind::kRow;
  for (int64_t v : {static_cast<int64_t>(db->id), static_cast<int64_t>(file_id), int64_t{128},
                    int64_t{128}, int64_t{128}, int64_t{128}}) {
    OutValue x;
    x.type = OutValue::Type::kInt;
    x.i = v;
    row.values.push_back(x);
  }
  out.push_back(row);
  if (!st.no_infomsgs)
    AddMessage(out, 2528, 10, 1,
               "DBCC execution completed. If DBCC printed error messages, contact your system "
               "administrator.");
  // The done item counts the one row unless NOCOUNT is on.
  AddDone(out, s.nocount ? kDoneFinal : kDoneCount, kCmdDbcc, 1);
}

}  // namespace ardenkeep::standin
