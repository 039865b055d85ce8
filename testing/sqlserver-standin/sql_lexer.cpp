#include "sql_lexer.h"

#include <cctype>
#include <set>

namespace ardenkeep::standin {

// Converts each byte to unsigned char before calling std::toupper, so bytes of 0x80 and above
// never reach it as negative values. The result follows the current C locale, so "select" becomes
// "SELECT".
std::string Upper(const std::string& s) {
  std::string u = s;
  for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// The match is exact, so callers must upper-case the word first: "select" is not found but
// "SELECT" is. The set is built once, on the first call.
bool IsReserved(const std::string& w) {
  static const std::set<std::string> kWords = {"ADD",
                                               "ALL",
                                               "ALTER",
                                               "AND",
                                               "ANY",
                                               "AS",
                                               "ASC",
                                               "AUTHORIZATION",
                                               "BACKUP",
                                               "BEGIN",
                                               "BETWEEN",
                                               "BREAK",
                                               "BROWSE",
                                               "BULK",
                                               "BY",
                                               "CASCADE",
                                               "CASE",
                                               "CHECK",
                                               "CHECKPOINT",
                                               "CLOSE",
                                               "CLUSTERED",
                                               "COALESCE",
                                               "COLLATE",
                                               "COLUMN",
                                               "COMMIT",
                                               "COMPUTE",
                                               "CONSTRAINT",
                                               "CONTAINS",
                                               "CONTINUE",
                                               "CONVERT",
                                               "CREATE",
                                               "CROSS",
                                               "CURRENT",
                                               "CURRENT_DATE",
                                               "CURRENT_TIME",
                                               "CURRENT_TIMESTAMP",
                                               "CURRENT_USER",
                                               "CURSOR",
                                               "DATABASE",
                                               "DBCC",
                                               "DEALLOCATE",
                                               "DECLARE",
                                               "DEFAULT",
                                               "DELETE",
                                               "DENY",
                                               "DESC",
                                               "DISK",
                                               "DISTINCT",
                                               "DISTRIBUTED",
                                               "DOUBLE",
                                               "DROP",
                                               "DUMP",
                                               "ELSE",
                                               "END",
                                               "ERRLVL",
                                               "ESCAPE",
                                               "EXCEPT",
                                               "EXEC",
                                               "EXECUTE",
                                               "EXISTS",
                                               "EXIT",
                                               "EXTERNAL",
                                               "FETCH",
                                               "FILE",
                                               "FILLFACTOR",
                                               "FOR",
                                               "FOREIGN",
                                               "FREETEXT",
                                               "FROM",
                                               "FULL",
                                               "FUNCTION",
                                               "GOTO",
                                               "GRANT",
                                               "GROUP",
                                               "HAVING",
                                               "HOLDLOCK",
                                               "IDENTITY",
                                               "IDENTITYCOL",
                                               "IDENTITY_INSERT",
                                               "IF",
                                               "IN",
                                               "INDEX",
                                               "INNER",
                                               "INSERT",
                                               "INTERSECT",
                                               "INTO",
                                               "IS",
                                               "JOIN",
                                               "KEY",
                                               "KILL",
                                               "LEFT",
                                               "LIKE",
                                               "LINENO",
                                               "LOAD",
                                               "MERGE",
                                               "NATIONAL",
                                               "NOCHECK",
                                               "NONCLUSTERED",
                                               "NOT",
                                               "NULL",
                                               "NULLIF",
                                               "OF",
                                               "OFF",
                                               "OFFSETS",
                                               "ON",
                                               "OPEN",
                                               "OPTION",
                                               "OR",
                                               "ORDER",
                                               "OUTER",
                                               "OVER",
                                               "PERCENT",
                                               "PIVOT",
                                               "PLAN",
                                               "PRIMARY",
                                               "PRINT",
                                               "PROC",
                                               "PROCEDURE",
                                               "PUBLIC",
                                               "RAISERROR",
                                               "READ",
                                               "RECONFIGURE",
                                               "REFERENCES",
                                               "REPLICATION",
                                               "RESTORE",
                                               "RESTRICT",
                                               "RETURN",
                                               "REVERT",
                                               "REVOKE",
                                               "RIGHT",
                                               "ROLLBACK",
                                               "ROWCOUNT",
                                               "ROWGUIDCOL",
                                               "RULE",
                                               "SAVE",
                                               "SCHEMA",
                                               "SELECT",
                                               "SESSION_USER",
                                               "SET",
                                               "SETUSER",
                                               "SHUTDOWN",
                                               "SOME",
                                               "STATISTICS",
                                               "SYSTEM_USER",
                                               "TABLE",
                                               "TEXTSIZE",
                                               "THEN",
                                               "TO",
                                               "TOP",
                                               "TRAN",
                                               "TRANSACTION",
                                               "TRIGGER",
                                               "TRUNCATE",
                                               "UNION",
                                               "UNIQUE",
                                               "UNPIVOT",
                                               "UPDATE",
                                               "UPDATETEXT",
                                               "USE",
                                               "USER",
                                               "VALUES",
                                               "VARYING",
                                               "VIEW",
                                               "WAITFOR",
                                               "WHEN",
                                               "WHERE",
                                               "WHILE",
                                               "WITH",
                                               "WRITETEXT"};
  return kWords.count(w) > 0;
}

namespace {

// Every lexer failure goes through here; only the number and the message vary. The [[noreturn]]
// attribute lets read_delimited end after this call without returning a value.
[[noreturn]] void LexError(int number, const std::string& message) {
  throw SqlError{number, 15, 1, message};
}

// Bytes of 0x80 and above count as letters, so multi-byte UTF-8 names lex as one identifier. '#'
// may start a name such as #t, while digits, '@' and '$' may only follow the first character.
bool IdentStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == '#' || c >= 0x80; }
bool IdentPart(unsigned char c) {
  return std::isalnum(c) || c == '_' || c == '#' || c == '@' || c == '$' || c >= 0x80;
}

}  // namespace

std::vector<Token> Lex(const std::string& sql) {
  std::vector<Token> out;
  size_t i = 0;
  int line = 1;
  const size_t n = sql.size();
  // Reads past the end as 0, so lookaheads such as at(i + 1) or at(i + 2) never index out of
  // range. A 0 byte fails every digit, quote and operator test.
  const auto at = [&](size_t k) -> unsigned char {
    return k < n ? static_cast<unsigned char>(sql[k]) : 0;
  };
  // A string literal or a quoted name from just after its opening quote: runs to the closing
  // character, a doubled closing character standing for one.
  const auto read_delimited = [&](char close, std::string& text) {
    while (i < n) {
      if (sql[i] == close) {
        // A doubled closing character stands for one literal character. For 'it''s', the pair ''
        // appends a single quote and skips both bytes, giving the text it's. A lone closing
        // character ends the token and leaves i just after it.
        if (at(i + 1) == static_cast<unsigned char>(close)) {
          text += close;
          i += 2;
          continue;
        }
        ++i;
        return;
      }
      // Newlines inside a literal or a quoted name still advance the line count, so tokens that
      // follow report the correct line.
      if (sql[i] == '\n') ++line;
      text += sql[i++];
    }
    // Reached only when the text ends before the closing character; the message repeats everything
    // read so far.
    LexError(105, "Unclosed quotation mark after the character string '" + text + "'.");
  };
  while (i < n) {
    const unsigned char c = at(i);
    // Must run before the isspace test, because isspace also matches '\n' and that branch would
    // skip the line count.
    if (c == '\n') {
      ++line;
      ++i;
      continue;
    }
    if (std::isspace(c)) {
      ++i;
      continue;
    }
    // Stops before the '\n', leaving it for the newline branch to count.
    if (c == '-' && at(i + 1) == '-') {
      while (i < n && sql[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && at(i + 1) == '*') {
      int depth = 0;
      do {
        if (at(i) == '/' && at(i + 1) == '*') {
          ++depth;
          i += 2;
        } else if (at(i) == '*' && at(i + 1) == '/') {
          --depth;
          i += 2;
        } else {
          if (at(i) == '\n') ++line;
          ++i;
        }
      } while (depth > 0 && i < n);
      // A depth still above zero when the text runs out means at least one comment was never
      // closed.
      if (depth > 0) LexError(113, "Missing end comment mark '*/'.");
      continue;
    }
    // The line and offset are taken before anything is consumed, so both point at the token's
    // first character.
    Token t;
    t.line = line;
    const size_t start = i;
    t.offset = i;
    // An N or n directly followed by a quote starts a Unicode string, and i skips either 1 or 2
    // characters to reach the body. An N without a quote falls through to the identifier branch.
    if (c == '\'' || ((c == 'N' || c == 'n') && at(i + 1) == '\'')) {
      t.kind = c == '\'' ? TokenKind::kString : TokenKind::kNString;
      i += c == '\'' ? 1 : 2;
      read_delimited('\'', t.text);
    } else if (c == '[' || c == '"') {
      t.kind = TokenKind::kQuotedIdent;
      ++i;
      read_delimited(c == '[' ? ']' : '"', t.text);
    } else if (std::isdigit(c) || (c == '.' && std::isdigit(at(i + 1)))) {
      t.kind = TokenKind::kInteger;
      while (std::isdigit(at(i))) ++i;
      if (at(i) == '.') {
        t.kind = TokenKind::kDecimal;
        ++i;
        while (std::isdigit(at(i))) ++i;
      }
      // The exponent is taken only if a digit follows the 'e' or its sign. So "1e" lexes as
      // integer 1 followed by identifier e. Adding 2 to i skips the 'e' and either its sign or its
      // first digit, and the loop then takes the remaining digits.
      if ((at(i) == 'e' || at(i) == 'E') &&
          (std::isdigit(at(i + 1)) ||
           ((at(i + 1) == '+' || at(i + 1) == '-') && std::isdigit(at(i + 2))))) {
        t.kind = TokenKind::kFloat;
        i += 2;
        while (std::isdigit(at(i))) ++i;
      }
      t.text = sql.substr(start, i - start);
    } else if (c == '@') {
      t.kind = TokenKind::kVariable;
      ++i;
      if (at(i) == '@') ++i;
      while (i < n && IdentPart(at(i))) ++i;
      t.text = sql.substr(start, i - start);
    } else if (IdentStart(c)) {
      t.kind = TokenKind::kIdent;
      while (i < n && IdentPart(at(i))) ++i;
      t.text = sql.substr(start, i - start);
    } else {
      // Two-character operators are matched first, so "<>" in "a<>b" stays one token. At the last
      // byte, substr returns a single character that matches none of them. Any other byte, even an
      // unexpected one, becomes a one-character operator.
      t.kind = TokenKind::kOp;
      static const char* kTwo[] = {"<>", "!=", "<=", ">=", "!<", "!>", "+=", "-=", "*=", "/="};
      std::string two = sql.substr(i, 2);
      bool matched = false;
      for (const char* op : kTwo) {
        if (two == op) {
          matched = true;
          break;
        }
      }
      if (matched) {
        t.text = two;
        i += 2;
      } else {
        t.text = std::string(1, static_cast<char>(c));
        ++i;
      }
    }
    // The raw text is the exact source slice for every kind. For strings it includes the quotes
    // and the doubled quotes, which text does not.
    t.raw = sql.substr(start, i - start);
    out.push_back(std::move(t));
  }
  // The closing kEnd token lets the parser peek without bounds checks. Its offset equals
  // sql.size(), so a slice from any token's offset up to it covers the rest of the batch.
  Token end;
  end.kind = TokenKind::kEnd;
  end.line = line;
  end.offset = sql.size();
  out.push_back(end);
  return out;
}

}  // namespace ardenkeep::standin
