/*
 * Turns the administrator's extra ODBC keyword text into ordered key/value pairs, or into a
 * problem message with no pairs at all. ReadOdbcOptions first scans the whole text for braces and
 * control characters, then splits it on ";" and checks each part's form, key characters, reserved
 * keys and repeats. The first failure ends the reading.
 */
#include "db/odbc_options.h"

#include <algorithm>
#include <iterator>

#include "common/text.h"

namespace ardenkeep {
namespace {

constexpr const char* kForm =
    "the form is key=value;key=value, such as Encrypt=yes;TrustServerCertificate=yes";

// The service's own keywords, and the driver manager's and drivers' ones that would pick another
// driver, server, database or login, or write the connection string (with the password) to a
// file.
constexpr const char* kOwnKeys[] = {
    "DRIVER", "DSN",  "FILEDSN",  "SAVEFILE", "SERVER", "SERVERNAME",  "ADDRESS",
    "ADDR",   "PORT", "DATABASE", "UID",      "PWD",    "TDS_VERSION", "CLIENTCHARSET"};

// Compared without regard to letter case, so "server" and "Tds_Version" are refused as well.
bool IsOwnKey(const std::string& key) {
  return std::any_of(std::begin(kOwnKeys), std::end(kOwnKeys),
                     [&](const char* own) { return EqualsIgnoreAsciiCase(key, own); });
}

bool IsKeyChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == ' ' || c == '-';
}

std::string TrimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  // A text of blanks only has no first non-blank, so it gives an empty string.
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

OdbcOptionsReading ReadOdbcOptions(const std::string& text) {
  OdbcOptionsReading reading;
  // Clears the pairs gathered before the failing part, so a caller gets either the whole list or
  // none of it.
  const auto refuse = [&](const std::string& problem) {
    reading.options.clear();
    reading.problem = problem;
    return reading;
  };
  // The scan covers the whole text before any splitting, so a brace anywhere, even inside a key,
  // refuses it.
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 32 || c == 127 || c == '{' || c == '}')
      return refuse("holds a brace or a control character, which no value can pass to the driver");
  }
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(at, end - at);
    at = end + 1;
    // Blank parts, such as those from ";;" or a trailing ";", are skipped rather than refused.
    if (TrimBlanks(part).empty()) continue;
    const size_t equals = part.find('=');
    const std::string key = TrimBlanks(part.substr(0, equals));
    // Only the key is trimmed, and only the first "=" splits the part. For " Encrypt =yes " the
    // key is "Encrypt" and the value is "yes ". An "=" in last place leaves an empty value, which
    // is refused.
    if (equals == std::string::npos || key.empty() || equals + 1 == part.size() ||
        !std::all_of(key.begin(), key.end(), IsKeyChar))
      return refuse("has \"" + part + "\", which is no key=value: " + kForm);
    if (IsOwnKey(key))
      return refuse("sets " + key +
                    ", which the service sets itself (from Name, BackupDB1, ID, Password and "
                    "OdbcDriver): leave it out");
    // Repeats are matched without regard to case, so "Encrypt" followed by "ENCRYPT" is refused.
    if (std::any_of(reading.options.begin(), reading.options.end(),
                    [&](const auto& option) { return EqualsIgnoreAsciiCase(option.first, key); }))
      return refuse("sets " + key + " twice");
    reading.options.emplace_back(key, part.substr(equals + 1));
  }
  return reading;
}

}  // namespace ardenkeep
