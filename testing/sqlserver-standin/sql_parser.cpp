/*
 * A recursive-descent parser that turns one batch of tokens into Statement values, building
 * expression trees out of Expr nodes. ParseBatch lexes the text and hands the tokens to Parser,
 * which moves through them with the index p_. Batch loops until the kEnd token, skipping
 * semicolons, and dispatches on each statement's first word. Every statement method consumes its
 * own keyword and clauses and returns its struct. Expressions pass down a precedence chain: Or,
 * And, Not, Predicate, Additive, Multiplicative, Unary, then Primary. Any mismatch throws a
 * SqlError with a server-style number and message, which aborts the whole batch;
 * ParseOptions::major_version gates some syntax and error wording.
 */
#include "sql_parser.h"

#include <set>

#include "sql_lexer.h"
#include "sql_types.h"

namespace ardenkeep::standin {

// Joins the parts with '.'. The empty part left by db..name shows up as an empty segment, so
// {"db", "", "t"} displays as "db..t".
std::string ObjectName::Display() const {
  std::string s;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) s += '.';
    s += parts[k];
  }
  return s;
}

namespace {

// Keeps a reference to the batch text, which is used to slice out a view's SELECT text, so that
// text must outlive the parser. The parser also owns the tokens and tracks its position in them
// with p_.
class Parser {
 public:
  Parser(const std::string& sql, std::vector<Token> tokens, const ParseOptions& options)
      : sql_(sql), t_(std::move(tokens)), options_(options) {}

  // first stays true across leading semicolons and turns false after the first real statement. It
  // drives the EXEC shorthand and the CREATE VIEW rule. A CREATE VIEW that is not first is parsed
  // in full before error 111 is thrown.
  std::vector<Statement> Batch() {
    std::vector<Statement> out;
    bool first = true;
    while (!AtEnd()) {
      if (IsOp(";")) {
        ++p_;
        continue;
      }
      Statement s;
      s.line = Peek().line;
      s.body = StatementBodyAt(first);
      if (std::holds_alternative<CreateViewStmt>(s.body) && !first)
        throw SqlError{111, 15, 1, "'CREATE VIEW' must be the first statement in a query batch."};
      out.push_back(std::move(s));
      first = false;
    }
    return out;
  }

 private:
  // ---- token access ----
  const Token& Peek(size_t k = 0) const { return p_ + k < t_.size() ? t_[p_ + k] : t_.back(); }
  bool AtEnd() const { return Peek().kind == TokenKind::kEnd; }
  // Only bare identifiers can match a keyword, so a quoted [SELECT] or "SELECT" never does. w must
  // be given in upper case.
  bool IsWord(const char* w, size_t k = 0) const {
    return Peek(k).kind == TokenKind::kIdent && Upper(Peek(k).text) == w;
  }
  bool IsOp(const char* op, size_t k = 0) const {
    return Peek(k).kind == TokenKind::kOp && Peek(k).text == op;
  }
  // The Accept methods advance only when the token matches. The Expect methods turn a miss into a
  // syntax error at the current token.
  bool AcceptWord(const char* w) {
    if (!IsWord(w)) return false;
    ++p_;
    return true;
  }
  bool AcceptOp(const char* op) {
    if (!IsOp(op)) return false;
    ++p_;
    return true;
  }
  void ExpectWord(const char* w) {
    if (!AcceptWord(w)) Fail();
  }
  void ExpectOp(const char* op) {
    if (!AcceptOp(op)) Fail();
  }

  [[noreturn]] void Fail() const { FailAt(p_); }
  // At or past the kEnd token, this backs up one token so the error names the last real token:
  // "SELECT 1 +" reports near '+'. A reserved word gets error 156 with its raw text. Otherwise the
  // near text is the unquoted value for strings and quoted names, and the raw text for everything
  // else. Because t_ always holds the kEnd token, the final index is always valid.
  [[noreturn]] void FailAt(size_t at) const {
    size_t k = at;
    if (k >= t_.size() || t_[k].kind == TokenKind::kEnd) k = k > 0 ? k - 1 : 0;
    const Token& t = t_[std::min(k, t_.size() - 1)];
    if (t.kind == TokenKind::kIdent && IsReserved(Upper(t.text)))
      throw SqlError{156, 15, 1, "Incorrect syntax near the keyword '" + t.raw + "'."};
    const std::string near = t.kind == TokenKind::kString || t.kind == TokenKind::kNString ||
                                     t.kind == TokenKind::kQuotedIdent
                                 ? t.text
                                 : t.raw;
    // SQL Server 2000 names the line in the text of its number 170; 2005 brought 102.
    if (options_.major_version < 9)
      throw SqlError{170, 15, 1,
                     "Line " + std::to_string(t.line) + ": Incorrect syntax near '" + near + "'."};
    // Major version 9 and later report error 102, without a line number.
    throw SqlError{102, 15, 1, "Incorrect syntax near '" + near + "'."};
  }

  // A quoted name is always an identifier, even when it spells a reserved word, so [ORDER] passes
  // while a bare ORDER does not.
  bool IsIdentifier(size_t k = 0) const {
    const Token& t = Peek(k);
    return t.kind == TokenKind::kQuotedIdent ||
           (t.kind == TokenKind::kIdent && !IsReserved(Upper(t.text)));
  }
  // Returns text, which for a quoted name means the name without its delimiters.
  std::string Identifier() {
    if (!IsIdentifier()) Fail();
    return t_[p_++].text;
  }

  // [server.][db.][schema.]name with db..name allowed.
  ObjectName Name() {
    ObjectName n;
    n.parts.push_back(Identifier());
    while (IsOp(".")) {
      ++p_;
      // A second dot in a row adds an empty part. For db..t, the first dot is consumed, the second
      // adds "", the loop consumes that second dot, and then t is read, giving {"db", "", "t"}.
      if (IsOp(".")) {
        n.parts.emplace_back();
        continue;
      }
      n.parts.push_back(Identifier());
    }
    // Four or more parts are rejected, and the error points at the token consumed last.
    if (n.parts.size() > 3) FailAt(p_ - 1);
    return n;
  }

  // ---- statements ----
  StatementBody StatementBodyAt(bool first) {
    const Token& t = Peek();
    if (t.kind != TokenKind::kIdent) Fail();
    const std::string w = Upper(t.text);
    if (w == "SELECT") return SelectStatement();
    if (w == "INSERT") return Insert();
    if (w == "UPDATE") return Update();
    if (w == "DELETE") return Delete();
    if (w == "CREATE") return Create();
    if (w == "ALTER") return Alter();
    if (w == "DROP") return Drop();
    if (w == "TRUNCATE") return Truncate();
    if (w == "USE") return Use();
    if (w == "SET") return Set();
    if (w == "EXEC" || w == "EXECUTE") {
      ++p_;
      return Exec();
    }
    if (w == "DBCC") return Dbcc();
    if (w == "BACKUP") return Backup();
    if (w == "RESTORE") {
      if (IsWord("VERIFYONLY", 1)) return RestoreVerifyOnly();
      if (IsWord("DATABASE", 1)) return RestoreDatabase();
      return RestoreList();
    }
    // Only in the first statement, and only when the option is set: a statement starting with a
    // non-reserved name, such as a bare procedure name, is parsed as a procedure call.
    if (first && options_.first_batch_exec_shorthand && IsIdentifier()) return Exec();
    Fail();
  }

  std::shared_ptr<SelectStmt> SelectStatement() {
    auto s = Select();
    return s;
  }

  // Clauses are read in a fixed order: DISTINCT or ALL, TOP, items, FROM, WHERE, GROUP BY, HAVING,
  // then either UNION or ORDER BY. UNION parses the right side recursively and returns, so an
  // ORDER BY lands on the last SELECT in the chain. "SELECT a FROM t UNION ALL SELECT b FROM u
  // ORDER BY 1" gives union_all true, and the nested select holds the order_by.
  std::shared_ptr<SelectStmt> Select() {
    auto s = std::make_shared<SelectStmt>();
    ExpectWord("SELECT");
    if (AcceptWord("DISTINCT")) {
      s->distinct = true;
    } else {
      AcceptWord("ALL");
    }
    if (AcceptWord("TOP")) {
      // In parentheses, TOP takes any expression. Without them it takes only an integer literal,
      // so TOP 5 passes while TOP @n fails.
      if (AcceptOp("(")) {
        s->top = Expression();
        ExpectOp(")");
      } else {
        if (Peek().kind != TokenKind::kInteger) Fail();
        s->top = Primary();
      }
    }
    do {
      s->items.push_back(SelectItemAt());
    } while (AcceptOp(","));
    if (AcceptWord("FROM")) {
      FromClause(s->from);
    }
    if (AcceptWord("WHERE")) s->where = Expression();
    if (IsWord("GROUP")) {
      ++p_;
      ExpectWord("BY");
      do {
        s->group_by.push_back(Expression());
      } while (AcceptOp(","));
    }
    if (AcceptWord("HAVING")) s->having = Expression();
    if (IsWord("UNION")) {
      ++p_;
      s->union_all = AcceptWord("ALL");
      s->union_next = Select();
      return s;
    }
    if (IsWord("ORDER")) {
      ++p_;
      ExpectWord("BY");
      do {
        OrderItem o;
        o.expr = Expression();
        if (AcceptWord("DESC")) {
          o.desc = true;
        } else {
          AcceptWord("ASC");
        }
        s->order_by.push_back(std::move(o));
      } while (AcceptOp(","));
    }
    return s;
  }

  // Tries the forms in order: a bare *, qualifier.*, alias = expression, then expression with an
  // optional alias.
  SelectItem SelectItemAt() {
    SelectItem item;
    if (IsOp("*")) {
      ++p_;
      item.star = true;
      return item;
    }
    // qualifier.* (one to three parts)
    {
      // Scans ahead without moving p_. For "t.*", k moves from 0 to 2, finds '*' and advances p_
      // by 3. If no '*' follows the dots, p_ is left alone and the item parses as an expression
      // such as t.col.
      size_t k = 0;
      std::vector<std::string> q;
      while (IsIdentifier(k) && IsOp(".", k + 1)) {
        q.push_back(Peek(k).text);
        k += 2;
        if (IsOp("*", k)) {
          p_ += k + 1;
          item.star = true;
          item.star_qualifier = q;
          return item;
        }
      }
    }
    // alias = expression
    if ((IsIdentifier() || Peek().kind == TokenKind::kString) && IsOp("=", 1)) {
      item.alias = Peek().text;
      item.has_alias = true;
      p_ += 2;
      item.expr = Expression();
      return item;
    }
    item.expr = Expression();
    if (AcceptWord("AS")) {
      if (!IsIdentifier() && Peek().kind != TokenKind::kString) Fail();
      item.alias = t_[p_++].text;
      item.has_alias = true;
    } else if (IsIdentifier() || Peek().kind == TokenKind::kString) {
      item.alias = t_[p_++].text;
      item.has_alias = true;
    }
    return item;
  }

  // A derived table must contain a SELECT and must have an alias, while the AS is optional. A
  // named table may have an alias, with or without AS.
  TableSource Source() {
    TableSource src;
    if (IsOp("(")) {
      ++p_;
      if (!IsWord("SELECT")) Fail();
      src.derived = Select();
      ExpectOp(")");
      AcceptWord("AS");
      src.alias = Identifier();
      return src;
    }
    src.name = Name();
    if (AcceptWord("AS")) {
      src.alias = Identifier();
    } else if (IsIdentifier()) {
      src.alias = Identifier();
    }
    // Needs both WITH and '(' so that a WITH not followed by a parenthesis is left for the caller.
    // The hints are checked against the fixed set but are not stored in src.
    if (IsWord("WITH") && IsOp("(", 1)) {  // table hints such as WITH (NOLOCK)
      p_ += 2;
      do {
        const std::string hint = Upper(Identifier());
        static const std::set<std::string> kHints = {
            "NOLOCK",  "READUNCOMMITTED", "ROWLOCK", "UPDLOCK", "HOLDLOCK",
            "TABLOCK", "READPAST",        "XLOCK",   "PAGLOCK", "READCOMMITTED"};
        if (!kHints.count(hint)) FailAt(p_ - 1);
      } while (AcceptOp(","));
      ExpectOp(")");
    }
    return src;
  }

  // The first source keeps the default join. A comma and CROSS JOIN both add a cross join; JOIN,
  // INNER JOIN, LEFT [OUTER] JOIN and RIGHT [OUTER] JOIN need an ON condition. Any other token
  // ends the clause without being consumed.
  void FromClause(std::vector<FromItem>& from) {
    FromItem first;
    first.source = Source();
    from.push_back(std::move(first));
    for (;;) {
      FromItem item;
      if (AcceptOp(",")) {
        item.join = JoinType::kCross;
        item.source = Source();
        from.push_back(std::move(item));
        continue;
      }
      if (IsWord("CROSS")) {
        ++p_;
        ExpectWord("JOIN");
        item.join = JoinType::kCross;
        item.source = Source();
        from.push_back(std::move(item));
        continue;
      }
      if (IsWord("JOIN") || IsWord("INNER")) {
        if (AcceptWord("INNER")) {
          ExpectWord("JOIN");
        } else {
          ++p_;
        }
        item.join = JoinType::kInner;
      } else if (IsWord("LEFT") || IsWord("RIGHT")) {
        item.join = IsWord("LEFT") ? JoinType::kLeft : JoinType::kRight;
        ++p_;
        AcceptWord("OUTER");
        ExpectWord("JOIN");
      } else {
        return;
      }
      item.source = Source();
      ExpectWord("ON");
      item.on = Expression();
      from.push_back(std::move(item));
    }
  }

  // INTO and the column list are optional. The statement then needs exactly one of VALUES rows, a
  // SELECT, or DEFAULT VALUES, and anything else fails.
  InsertStmt Insert() {
    ExpectWord("INSERT");
    InsertStmt s;
    AcceptWord("INTO");
    s.table = Name();
    if (IsOp("(")) {
      ++p_;
      do {
        s.columns.push_back(Identifier());
      } while (AcceptOp(","));
      ExpectOp(")");
    }
    if (AcceptWord("VALUES")) {
      do {
        ExpectOp("(");
        std::vector<ExprPtr> row;
        do {
          // DEFAULT inside a VALUES row becomes a function node with the text "DEFAULT", so it
          // fits in the row of expressions.
          if (IsWord("DEFAULT")) {
            ++p_;
            auto e = std::make_unique<Expr>();
            e->kind = ExprKind::kFunction;
            e->text = "DEFAULT";
            row.push_back(std::move(e));
          } else {
            row.push_back(Expression());
          }
        } while (AcceptOp(","));
        ExpectOp(")");
        s.rows.push_back(std::move(row));
      } while (AcceptOp(","));
    } else if (IsWord("SELECT")) {
      s.select = Select();
    } else if (IsWord("DEFAULT")) {
      ++p_;
      ExpectWord("VALUES");
      s.default_values = true;
    } else {
      Fail();
    }
    return s;
  }

  // TOP needs parentheses here. A qualified t.col target drops its qualifier, keeping only col.
  // After the SET list only WHERE is read.
  UpdateStmt Update() {
    ExpectWord("UPDATE");
    UpdateStmt s;
    if (AcceptWord("TOP")) {
      ExpectOp("(");
      s.top = Expression();
      ExpectOp(")");
    }
    s.table = Name();
    ExpectWord("SET");
    do {
      std::string col = Identifier();
      if (IsOp(".")) {  // table.column = ...
        ++p_;
        col = Identifier();
      }
      ExpectOp("=");
      s.sets.emplace_back(col, Expression());
    } while (AcceptOp(","));
    if (AcceptWord("WHERE")) s.where = Expression();
    return s;
  }

  // FROM is optional, so "DELETE t WHERE ..." and "DELETE FROM t WHERE ..." parse the same way.
  DeleteStmt Delete() {
    ExpectWord("DELETE");
    DeleteStmt s;
    if (AcceptWord("TOP")) {
      ExpectOp("(");
      s.top = Expression();
      ExpectOp(")");
    }
    AcceptWord("FROM");
    s.table = Name();
    if (AcceptWord("WHERE")) s.where = Expression();
    return s;
  }

  // The type name is upper-cased and may be quoted. The length may be (n), (p, s) or, from major
  // version 9, (max). For example, decimal(10,2) gives DECIMAL with length 10 and scale 2. On
  // earlier versions "max" is not an integer, so it fails.
  TypeSpec Type() {
    TypeSpec t;
    if (Peek().kind != TokenKind::kIdent && Peek().kind != TokenKind::kQuotedIdent) Fail();
    t.name = Upper(t_[p_++].text);
    if (IsOp("(")) {
      ++p_;
      t.has_length = true;
      // The max types came with 2005: on 2000 "max" is just a syntax error.
      if (options_.major_version >= 9 && AcceptWord("MAX")) {
        t.max = true;
      } else {
        if (Peek().kind != TokenKind::kInteger) Fail();
        t.length = std::stoi(t_[p_++].text);
        if (AcceptOp(",")) {
          if (Peek().kind != TokenKind::kInteger) Fail();
          t.scale = std::stoi(t_[p_++].text);
        }
      }
      ExpectOp(")");
    }
    return t;
  }

  // Accepts only a '-' sign, not '+', followed by an integer literal.
  int64_t SignedInteger() {
    bool neg = false;
    if (AcceptOp("-")) neg = true;
    if (Peek().kind != TokenKind::kInteger) Fail();
    const int64_t v = std::stoll(t_[p_++].text);
    return neg ? -v : v;
  }

  // After the name and type, attributes may come in any order until an unrecognized token ends the
  // column. nullability becomes 1 for NULL and 2 for NOT NULL, and a later attribute overwrites an
  // earlier one. DEFAULT reads an Additive expression, so no comparison or AND is taken into it.
  // The COLLATE name is read and then dropped. IDENTITY may carry (seed, increment), as in
  // IDENTITY(1,-1).
  ColumnDef Column() {
    ColumnDef c;
    c.name = Identifier();
    c.type = Type();
    for (;;) {
      if (AcceptWord("IDENTITY")) {
        c.identity = true;
        if (AcceptOp("(")) {
          c.seed = SignedInteger();
          ExpectOp(",");
          c.increment = SignedInteger();
          ExpectOp(")");
        }
      } else if (AcceptWord("NULL")) {
        c.nullability = 1;
      } else if (IsWord("NOT") && IsWord("NULL", 1)) {
        p_ += 2;
        c.nullability = 2;
      } else if (AcceptWord("CONSTRAINT")) {
        c.constraint_name = Identifier();
      } else if (AcceptWord("PRIMARY")) {
        ExpectWord("KEY");
        if (!AcceptWord("CLUSTERED")) AcceptWord("NONCLUSTERED");
        c.primary_key = true;
      } else if (AcceptWord("UNIQUE")) {
        if (!AcceptWord("CLUSTERED")) AcceptWord("NONCLUSTERED");
        c.unique = true;
      } else if (AcceptWord("DEFAULT")) {
        c.default_value = Additive();
      } else if (AcceptWord("COLLATE")) {
        Identifier();
      } else {
        return c;
      }
    }
  }

  // Each column may carry ASC or DESC, which is accepted and then dropped.
  std::vector<std::string> ColumnList() {
    std::vector<std::string> cols;
    ExpectOp("(");
    do {
      cols.push_back(Identifier());
      if (!AcceptWord("ASC")) AcceptWord("DESC");
    } while (AcceptOp(","));
    ExpectOp(")");
    return cols;
  }

  StatementBody Create() {
    ExpectWord("CREATE");
    if (AcceptWord("VIEW")) {
      CreateViewStmt v;
      v.view = Name();
      if (AcceptOp("(")) {
        do {
          v.columns.push_back(Identifier());
        } while (AcceptOp(","));
        ExpectOp(")");
      }
      ExpectWord("AS");
      if (!IsWord("SELECT")) Fail();
      // The view text runs from the SELECT token's offset up to the offset of the next token, so
      // comments before that token are included. Only trailing spaces and newlines are trimmed:
      // "CREATE VIEW v AS SELECT 1\n" ends at kEnd and leaves "SELECT 1".
      const size_t from = Peek().offset;
      v.select = Select();
      v.select_text = sql_.substr(from, Peek().offset - from);
      while (!v.select_text.empty() &&
             (v.select_text.back() == ' ' || v.select_text.back() == '\n'))
        v.select_text.pop_back();
      AcceptOp(";");
      if (!AtEnd()) Fail();  // a view's text runs to the end of the batch
      return v;
    }
    // Each element is a table-level PRIMARY KEY, a UNIQUE, or a column. A CONSTRAINT name is
    // allowed only before PRIMARY KEY or UNIQUE, and for UNIQUE it is dropped. A second
    // table-level primary key fails.
    if (AcceptWord("TABLE")) {
      CreateTableStmt s;
      s.table = Name();
      ExpectOp("(");
      do {
        std::string constraint;
        if (AcceptWord("CONSTRAINT")) constraint = Identifier();
        if (AcceptWord("PRIMARY")) {
          ExpectWord("KEY");
          if (!AcceptWord("CLUSTERED")) AcceptWord("NONCLUSTERED");
          if (!s.primary_key.empty()) Fail();
          s.primary_key = ColumnList();
          s.pk_name = constraint;
        } else if (AcceptWord("UNIQUE")) {
          if (!AcceptWord("CLUSTERED")) AcceptWord("NONCLUSTERED");
          s.uniques.push_back(ColumnList());
        } else {
          if (!constraint.empty()) Fail();
          s.columns.push_back(Column());
        }
      } while (AcceptOp(","));
      ExpectOp(")");
      return s;
    }
    // Anything other than VIEW or TABLE is parsed as an index, so "CREATE FOO" fails where INDEX
    // is expected.
    CreateIndexStmt s;
    s.unique = AcceptWord("UNIQUE");
    if (!AcceptWord("CLUSTERED")) AcceptWord("NONCLUSTERED");
    ExpectWord("INDEX");
    s.name = Identifier();
    ExpectWord("ON");
    s.table = Name();
    s.columns = ColumnList();
    return s;
  }

  // ALTER TABLE takes ADD followed by comma-separated column definitions. ALTER DATABASE takes a
  // name or CURRENT, then SET RECOVERY with FULL, SIMPLE or BULK_LOGGED. The WITH termination
  // options are checked but not stored, and with CURRENT no database name is set.
  StatementBody Alter() {
    ExpectWord("ALTER");
    if (AcceptWord("TABLE")) {
      AlterTableAddStmt s;
      s.table = Name();
      ExpectWord("ADD");
      do {
        s.columns.push_back(Column());
      } while (AcceptOp(","));
      return s;
    }
    ExpectWord("DATABASE");
    AlterDatabaseStmt s;
    if (!AcceptWord("CURRENT")) s.database = Identifier();
    ExpectWord("SET");
    ExpectWord("RECOVERY");
    if (IsWord("FULL") || IsWord("SIMPLE") || IsWord("BULK_LOGGED")) {
      s.recovery = Upper(t_[p_++].text);
    } else {
      Fail();
    }
    if (AcceptWord("WITH")) {
      if (AcceptWord("NO_WAIT")) {
      } else if (AcceptWord("ROLLBACK")) {
        if (AcceptWord("AFTER")) {
          if (Peek().kind != TokenKind::kInteger) Fail();
          ++p_;
          AcceptWord("SECONDS");
        } else {
          ExpectWord("IMMEDIATE");
        }
      } else {
        Fail();
      }
    }
    return s;
  }

  // DROP DATABASE takes plain identifiers, while VIEW and TABLE take multi-part names. IF EXISTS
  // is found by a two-token lookahead. Any other word after DROP must be TABLE.
  StatementBody Drop() {
    ExpectWord("DROP");
    if (AcceptWord("DATABASE")) {
      DropDatabaseStmt d;
      if (IsWord("IF") && IsWord("EXISTS", 1)) {
        p_ += 2;
        d.if_exists = true;
      }
      do {
        d.databases.push_back(Identifier());
      } while (AcceptOp(","));
      return d;
    }
    if (AcceptWord("VIEW")) {
      DropViewStmt v;
      if (IsWord("IF") && IsWord("EXISTS", 1)) {
        p_ += 2;
        v.if_exists = true;
      }
      do {
        v.views.push_back(Name());
      } while (AcceptOp(","));
      return v;
    }
    ExpectWord("TABLE");
    DropTableStmt s;
    if (IsWord("IF") && IsWord("EXISTS", 1)) {
      p_ += 2;
      s.if_exists = true;
    }
    do {
      s.tables.push_back(Name());
    } while (AcceptOp(","));
    return s;
  }

  StatementBody Truncate() {
    ExpectWord("TRUNCATE");
    ExpectWord("TABLE");
    TruncateTableStmt s;
    s.table = Name();
    return s;
  }

  StatementBody Use() {
    ExpectWord("USE");
    UseStmt s;
    s.database = Identifier();
    return s;
  }

  // The option word is upper-cased and then dispatched on. TRANSACTION ISOLATION LEVEL joins a run
  // of known words with spaces, such as "READ COMMITTED". STATISTICS adds its kind to the option,
  // giving "STATISTICS IO" with the value ON or OFF. Numeric options store the decimal text, such
  // as "-1". Every other option must be in kOnOff or raises error 195, which names the option as
  // written.
  StatementBody Set() {
    ExpectWord("SET");
    SetStmt s;
    if (Peek().kind != TokenKind::kIdent) Fail();
    s.option = Upper(t_[p_++].text);
    static const std::set<std::string> kOnOff = {"NOCOUNT",
                                                 "ANSI_WARNINGS",
                                                 "ANSI_NULLS",
                                                 "QUOTED_IDENTIFIER",
                                                 "ANSI_PADDING",
                                                 "ANSI_NULL_DFLT_ON",
                                                 "ANSI_NULL_DFLT_OFF",
                                                 "CONCAT_NULL_YIELDS_NULL",
                                                 "ARITHABORT",
                                                 "NUMERIC_ROUNDABORT",
                                                 "IMPLICIT_TRANSACTIONS",
                                                 "XACT_ABORT",
                                                 "CURSOR_CLOSE_ON_COMMIT",
                                                 "ANSI_DEFAULTS",
                                                 "FMTONLY",
                                                 "NOEXEC",
                                                 "PARSEONLY",
                                                 "NO_BROWSETABLE",
                                                 "FORCEPLAN",
                                                 "REMOTE_PROC_TRANSACTIONS",
                                                 "SHOWPLAN_ALL",
                                                 "SHOWPLAN_TEXT",
                                                 "SHOWPLAN_XML"};
    if (s.option == "TRANSACTION") {
      ExpectWord("ISOLATION");
      ExpectWord("LEVEL");
      std::string level;
      while (Peek().kind == TokenKind::kIdent && !IsOp(";")) {
        const std::string w = Upper(Peek().text);
        if (w != "READ" && w != "COMMITTED" && w != "UNCOMMITTED" && w != "REPEATABLE" &&
            w != "SERIALIZABLE" && w != "SNAPSHOT")
          break;
        level += (level.empty() ? "" : " ") + w;
        ++p_;
      }
      if (level.empty()) Fail();
      s.value = level;
      return s;
    }
    if (s.option == "STATISTICS") {  // STATISTICS IO | TIME | PROFILE | XML, ON or OFF
      const std::string what = Peek().kind == TokenKind::kIdent ? Upper(Peek().text) : "";
      if (what != "IO" && what != "TIME" && what != "PROFILE" && what != "XML") Fail();
      ++p_;
      s.option += " " + what;
      if (!IsWord("ON") && !IsWord("OFF")) Fail();
      s.value = Upper(t_[p_++].text);
      return s;
    }
    if (s.option == "TEXTSIZE" || s.option == "LOCK_TIMEOUT" || s.option == "ROWCOUNT" ||
        s.option == "DATEFIRST") {
      s.value = std::to_string(SignedInteger());
      return s;
    }
    if (s.option == "DATEFORMAT" || s.option == "LANGUAGE" || s.option == "DEADLOCK_PRIORITY") {
      if (Peek().kind == TokenKind::kIdent || Peek().kind == TokenKind::kString ||
          Peek().kind == TokenKind::kQuotedIdent) {
        s.value = t_[p_++].text;
      } else {
        s.value = std::to_string(SignedInteger());
      }
      return s;
    }
    if (!kOnOff.count(s.option)) {
      throw SqlError{195, 15, 1, "'" + t_[p_ - 1].text + "' is not a recognized SET option."};
    }
    if (IsWord("ON") || IsWord("OFF")) {
      s.value = Upper(t_[p_++].text);
    } else {
      Fail();
    }
    return s;
  }

  // Arguments are literals only, never expressions. Quoted names and bare words become string
  // arguments, NULL becomes a null, and a '-' before a number folds into it, so -5 gives the text
  // "-5". The argument list ends at the batch end, at ';', or at a reserved word, so "EXEC p
  // SELECT 1" leaves the SELECT for the next statement.
  ExecStmt Exec() {
    ExecStmt s;
    if (Peek().kind == TokenKind::kVariable) Fail();  // EXEC @status = proc: not implemented
    s.proc = Name();
    if (AtEnd() || IsOp(";")) return s;
    if (Peek().kind == TokenKind::kIdent && IsReserved(Upper(Peek().text))) return s;
    do {
      if (Peek().kind == TokenKind::kVariable && IsOp("=", 1)) Fail();  // named: not implemented
      const Token& t = Peek();
      auto e = std::make_unique<Expr>();
      e->near = t.raw;
      switch (t.kind) {
        case TokenKind::kString:
          e->kind = ExprKind::kString;
          break;
        case TokenKind::kNString:
          e->kind = ExprKind::kNString;
          break;
        case TokenKind::kInteger:
          e->kind = ExprKind::kInteger;
          break;
        case TokenKind::kDecimal:
          e->kind = ExprKind::kDecimal;
          break;
        case TokenKind::kFloat:
          e->kind = ExprKind::kFloat;
          break;
        case TokenKind::kQuotedIdent:
          e->kind = ExprKind::kString;
          break;
        case TokenKind::kIdent:
          if (Upper(t.text) == "NULL") {
            e->kind = ExprKind::kNull;
          } else if (IsReserved(Upper(t.text))) {
            Fail();
          } else {
            e->kind = ExprKind::kString;  // an unquoted word is a character argument
          }
          break;
        case TokenKind::kOp:
          if (t.text == "-" &&
              (Peek(1).kind == TokenKind::kInteger || Peek(1).kind == TokenKind::kDecimal)) {
            ++p_;
            e->kind = Peek().kind == TokenKind::kInteger ? ExprKind::kInteger : ExprKind::kDecimal;
            e->text = "-" + Peek().text;
            ++p_;
            s.args.push_back(std::move(e));
            // continue in a do-while jumps to the loop condition, so a comma is still needed
            // before the next argument.
            continue;
          }
          Fail();
        default:
          Fail();
      }
      e->text = t.text;
      ++p_;
      s.args.push_back(std::move(e));
    } while (AcceptOp(","));
    return s;
  }

  // The command word is upper-cased. Parenthesized arguments are optional, and empty parentheses
  // are allowed. WITH accepts only NO_INFOMSGS and ALL_ERRORMSGS, and any other word fails at that
  // word.
  DbccStmt Dbcc() {
    ExpectWord("DBCC");
    DbccStmt s;
    if (Peek().kind != TokenKind::kIdent) Fail();
    s.command = Upper(t_[p_++].text);
    if (AcceptOp("(")) {
      if (!IsOp(")")) {
        do {
          s.args.push_back(Expression());
        } while (AcceptOp(","));
      }
      ExpectOp(")");
    }
    if (AcceptWord("WITH")) {
      do {
        const std::string w = Upper(Identifier());
        if (w == "NO_INFOMSGS") {
          s.no_infomsgs = true;
        } else if (w == "ALL_ERRORMSGS") {
          s.all_errormsgs = true;
        } else {
          FailAt(p_ - 1);
        }
      } while (AcceptOp(","));
    }
    return s;
  }

  // Returns the value without quotes. Callers note whether it was an N'...' string by peeking
  // before they call this.
  std::string StringLiteral() {
    if (Peek().kind != TokenKind::kString && Peek().kind != TokenKind::kNString) Fail();
    return t_[p_++].text;
  }

  // Option words are recorded in lower case, in the order written. INIT and FORMAT both set init.
  // COMPRESSION needs major version 10 or later. TRUNCATE_ONLY and NO_LOG apply only to LOG and
  // only below version 10. DIFFERENTIAL with LOG falls through to error 155. MEDIANAME and
  // MEDIADESCRIPTION values, and the STATS number, are consumed and then dropped.
  BackupStmt Backup() {
    ExpectWord("BACKUP");
    BackupStmt s;
    if (AcceptWord("LOG")) {
      s.log = true;
    } else {
      ExpectWord("DATABASE");
    }
    s.database = Identifier();
    if (AcceptWord("TO")) {
      ExpectWord("DISK");
      ExpectOp("=");
      s.has_disk = true;
      s.disk_unicode = Peek().kind == TokenKind::kNString;
      s.disk = StringLiteral();
    }
    if (AcceptWord("WITH")) {
      do {
        if (Peek().kind != TokenKind::kIdent) Fail();
        // The reference into t_ stays valid because the tokens are never changed during parsing,
        // so the lambda can quote the option as written.
        const Token& opt = t_[p_];
        const std::string w = Upper(opt.text);
        ++p_;
        const auto unknown = [&] {
          throw SqlError{155, 15, 1, "'" + opt.text + "' is not a recognized BACKUP option."};
        };
        std::string lower = w;
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        s.options.push_back(lower);
        if (w == "INIT" || w == "FORMAT") {
          s.init = true;
        } else if (w == "NOINIT" || w == "SKIP" || w == "NOSKIP" || w == "NOUNLOAD" ||
                   w == "UNLOAD" || w == "NOFORMAT" || w == "CHECKSUM" || w == "NO_CHECKSUM" ||
                   w == "STOP_ON_ERROR" || w == "CONTINUE_AFTER_ERROR" || w == "REWIND" ||
                   w == "NOREWIND") {
        } else if (w == "DIFFERENTIAL" && !s.log) {
          s.differential = true;
        } else if (w == "COPY_ONLY") {
          s.copy_only = true;
        } else if (w == "COMPRESSION" || w == "NO_COMPRESSION") {
          if (options_.major_version < 10) unknown();
          s.compression = w == "COMPRESSION";
        } else if ((w == "TRUNCATE_ONLY" || w == "NO_LOG") && s.log) {
          if (options_.major_version >= 10) unknown();
          s.truncate_only = true;
        } else if (w == "NAME" || w == "DESCRIPTION" || w == "MEDIANAME" ||
                   w == "MEDIADESCRIPTION") {
          ExpectOp("=");
          const bool unicode = Peek().kind == TokenKind::kNString;
          const std::string v = StringLiteral();
          if (w == "NAME") {
            s.name = v;
            s.name_unicode = unicode;
          }
          if (w == "DESCRIPTION") s.description = v;
        } else if (w == "STATS") {
          if (AcceptOp("=")) {
            if (Peek().kind != TokenKind::kInteger) Fail();
            ++p_;
          }
        } else {
          unknown();
        }
      } while (AcceptOp(","));
    }
    // A disk is required unless TRUNCATE_ONLY is set. For example, "BACKUP LOG db WITH
    // TRUNCATE_ONLY" passes on version 9 with no TO DISK.
    if (!s.has_disk && !s.truncate_only) Fail();
    return s;
  }

  // The WITH options of a RESTORE, each handed to `option` (upper case) to consume its value;
  // an option it does not take is 155, as SQL Server names it.
  template <typename Take>
  void RestoreOptions(Take option) {
    // The option word is consumed before the callback runs, and the callback then reads any "=
    // value" itself. If it returns false, the option is rejected.
    if (!AcceptWord("WITH")) return;
    do {
      if (Peek().kind != TokenKind::kIdent) Fail();
      const Token& opt = t_[p_++];
      if (!option(Upper(opt.text)))
        throw SqlError{155, 15, 1, "'" + opt.text + "' is not a recognized RESTORE option."};
    } while (AcceptOp(","));
  }

  // Reads the "= n" form; n must be an unsigned integer literal.
  int64_t IntegerValue() {
    ExpectOp("=");
    if (Peek().kind != TokenKind::kInteger) Fail();
    return std::stoll(t_[p_++].text);
  }

  // Only CHECKSUM and NO_CHECKSUM are accepted as options.
  RestoreVerifyOnlyStmt RestoreVerifyOnly() {
    ExpectWord("RESTORE");
    ExpectWord("VERIFYONLY");
    ExpectWord("FROM");
    ExpectWord("DISK");
    ExpectOp("=");
    RestoreVerifyOnlyStmt s;
    s.disk_unicode = Peek().kind == TokenKind::kNString;
    s.disk = StringLiteral();
    RestoreOptions([&](const std::string& w) {
      if (w == "CHECKSUM") s.checksum = true;
      return w == "CHECKSUM" || w == "NO_CHECKSUM";
    });
    return s;
  }

  // MOVE 'logical' TO 'physical' adds a pair. STATS without '=' stores 10. NOUNLOAD and CHECKSUM
  // are accepted with no effect. recovery is kept only for the device check below.
  RestoreDatabaseStmt RestoreDatabase() {
    ExpectWord("RESTORE");
    ExpectWord("DATABASE");
    RestoreDatabaseStmt s;
    s.database = Identifier();
    if (AcceptWord("FROM")) {
      ExpectWord("DISK");
      ExpectOp("=");
      s.has_disk = true;
      s.disk_unicode = Peek().kind == TokenKind::kNString;
      s.disk = StringLiteral();
    }
    bool recovery = false;
    RestoreOptions([&](const std::string& w) {
      if (w == "FILE") {
        s.file = IntegerValue();
      } else if (w == "MOVE") {
        const std::string logical = StringLiteral();
        ExpectWord("TO");
        s.moves.emplace_back(logical, StringLiteral());
      } else if (w == "REPLACE") {
        s.replace = true;
      } else if (w == "NORECOVERY") {
        s.norecovery = true;
      } else if (w == "RECOVERY") {
        recovery = true;
      } else if (w == "STATS") {
        s.stats = IsOp("=") ? IntegerValue() : 10;
      } else {
        return w == "NOUNLOAD" || w == "CHECKSUM";
      }
      return true;
    });
    // Without a device only the recovery of a database left restoring is a statement.
    if (!s.has_disk && (!recovery || s.norecovery)) Fail();
    return s;
  }

  // Reached for any RESTORE that is neither VERIFYONLY nor DATABASE, so the next word must be
  // FILELISTONLY or HEADERONLY. Only the FILE option is accepted.
  RestoreListStmt RestoreList() {
    ExpectWord("RESTORE");
    RestoreListStmt s;
    if (AcceptWord("FILELISTONLY")) {
      s.file_list = true;
    } else {
      ExpectWord("HEADERONLY");
    }
    ExpectWord("FROM");
    ExpectWord("DISK");
    ExpectOp("=");
    s.disk_unicode = Peek().kind == TokenKind::kNString;
    s.disk = StringLiteral();
    RestoreOptions([&](const std::string& w) {
      if (w != "FILE") return false;
      s.file = IntegerValue();
      return true;
    });
    return s;
  }

  // ---- expressions ----
  ExprPtr Node(ExprKind kind, const std::string& near) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->near = near;
    return e;
  }

  ExprPtr Expression() { return Or(); }

  // The loop is left-associative, so "a OR b OR c" becomes Or(Or(a, b), c). AND binds tighter
  // because each operand comes from And.
  ExprPtr Or() {
    ExprPtr left = And();
    while (IsWord("OR")) {
      const std::string near = t_[p_++].raw;
      auto e = Node(ExprKind::kOr, near);
      e->args.push_back(std::move(left));
      e->args.push_back(And());
      left = std::move(e);
    }
    return left;
  }

  ExprPtr And() {
    ExprPtr left = Not();
    while (IsWord("AND")) {
      const std::string near = t_[p_++].raw;
      auto e = Node(ExprKind::kAnd, near);
      e->args.push_back(std::move(left));
      e->args.push_back(Not());
      left = std::move(e);
    }
    return left;
  }

  // Recursion lets NOT NOT x nest, and NOT applies to a whole predicate.
  ExprPtr Not() {
    if (IsWord("NOT")) {
      const std::string near = t_[p_++].raw;
      auto e = Node(ExprKind::kNot, near);
      e->args.push_back(Not());
      return e;
    }
    return Predicate();
  }

  // Comparison operands are Additive, so only one comparison is read: in "a = b = c" the second
  // '=' is left for the caller. BETWEEN takes its own AND, so "x BETWEEN 1 AND 2 AND y = 3" groups
  // as (x BETWEEN 1 AND 2) AND (y = 3). A NOT is taken here only when LIKE, IN or BETWEEN follows
  // it.
  ExprPtr Predicate() {
    if (IsWord("EXISTS")) {
      const std::string near = t_[p_++].raw;
      ExpectOp("(");
      auto e = Node(ExprKind::kExists, near);
      e->subquery = Select();
      ExpectOp(")");
      return e;
    }
    ExprPtr left = Additive();
    static const std::set<std::string> kCompare = {"=",  "<>", "!=", "<", ">",
                                                   "<=", ">=", "!<", "!>"};
    if (Peek().kind == TokenKind::kOp && kCompare.count(Peek().text)) {
      auto e = Node(ExprKind::kCompare, left->near);
      e->text = t_[p_++].text;
      e->args.push_back(std::move(left));
      e->args.push_back(Additive());
      return e;
    }
    if (IsWord("IS")) {
      ++p_;
      auto e = Node(ExprKind::kIsNull, left->near);
      e->negated = AcceptWord("NOT");
      ExpectWord("NULL");
      e->args.push_back(std::move(left));
      return e;
    }
    bool negated = false;
    if (IsWord("NOT") && (IsWord("LIKE", 1) || IsWord("IN", 1) || IsWord("BETWEEN", 1))) {
      ++p_;
      negated = true;
    }
    if (AcceptWord("LIKE")) {
      auto e = Node(ExprKind::kLike, left->near);
      e->negated = negated;
      e->args.push_back(std::move(left));
      e->args.push_back(Additive());
      if (AcceptWord("ESCAPE")) e->args.push_back(Additive());
      return e;
    }
    if (AcceptWord("IN")) {
      ExpectOp("(");
      ExprPtr e;
      if (IsWord("SELECT")) {
        e = Node(ExprKind::kInSelect, left->near);
        e->subquery = Select();
        e->args.push_back(std::move(left));
      } else {
        e = Node(ExprKind::kInList, left->near);
        e->args.push_back(std::move(left));
        do {
          e->args.push_back(Additive());
        } while (AcceptOp(","));
      }
      ExpectOp(")");
      e->negated = negated;
      return e;
    }
    if (AcceptWord("BETWEEN")) {
      auto e = Node(ExprKind::kBetween, left->near);
      e->negated = negated;
      e->args.push_back(std::move(left));
      e->args.push_back(Additive());
      ExpectWord("AND");
      e->args.push_back(Additive());
      return e;
    }
    if (negated) Fail();
    return left;
  }

  // + - & | ^ share one left-associative level, and Multiplicative binds tighter: "1 + 2 * 3"
  // becomes +(1, *(2, 3)).
  ExprPtr Additive() {
    ExprPtr left = Multiplicative();
    while (IsOp("+") || IsOp("-") || IsOp("&") || IsOp("|") || IsOp("^")) {
      auto e = Node(ExprKind::kBinary, left->near);
      e->text = t_[p_++].text;
      e->args.push_back(std::move(left));
      e->args.push_back(Multiplicative());
      left = std::move(e);
    }
    return left;
  }

  ExprPtr Multiplicative() {
    ExprPtr left = Unary();
    while (IsOp("*") || IsOp("/") || IsOp("%")) {
      auto e = Node(ExprKind::kBinary, left->near);
      e->text = t_[p_++].text;
      e->args.push_back(std::move(left));
      e->args.push_back(Unary());
      left = std::move(e);
    }
    return left;
  }

  // Since Unary sits below Multiplicative, "-2 * 3" folds -2 into a literal first. A '+' or '~',
  // or a '-' before anything that is not a number, becomes a kUnary node, which nests for "- -x".
  ExprPtr Unary() {
    if (IsOp("-") || IsOp("+") || IsOp("~")) {
      const Token& t = t_[p_++];
      // A signed number literal stays a literal (so -2147483648 is an int).
      if (t.text == "-" &&
          (Peek().kind == TokenKind::kInteger || Peek().kind == TokenKind::kDecimal ||
           Peek().kind == TokenKind::kFloat)) {
        ExprPtr lit = Primary();
        lit->text = "-" + lit->text;
        lit->near = "-";
        return lit;
      }
      auto e = Node(ExprKind::kUnary, t.raw);
      e->text = t.text;
      e->args.push_back(Unary());
      return e;
    }
    return Primary();
  }

  // Handles literals, variables, a parenthesized subquery or grouped expression, and names.
  // Grouping parentheses add no node of their own.
  ExprPtr Primary() {
    const Token& t = Peek();
    switch (t.kind) {
      case TokenKind::kString: {
        auto e = Node(ExprKind::kString, t.text);
        e->text = t.text;
        ++p_;
        return e;
      }
      case TokenKind::kNString: {
        auto e = Node(ExprKind::kNString, t.text);
        e->text = t.text;
        ++p_;
        return e;
      }
      case TokenKind::kInteger:
      case TokenKind::kDecimal:
      case TokenKind::kFloat: {
        auto e = Node(t.kind == TokenKind::kInteger   ? ExprKind::kInteger
                      : t.kind == TokenKind::kDecimal ? ExprKind::kDecimal
                                                      : ExprKind::kFloat,
                      t.raw);
        e->text = t.text;
        ++p_;
        return e;
      }
      case TokenKind::kVariable: {
        auto e = Node(ExprKind::kVariable, t.raw);
        e->text = t.text;
        ++p_;
        // A variable directly followed by '(' is rejected.
        if (IsOp("(")) Fail();
        return e;
      }
      case TokenKind::kOp:
        if (t.text == "(") {
          ++p_;
          if (IsWord("SELECT")) {
            auto e = Node(ExprKind::kSubquery, "(");
            e->subquery = Select();
            ExpectOp(")");
            return e;
          }
          ExprPtr inner = Expression();
          ExpectOp(")");
          return inner;
        }
        Fail();
      case TokenKind::kIdent:
      case TokenKind::kQuotedIdent:
        break;
      default:
        Fail();
    }
    // A quoted name gets an empty word here, so [NULL] or [CASE] are read as column names, not
    // keywords.
    const std::string word = t.kind == TokenKind::kIdent ? Upper(t.text) : std::string();
    if (word == "NULL") {
      ++p_;
      return Node(ExprKind::kNull, t.raw);
    }
    if (word == "CASE") return Case();
    // CAST and CONVERT both produce kCast. CONVERT puts the type first and may add a style as a
    // second argument.
    if (word == "CAST") {
      ++p_;
      ExpectOp("(");
      auto e = Node(ExprKind::kCast, t.raw);
      e->args.push_back(Expression());
      ExpectWord("AS");
      e->type = Type();
      ExpectOp(")");
      return e;
    }
    if (word == "CONVERT") {
      ++p_;
      ExpectOp("(");
      auto e = Node(ExprKind::kCast, t.raw);
      e->type = Type();
      ExpectOp(",");
      e->args.push_back(Expression());
      if (AcceptOp(",")) e->args.push_back(Expression());
      ExpectOp(")");
      return e;
    }
    // CURRENT_TIMESTAMP, written without parentheses, becomes the function GETDATE.
    if (word == "CURRENT_TIMESTAMP") {
      ++p_;
      auto e = Node(ExprKind::kFunction, t.raw);
      e->text = "GETDATE";
      return e;
    }
    // Lets these names through before the reserved-word check, but only when '(' follows, so
    // LEFT(x, 2) is a function call.
    if ((word == "LEFT" || word == "RIGHT" || word == "COALESCE" || word == "NULLIF" ||
         word == "USER_NAME") &&
        IsOp("(", 1)) {
      return Function();
    }
    if (t.kind == TokenKind::kIdent && IsReserved(word)) Fail();
    if (IsOp("(", 1)) return Function();
    // A column name may have up to four parts, with empty parts allowed: db..t.c gives {"db", "",
    // "t", "c"}.
    auto e = Node(ExprKind::kColumn, t.raw);
    e->name.push_back(Identifier());
    while (IsOp(".")) {
      ++p_;
      if (IsOp(".")) {
        e->name.emplace_back();
        continue;
      }
      e->name.push_back(Identifier());
    }
    if (e->name.size() > 4) Fail();
    if (IsOp("(")) Fail();  // schema-qualified function calls are not implemented
    return e;
  }

  // The name is upper-cased, and f(*) sets star, as in COUNT(*). The date-part functions take a
  // bare word as their first argument and store it as a string node: DATEADD(day, 1, d) gives the
  // arguments "day", 1, d.
  ExprPtr Function() {
    const Token& t = t_[p_++];
    auto e = Node(ExprKind::kFunction, t.raw);
    e->text = Upper(t.text);
    ExpectOp("(");
    if (IsOp("*")) {
      ++p_;
      e->star = true;
      ExpectOp(")");
      return e;
    }
    if (AcceptWord("DISTINCT")) {
      e->distinct = true;
    } else {
      AcceptWord("ALL");
    }
    if (!IsOp(")")) {
      // DATEADD/DATEDIFF/DATEPART take a bare date part first.
      const bool datepart = e->text == "DATEADD" || e->text == "DATEDIFF" ||
                            e->text == "DATEPART" || e->text == "DATENAME";
      if (datepart) {
        if (Peek().kind != TokenKind::kIdent) Fail();
        auto part = Node(ExprKind::kString, Peek().raw);
        part->text = Peek().text;
        ++p_;
        e->args.push_back(std::move(part));
        // A comma after the date part is needed only if more arguments follow it.
        if (!IsOp(")")) ExpectOp(",");
      }
      if (!IsOp(")")) {
        do {
          e->args.push_back(Expression());
        } while (AcceptOp(","));
      }
    }
    ExpectOp(")");
    return e;
  }

  // The argument layout is: the operand if has_operand, then WHEN/THEN pairs, then the ELSE value
  // if has_else. CASE x WHEN 1 THEN 'a' ELSE 'b' END gives [x, 1, 'a', 'b'].
  ExprPtr Case() {
    auto e = Node(ExprKind::kCase, Peek().raw);
    ++p_;
    if (!IsWord("WHEN")) {
      e->has_operand = true;
      e->args.push_back(Expression());
    }
    // At least one WHEN is required.
    if (!IsWord("WHEN")) Fail();
    while (AcceptWord("WHEN")) {
      e->args.push_back(Expression());
      ExpectWord("THEN");
      e->args.push_back(Expression());
    }
    if (AcceptWord("ELSE")) {
      e->has_else = true;
      e->args.push_back(Expression());
    }
    ExpectWord("END");
    return e;
  }

  const std::string& sql_;
  // The tokens always end with kEnd, so Peek's fallback to back() past the end also returns kEnd.
  std::vector<Token> t_;
  // Index of the next token not yet consumed.
  size_t p_ = 0;
  ParseOptions options_;
};

}  // namespace

// Lexing errors are thrown before any parsing starts. The parser is local, so the referenced text
// outlives it.
std::vector<Statement> ParseBatch(const std::string& sql, const ParseOptions& options) {
  Parser parser(sql, Lex(sql), options);
  return parser.Batch();
}

}  // namespace ardenkeep::standin
