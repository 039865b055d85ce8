// The system views (sysobjects, sys.columns, sys.master_files, ...) as SQLite SELECTs: over the
// catalog tables where they describe one database, as constant rows where they describe the server.
#include <functional>

#include "binder_internal.h"

namespace ardenkeep::standin {

namespace {

using Columns = std::vector<ColumnBinding>;

void Column(Columns& out, const std::string& name, SqlType t) {
  out.push_back(ColumnBinding{name, name, t, false, false});
}

const SqlType kSysname = SqlType::Of(Kind::kNVarChar, 128);

// Constant rows as a SELECT; no rows still gives the columns their names.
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

// A CASE over the catalog's stored type kind, one arm per kind.
std::string KindCase(const std::string& column, const std::function<std::string(Kind)>& value) {
  std::string sql = "CASE " + column;
  for (int k = static_cast<int>(Kind::kTinyInt); k <= static_cast<int>(Kind::kDateTime); ++k)
    sql += " WHEN " + std::to_string(k) + " THEN " + value(static_cast<Kind>(k));
  return sql + " END";
}

// sysobjects (SQL Server 2000's view, xtype 'U', 'V', 'PK') or sys.objects / sys.tables.
std::string ObjectsSql(const std::string& v, const std::string& schema, Columns& out) {
  if (v == "SYSOBJECTS") {
    Column(out, "name", kSysname);
    Column(out, "id", SqlType::Of(Kind::kInt));
    Column(out, "xtype", SqlType::Of(Kind::kChar, 2));
    Column(out, "uid", SqlType::Of(Kind::kSmallInt));
    Column(out, "parent_obj", SqlType::Of(Kind::kInt));
    Column(out, "crdate", SqlType::Of(Kind::kDateTime));
    Column(out, "type", SqlType::Of(Kind::kChar, 2));
    return "SELECT name, id, xtype, 1 AS uid, parent_obj, crdate, xtype AS type FROM " + schema +
           "__standin_objects";
  }
  Column(out, "name", kSysname);
  Column(out, "object_id", SqlType::Of(Kind::kInt));
  Column(out, "schema_id", SqlType::Of(Kind::kInt));
  Column(out, "parent_object_id", SqlType::Of(Kind::kInt));
  Column(out, "type", SqlType::Of(Kind::kChar, 2));
  Column(out, "type_desc", SqlType::Of(Kind::kNVarChar, 60));
  Column(out, "create_date", SqlType::Of(Kind::kDateTime));
  return "SELECT name, id AS object_id, 1 AS schema_id, parent_obj AS parent_object_id, xtype "
         "AS type, CASE xtype WHEN 'U' THEN 'USER_TABLE' WHEN 'V' THEN 'VIEW' ELSE "
         "'PRIMARY_KEY_CONSTRAINT' END AS "
         "type_desc, crdate AS create_date FROM " +
         schema + "__standin_objects" + (v == "TABLES" ? " WHERE xtype = 'U'" : "");
}

// A column's length in bytes as SQL Server reports it: n types count two bytes a character,
// max is -1, decimal takes 5 to 17 bytes by its precision.
std::string StoredLength() {
  return KindCase("kind", [](Kind k) {
    if (k == Kind::kNChar || k == Kind::kNVarChar)
      return std::string("CASE WHEN length < 0 THEN -1 ELSE 2 * length END");
    if (k == Kind::kChar || k == Kind::kVarChar) return std::string("length");
    if (k == Kind::kDecimal)
      return std::string(
          "CASE WHEN prec <= 9 THEN 5 WHEN prec <= 19 THEN 9 WHEN prec <= 28 THEN 13 ELSE 17 END");
    return std::to_string(ColumnLength(SqlType::Of(k)));
  });
}

// syscolumns (SQL Server 2000's view) or sys.columns.
std::string ColumnsSql(const std::string& v, const std::string& schema, Columns& out) {
  const std::string xtype =
      KindCase("kind", [](Kind k) { return std::to_string(SystemTypeId(k)); });
  const std::string length = StoredLength();
  if (v == "SYSCOLUMNS") {
    Column(out, "name", kSysname);
    Column(out, "id", SqlType::Of(Kind::kInt));
    Column(out, "xtype", SqlType::Of(Kind::kTinyInt));
    Column(out, "length", SqlType::Of(Kind::kSmallInt));
    Column(out, "colid", SqlType::Of(Kind::kSmallInt));
    Column(out, "isnullable", SqlType::Of(Kind::kInt));
    Column(out, "prec", SqlType::Of(Kind::kSmallInt));
    Column(out, "scale", SqlType::Of(Kind::kInt));
    Column(out, "colorder", SqlType::Of(Kind::kSmallInt));
    return "SELECT name, id, " + xtype + " AS xtype, " + length +
           " AS length, colid, nullable "
           "AS isnullable, prec, scale, colid AS colorder FROM " +
           schema + "__standin_columns";
  }
  Column(out, "object_id", SqlType::Of(Kind::kInt));
  Column(out, "name", kSysname);
  Column(out, "column_id", SqlType::Of(Kind::kInt));
  Column(out, "system_type_id", SqlType::Of(Kind::kTinyInt));
  Column(out, "max_length", SqlType::Of(Kind::kSmallInt));
  Column(out, "precision", SqlType::Of(Kind::kTinyInt));
  Column(out, "scale", SqlType::Of(Kind::kTinyInt));
  Column(out, "is_nullable", SqlType::Of(Kind::kBit));
  Column(out, "is_identity", SqlType::Of(Kind::kBit));
  return "SELECT id AS object_id, name, colid AS column_id, " + xtype + " AS system_type_id, " +
         length +
         " AS max_length, prec AS precision, scale, nullable AS is_nullable, "
         "is_identity FROM " +
         schema + "__standin_columns";
}

// sysdatabases or sys.databases: every database of the server, whichever is current.
std::string DatabasesSql(const std::string& v, const Engine& engine, Columns& out) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& db : engine.databases()) {
    // sys.databases codes recovery models 1 FULL, 2 BULK_LOGGED, 3 SIMPLE.
    const std::string model = db->recovery == "SIMPLE"        ? "3"
                              : db->recovery == "BULK_LOGGED" ? "2"
                                                              : "1";
    if (v == "SYSDATABASES") {
      rows.push_back({QuoteText(db->name), std::to_string(db->id), QuoteText(db->created),
                      QuoteText(db->path), "150"});
    } else {
      rows.push_back({QuoteText(db->name), std::to_string(db->id), QuoteText(db->created), "150",
                      "'ONLINE'", model, QuoteText(db->recovery),
                      QuoteText(CollationOf(db->collation).name)});
    }
  }
  if (v == "SYSDATABASES") {
    Column(out, "name", kSysname);
    Column(out, "dbid", SqlType::Of(Kind::kSmallInt));
    Column(out, "crdate", SqlType::Of(Kind::kDateTime));
    Column(out, "filename", SqlType::Of(Kind::kNVarChar, 260));
    Column(out, "cmptlevel", SqlType::Of(Kind::kTinyInt));
    return RowsSql({"name", "dbid", "crdate", "filename", "cmptlevel"}, rows);
  }
  Column(out, "name", kSysname);
  Column(out, "database_id", SqlType::Of(Kind::kInt));
  Column(out, "create_date", SqlType::Of(Kind::kDateTime));
  Column(out, "compatibility_level", SqlType::Of(Kind::kTinyInt));
  Column(out, "state_desc", SqlType::Of(Kind::kNVarChar, 60));
  Column(out, "recovery_model", SqlType::Of(Kind::kTinyInt));
  Column(out, "recovery_model_desc", SqlType::Of(Kind::kNVarChar, 60));
  Column(out, "collation_name", kSysname);
  return RowsSql({"name", "database_id", "create_date", "compatibility_level", "state_desc",
                  "recovery_model", "recovery_model_desc", "collation_name"},
                 rows);
}

// sys.master_files (every database's files) or sys.database_files (the current one's): the data
// file is file 1 (type 0, ROWS), the log files follow from file 2 (type 1, LOG).
std::string FilesSql(const std::string& v, Engine& engine, const Database* current, Columns& out) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& db : engine.databases()) {
    if (v == "DATABASE_FILES" && db.get() != current) continue;
    rows.push_back({std::to_string(db->id), "1", "0", "'ROWS'", QuoteText(db->data_file),
                    QuoteText(db->path), "'ONLINE'", "1024"});
    for (size_t k = 0; k < db->log_files.size(); ++k) {
      rows.push_back({std::to_string(db->id), std::to_string(k + 2), "1", "'LOG'",
                      QuoteText(db->log_files[k]), QuoteText(engine.LogFilePath(*db, k)),
                      "'ONLINE'", "256"});
    }
  }
  if (v == "MASTER_FILES") Column(out, "database_id", SqlType::Of(Kind::kInt));
  Column(out, "file_id", SqlType::Of(Kind::kInt));
  Column(out, "type", SqlType::Of(Kind::kTinyInt));
  Column(out, "type_desc", SqlType::Of(Kind::kNVarChar, 60));
  Column(out, "name", kSysname);
  Column(out, "physical_name", SqlType::Of(Kind::kNVarChar, 260));
  Column(out, "state_desc", SqlType::Of(Kind::kNVarChar, 60));
  Column(out, "size", SqlType::Of(Kind::kInt));
  if (v == "DATABASE_FILES") {
    for (auto& r : rows) r.erase(r.begin());
    return RowsSql({"file_id", "type", "type_desc", "name", "physical_name", "state_desc", "size"},
                   rows);
  }
  return RowsSql({"database_id", "file_id", "type", "type_desc", "name", "physical_name",
                  "state_desc", "size"},
                 rows);
}

}  // namespace

std::string Binder::ViewSql(const TableRef& ref, std::vector<ColumnBinding>& columns) {
  const std::string schema = QuoteId(ref.db->schema) + ".";
  const std::string& v = ref.view;
  if (v == "SYSOBJECTS" || v == "OBJECTS" || v == "TABLES") return ObjectsSql(v, schema, columns);
  if (v == "SYSCOLUMNS" || v == "COLUMNS") return ColumnsSql(v, schema, columns);
  if (v == "SYSDATABASES" || v == "DATABASES") return DatabasesSql(v, engine_, columns);
  return FilesSql(v, engine_, ref.db, columns);
}

}  // namespace ardenkeep::standin
