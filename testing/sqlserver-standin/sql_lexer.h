#pragma once

// Tokens of Transact-SQL text: identifiers (bare, [bracketed] with "]]", "double-quoted"),
// string literals ('...' with '' and N'...'), numbers, @variables and @@functions, operators.
// Comments (-- and nested /* */) are skipped.

#include <string>
#include <vector>

#include "sql_types.h"

namespace ardenkeep::standin {

enum class TokenKind {
  kEnd,
  kIdent,        // bare identifier or keyword; text is the name as written
  kQuotedIdent,  // [x] or "x"; text is the name without quotes
  kString,       // 'x'; text is the value
  kNString,      // N'x'
  kInteger,
  kDecimal,   // 1.5
  kFloat,     // 1e5
  kVariable,  // @x or @@x; text as written
  kOp,        // punctuation and operators
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;
  std::string raw;  // as written (for "near '...'")
  int line = 1;
  size_t offset = 0;  // where it starts in the batch
};

// Splits the text into tokens; an unclosed quote or comment is an error (105, 113).
std::vector<Token> Lex(const std::string& sql);

// Reserved keywords of Transact-SQL (upper case); they cannot be bare identifiers.
bool IsReserved(const std::string& upper_word);
std::string Upper(const std::string& s);

}  // namespace ardenkeep::standin
