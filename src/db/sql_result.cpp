#include "common/error.h"
#include "common/text.h"
#include "db/sql_connection.h"

namespace ardenkeep {

std::string SqlResult::Text(size_t row, const std::string& name) const {
  if (row >= rows.size()) throw ArdenkeepError("No current record.");
  for (size_t c = 0; c < columns.size(); ++c) {
    if (EqualsIgnoreAsciiCase(columns[c], name)) return rows[row][c].value_or("");
  }
  throw ArdenkeepError("Field '" + name + "' not found");
}

std::string SqlResult::FirstText(size_t row) const {
  if (row >= rows.size() || rows[row].empty()) throw ArdenkeepError("No current record.");
  return rows[row][0].value_or("");
}

int64_t SqlResult::FirstInt(size_t row) const {
  const std::string text = FirstText(row);
  // The client library the service was first built on read a NULL as 0, and the capability
  // queries rely on it: SQL Server 2000's three-part version has no fourth part to parse.
  if (!rows[row][0].has_value()) return 0;
  int32_t value = 0;
  if (!ParseSignedInt(text, value))
    throw ArdenkeepError("'" + text + "' is not a valid integer value");
  return value;
}

}  // namespace ardenkeep
