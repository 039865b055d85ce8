// SELECT: the FROM sources (tables, views, derived tables), the select list, grouping, ordering
// and UNION, as one SQLite SELECT whose columns are named c1, c2, ...
#include <algorithm>

#include "binder_internal.h"
#include "sql_parser.h"

namespace ardenkeep::standin {

struct Binder::SelectParts {
  struct Item {
    BoundExpr expr;
    std::string name;
  };
  Scope scope;
  std::vector<Item> items;
  std::vector<std::string> group;
  BoundExpr having;
  bool grouped = false;
  bool InGroup(const std::string& sql) const {
    return std::find(group.begin(), group.end(), sql) != group.end();
  }
};

namespace {

std::string OutName(size_t position) { return QuoteId("c" + std::to_string(position)); }

// ORDER BY n names the n-th item of the select list; SQL Server refuses a position past it.
size_t OrderPosition(const Expr& e, size_t count) {
  const long long pos = std::stoll(e.text);
  if (pos < 1 || pos > static_cast<long long>(count))
    Throw(108,
          "The ORDER BY position number " + e.text +
              " is out of range of the number of items in the select list.",
          15);
  return static_cast<size_t>(pos);
}

// SQL Server orders strings by the case-insensitive collation.
std::string OrderKey(std::string term, bool string_type, bool desc) {
  return term + (string_type ? " COLLATE NOCASE" : "") + (desc ? " DESC" : "");
}

std::string JoinSql(JoinType join) {
  switch (join) {
    case JoinType::kFirst:
      return "";
    case JoinType::kCross:
      return " CROSS JOIN ";
    case JoinType::kInner:
      return " JOIN ";
    case JoinType::kLeft:
      return " LEFT JOIN ";
    case JoinType::kRight:
      return " RIGHT JOIN ";
  }
  return "";
}

}  // namespace

BoundSelect Binder::Select(const SelectStmt& s, const Scope* parent) {
  if (!s.union_next) return SelectCore(s, parent, true);
  // UNION chain: each part bound alone; the last part's ORDER BY orders the whole.
  std::vector<const SelectStmt*> parts;
  for (const SelectStmt* p = &s; p; p = p->union_next.get()) parts.push_back(p);
  BoundSelect first = SelectCore(*parts[0], parent, false);
  for (size_t k = 1; k < parts.size(); ++k) {
    BoundSelect next = SelectCore(*parts[k], parent, false);
    if (next.columns.size() != first.columns.size())
      Throw(205,
            "All queries combined using a UNION, INTERSECT or EXCEPT operator must have an equal "
            "number of expressions in their target lists.");
    // SQL Server types each column of a UNION by the precedence of its parts' types.
    for (size_t c = 0; c < first.columns.size(); ++c)
      first.columns[c].type = Dominant(first.columns[c].type, next.columns[c].type);
    first.sql += (parts[k - 1]->union_all ? " UNION ALL " : " UNION ") + next.sql;
  }
  const auto& order = parts.back()->order_by;
  if (!order.empty()) first.sql += " ORDER BY " + UnionOrderBy(order, first.columns);
  return first;
}

std::string Binder::UnionOrderBy(const std::vector<OrderItem>& order,
                                 const std::vector<OutColumn>& columns) {
  std::string sql;
  for (const auto& item : order) {
    // A UNION is ordered by position or by a name of its first part's select list only.
    size_t pos = 0;
    if (item.expr->kind == ExprKind::kInteger) {
      pos = OrderPosition(*item.expr, columns.size());
    } else if (item.expr->kind == ExprKind::kColumn && item.expr->name.size() == 1) {
      for (size_t c = 0; c < columns.size() && !pos; ++c)
        if (SameName(columns[c].name, item.expr->name[0])) pos = c + 1;
    }
    if (!pos)
      Throw(104,
            "ORDER BY items must appear in the select list if the statement contains a UNION, "
            "INTERSECT or EXCEPT operator.");
    sql += (sql.empty() ? "" : ", ") +
           OrderKey(OutName(pos), columns[pos - 1].type.IsString(), item.desc);
  }
  return sql;
}

BoundSelect Binder::SelectCore(const SelectStmt& s, const Scope* parent, bool allow_order) {
  SelectParts q;
  q.scope.parent = parent;
  const std::string from = FromClause(s, q.scope);
  const std::string where = s.where ? Condition(*s.where, q.scope, Ctx{}).sql : "";
  SelectList(s, q);
  GroupBy(s, q);
  // In a UNION the last part's ORDER BY orders the whole; Select binds it there.
  const std::string order = !s.order_by.empty() && allow_order ? OrderBy(s, parent, q) : "";
  std::string limit;
  if (s.top) {
    BoundExpr t = Constant(*s.top);
    if (!t.type.IsInteger())
      Throw(1060, "The number of rows in the TOP clause must be an integer.");
    limit = t.sql;
  }
  BoundSelect out;
  out.sql = s.distinct ? "SELECT DISTINCT " : "SELECT ";
  for (size_t k = 0; k < q.items.size(); ++k) {
    out.sql += (k ? ", " : "") + q.items[k].expr.sql + " AS " + OutName(k + 1);
    OutColumn c;
    c.name = q.items[k].name;
    c.type = q.items[k].expr.type;
    // A bare NULL in a select list is an int column in SQL Server.
    if (c.type.kind == Kind::kNull) c.type = SqlType::Of(Kind::kInt);
    out.columns.push_back(c);
  }
  if (!from.empty()) out.sql += " FROM " + from;
  if (!where.empty()) out.sql += " WHERE " + where;
  for (size_t k = 0; k < q.group.size(); ++k) out.sql += (k ? ", " : " GROUP BY ") + q.group[k];
  if (s.having) out.sql += " HAVING " + q.having.sql;
  if (!order.empty()) out.sql += " ORDER BY " + order;
  if (!limit.empty()) out.sql += " LIMIT " + limit;
  return out;
}

std::string Binder::FromClause(const SelectStmt& s, Scope& scope) {
  std::string from;
  for (const auto& item : s.from) {
    Source src = MakeSource(item.source);
    // SQL Server refuses two sources exposed under the same name (1013).
    for (const auto& other : scope.sources) {
      if (SameName(other.alias, src.alias) && other.has_alias == src.has_alias)
        Throw(1013, "The objects \"" + other.alias + "\" and \"" + src.alias +
                        "\" in the FROM clause have the same exposed names. Use correlation names "
                        "to distinguish them.");
    }
    const std::string piece = derived_sql_ + " AS " + QuoteId(src.sql_alias);
    scope.sources.push_back(std::move(src));
    from += JoinSql(item.join) + piece;
    // ON sees the sources joined so far, as in SQL Server.
    if (item.on) from += " ON " + Condition(*item.on, scope, Ctx{}).sql;
  }
  return from;
}

void Binder::SelectList(const SelectStmt& s, SelectParts& q) {
  for (const auto& it : s.items) {
    if (!it.star) {
      Ctx ctx;
      ctx.allow_aggregate = true;
      BoundExpr b = BindValue(*it.expr, q.scope, ctx);
      // An unnamed expression is an unnamed column; a bare column keeps its name.
      std::string name = it.has_alias
                             ? it.alias
                             : (it.expr->kind == ExprKind::kColumn ? it.expr->name.back() : "");
      q.items.push_back({b, name});
      continue;
    }
    // * needs a FROM (263); t.* must name one of its sources (107).
    if (q.scope.sources.empty()) Throw(263, "Must specify table to select from.");
    bool matched = false;
    for (const auto& src : q.scope.sources) {
      if (!it.star_qualifier.empty() && !Matches(src, it.star_qualifier)) continue;
      matched = true;
      for (const auto& cb : src.columns) {
        BoundExpr b = Typed(QuoteId(src.sql_alias) + "." + QuoteId(cb.sql_name), cb.type);
        b.is_column = true;
        b.column_display = src.alias + "." + cb.name;
        b.free_columns.emplace_back(b.sql, b.column_display);
        q.items.push_back({b, cb.name});
      }
    }
    if (!matched) {
      std::string prefix;
      for (const auto& p : it.star_qualifier) prefix += (prefix.empty() ? "" : ".") + p;
      Throw(107, "The column prefix '" + prefix +
                     "' does not match with a table name or alias name used in the query.");
    }
  }
}

void Binder::GroupBy(const SelectStmt& s, SelectParts& q) {
  for (const auto& g : s.group_by) {
    BoundExpr b = Bind(*g, q.scope, Ctx{});
    if (b.is_bool) NotACondition();
    q.group.push_back(b.sql);
  }
  // An aggregate in the select list or a HAVING groups the whole result, as in SQL Server.
  q.grouped = !q.group.empty();
  for (const auto& i : q.items) q.grouped = q.grouped || i.expr.has_aggregate;
  if (s.having) {
    Ctx ctx;
    ctx.allow_aggregate = true;
    q.having = Condition(*s.having, q.scope, ctx);
    q.grouped = true;
  }
  if (!q.grouped) return;
  // In a grouped query every column outside an aggregate must be grouped on.
  for (const auto& i : q.items) {
    if (q.InGroup(i.expr.sql)) continue;
    for (const auto& [sql, display] : i.expr.free_columns)
      if (!q.InGroup(sql))
        Throw(8120, "Column '" + display +
                        "' is invalid in the select list because it is not contained in either "
                        "an aggregate function or the GROUP BY clause.");
  }
  for (const auto& [sql, display] : q.having.free_columns)
    if (!q.InGroup(sql))
      Throw(8121, "Column '" + display +
                      "' is invalid in the HAVING clause because it is not contained in either "
                      "an aggregate function or the GROUP BY clause.");
}

std::string Binder::OrderBy(const SelectStmt& s, const Scope* parent, const SelectParts& q) {
  // SQL Server orders a subquery, derived table or view only to pick its TOP rows.
  if ((parent || nested_ > 0) && !s.top)
    Throw(1033,
          "The ORDER BY clause is invalid in views, inline functions, derived tables, subqueries, "
          "and common table expressions, unless TOP, OFFSET or FOR XML is also specified.");
  std::string sql;
  for (const auto& o : s.order_by) sql += (sql.empty() ? "" : ", ") + OrderTerm(s, o, q);
  return sql;
}

std::string Binder::OrderTerm(const SelectStmt& s, const OrderItem& o, const SelectParts& q) {
  if (o.expr->kind == ExprKind::kInteger) {
    const size_t pos = OrderPosition(*o.expr, q.items.size());
    return OrderKey(OutName(pos), q.items[pos - 1].expr.type.IsString(), o.desc);
  }
  // A select-list alias wins over a column of the same name.
  if (o.expr->kind == ExprKind::kColumn && o.expr->name.size() == 1) {
    for (size_t k = 0; k < s.items.size(); ++k)
      if (s.items[k].has_alias && SameName(s.items[k].alias, o.expr->name[0]))
        return OrderKey(OutName(k + 1), q.items[k].expr.type.IsString(), o.desc);
  }
  Ctx ctx;
  ctx.allow_aggregate = q.grouped;
  BoundExpr b = BindValue(*o.expr, q.scope, ctx);
  if (s.distinct) {
    bool listed = false;
    for (const auto& i : q.items) listed = listed || i.expr.sql == b.sql;
    if (!listed)
      Throw(145, "ORDER BY items must appear in the select list if SELECT DISTINCT is specified.");
  }
  if (q.grouped && !q.InGroup(b.sql)) {
    for (const auto& [sql, display] : b.free_columns)
      if (!q.InGroup(sql))
        Throw(8127, "Column \"" + display +
                        "\" is invalid in the ORDER BY clause because it is not contained "
                        "in either an aggregate function or the GROUP BY clause.");
  }
  return OrderKey(b.sql, b.type.IsString(), o.desc);
}

BoundSelect Binder::SubSelect(const SelectStmt& s, const Scope& scope) {
  ++nested_;
  BoundSelect r = Select(s, &scope);
  --nested_;
  return r;
}

Source Binder::DerivedSource(const TableSource& ts) {
  Source src;
  src.sql_alias = NextAlias();
  // A derived table sees no outer query's columns.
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
  derived_sql_ = "(" + sub.sql + ")";
  return src;
}

// A FROM source: a user table as it is, a view or a system view as a derived table.
Source Binder::MakeSource(const TableSource& ts) {
  if (ts.derived) return DerivedSource(ts);
  Source src;
  src.sql_alias = NextAlias();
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
    derived_sql_ = TableSql(ref);
  } else {
    src.table_name = SysViewName(ref.view);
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

}  // namespace ardenkeep::standin
