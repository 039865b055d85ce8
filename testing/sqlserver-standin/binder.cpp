#include "binder.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <map>

#include "sql_lexer.h"
#include "sql_parser.h"
#include "wire.h"

namespace ardenkeep::standin {

[[noreturn]] void Throw(int number, const std::string& message, int severity) {
  throw SqlError{number, severity, 1, message};
}

namespace {

std::string KindArg(Kind k) { return std::to_string(static_cast<int>(k)); }

BoundExpr Typed(std::string sql, SqlType type) {
  BoundExpr b;
  b.sql = std::move(sql);
  b.type = type;
  return b;
}

BoundExpr Bool(std::string sql) {
  BoundExpr b;
  b.sql = std::move(sql);
  b.type = SqlType::Of(Kind::kBool);
  b.is_bool = true;
  return b;
}

// Merges what two operands carry (aggregates, free columns) into a result.
void Carry(BoundExpr& into, const BoundExpr& from) {
  into.has_aggregate = into.has_aggregate || from.has_aggregate;
  into.free_columns.insert(into.free_columns.end(), from.free_columns.begin(),
                           from.free_columns.end());
}

BoundExpr StringLiteral(const std::string& value, bool unicode) {
  const std::string v = unicode ? value : ThroughCp949(value);
  const size_t len = unicode ? Utf16Length(v) : Cp949Length(v);
  BoundExpr b = Typed(QuoteText(v), SqlType::Of(unicode ? Kind::kNVarChar : Kind::kVarChar,
                                                static_cast<int>(std::max<size_t>(1, len))));
  b.is_literal = true;
  b.literal = v;
  return b;
}

BoundExpr IntLiteral(int64_t v, Kind kind = Kind::kInt) {
  BoundExpr b = Typed(std::to_string(v), SqlType::Of(kind));
  b.is_literal = true;
  b.literal = std::to_string(v);
  return b;
}

BoundExpr NullOf(SqlType t) { return Typed("NULL", t); }

const std::map<std::string, std::string>& SysViews() {
  static const std::map<std::string, std::string> kViews = {{"SYSOBJECTS", "sysobjects"},
                                                            {"SYSCOLUMNS", "syscolumns"},
                                                            {"SYSDATABASES", "sysdatabases"},
                                                            {"OBJECTS", "objects"},
                                                            {"TABLES", "tables"},
                                                            {"COLUMNS", "columns"},
                                                            {"DATABASES", "databases"},
                                                            {"MASTER_FILES", "master_files"},
                                                            {"DATABASE_FILES", "database_files"}};
  return kViews;
}

bool IsCompatView(const std::string& u) {
  return u == "SYSOBJECTS" || u == "SYSCOLUMNS" || u == "SYSDATABASES";
}

std::string RowsSql(const std::vector<std::string>& names,
                    const std::vector<std::vector<std::string>>& rows) {
  std::string sql;
  if (rows.empty()) {
    sql = "SELECT ";
    for (size_t k = 0; k < names.size(); ++k)
      sql += (k ? ", NULL AS " : "NULL AS ") + QuoteId(names[k]);
    return sql + " WHERE 0";
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    sql += r ? " UNION ALL SELECT " : "SELECT ";
    for (size_t k = 0; k < names.size(); ++k)
      sql += (k ? ", " : "") + rows[r][k] + " AS " + QuoteId(names[k]);
  }
  return sql;
}

std::string KindCase(const std::string& column, const std::function<std::string(Kind)>& value) {
  std::string sql = "CASE " + column;
  for (int k = static_cast<int>(Kind::kTinyInt); k <= static_cast<int>(Kind::kDateTime); ++k)
    sql += " WHEN " + std::to_string(k) + " THEN " + value(static_cast<Kind>(k));
  return sql + " END";
}

}  // namespace

Binder::Binder(Engine& engine, SessionState& session)
    : engine_(engine), session_(session), now_(engine.Now()) {}

Database* Binder::DatabaseOf(const ObjectName& name) {
  if (name.parts.size() == 3) return engine_.FindDatabase(name.parts[0]);
  return engine_.FindDatabase(session_.database);
}

TableRef Binder::ResolveTable(const ObjectName& name, bool allow_views) {
  TableRef ref;
  const auto invalid = [&] { Throw(208, "Invalid object name '" + name.Display() + "'."); };
  Database* db = DatabaseOf(name);
  if (!db) invalid();
  const std::string object = name.Last();
  const std::string schema = name.parts.size() >= 2 ? Upper(name.parts[name.parts.size() - 2]) : "";
  const std::string upper = Upper(object);
  if (schema == "SYS") {
    // SQL Server 2000 (8.x) has no sys schema: only the compatibility views exist there.
    const bool sys_schema = engine_.config().Major() >= 9 || IsCompatView(upper);
    if (allow_views && sys_schema && SysViews().count(upper)) {
      ref.db = db;
      ref.view = upper;
      databases_.insert(db);
      return ref;
    }
    invalid();
  }
  if (!schema.empty() && schema != "DBO") invalid();
  if (TableInfo* t = db->catalog.Find(object)) {
    ref.db = db;
    ref.table = t;
    databases_.insert(db);
    return ref;
  }
  if (allow_views && IsCompatView(upper)) {
    ref.db = db;
    ref.view = upper;
    databases_.insert(db);
    return ref;
  }
  Throw(208, "Invalid object name '" + name.Display() + "'.");
}

SqlType Binder::ResolveType(const TypeSpec& t, bool cast, const std::string& column) {
  const std::string& n = t.name;
  const auto no_length = [&] {
    if (t.has_length) {
      std::string lower = n;
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      Throw(2716, "Column, parameter, or variable #1: Cannot specify a column width on data type " +
                      lower + ".");
    }
  };
  if (n == "INT" || n == "INTEGER") return no_length(), SqlType::Of(Kind::kInt);
  if (n == "BIGINT") return no_length(), SqlType::Of(Kind::kBigInt);
  if (n == "SMALLINT") return no_length(), SqlType::Of(Kind::kSmallInt);
  if (n == "TINYINT") return no_length(), SqlType::Of(Kind::kTinyInt);
  if (n == "BIT") return no_length(), SqlType::Of(Kind::kBit);
  if (n == "FLOAT" || n == "REAL") return SqlType::Of(Kind::kFloat);
  if (n == "DATETIME") return no_length(), SqlType::Of(Kind::kDateTime);
  if (n == "DECIMAL" || n == "NUMERIC" || n == "DEC") {
    const int p = t.has_length ? t.length : 18;
    const int s = t.scale >= 0 ? t.scale : 0;
    if (p < 1 || p > 38)
      Throw(2750, "Column or parameter #1: Specified column precision " + std::to_string(p) +
                      " is greater than the maximum precision of 38.");
    if (s > p)
      Throw(2751, "Column or parameter #1: Specified column scale " + std::to_string(s) +
                      " is greater than the specified precision of " + std::to_string(p) + ".");
    return SqlType::Decimal(p, s);
  }
  Kind kind;
  if (n == "VARCHAR") {
    kind = Kind::kVarChar;
  } else if (n == "CHAR" || n == "CHARACTER") {
    kind = Kind::kChar;
  } else if (n == "NVARCHAR") {
    kind = Kind::kNVarChar;
  } else if (n == "NCHAR") {
    kind = Kind::kNChar;
  } else if (n == "SYSNAME") {
    return SqlType::Of(Kind::kNVarChar, 128);
  } else {
    Throw(2715, "Column, parameter, or variable #1: Cannot find data type " + t.name + ".");
  }
  if (t.scale >= 0) Throw(102, "Incorrect syntax near ','.", 15);
  int length = t.has_length ? t.length : (cast ? 30 : 1);
  if (t.max) {
    if (kind == Kind::kChar || kind == Kind::kNChar) Throw(102, "Incorrect syntax near 'max'.", 15);
    length = -1;
  }
  if (t.has_length && !t.max && length == 0)
    Throw(1001, "Line 1: Length or precision 0 is invalid.", 15);
  const int limit = (kind == Kind::kNVarChar || kind == Kind::kNChar) ? 4000 : 8000;
  if (length > limit) {
    if (!column.empty())
      Throw(131,
            "The size (" + std::to_string(length) + ") given to the column '" + column +
                "' exceeds the maximum allowed for any data type (" + std::to_string(limit) + ").",
            15);
    Throw(131,
          "The size (" + std::to_string(length) + ") given to the type '" +
              std::string(kind == Kind::kVarChar ? "varchar"
                          : kind == Kind::kChar  ? "char"
                          : kind == Kind::kNChar ? "nchar"
                                                 : "nvarchar") +
              "' exceeds the maximum allowed for any data type (" + std::to_string(limit) + ").",
          15);
  }
  return SqlType::Of(kind, length);
}

std::string Binder::Convert(const BoundExpr& v, const SqlType& to, int mode, int style) {
  if (v.type.kind == Kind::kNull) return "NULL";
  if (v.is_bool)
    Throw(4145,
          "An expression of non-boolean type specified in a context where a condition is expected.",
          15);
  const SqlType& from = v.type;
  if (mode == kConvertCast && from.kind == to.kind && !to.IsString() && to.kind != Kind::kDecimal)
    return v.sql;
  if (mode == kConvertCast && from.kind == to.kind && to.IsString() && !to.IsFixedLength() &&
      (to.length < 0 || (from.length >= 0 && from.length <= to.length)))
    return v.sql;
  return "ts_cvt(" + v.sql + "," + KindArg(from.kind) + "," + KindArg(to.kind) + "," +
         std::to_string(to.length) + "," + std::to_string(to.precision) + "," +
         std::to_string(to.scale) + "," + std::to_string(mode) + "," + std::to_string(style) + ")";
}

BoundExpr Binder::Constant(const Expr& e) {
  Scope empty;
  return Bind(e, empty, Ctx{});
}

BoundExpr Binder::Condition(const Expr& e, const Scope& scope, Ctx ctx) {
  BoundExpr b = Bind(e, scope, ctx);
  if (!b.is_bool)
    Throw(4145,
          "An expression of non-boolean type specified in a context where a condition is expected, "
          "near '" +
              e.near + "'.",
          15);
  return b;
}

// ---- names ----

namespace {

bool Matches(const Source& src, const std::vector<std::string>& q) {
  if (q.size() == 1) return SameName(src.has_alias ? src.alias : src.table_name, q[0]);
  if (src.has_alias) return false;
  const std::string schema = Upper(q[q.size() - 2]);
  if (!schema.empty() && schema != "DBO" && schema != "SYS") return false;
  if (!SameName(src.table_name, q.back())) return false;
  return q.size() == 2 || SameName(src.db_name, q[0]);
}

}  // namespace

BoundExpr Binder::BindColumn(const Expr& e, const Scope& scope) {
  const std::string& col = e.name.back();
  const std::vector<std::string> qual(e.name.begin(), e.name.end() - 1);
  bool outer = false;
  for (const Scope* s = &scope; s; s = s->parent) {
    const Source* found_src = nullptr;
    const ColumnBinding* found = nullptr;
    int count = 0;
    bool qualifier_matched = false;
    for (const auto& src : s->sources) {
      if (!qual.empty()) {
        if (!Matches(src, qual)) continue;
        qualifier_matched = true;
      }
      for (const auto& cb : src.columns) {
        if (SameName(cb.name, col)) {
          ++count;
          found_src = &src;
          found = &cb;
        }
      }
    }
    if (count > 1) Throw(209, "Ambiguous column name '" + col + "'.");
    if (count == 1) {
      BoundExpr b =
          Typed(QuoteId(found_src->sql_alias) + "." + QuoteId(found->sql_name), found->type);
      b.is_column = true;
      b.column_display =
          (found_src->has_alias ? found_src->alias : found_src->table_name) + "." + found->name;
      if (!outer) b.free_columns.emplace_back(b.sql, b.column_display);
      return b;
    }
    if (qualifier_matched) Throw(207, "Invalid column name '" + col + "'.");
    outer = true;
  }
  if (!qual.empty()) {
    std::string display;
    for (size_t k = 0; k < e.name.size(); ++k) display += (k ? "." : "") + e.name[k];
    Throw(4104, "The multi-part identifier \"" + display + "\" could not be bound.");
  }
  Throw(207, "Invalid column name '" + col + "'.");
}

// ---- system views ----

std::string Binder::ViewSql(const TableRef& ref, std::vector<ColumnBinding>& columns) {
  const std::string s = QuoteId(ref.db->schema) + ".";
  const auto col = [&](const std::string& name, SqlType t) {
    columns.push_back(ColumnBinding{name, name, t, false, false});
  };
  const SqlType sysname = SqlType::Of(Kind::kNVarChar, 128);
  const std::string& v = ref.view;
  if (v == "SYSOBJECTS" || v == "OBJECTS" || v == "TABLES") {
    if (v == "SYSOBJECTS") {
      col("name", sysname);
      col("id", SqlType::Of(Kind::kInt));
      col("xtype", SqlType::Of(Kind::kChar, 2));
      col("uid", SqlType::Of(Kind::kSmallInt));
      col("parent_obj", SqlType::Of(Kind::kInt));
      col("crdate", SqlType::Of(Kind::kDateTime));
      col("type", SqlType::Of(Kind::kChar, 2));
      return "SELECT name, id, xtype, 1 AS uid, parent_obj, crdate, xtype AS type FROM " + s +
             "__standin_objects";
    }
    col("name", sysname);
    col("object_id", SqlType::Of(Kind::kInt));
    col("schema_id", SqlType::Of(Kind::kInt));
    col("parent_object_id", SqlType::Of(Kind::kInt));
    col("type", SqlType::Of(Kind::kChar, 2));
    col("type_desc", SqlType::Of(Kind::kNVarChar, 60));
    col("create_date", SqlType::Of(Kind::kDateTime));
    return "SELECT name, id AS object_id, 1 AS schema_id, parent_obj AS parent_object_id, xtype "
           "AS type, CASE xtype WHEN 'U' THEN 'USER_TABLE' WHEN 'V' THEN 'VIEW' ELSE "
           "'PRIMARY_KEY_CONSTRAINT' END AS "
           "type_desc, crdate AS create_date FROM " +
           s + "__standin_objects" + (v == "TABLES" ? " WHERE xtype = 'U'" : "");
  }
  if (v == "SYSCOLUMNS" || v == "COLUMNS") {
    const std::string xtype =
        KindCase("kind", [](Kind k) { return std::to_string(SystemTypeId(k)); });
    const std::string length = KindCase("kind", [](Kind k) {
      SqlType t = SqlType::Of(k);
      if (k == Kind::kNChar || k == Kind::kNVarChar)
        return std::string("CASE WHEN length < 0 THEN -1 ELSE 2 * length END");
      if (k == Kind::kChar || k == Kind::kVarChar) return std::string("length");
      if (k == Kind::kDecimal)
        return std::string(
            "CASE WHEN prec <= 9 THEN 5 WHEN prec <= 19 THEN 9 WHEN prec <= 28 THEN 13 ELSE 17 "
            "END");
      return std::to_string(ColumnLength(t));
    });
    if (v == "SYSCOLUMNS") {
      col("name", sysname);
      col("id", SqlType::Of(Kind::kInt));
      col("xtype", SqlType::Of(Kind::kTinyInt));
      col("length", SqlType::Of(Kind::kSmallInt));
      col("colid", SqlType::Of(Kind::kSmallInt));
      col("isnullable", SqlType::Of(Kind::kInt));
      col("prec", SqlType::Of(Kind::kSmallInt));
      col("scale", SqlType::Of(Kind::kInt));
      col("colorder", SqlType::Of(Kind::kSmallInt));
      return "SELECT name, id, " + xtype + " AS xtype, " + length +
             " AS length, colid, nullable "
             "AS isnullable, prec, scale, colid AS colorder FROM " +
             s + "__standin_columns";
    }
    col("object_id", SqlType::Of(Kind::kInt));
    col("name", sysname);
    col("column_id", SqlType::Of(Kind::kInt));
    col("system_type_id", SqlType::Of(Kind::kTinyInt));
    col("max_length", SqlType::Of(Kind::kSmallInt));
    col("precision", SqlType::Of(Kind::kTinyInt));
    col("scale", SqlType::Of(Kind::kTinyInt));
    col("is_nullable", SqlType::Of(Kind::kBit));
    col("is_identity", SqlType::Of(Kind::kBit));
    return "SELECT id AS object_id, name, colid AS column_id, " + xtype + " AS system_type_id, " +
           length +
           " AS max_length, prec AS precision, scale, nullable AS is_nullable, "
           "is_identity FROM " +
           s + "__standin_columns";
  }
  std::vector<std::vector<std::string>> rows;
  if (v == "SYSDATABASES" || v == "DATABASES") {
    for (const auto& db : engine_.databases()) {
      const std::string model = db->recovery == "SIMPLE"        ? "3"
                                : db->recovery == "BULK_LOGGED" ? "2"
                                                                : "1";
      if (v == "SYSDATABASES") {
        rows.push_back({QuoteText(db->name), std::to_string(db->id), QuoteText(db->created),
                        QuoteText(db->path), "150"});
      } else {
        rows.push_back({QuoteText(db->name), std::to_string(db->id), QuoteText(db->created), "150",
                        "'ONLINE'", model, QuoteText(db->recovery)});
      }
    }
    if (v == "SYSDATABASES") {
      col("name", sysname);
      col("dbid", SqlType::Of(Kind::kSmallInt));
      col("crdate", SqlType::Of(Kind::kDateTime));
      col("filename", SqlType::Of(Kind::kNVarChar, 260));
      col("cmptlevel", SqlType::Of(Kind::kTinyInt));
      return RowsSql({"name", "dbid", "crdate", "filename", "cmptlevel"}, rows);
    }
    col("name", sysname);
    col("database_id", SqlType::Of(Kind::kInt));
    col("create_date", SqlType::Of(Kind::kDateTime));
    col("compatibility_level", SqlType::Of(Kind::kTinyInt));
    col("state_desc", SqlType::Of(Kind::kNVarChar, 60));
    col("recovery_model", SqlType::Of(Kind::kTinyInt));
    col("recovery_model_desc", SqlType::Of(Kind::kNVarChar, 60));
    return RowsSql({"name", "database_id", "create_date", "compatibility_level", "state_desc",
                    "recovery_model", "recovery_model_desc"},
                   rows);
  }
  // MASTER_FILES (every database) and DATABASE_FILES (this one)
  for (const auto& db : engine_.databases()) {
    if (v == "DATABASE_FILES" && db.get() != ref.db) continue;
    std::vector<std::string> data = {
        std::to_string(db->id), "1",        "0",   "'ROWS'", QuoteText(db->data_file),
        QuoteText(db->path),    "'ONLINE'", "1024"};
    rows.push_back(data);
    int file_id = 2;
    for (const auto& log : db->log_files) {
      rows.push_back({std::to_string(db->id), std::to_string(file_id++), "1", "'LOG'",
                      QuoteText(log), QuoteText(engine_.data_dir() + "/" + log + ".ldf"),
                      "'ONLINE'", "256"});
    }
  }
  if (v == "MASTER_FILES") col("database_id", SqlType::Of(Kind::kInt));
  col("file_id", SqlType::Of(Kind::kInt));
  col("type", SqlType::Of(Kind::kTinyInt));
  col("type_desc", SqlType::Of(Kind::kNVarChar, 60));
  col("name", sysname);
  col("physical_name", SqlType::Of(Kind::kNVarChar, 260));
  col("state_desc", SqlType::Of(Kind::kNVarChar, 60));
  col("size", SqlType::Of(Kind::kInt));
  if (v == "DATABASE_FILES") {
    for (auto& r : rows) r.erase(r.begin());
    return RowsSql({"file_id", "type", "type_desc", "name", "physical_name", "state_desc", "size"},
                   rows);
  }
  return RowsSql({"database_id", "file_id", "type", "type_desc", "name", "physical_name",
                  "state_desc", "size"},
                 rows);
}

Source Binder::MakeSource(const TableSource& ts, const Scope* parent) {
  (void)parent;
  Source src;
  src.sql_alias = NextAlias();
  if (ts.derived) {
    ++nested_;
    BoundSelect sub = Select(*ts.derived, nullptr);
    --nested_;
    for (size_t k = 0; k < sub.columns.size(); ++k) {
      if (sub.columns[k].name.empty())
        Throw(8155, "No column name was specified for column " + std::to_string(k + 1) + " of '" +
                        ts.alias + "'.");
      src.columns.push_back(ColumnBinding{sub.columns[k].name, "c" + std::to_string(k + 1),
                                          sub.columns[k].type, true, false});
    }
    src.alias = ts.alias;
    src.has_alias = true;
    src.table_name = ts.alias;
    src.db_name = session_.database;
    // The source text is kept in alias position by the caller.
    src.table_name = ts.alias;
    derived_sql_ = "(" + sub.sql + ")";
    return src;
  }
  TableRef ref = ResolveTable(ts.name, true);
  src.db_name = ref.db->name;
  if (ref.table && ref.table->IsView()) {
    src.table_name = ref.table->name;
    BoundSelect sub = BindView(*ref.db, *ref.table);
    for (size_t k = 0; k < ref.table->columns.size(); ++k) {
      const ColumnInfo& c = ref.table->columns[k];
      src.columns.push_back(
          ColumnBinding{c.name, "c" + std::to_string(k + 1), c.type, true, false});
    }
    derived_sql_ = "(" + sub.sql + ")";
  } else if (ref.table) {
    src.table_name = ref.table->name;
    for (const auto& c : ref.table->columns)
      src.columns.push_back(ColumnBinding{c.name, c.name, c.type, c.nullable, c.identity});
    derived_sql_ = QuoteId(ref.db->schema) + "." + QuoteId(ref.table->name);
  } else {
    src.table_name = SysViews().at(ref.view);
    derived_sql_ = "(" + ViewSql(ref, src.columns) + ")";
  }
  src.alias = ts.alias.empty() ? src.table_name : ts.alias;
  src.has_alias = !ts.alias.empty();
  return src;
}

BoundSelect Binder::BindView(Database& db, const TableInfo& view) {
  ParseOptions options;
  options.major_version = engine_.config().Major();
  const std::vector<Statement> parsed = ParseBatch(view.view_text, options);
  if (parsed.size() != 1 || !std::holds_alternative<std::shared_ptr<SelectStmt>>(parsed[0].body))
    Throw(4413, "Could not use view or function '" + view.name + "' because of binding errors.");
  // A view's names resolve in its own database, whatever the session's current one is.
  SessionState in_view = session_;
  in_view.database = db.name;
  Binder inner(engine_, in_view);
  inner.nested_ = 1;
  BoundSelect sub = inner.Select(*std::get<std::shared_ptr<SelectStmt>>(parsed[0].body));
  databases_.insert(inner.databases_.begin(), inner.databases_.end());
  return sub;
}

// ---- SELECT ----

BoundSelect Binder::Select(const SelectStmt& s, const Scope* parent) {
  // UNION chain: each part bound alone; the last part's ORDER BY orders the whole.
  if (s.union_next) {
    std::vector<const SelectStmt*> parts;
    for (const SelectStmt* p = &s; p; p = p->union_next.get()) parts.push_back(p);
    BoundSelect first = SelectCore(*parts[0], parent, false);
    std::string sql = first.sql;
    for (size_t k = 1; k < parts.size(); ++k) {
      BoundSelect next = SelectCore(*parts[k], parent, false);
      if (next.columns.size() != first.columns.size())
        Throw(205,
              "All queries combined using a UNION, INTERSECT or EXCEPT operator must have an equal "
              "number of expressions in their target lists.");
      for (size_t c = 0; c < first.columns.size(); ++c)
        first.columns[c].type = Dominant(first.columns[c].type, next.columns[c].type);
      sql += (parts[k - 1]->union_all ? " UNION ALL " : " UNION ") + next.sql;
    }
    const auto& order = parts.back()->order_by;
    if (!order.empty()) {
      std::string o;
      for (const auto& item : order) {
        size_t pos = 0;
        if (item.expr->kind == ExprKind::kInteger) {
          pos = static_cast<size_t>(std::stoll(item.expr->text));
          if (pos < 1 || pos > first.columns.size())
            Throw(108,
                  "The ORDER BY position number " + item.expr->text +
                      " is out of range of the number of items in the select list.",
                  15);
        } else if (item.expr->kind == ExprKind::kColumn && item.expr->name.size() == 1) {
          for (size_t c = 0; c < first.columns.size() && !pos; ++c)
            if (SameName(first.columns[c].name, item.expr->name[0])) pos = c + 1;
        }
        if (!pos)
          Throw(104,
                "ORDER BY items must appear in the select list if the statement contains a UNION, "
                "INTERSECT or EXCEPT operator.");
        o += (o.empty() ? "" : ", ") + QuoteId("c" + std::to_string(pos)) +
             (first.columns[pos - 1].type.IsString() ? " COLLATE NOCASE" : "") +
             (item.desc ? " DESC" : "");
      }
      sql += " ORDER BY " + o;
    }
    first.sql = sql;
    return first;
  }
  return SelectCore(s, parent, true);
}

BoundSelect Binder::SelectCore(const SelectStmt& s, const Scope* parent, bool allow_order) {
  Scope scope;
  scope.parent = parent;
  std::string from_sql;
  for (const auto& item : s.from) {
    Source src = MakeSource(item.source, parent);
    for (const auto& other : scope.sources) {
      if (SameName(other.alias, src.alias) && other.has_alias == src.has_alias)
        Throw(1013, "The objects \"" + other.alias + "\" and \"" + src.alias +
                        "\" in the FROM clause have the same exposed names. Use correlation names "
                        "to distinguish them.");
    }
    const std::string piece = derived_sql_ + " AS " + QuoteId(src.sql_alias);
    scope.sources.push_back(std::move(src));
    switch (item.join) {
      case JoinType::kFirst:
        from_sql = piece;
        break;
      case JoinType::kCross:
        from_sql += " CROSS JOIN " + piece;
        break;
      case JoinType::kInner:
        from_sql += " JOIN " + piece;
        break;
      case JoinType::kLeft:
        from_sql += " LEFT JOIN " + piece;
        break;
      case JoinType::kRight:
        from_sql += " RIGHT JOIN " + piece;
        break;
    }
    if (item.on) {
      BoundExpr on = Condition(*item.on, scope, Ctx{});
      from_sql += " ON " + on.sql;
    }
  }
  std::string where_sql;
  if (s.where) {
    BoundExpr w = Condition(*s.where, scope, Ctx{});
    where_sql = w.sql;
  }
  struct Item {
    BoundExpr expr;
    std::string name;
  };
  std::vector<Item> items;
  for (const auto& it : s.items) {
    if (it.star) {
      if (scope.sources.empty()) Throw(263, "Must specify table to select from.");
      bool matched = false;
      for (const auto& src : scope.sources) {
        if (!it.star_qualifier.empty() && !Matches(src, it.star_qualifier)) continue;
        matched = true;
        for (const auto& cb : src.columns) {
          BoundExpr b = Typed(QuoteId(src.sql_alias) + "." + QuoteId(cb.sql_name), cb.type);
          b.is_column = true;
          b.column_display = src.alias + "." + cb.name;
          b.free_columns.emplace_back(b.sql, b.column_display);
          items.push_back(Item{b, cb.name});
        }
      }
      if (!matched) {
        std::string q;
        for (const auto& p : it.star_qualifier) q += (q.empty() ? "" : ".") + p;
        Throw(107, "The column prefix '" + q +
                       "' does not match with a table name or alias name used in the query.");
      }
      continue;
    }
    Ctx ctx;
    ctx.allow_aggregate = true;
    BoundExpr b = Bind(*it.expr, scope, ctx);
    if (b.is_bool) Throw(102, "Incorrect syntax near '" + it.expr->near + "'.", 15);
    std::string name =
        it.has_alias ? it.alias : (it.expr->kind == ExprKind::kColumn ? it.expr->name.back() : "");
    items.push_back(Item{b, name});
  }
  std::vector<std::string> group_sql;
  for (const auto& g : s.group_by) {
    BoundExpr b = Bind(*g, scope, Ctx{});
    if (b.is_bool)
      Throw(
          4145,
          "An expression of non-boolean type specified in a context where a condition is expected.",
          15);
    group_sql.push_back(b.sql);
  }
  std::string having_sql;
  bool grouped = !group_sql.empty();
  for (const auto& i : items) grouped = grouped || i.expr.has_aggregate;
  BoundExpr having;
  if (s.having) {
    Ctx ctx;
    ctx.allow_aggregate = true;
    having = Condition(*s.having, scope, ctx);
    having_sql = having.sql;
    grouped = true;
  }
  const auto in_group = [&](const std::string& sql) {
    return std::find(group_sql.begin(), group_sql.end(), sql) != group_sql.end();
  };
  if (grouped) {
    for (const auto& i : items) {
      if (in_group(i.expr.sql)) continue;
      for (const auto& [sql, display] : i.expr.free_columns)
        if (!in_group(sql))
          Throw(8120, "Column '" + display +
                          "' is invalid in the select list because it is not contained in either "
                          "an aggregate function or the GROUP BY clause.");
    }
    for (const auto& [sql, display] : having.free_columns)
      if (!in_group(sql))
        Throw(8121, "Column '" + display +
                        "' is invalid in the HAVING clause because it is not contained in either "
                        "an aggregate function or the GROUP BY clause.");
  }
  std::string order_sql;
  // In a UNION the last part's ORDER BY orders the whole; Select binds it there.
  if (!s.order_by.empty() && allow_order) {
    if ((parent && !s.top) || (nested_ > 0 && !s.top))
      Throw(
          1033,
          "The ORDER BY clause is invalid in views, inline functions, derived tables, subqueries, "
          "and common table expressions, unless TOP, OFFSET or FOR XML is also specified.");
    for (const auto& o : s.order_by) {
      std::string term;
      bool string_type = false;
      if (o.expr->kind == ExprKind::kInteger) {
        const long long pos = std::stoll(o.expr->text);
        if (pos < 1 || pos > static_cast<long long>(items.size()))
          Throw(108,
                "The ORDER BY position number " + o.expr->text +
                    " is out of range of the number of items in the select list.",
                15);
        term = QuoteId("c" + std::to_string(pos));
        string_type = items[static_cast<size_t>(pos - 1)].expr.type.IsString();
      } else {
        if (o.expr->kind == ExprKind::kColumn && o.expr->name.size() == 1) {
          for (size_t k = 0; k < s.items.size() && term.empty(); ++k) {
            if (s.items[k].has_alias && SameName(s.items[k].alias, o.expr->name[0])) {
              term = QuoteId("c" + std::to_string(k + 1));
              string_type = items[k].expr.type.IsString();
            }
          }
        }
        if (term.empty()) {
          Ctx ctx;
          ctx.allow_aggregate = grouped;
          BoundExpr b = Bind(*o.expr, scope, ctx);
          if (b.is_bool) Throw(102, "Incorrect syntax near '" + o.expr->near + "'.", 15);
          if (s.distinct) {
            bool listed = false;
            for (const auto& i : items) listed = listed || i.expr.sql == b.sql;
            if (!listed)
              Throw(
                  145,
                  "ORDER BY items must appear in the select list if SELECT DISTINCT is specified.");
          }
          if (grouped && !in_group(b.sql)) {
            for (const auto& [sql, display] : b.free_columns)
              if (!in_group(sql))
                Throw(8127, "Column \"" + display +
                                "\" is invalid in the ORDER BY clause because it is not contained "
                                "in either an aggregate function or the GROUP BY clause.");
          }
          term = b.sql;
          string_type = b.type.IsString();
        }
      }
      order_sql += (order_sql.empty() ? "" : ", ") + term + (string_type ? " COLLATE NOCASE" : "") +
                   (o.desc ? " DESC" : "");
    }
  }
  std::string limit_sql;
  if (s.top) {
    BoundExpr t = Constant(*s.top);
    if (!t.type.IsInteger())
      Throw(1060, "The number of rows in the TOP clause must be an integer.");
    limit_sql = t.sql;
  }
  BoundSelect out;
  std::string sql = "SELECT ";
  if (s.distinct) sql += "DISTINCT ";
  for (size_t k = 0; k < items.size(); ++k) {
    sql += (k ? ", " : "") + items[k].expr.sql + " AS " + QuoteId("c" + std::to_string(k + 1));
    OutColumn c;
    c.name = items[k].name;
    c.type = items[k].expr.type;
    if (c.type.kind == Kind::kNull) c.type = SqlType::Of(Kind::kInt);
    out.columns.push_back(c);
  }
  if (!from_sql.empty()) sql += " FROM " + from_sql;
  if (!where_sql.empty()) sql += " WHERE " + where_sql;
  if (!group_sql.empty()) {
    sql += " GROUP BY ";
    for (size_t k = 0; k < group_sql.size(); ++k) sql += (k ? ", " : "") + group_sql[k];
  }
  if (!having_sql.empty()) sql += " HAVING " + having_sql;
  if (!order_sql.empty()) sql += " ORDER BY " + order_sql;
  if (!limit_sql.empty()) sql += " LIMIT " + limit_sql;
  out.sql = sql;
  return out;
}

// ---- expressions ----

BoundSelect Binder::SubSelect(const SelectStmt& s, const Scope& scope) {
  ++nested_;
  BoundSelect r = Select(s, &scope);
  --nested_;
  return r;
}

namespace {

std::string BaseName(const SqlType& t) {
  std::string n = t.Name();
  const size_t paren = n.find('(');
  return paren == std::string::npos ? n : n.substr(0, paren);
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void Binder::Harmonize(BoundExpr& a, BoundExpr& b, const std::string& near) {
  (void)near;
  const auto conv = [&](BoundExpr& v, SqlType to) {
    if (to.kind == Kind::kDecimal) to = SqlType::Of(Kind::kFloat);
    if (v.is_literal && v.type.IsString() && to.kind == Kind::kDateTime) {
      bool range = false;
      const auto parsed = ParseDateTime(v.literal, &range);
      if (!parsed) {
        if (range)
          Throw(242,
                "The conversion of a varchar data type to a datetime data type resulted in an "
                "out-of-range value.");
        Throw(241, "Conversion failed when converting date and/or time from character string.");
      }
      v.sql = QuoteText(*parsed);
      v.type = to;
      return;
    }
    v.sql = Convert(v, to, kConvertCast);
    v.type = to;
  };
  const Kind ka = a.type.kind, kb = b.type.kind;
  if (ka == Kind::kNull || kb == Kind::kNull) return;
  const bool sa = a.type.IsString(), sb = b.type.IsString();
  if (sa && sb) return;
  if (sa) {
    conv(a, b.type);
  } else if (sb) {
    conv(b, a.type);
  } else if (ka == Kind::kDateTime && kb != Kind::kDateTime) {
    conv(b, a.type);
  } else if (kb == Kind::kDateTime && ka != Kind::kDateTime) {
    conv(a, b.type);
  }
}

BoundExpr Binder::BindCompare(const std::string& op, BoundExpr a, BoundExpr b,
                              const std::string& near) {
  if (a.is_bool || b.is_bool) Throw(102, "Incorrect syntax near '" + near + "'.", 15);
  Harmonize(a, b, near);
  const std::string sop = op == "!=" ? "<>" : op == "!<" ? ">=" : op == "!>" ? "<=" : op;
  BoundExpr r;
  if (a.type.IsString() && b.type.IsString()) {
    r = Bool("(rtrim(" + a.sql + ") COLLATE NOCASE " + sop + " rtrim(" + b.sql + "))");
  } else {
    r = Bool("(" + a.sql + " " + sop + " " + b.sql + ")");
  }
  Carry(r, a);
  Carry(r, b);
  return r;
}

BoundExpr Binder::BindBinary(const Expr& e, BoundExpr a, BoundExpr b) {
  const std::string& op = e.text;
  if (a.is_bool || b.is_bool) Throw(102, "Incorrect syntax near '" + op + "'.", 15);
  static const std::map<std::string, std::string> kNames = {
      {"+", "add"},    {"-", "subtract"},    {"*", "multiply"},   {"/", "divide"},
      {"%", "modulo"}, {"&", "boolean AND"}, {"|", "boolean OR"}, {"^", "boolean XOR"}};
  const auto invalid = [&](const SqlType& t) {
    Throw(8117,
          "Operand data type " + BaseName(t) + " is invalid for " + kNames.at(op) + " operator.");
  };
  BoundExpr r;
  const auto finish = [&](BoundExpr out) {
    Carry(out, a);
    Carry(out, b);
    return out;
  };
  const bool sa = a.type.IsString() || a.type.kind == Kind::kNull;
  const bool sb = b.type.IsString() || b.type.kind == Kind::kNull;
  const Kind ka = a.type.kind, kb = b.type.kind;
  if (op == "+" && sa && sb && !(ka == Kind::kNull && kb == Kind::kNull)) {
    SqlType t = Dominant(a.type, b.type);
    t.kind = t.IsUnicode() ? Kind::kNVarChar : Kind::kVarChar;
    const int la = ka == Kind::kNull ? 0 : a.type.length,
              lb = kb == Kind::kNull ? 0 : b.type.length;
    t.length = (la < 0 || lb < 0) ? -1 : std::min(la + lb, t.IsUnicode() ? 4000 : 8000);
    return finish(Typed("(" + a.sql + " || " + b.sql + ")", t));
  }
  if ((op == "+" || op == "-") && ka == Kind::kDateTime &&
      (b.type.IsNumeric() || kb == Kind::kNull)) {
    return finish(Typed("ts_dtadd(" + a.sql + ", " + (op == "-" ? "-(" + b.sql + ")" : b.sql) + ")",
                        SqlType::Of(Kind::kDateTime)));
  }
  if (op == "+" && kb == Kind::kDateTime && a.type.IsNumeric()) {
    return finish(Typed("ts_dtadd(" + b.sql + ", " + a.sql + ")", SqlType::Of(Kind::kDateTime)));
  }
  if (op == "-" && ka == Kind::kDateTime && kb == Kind::kDateTime) {
    const SqlType f = SqlType::Of(Kind::kFloat);
    const std::string days =
        "(" + Convert(a, f, kConvertCast) + " - " + Convert(b, f, kConvertCast) + ")";
    return finish(Typed(Convert(Typed(days, f), SqlType::Of(Kind::kDateTime), kConvertCast),
                        SqlType::Of(Kind::kDateTime)));
  }
  if (ka == Kind::kDateTime) invalid(a.type);
  if (kb == Kind::kDateTime) invalid(b.type);
  // Numeric operation: a character operand converts to the other operand's type.
  if (a.type.IsString() && b.type.IsString()) invalid(a.type);
  if (a.type.IsString()) {
    SqlType to = b.type.kind == Kind::kDecimal ? SqlType::Of(Kind::kFloat) : b.type;
    a.sql = Convert(a, to, kConvertCast);
    a.type = to;
  }
  if (b.type.IsString()) {
    SqlType to = a.type.kind == Kind::kDecimal ? SqlType::Of(Kind::kFloat) : a.type;
    b.sql = Convert(b, to, kConvertCast);
    b.type = to;
  }
  SqlType t = Dominant(a.type, b.type);
  if (t.kind == Kind::kNull) t = SqlType::Of(Kind::kInt);
  if (t.kind == Kind::kBit) t = SqlType::Of(Kind::kInt);
  if (op == "&" || op == "|" || op == "^") {
    if (!t.IsInteger()) invalid(t);
    const std::string sop = op == "^" ? "" : op;
    if (op == "^")
      return finish(
          Typed("((" + a.sql + " | " + b.sql + ") - (" + a.sql + " & " + b.sql + "))", t));
    return finish(Typed("(" + a.sql + " " + sop + " " + b.sql + ")", t));
  }
  if (op == "/" || op == "%") {
    std::string left = a.sql;
    if (!t.IsInteger()) left = "CAST(" + a.sql + " AS REAL)";
    return finish(Typed("ts_div(" + left + ", " + b.sql + ", " + (op == "/" ? "0" : "1") + ")", t));
  }
  return finish(Typed("(" + a.sql + " " + op + " " + b.sql + ")", t));
}

BoundExpr Binder::Bind(const Expr& e, const Scope& scope, Ctx ctx) {
  switch (e.kind) {
    case ExprKind::kNull:
      return NullOf(SqlType::Of(Kind::kNull));
    case ExprKind::kString:
      return StringLiteral(e.text, false);
    case ExprKind::kNString:
      return StringLiteral(e.text, true);
    case ExprKind::kInteger: {
      try {
        const long long v = std::stoll(e.text);
        return IntLiteral(v, v >= INT32_MIN && v <= INT32_MAX ? Kind::kInt : Kind::kBigInt);
      } catch (...) {
        BoundExpr b = Typed(e.text + ".0", SqlType::Decimal(38, 0));
        return b;
      }
    }
    case ExprKind::kDecimal: {
      const size_t dot = e.text.find('.');
      int scale = static_cast<int>(e.text.size() - dot - 1);
      int digits = 0;
      for (char c : e.text) digits += (c >= '0' && c <= '9');
      BoundExpr b = Typed(
          e.text.front() == '.' ? "0" + e.text : (e.text.back() == '.' ? e.text + "0" : e.text),
          SqlType::Decimal(std::max(1, std::min(38, digits)), scale));
      if (b.sql.rfind("-.", 0) == 0) b.sql = "-0" + b.sql.substr(1);
      return b;
    }
    case ExprKind::kFloat:
      return Typed(e.text, SqlType::Of(Kind::kFloat));
    case ExprKind::kColumn:
      return BindColumn(e, scope);
    case ExprKind::kVariable: {
      const std::string v = Upper(e.text);
      const Config& cfg = engine_.config();
      if (v == "@@VERSION") {
        BoundExpr b = StringLiteral(cfg.version_banner, true);
        b.type.length = std::max(300, b.type.length);
        return b;
      }
      if (v == "@@SPID") return IntLiteral(session_.spid, Kind::kSmallInt);
      if (v == "@@ROWCOUNT") return IntLiteral(session_.rowcount);
      if (v == "@@ERROR") return IntLiteral(session_.last_error);
      if (v == "@@TRANCOUNT") return IntLiteral(0);
      if (v == "@@TEXTSIZE") return IntLiteral(2147483647);
      if (v == "@@MAX_PRECISION") return IntLiteral(38, Kind::kTinyInt);
      if (v == "@@DATEFIRST") return IntLiteral(7, Kind::kTinyInt);
      if (v == "@@LOCK_TIMEOUT") return IntLiteral(-1);
      if (v == "@@SERVERNAME") return StringLiteral(cfg.server_name, true);
      if (v == "@@SERVICENAME") return StringLiteral("MSSQLSERVER", true);
      if (v == "@@LANGUAGE") return StringLiteral("us_english", true);
      if (v == "@@IDENTITY") {
        if (!session_.identity) return NullOf(SqlType::Decimal(38, 0));
        BoundExpr b = IntLiteral(*session_.identity);
        b.type = SqlType::Decimal(38, 0);
        return b;
      }
      Throw(137, "Must declare the scalar variable \"" + e.text + "\".", 15);
    }
    case ExprKind::kUnary: {
      BoundExpr a = Bind(*e.args[0], scope, ctx);
      if (a.is_bool) Throw(102, "Incorrect syntax near '" + e.text + "'.", 15);
      if (e.text == "~") {
        if (!a.type.IsInteger())
          Throw(8117, "Operand data type " + BaseName(a.type) + " is invalid for '~' operator.");
        BoundExpr r = Typed("(~" + a.sql + ")", a.type);
        Carry(r, a);
        return r;
      }
      if (!a.type.IsNumeric() && a.type.kind != Kind::kNull) {
        if (e.text == "+" && a.type.IsString()) return a;
        Throw(8117, "Operand data type " + BaseName(a.type) + " is invalid for " +
                        (e.text == "-" ? "minus" : "plus") + " operator.");
      }
      if (e.text == "+") return a;
      BoundExpr r =
          Typed("(-" + a.sql + ")", a.type.kind == Kind::kBit ? SqlType::Of(Kind::kInt) : a.type);
      Carry(r, a);
      return r;
    }
    case ExprKind::kBinary: {
      BoundExpr a = Bind(*e.args[0], scope, ctx);
      BoundExpr b = Bind(*e.args[1], scope, ctx);
      return BindBinary(e, std::move(a), std::move(b));
    }
    case ExprKind::kCompare: {
      BoundExpr a = Bind(*e.args[0], scope, ctx);
      BoundExpr b = Bind(*e.args[1], scope, ctx);
      return BindCompare(e.text, std::move(a), std::move(b), e.args[1]->near);
    }
    case ExprKind::kAnd:
    case ExprKind::kOr: {
      BoundExpr a = Condition(*e.args[0], scope, ctx);
      BoundExpr b = Condition(*e.args[1], scope, ctx);
      BoundExpr r = Bool("(" + a.sql + (e.kind == ExprKind::kAnd ? " AND " : " OR ") + b.sql + ")");
      Carry(r, a);
      Carry(r, b);
      return r;
    }
    case ExprKind::kNot: {
      BoundExpr a = Condition(*e.args[0], scope, ctx);
      BoundExpr r = Bool("(NOT " + a.sql + ")");
      Carry(r, a);
      return r;
    }
    case ExprKind::kIsNull: {
      BoundExpr a = Bind(*e.args[0], scope, ctx);
      if (a.is_bool) Throw(102, "Incorrect syntax near 'IS'.", 15);
      BoundExpr r = Bool("(" + a.sql + (e.negated ? " IS NOT NULL)" : " IS NULL)"));
      Carry(r, a);
      return r;
    }
    case ExprKind::kLike: {
      BoundExpr a = Bind(*e.args[0], scope, ctx);
      BoundExpr p = Bind(*e.args[1], scope, ctx);
      if (a.is_bool || p.is_bool) Throw(102, "Incorrect syntax near 'LIKE'.", 15);
      const SqlType vc = SqlType::Of(Kind::kVarChar, 8000);
      const std::string as = a.type.IsString() ? a.sql : Convert(a, vc, kConvertCast);
      const std::string ps = p.type.IsString() ? p.sql : Convert(p, vc, kConvertCast);
      std::string sql = "(" + as + (e.negated ? " NOT LIKE " : " LIKE ") + ps;
      if (e.args.size() > 2) sql += " ESCAPE " + Bind(*e.args[2], scope, ctx).sql;
      BoundExpr r = Bool(sql + ")");
      Carry(r, a);
      Carry(r, p);
      return r;
    }
    case ExprKind::kInList: {
      BoundExpr v = Bind(*e.args[0], scope, ctx);
      if (v.is_bool) Throw(102, "Incorrect syntax near 'IN'.", 15);
      std::vector<BoundExpr> items;
      SqlType target = v.type;
      for (size_t k = 1; k < e.args.size(); ++k) {
        items.push_back(Bind(*e.args[k], scope, ctx));
        if (items.back().is_bool)
          Throw(102, "Incorrect syntax near '" + e.args[k]->near + "'.", 15);
        if (!(target.IsString() && items.back().type.IsString()))
          target = Dominant(target, items.back().type);
      }
      const bool strings = target.IsString();
      const auto side = [&](const BoundExpr& x) -> std::string {
        if (strings) {
          return "rtrim(" +
                 (x.type.IsString() || x.type.kind == Kind::kNull
                      ? x.sql
                      : Convert(x, SqlType::Of(Kind::kVarChar, 8000), kConvertCast)) +
                 ")";
        }
        if (x.type.kind == target.kind || x.type.kind == Kind::kNull) return x.sql;
        BoundExpr copy = x;
        BoundExpr t = Typed("NULL", target);
        Harmonize(copy, t, "");
        return copy.sql;
      };
      std::string sql =
          "(" + side(v) + (strings ? " COLLATE NOCASE" : "") + (e.negated ? " NOT IN (" : " IN (");
      for (size_t k = 0; k < items.size(); ++k) sql += (k ? ", " : "") + side(items[k]);
      BoundExpr r = Bool(sql + "))");
      Carry(r, v);
      for (const auto& i : items) Carry(r, i);
      return r;
    }
    case ExprKind::kInSelect: {
      BoundExpr v = Bind(*e.args[0], scope, ctx);
      BoundSelect sub = SubSelect(*e.subquery, scope);
      if (sub.columns.size() != 1)
        Throw(116,
              "Only one expression can be specified in the select list when the subquery is not "
              "introduced with EXISTS.");
      const bool strings = v.type.IsString() && sub.columns[0].type.IsString();
      BoundExpr r = Bool("(" + v.sql + (strings ? " COLLATE NOCASE" : "") +
                         (e.negated ? " NOT IN (" : " IN (") + sub.sql + "))");
      Carry(r, v);
      return r;
    }
    case ExprKind::kBetween: {
      BoundExpr v = Bind(*e.args[0], scope, ctx);
      BoundExpr lo = Bind(*e.args[1], scope, ctx);
      BoundExpr hi = Bind(*e.args[2], scope, ctx);
      BoundExpr v2 = v;
      Harmonize(v, lo, "");
      Harmonize(v2, hi, "");
      const bool strings = v.type.IsString() && lo.type.IsString() && hi.type.IsString();
      std::string sql = strings
                            ? "(rtrim(" + v.sql + ") COLLATE NOCASE" + (e.negated ? " NOT" : "") +
                                  " BETWEEN rtrim(" + lo.sql + ") AND rtrim(" + hi.sql + "))"
                            : "(" + v.sql + (e.negated ? " NOT" : "") + " BETWEEN " + lo.sql +
                                  " AND " + hi.sql + ")";
      BoundExpr r = Bool(sql);
      Carry(r, v);
      Carry(r, lo);
      Carry(r, hi);
      return r;
    }
    case ExprKind::kExists: {
      BoundSelect sub = SubSelect(*e.subquery, scope);
      return Bool("(EXISTS (" + sub.sql + "))");
    }
    case ExprKind::kSubquery: {
      BoundSelect sub = SubSelect(*e.subquery, scope);
      if (sub.columns.size() != 1)
        Throw(116,
              "Only one expression can be specified in the select list when the subquery is not "
              "introduced with EXISTS.");
      return Typed("(" + sub.sql + ")", sub.columns[0].type);
    }
    case ExprKind::kFunction:
      return BindFunction(e, scope, ctx);
    case ExprKind::kCast: {
      BoundExpr v = Bind(*e.args[0], scope, ctx);
      if (v.is_bool) Throw(102, "Incorrect syntax near '" + e.near + "'.", 15);
      const SqlType t = ResolveType(e.type, true, "");
      int style = 0;
      if (e.args.size() > 1) {
        BoundExpr st = Bind(*e.args[1], scope, ctx);
        if (!st.is_literal || !st.type.IsInteger())
          Throw(8116, "Argument data type is invalid for argument 3 of convert function.");
        style = std::stoi(st.literal);
      }
      BoundExpr r = Typed(Convert(v, t, kConvertCast, style), t);
      Carry(r, v);
      return r;
    }
    case ExprKind::kCase: {
      size_t k = 0;
      std::unique_ptr<BoundExpr> operand;
      if (e.has_operand) operand = std::make_unique<BoundExpr>(Bind(*e.args[k++], scope, ctx));
      const size_t end = e.args.size() - (e.has_else ? 1 : 0);
      std::vector<std::pair<BoundExpr, BoundExpr>> arms;
      SqlType rt = SqlType::Of(Kind::kNull);
      for (; k + 1 < end; k += 2) {
        BoundExpr when =
            operand ? BindCompare("=", *operand, Bind(*e.args[k], scope, ctx), e.args[k]->near)
                    : Condition(*e.args[k], scope, ctx);
        BoundExpr then = Bind(*e.args[k + 1], scope, ctx);
        if (then.is_bool) Throw(102, "Incorrect syntax near '" + e.args[k + 1]->near + "'.", 15);
        rt = Dominant(rt, then.type);
        arms.emplace_back(std::move(when), std::move(then));
      }
      std::unique_ptr<BoundExpr> other;
      if (e.has_else) {
        other = std::make_unique<BoundExpr>(Bind(*e.args.back(), scope, ctx));
        rt = Dominant(rt, other->type);
      }
      const auto branch = [&](const BoundExpr& b) {
        if (b.type.kind == rt.kind || b.type.kind == Kind::kNull) return b.sql;
        if (b.type.IsString() && rt.IsString()) return b.sql;
        return Convert(b, rt, kConvertCast);
      };
      std::string sql = "(CASE";
      BoundExpr r;
      for (auto& [when, then] : arms) {
        sql += " WHEN " + when.sql + " THEN " + branch(then);
        Carry(r, when);
        Carry(r, then);
      }
      if (other) {
        sql += " ELSE " + branch(*other);
        Carry(r, *other);
      }
      r.sql = sql + " END)";
      r.type = rt;
      return r;
    }
  }
  Throw(102, "Incorrect syntax near '" + e.near + "'.", 15);
}

// ---- functions ----

BoundExpr Binder::BindFunction(const Expr& e, const Scope& scope, Ctx ctx) {
  const std::string& f = e.text;
  const Config& cfg = engine_.config();
  const auto arity = [&](size_t lo, size_t hi) {
    if (e.args.size() < lo || e.args.size() > hi) {
      Throw(174,
            "The " + Lower(f) + " function requires " +
                std::to_string(lo == hi ? lo : (e.args.size() < lo ? lo : hi)) + " argument(s).",
            15);
    }
  };
  const auto arg = [&](size_t k) {
    BoundExpr b = Bind(*e.args[k], scope, ctx);
    if (b.is_bool) Throw(102, "Incorrect syntax near '" + e.args[k]->near + "'.", 15);
    return b;
  };
  const auto text = [&](const BoundExpr& b) {
    return b.type.IsString() || b.type.kind == Kind::kNull
               ? b.sql
               : Convert(b, SqlType::Of(Kind::kVarChar, 30), kConvertCast);
  };
  const auto string_type = [&](const BoundExpr& b) {
    return b.type.IsString()
               ? SqlType::Of(b.type.IsUnicode() ? Kind::kNVarChar : Kind::kVarChar, b.type.length)
               : SqlType::Of(Kind::kVarChar, 30);
  };
  const auto with = [&](BoundExpr r, std::initializer_list<const BoundExpr*> from) {
    for (const BoundExpr* b : from) Carry(r, *b);
    return r;
  };
  if (f == "DEFAULT") Throw(156, "Incorrect syntax near the keyword 'DEFAULT'.", 15);
  if (f == "COUNT" || f == "COUNT_BIG" || f == "SUM" || f == "AVG" || f == "MIN" || f == "MAX") {
    if (!ctx.allow_aggregate)
      Throw(147,
            "An aggregate may not appear in the WHERE clause unless it is in a subquery contained "
            "in a HAVING clause or a select list, and the column being aggregated is an outer "
            "reference.");
    if (ctx.in_aggregate)
      Throw(130,
            "Cannot perform an aggregate function on an expression containing an aggregate or a "
            "subquery.");
    const SqlType count_type = SqlType::Of(f == "COUNT_BIG" ? Kind::kBigInt : Kind::kInt);
    BoundExpr r;
    if (e.star) {
      if (f != "COUNT" && f != "COUNT_BIG") Throw(102, "Incorrect syntax near '*'.", 15);
      r = Typed("count(*)", count_type);
      r.has_aggregate = true;
      return r;
    }
    arity(1, 1);
    Ctx inner = ctx;
    inner.in_aggregate = true;
    BoundExpr a = Bind(*e.args[0], scope, inner);
    if (a.is_bool) Throw(102, "Incorrect syntax near '" + e.args[0]->near + "'.", 15);
    const std::string distinct = e.distinct ? "DISTINCT " : "";
    const std::string collate = a.type.IsString() ? " COLLATE NOCASE" : "";
    if (f == "COUNT" || f == "COUNT_BIG") {
      r = Typed("count(" + distinct + a.sql + collate + ")", count_type);
    } else if (f == "MIN" || f == "MAX") {
      r = Typed(Lower(f) + "(" + distinct + a.sql + collate + ")", a.type);
    } else {
      if (!a.type.IsNumeric() && a.type.kind != Kind::kNull)
        Throw(8117, "Operand data type " + BaseName(a.type) + " is invalid for " + Lower(f) +
                        " operator.");
      SqlType t = a.type;
      if (t.kind == Kind::kTinyInt || t.kind == Kind::kSmallInt || t.kind == Kind::kBit ||
          t.kind == Kind::kNull)
        t = SqlType::Of(Kind::kInt);
      if (t.kind == Kind::kDecimal)
        t = SqlType::Decimal(38, f == "AVG" ? std::max(6, t.scale) : t.scale);
      if (f == "SUM") {
        r = Typed("sum(" + distinct + a.sql + ")", t);
      } else {
        r = Typed(t.IsInteger() ? "CAST(avg(" + distinct + a.sql + ") AS INTEGER)"
                                : "avg(" + distinct + a.sql + ")",
                  t);
      }
    }
    r.has_aggregate = true;
    return r;
  }
  if (f == "GETDATE" || f == "SYSDATETIME" || f == "CURRENT_TIMESTAMP") {
    arity(0, 0);
    BoundExpr r = Typed(QuoteText(now_), SqlType::Of(Kind::kDateTime));
    return r;
  }
  if (f == "GETUTCDATE") {
    arity(0, 0);
    const std::time_t t = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S.000", &utc);
    return Typed(QuoteText(buf), SqlType::Of(Kind::kDateTime));
  }
  if (f == "ISNULL") {
    arity(2, 2);
    BoundExpr a = arg(0), b = arg(1);
    const SqlType t = a.type.kind == Kind::kNull ? b.type : a.type;
    return with(Typed("ifnull(" + a.sql + ", " +
                          (b.type.kind == t.kind ? b.sql : Convert(b, t, kConvertCast)) + ")",
                      t),
                {&a, &b});
  }
  if (f == "COALESCE") {
    if (e.args.size() < 2) Throw(189, "The coalesce function requires 2 to 254 arguments.", 15);
    std::vector<BoundExpr> args;
    SqlType t = SqlType::Of(Kind::kNull);
    for (size_t k = 0; k < e.args.size(); ++k) {
      args.push_back(arg(k));
      t = Dominant(t, args.back().type);
    }
    std::string sql = "coalesce(";
    BoundExpr r;
    for (size_t k = 0; k < args.size(); ++k) {
      const bool same = args[k].type.kind == t.kind || (args[k].type.IsString() && t.IsString()) ||
                        args[k].type.kind == Kind::kNull;
      sql += (k ? ", " : "") + (same ? args[k].sql : Convert(args[k], t, kConvertCast));
      Carry(r, args[k]);
    }
    r.sql = sql + ")";
    r.type = t;
    return r;
  }
  if (f == "NULLIF") {
    arity(2, 2);
    BoundExpr a = arg(0), b = arg(1);
    const SqlType t = a.type;
    BoundExpr a2 = a;
    Harmonize(a2, b, "");
    return with(Typed("nullif(" + a.sql + ", " + b.sql + ")", t), {&a, &b});
  }
  if (f == "LEN") {
    arity(1, 1);
    BoundExpr a = arg(0);
    return with(Typed("length(rtrim(" + text(a) + "))", SqlType::Of(Kind::kInt)), {&a});
  }
  if (f == "DATALENGTH") {
    arity(1, 1);
    BoundExpr a = arg(0);
    return with(Typed("ts_datalength(" + a.sql + ", " + KindArg(a.type.kind) + ")",
                      SqlType::Of(Kind::kInt)),
                {&a});
  }
  if (f == "UPPER" || f == "LOWER" || f == "LTRIM" || f == "RTRIM") {
    arity(1, 1);
    BoundExpr a = arg(0);
    const std::string fn = f == "UPPER"   ? "upper("
                           : f == "LOWER" ? "lower("
                           : f == "LTRIM" ? "ltrim("
                                          : "rtrim(";
    return with(
        Typed(fn + text(a) + (f == "LTRIM" || f == "RTRIM" ? ", ' ')" : ")"), string_type(a)),
        {&a});
  }
  if (f == "SUBSTRING") {
    arity(3, 3);
    BoundExpr a = arg(0), s = arg(1), l = arg(2);
    if (!a.type.IsString() && a.type.kind != Kind::kNull)
      Throw(8116, "Argument data type " + BaseName(a.type) +
                      " is invalid for argument 1 of substring function.");
    return with(Typed("substr(" + a.sql + ", " + s.sql + ", " + l.sql + ")", string_type(a)),
                {&a, &s, &l});
  }
  if (f == "LEFT" || f == "RIGHT") {
    arity(2, 2);
    BoundExpr a = arg(0), n = arg(1);
    const std::string sql = f == "LEFT" ? "substr(" + text(a) + ", 1, " + n.sql + ")"
                                        : "ts_right(" + text(a) + ", " + n.sql + ")";
    return with(Typed(sql, string_type(a)), {&a, &n});
  }
  if (f == "REPLACE") {
    arity(3, 3);
    BoundExpr a = arg(0), b = arg(1), c = arg(2);
    SqlType t = string_type(a);
    t.length = -1 == t.length ? -1 : 8000;
    return with(Typed("replace(" + text(a) + ", " + text(b) + ", " + text(c) + ")", t),
                {&a, &b, &c});
  }
  if (f == "CHARINDEX") {
    arity(2, 3);
    BoundExpr a = arg(0), b = arg(1);
    if (e.args.size() == 2)
      return with(Typed("instr(" + text(b) + ", " + text(a) + ")", SqlType::Of(Kind::kInt)),
                  {&a, &b});
    BoundExpr s = arg(2);
    const std::string from = "max(" + s.sql + ", 1)";
    const std::string found = "instr(substr(" + text(b) + ", " + from + "), " + text(a) + ")";
    return with(
        Typed("(CASE WHEN " + found + " > 0 THEN " + found + " + " + from + " - 1 ELSE 0 END)",
              SqlType::Of(Kind::kInt)),
        {&a, &b, &s});
  }
  if (f == "ABS") {
    arity(1, 1);
    BoundExpr a = arg(0);
    return with(Typed("abs(" + a.sql + ")", a.type), {&a});
  }
  if (f == "ROUND") {
    arity(2, 3);
    BoundExpr a = arg(0), n = arg(1);
    const std::string sql = a.type.IsInteger()
                                ? "CAST(round(" + a.sql + ", " + n.sql + ") AS INTEGER)"
                                : "round(" + a.sql + ", " + n.sql + ")";
    return with(Typed(sql, a.type), {&a, &n});
  }
  if (f == "DB_NAME") {
    arity(0, 1);
    if (e.args.empty()) return StringLiteral(session_.database, true);
    BoundExpr a = arg(0);
    if (a.is_literal && a.type.IsInteger()) {
      Database* db = engine_.DatabaseById(std::stoi(a.literal));
      return db ? StringLiteral(db->name, true) : NullOf(SqlType::Of(Kind::kNVarChar, 128));
    }
    std::string sql = "(CASE " + a.sql;
    for (const auto& db : engine_.databases())
      sql += " WHEN " + std::to_string(db->id) + " THEN " + QuoteText(db->name);
    return with(Typed(sql + " END)", SqlType::Of(Kind::kNVarChar, 128)), {&a});
  }
  if (f == "DB_ID") {
    arity(0, 1);
    if (e.args.empty())
      return IntLiteral(engine_.FindDatabase(session_.database)->id, Kind::kSmallInt);
    BoundExpr a = arg(0);
    if (a.is_literal && a.type.IsString()) {
      Database* db = engine_.FindDatabase(a.literal);
      return db ? IntLiteral(db->id, Kind::kSmallInt) : NullOf(SqlType::Of(Kind::kSmallInt));
    }
    std::string sql = "(CASE";
    for (const auto& db : engine_.databases())
      sql += " WHEN " + text(a) + " = " + QuoteText(db->name) + " COLLATE NOCASE THEN " +
             std::to_string(db->id);
    return with(Typed(sql + " END)", SqlType::Of(Kind::kSmallInt)), {&a});
  }
  if (f == "OBJECT_ID") {
    arity(1, 2);
    BoundExpr a = arg(0);
    std::string type;
    if (e.args.size() > 1) {
      BoundExpr t = arg(1);
      if (!t.is_literal)
        Throw(8116, "Argument data type is invalid for argument 2 of object_id function.");
      type = Upper(t.literal);
      while (!type.empty() && type.back() == ' ') type.pop_back();
    }
    if (!a.is_literal) {
      Database* db = engine_.FindDatabase(session_.database);
      databases_.insert(db);
      return with(Typed("(SELECT id FROM " + QuoteId(db->schema) +
                            ".__standin_objects WHERE name = " + text(a) + " COLLATE NOCASE" +
                            (type.empty() ? "" : " AND xtype = " + QuoteText(type)) + ")",
                        SqlType::Of(Kind::kInt)),
                  {&a});
    }
    const auto parts = SplitDottedName(a.literal, true);
    const BoundExpr none = NullOf(SqlType::Of(Kind::kInt));
    if (parts.empty() || parts.size() > 3 || parts.back().empty() || parts.back()[0] == '#')
      return none;
    Database* db = parts.size() == 3 ? engine_.FindDatabase(parts[0])
                                     : engine_.FindDatabase(session_.database);
    if (!db) return none;
    if (parts.size() >= 2) {
      const std::string schema = Upper(parts[parts.size() - 2]);
      if (!schema.empty() && schema != "DBO") return none;
    }
    if (TableInfo* t = db->catalog.Find(parts.back())) {
      if (type.empty() || type == "U") return IntLiteral(t->id);
      return none;
    }
    for (const auto& t : db->catalog.tables()) {
      const IndexInfo* pk = t.PrimaryKey();
      if (pk && SameName(pk->name, parts.back()) && (type.empty() || type == "PK"))
        return IntLiteral(t.pk_id);
    }
    return none;
  }
  if (f == "OBJECT_NAME") {
    arity(1, 2);
    BoundExpr a = arg(0);
    Database* db = engine_.FindDatabase(session_.database);
    if (e.args.size() > 1) {
      BoundExpr d = arg(1);
      if (d.is_literal) db = engine_.DatabaseById(std::stoi(d.literal));
      if (!db) return NullOf(SqlType::Of(Kind::kNVarChar, 128));
    }
    databases_.insert(db);
    return with(Typed("(SELECT name FROM " + QuoteId(db->schema) +
                          ".__standin_objects WHERE id = " + a.sql + ")",
                      SqlType::Of(Kind::kNVarChar, 128)),
                {&a});
  }
  if (f == "SERVERPROPERTY") {
    arity(1, 1);
    BoundExpr a = arg(0);
    if (!a.is_literal) return NullOf(SqlType::Of(Kind::kNVarChar, 128));
    const std::string p = Upper(a.literal);
    if (p == "PRODUCTVERSION") return StringLiteral(cfg.product_version, true);
    if (p == "ENGINEEDITION") return IntLiteral(cfg.engine_edition);
    if (p == "EDITION") return StringLiteral(cfg.EditionName(), true);
    if (p == "PRODUCTLEVEL") return StringLiteral("RTM", true);
    if (p == "PRODUCTMAJORVERSION") return StringLiteral(std::to_string(cfg.Major()), true);
    if (p == "PRODUCTMINORVERSION") return StringLiteral(std::to_string(cfg.Minor()), true);
    if (p == "SERVERNAME" || p == "MACHINENAME") return StringLiteral(cfg.server_name, true);
    if (p == "INSTANCENAME") return NullOf(SqlType::Of(Kind::kNVarChar, 128));
    if (p == "COLLATION") return StringLiteral("Korean_Wansung_CI_AS", true);
    if (p == "ISINTEGRATEDSECURITYONLY" || p == "ISCLUSTERED" || p == "ISSINGLEUSER")
      return IntLiteral(0);
    return NullOf(SqlType::Of(Kind::kNVarChar, 128));
  }
  if (f == "PARSENAME") {
    arity(2, 2);
    BoundExpr a = arg(0), n = arg(1);
    return with(
        Typed("ts_parsename(" + text(a) + ", " + n.sql + ")", SqlType::Of(Kind::kNVarChar, 128)),
        {&a, &n});
  }
  if (f == "SCHEMA_NAME" || f == "USER_NAME") {
    arity(0, 1);
    return StringLiteral("dbo", true);
  }
  if (f == "SUSER_SNAME" || f == "SUSER_NAME") {
    arity(0, 1);
    return StringLiteral(session_.login, true);
  }
  if (f == "HOST_NAME") {
    arity(0, 0);
    return StringLiteral(session_.host, true);
  }
  if (f == "APP_NAME") {
    arity(0, 0);
    return StringLiteral(session_.app, true);
  }
  if (f == "SCOPE_IDENTITY") {
    arity(0, 0);
    if (!session_.identity) return NullOf(SqlType::Decimal(38, 0));
    BoundExpr b = IntLiteral(*session_.identity);
    b.type = SqlType::Decimal(38, 0);
    return b;
  }
  if (f == "DATEADD" || f == "DATEDIFF" || f == "DATEPART" || f == "YEAR" || f == "MONTH" ||
      f == "DAY") {
    const SqlType dt = SqlType::Of(Kind::kDateTime);
    const auto as_dt = [&](BoundExpr b) {
      if (b.type.kind == Kind::kDateTime || b.type.kind == Kind::kNull) return b.sql;
      BoundExpr t = Typed("NULL", dt);
      Harmonize(b, t, "");
      return b.sql;
    };
    if (f == "YEAR" || f == "MONTH" || f == "DAY") {
      arity(1, 1);
      BoundExpr d = arg(0);
      return with(
          Typed("ts_datepart('" + Lower(f) + "', " + as_dt(d) + ")", SqlType::Of(Kind::kInt)),
          {&d});
    }
    const std::string part = QuoteText(e.args[0]->text);
    if (f == "DATEPART") {
      arity(2, 2);
      BoundExpr d = arg(1);
      return with(Typed("ts_datepart(" + part + ", " + as_dt(d) + ")", SqlType::Of(Kind::kInt)),
                  {&d});
    }
    arity(3, 3);
    BoundExpr a = arg(1), b = arg(2);
    if (f == "DATEADD")
      return with(Typed("ts_dateadd(" + part + ", " + a.sql + ", " + as_dt(b) + ")", dt), {&a, &b});
    return with(Typed("ts_datediff(" + part + ", " + as_dt(a) + ", " + as_dt(b) + ")",
                      SqlType::Of(Kind::kInt)),
                {&a, &b});
  }
  Throw(195, "'" + f + "' is not a recognized built-in function name.", 15);
}

// ---- INSERT, UPDATE, DELETE ----

namespace {

std::string TableSql(const TableRef& t) {
  return QuoteId(t.db->schema) + "." + QuoteId(t.table->name);
}

}  // namespace

std::string Binder::Insert(const InsertStmt& s, TableRef& target) {
  target = ResolveTable(s.table, true);
  if (!target.table) Throw(259, "Ad hoc updates to system catalogs are not allowed.");
  if (target.table->IsView())
    Throw(4406, "Update or insert of view or function '" + target.table->name +
                    "' failed because it contains a derived or constant field.");
  TableInfo& t = *target.table;
  const int mode = session_.ansi_warnings ? kConvertStore : kConvertStoreSilent;
  std::vector<const ColumnInfo*> cols;
  if (!s.columns.empty()) {
    for (const auto& name : s.columns) {
      const ColumnInfo* c = t.Find(name);
      if (!c) Throw(207, "Invalid column name '" + name + "'.");
      for (const ColumnInfo* other : cols)
        if (other == c)
          Throw(264, "The column name '" + c->name +
                         "' is specified more than once in the SET clause or column list of an "
                         "INSERT. A column cannot be assigned more than one value in the same "
                         "clause. Modify the clause to make sure that a column is updated only "
                         "once. If this statement updates or inserts columns into a view, column "
                         "aliasing can conceal the duplication in your code.");
      if (c->identity)
        Throw(544, "Cannot insert explicit value for identity column in table '" + t.name +
                       "' when IDENTITY_INSERT is set to OFF.");
      cols.push_back(c);
    }
  } else {
    for (const auto& c : t.columns)
      if (!c.identity) cols.push_back(&c);
  }
  const ColumnInfo* identity = t.IdentityColumn();
  const auto next_identity = [&] {
    const int64_t v = t.identity_used ? t.identity_last + identity->increment : identity->seed;
    t.identity_last = v;
    t.identity_used = true;
    return v;
  };
  std::string names;
  if (identity) names = QuoteId(identity->name);
  for (const ColumnInfo* c : cols) names += (names.empty() ? "" : ", ") + QuoteId(c->name);
  const std::string head = "INSERT INTO " + TableSql(target);
  if (s.default_values) {
    if (identity)
      return head + " (" + QuoteId(identity->name) + ") VALUES (" +
             std::to_string(next_identity()) + ")";
    return head + " DEFAULT VALUES";
  }
  if (s.select) {
    BoundSelect sel = Select(*s.select);
    if (sel.columns.size() > cols.size())
      Throw(121,
            "The select list for the INSERT statement contains more items than the insert list. "
            "The number of SELECT values must match the number of INSERT columns.");
    if (sel.columns.size() < cols.size())
      Throw(120,
            "The select list for the INSERT statement contains fewer items than the insert list. "
            "The number of SELECT values must match the number of INSERT columns.");
    std::string list;
    if (identity) {
      identity_from_select = true;
      identity_start = t.identity_used ? t.identity_last + identity->increment : identity->seed;
      list = "(" + std::to_string(identity_start) + " + " + std::to_string(identity->increment) +
             " * (row_number() OVER () - 1))";
    }
    for (size_t k = 0; k < cols.size(); ++k) {
      BoundExpr v = Typed("\"_ins\"." + QuoteId("c" + std::to_string(k + 1)), sel.columns[k].type);
      list += (list.empty() ? "" : ", ") + Convert(v, cols[k]->type, mode);
    }
    return head + " (" + names + ") SELECT " + list + " FROM (" + sel.sql + ") AS \"_ins\"";
  }
  std::string values;
  for (const auto& row : s.rows) {
    if (row.size() != cols.size()) {
      if (s.columns.empty())
        Throw(213, "Column name or number of supplied values does not match table definition.");
      if (row.size() < cols.size())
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
  for (const auto& row : s.rows) {
    std::string list;
    if (identity) list = std::to_string(next_identity());
    for (size_t k = 0; k < row.size(); ++k) {
      const ColumnInfo* c = cols[k];
      std::string v;
      if (row[k]->kind == ExprKind::kFunction && row[k]->text == "DEFAULT") {
        v = c->default_sql.empty() ? "NULL" : c->default_sql;
      } else {
        BoundExpr b = Constant(*row[k]);
        if (b.is_bool) Throw(102, "Incorrect syntax near '" + row[k]->near + "'.", 15);
        if (b.has_aggregate)
          Throw(4101,
                "Aggregates on the right side of an APPLY cannot reference columns from the left "
                "side.");
        v = Convert(b, c->type, mode);
      }
      list += (list.empty() ? "" : ", ") + v;
    }
    values += (values.empty() ? "(" : ", (") + list + ")";
  }
  return head + " (" + names + ") VALUES " + values;
}

TableInfo& Binder::WritableTable(const ObjectName& name, TableRef& target) {
  target = ResolveTable(name, true);
  if (!target.table) Throw(259, "Ad hoc updates to system catalogs are not allowed.");
  if (target.table->IsView())
    Throw(4406, "Update or insert of view or function '" + target.table->name +
                    "' failed because it contains a derived or constant field.");
  return *target.table;
}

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
  if (!top) return where;
  // UPDATE/DELETE TOP (n): SQLite has no LIMIT there, so the rows are picked by rowid.
  const BoundExpr n = Constant(*top);
  return "rowid IN (SELECT rowid FROM " + TableSql(target) +
         (where.empty() ? "" : " WHERE " + where) + " LIMIT " + n.sql + ")";
}

std::string Binder::Update(const UpdateStmt& s, TableRef& target) {
  TableInfo& t = WritableTable(s.table, target);
  const int mode = session_.ansi_warnings ? kConvertStore : kConvertStoreSilent;
  const Scope scope = TableScope(target);
  std::string sets;
  std::vector<const ColumnInfo*> seen;
  for (const auto& [name, expr] : s.sets) {
    const ColumnInfo* c = t.Find(name);
    if (!c) Throw(207, "Invalid column name '" + name + "'.");
    if (c->identity) Throw(8102, "Cannot update identity column '" + c->name + "'.");
    for (const ColumnInfo* o : seen)
      if (o == c)
        Throw(264, "The column name '" + c->name +
                       "' is specified more than once in the SET clause or column list of an "
                       "INSERT. A column cannot be assigned more than one value in the same "
                       "clause. Modify the clause to make sure that a column is updated only once. "
                       "If this statement updates or inserts columns into a view, column aliasing "
                       "can conceal the duplication in your code.");
    seen.push_back(c);
    std::string v;
    if (expr->kind == ExprKind::kFunction && expr->text == "DEFAULT") {
      v = c->default_sql.empty() ? "NULL" : c->default_sql;
    } else {
      BoundExpr b = Bind(*expr, scope, Ctx{});
      if (b.is_bool) Throw(102, "Incorrect syntax near '" + expr->near + "'.", 15);
      v = Convert(b, c->type, mode);
    }
    sets += (sets.empty() ? "" : ", ") + QuoteId(c->name) + " = " + v;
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
