#include "restore/restore_quoting.h"

#include "common/error.h"
#include "db/sql_helpers.h"

namespace ardenkeep {
namespace {

bool HasControl(const std::string& text) {
  for (const unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// Characters, not bytes: SQL Server's limit of 128 counts UTF-16 units, and a character outside
// the Basic Multilingual Plane (four UTF-8 bytes) takes two.
size_t Utf16Length(const std::string& text) {
  size_t units = 0;
  for (const unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++units;
    if (c >= 0xF0) ++units;
  }
  return units;
}

}  // namespace

std::string UnicodeLiteral(const std::string& text, const std::string& what) {
  if (text.empty()) throw ArdenkeepError("the " + what + " is empty");
  if (HasControl(text)) throw ArdenkeepError("the " + what + " holds a control character");
  return "N'" + DoubleQuotes(text) + "'";
}

std::string QuotedDatabaseName(const std::string& name) {
  if (name.empty()) throw ArdenkeepError("the database name is empty");
  if (HasControl(name)) throw ArdenkeepError("the database name holds a control character");
  if (Utf16Length(name) > 128)
    throw ArdenkeepError("the database name is longer than 128 characters");
  return BracketName(name);
}

}  // namespace ardenkeep
