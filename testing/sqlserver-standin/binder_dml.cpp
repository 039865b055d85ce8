// INSERT, UPDATE and DELETE: the target table, the values converted to its columns' types
// (identity values counted here), and UPDATE/DELETE TOP (n).
#include "binder_internal.h"

namespace ardenkeep::standin {

namespace {

// SQL Server's 264: one column assigned twice in an INSERT list or an UPDATE's SET.
void RefuseRepeat(std::vector<const ColumnInfo*>& seen, const ColumnInfo* c) {
  for (const ColumnInfo* other : seen)
    if (other == c)
      Throw(264, "The column name '" + c->name +
                     "' is specified more than once in the SET clause or column list of an "
                     "INSERT. A column cannot be assigned more than one value in the same "
                     "clause. Modify the clause to make sure that a column is updated only "
                     "once. If this statement updates or inserts columns into a view, column "
                     "aliasing can conceal the duplication in your code.");
  seen.push_back(c);
}

// The next value of an identity column: the seed first, then each step further.
int64_t NextIdentity(const TableInfo& t, const ColumnInfo& identity) {
  return t.identity_used ? t.identity_last + identity.increment : identity.seed;
}

int64_t TakeIdentity(TableInfo& t, const ColumnInfo& identity) {
  t.identity_last = NextIdentity(t, identity);
  t.identity_used = true;
  return t.identity_last;
}

// SQL Server's 213, 109 and 110: every VALUES row must match the column list.
void CheckRowWidths(const InsertStmt& s, size_t columns) {
  for (const auto& row : s.rows) {
    if (row.size() == columns) continue;
    if (s.columns.empty())
      Throw(213, "Column name or number of supplied values does not match table definition.");
    if (row.size() < columns)
      Throw(109,
            "There are more columns in the INSERT statement than values specified in the VALUES "
            "clause. The number of values in the VALUES clause must match the number of columns "
            "specified in the INSERT statement.");
    Throw(110,
          "There are fewer columns in the INSERT statement than values specified in the VALUES "
          "clause. The number of values in the VALUES clause must match the number of columns "
          "specified in the INSERT statement.");
  }
}

}  // namespace

int Binder::StoreMode() const {
  return session_.ansi_warnings ? kConvertStore : kConvertStoreSilent;
}

// SQL Server refuses changes to system catalogs (259) and to these views (4406).
TableInfo& Binder::WritableTable(const ObjectName& name, TableRef& target) {
  target = ResolveTable(name, true);
  if (!target.table) Throw(259, "Ad hoc updates to system catalogs are not allowed.");
  if (target.table->IsView())
    Throw(4406, "Update or insert of view or function '" + target.table->name +
                    "' failed because it contains a derived or constant field.");
  return *target.table;
}

std::vector<const ColumnInfo*> Binder::InsertColumns(const InsertStmt& s, const TableInfo& t) {
  std::vector<const ColumnInfo*> cols;
  if (s.columns.empty()) {
    // Without a list every column but the identity takes a value, in table order.
    for (const auto& c : t.columns)
      if (!c.identity) cols.push_back(&c);
    return cols;
  }
  for (const auto& name : s.columns) {
    const ColumnInfo* c = t.Find(name);
    if (!c) Throw(207, "Invalid column name '" + name + "'.");
    RefuseRepeat(cols, c);
    // IDENTITY_INSERT is always OFF here.
    if (c->identity)
      Throw(544, "Cannot insert explicit value for identity column in table '" + t.name +
                     "' when IDENTITY_INSERT is set to OFF.");
  }
  return cols;
}

std::string Binder::Insert(const InsertStmt& s, TableRef& target) {
  TableInfo& t = WritableTable(s.table, target);
  const int mode = StoreMode();
  const std::vector<const ColumnInfo*> cols = InsertColumns(s, t);
  const ColumnInfo* identity = t.IdentityColumn();
  const std::string head = "INSERT INTO " + TableSql(target);
  // DEFAULT VALUES: every column its default; the identity its next value.
  if (s.default_values) {
    if (identity)
      return head + " (" + QuoteId(identity->name) + ") VALUES (" +
             std::to_string(TakeIdentity(t, *identity)) + ")";
    return head + " DEFAULT VALUES";
  }
  // The identity column is listed first: the stand-in counts its values itself.
  std::string names;
  if (identity) names = QuoteId(identity->name);
  for (const ColumnInfo* c : cols) names += (names.empty() ? "" : ", ") + QuoteId(c->name);
  if (s.select) return head + " (" + names + ") " + InsertSelect(*s.select, t, cols, mode);
  return head + " (" + names + ") VALUES " + InsertValues(s, t, cols, mode);
}

std::string Binder::InsertSelect(const SelectStmt& select, TableInfo& t,
                                 const std::vector<const ColumnInfo*>& cols, int mode) {
  // INSERT ... SELECT must select as many columns as it inserts (121, 120).
  BoundSelect sel = Select(select);
  if (sel.columns.size() > cols.size())
    Throw(121,
          "The select list for the INSERT statement contains more items than the insert list. "
          "The number of SELECT values must match the number of INSERT columns.");
  if (sel.columns.size() < cols.size())
    Throw(120,
          "The select list for the INSERT statement contains fewer items than the insert list. "
          "The number of SELECT values must match the number of INSERT columns.");
  std::string list;
  if (const ColumnInfo* identity = t.IdentityColumn()) {
    // The rows number their identity values; the engine moves the counter past them after.
    identity_from_select = true;
    identity_start = NextIdentity(t, *identity);
    list = "(" + std::to_string(identity_start) + " + " + std::to_string(identity->increment) +
           " * (row_number() OVER () - 1))";
  }
  for (size_t k = 0; k < cols.size(); ++k) {
    BoundExpr v = Typed("\"_ins\"." + QuoteId("c" + std::to_string(k + 1)), sel.columns[k].type);
    list += (list.empty() ? "" : ", ") + Convert(v, cols[k]->type, mode);
  }
  return "SELECT " + list + " FROM (" + sel.sql + ") AS \"_ins\"";
}

std::string Binder::InsertValues(const InsertStmt& s, TableInfo& t,
                                 const std::vector<const ColumnInfo*>& cols, int mode) {
  // A row of the wrong width fails the statement before any identity value is used.
  CheckRowWidths(s, cols.size());
  const ColumnInfo* identity = t.IdentityColumn();
  const Scope none;
  std::string values;
  for (const auto& row : s.rows) {
    std::string list;
    if (identity) list = std::to_string(TakeIdentity(t, *identity));
    for (size_t k = 0; k < row.size(); ++k)
      list += (list.empty() ? "" : ", ") + StoredValue(*row[k], *cols[k], none, mode);
    values += (values.empty() ? "(" : ", (") + list + ")";
  }
  return values;
}

std::string Binder::StoredValue(const Expr& e, const ColumnInfo& c, const Scope& scope, int mode) {
  // DEFAULT stores the column's default, or NULL where it has none.
  if (e.kind == ExprKind::kFunction && e.text == "DEFAULT")
    return c.default_sql.empty() ? "NULL" : c.default_sql;
  return Convert(BindValue(e, scope, Ctx{}), c.type, mode);
}

// UPDATE and DELETE see the target's columns under the table's own name.
Scope Binder::TableScope(const TableRef& target) {
  const TableInfo& t = *target.table;
  Source src;
  src.alias = t.name;
  src.table_name = t.name;
  src.db_name = target.db->name;
  src.sql_alias = t.name;
  for (const auto& c : t.columns)
    src.columns.push_back(ColumnBinding{c.name, c.name, c.type, c.nullable, c.identity});
  Scope scope;
  scope.sources.push_back(src);
  return scope;
}

std::string Binder::LimitedWhere(const Expr* where_expr, const Expr* top, const Scope& scope,
                                 const TableRef& target) {
  std::string where;
  if (where_expr) where = Condition(*where_expr, scope, Ctx{}).sql;
  // TOP (n) or SET ROWCOUNT n, the smaller of both.
  std::string limit = top ? Constant(*top).sql : "";
  if (session_.rowcount_limit > 0) {
    const std::string rows = std::to_string(session_.rowcount_limit);
    limit = limit.empty() ? rows : "min(" + limit + ", " + rows + ")";
  }
  if (limit.empty()) return where;
  // UPDATE/DELETE TOP (n): SQLite has no LIMIT there, so the rows are picked by rowid.
  return "rowid IN (SELECT rowid FROM " + TableSql(target) +
         (where.empty() ? "" : " WHERE " + where) + " LIMIT " + limit + ")";
}

std::string Binder::Update(const UpdateStmt& s, TableRef& target) {
  TableInfo& t = WritableTable(s.table, target);
  const int mode = StoreMode();
  const Scope scope = TableScope(target);
  std::string sets;
  std::vector<const ColumnInfo*> seen;
  for (const auto& [name, expr] : s.sets) {
    const ColumnInfo* c = t.Find(name);
    if (!c) Throw(207, "Invalid column name '" + name + "'.");
    // SQL Server never updates an identity column (8102).
    if (c->identity) Throw(8102, "Cannot update identity column '" + c->name + "'.");
    RefuseRepeat(seen, c);
    sets +=
        (sets.empty() ? "" : ", ") + QuoteId(c->name) + " = " + StoredValue(*expr, *c, scope, mode);
  }
  const std::string where = LimitedWhere(s.where.get(), s.top.get(), scope, target);
  return "UPDATE " + TableSql(target) + " SET " + sets + (where.empty() ? "" : " WHERE " + where);
}

std::string Binder::Delete(const DeleteStmt& s, TableRef& target) {
  WritableTable(s.table, target);
  const Scope scope = TableScope(target);
  const std::string where = LimitedWhere(s.where.get(), s.top.get(), scope, target);
  return "DELETE FROM " + TableSql(target) + (where.empty() ? "" : " WHERE " + where);
}

}  // namespace ardenkeep::standin
