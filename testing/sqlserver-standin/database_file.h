#pragma once

#include <cctype>
#include <cstdio>
#include <string>

namespace ardenkeep::standin {

// The SQLite file name of a database: letters, digits, '_' and '-' kept, anything else
// hex-escaped, so no database name can reach outside the data folder. The stand-in creates the
// files and the test harness opens them, so both use this one function.
inline std::string DatabaseFileName(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out + ".sqlite";
}

}  // namespace ardenkeep::standin
