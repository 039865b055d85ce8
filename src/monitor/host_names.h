#pragma once

#include <string>

namespace ardenkeep {

// The forms the monitoring host settings (VendorHost, FallbackHost, MonitorPort) take: what the
// channel uses and what the settings check accepts.

// A host name or address as the host settings hold it: ASCII letters, digits, "." and "-".
inline bool IsHostName(const std::string& host) {
  if (host.empty()) return false;
  for (char c : host) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// A port number, 1 to 65535, in decimal digits without sign or blanks.
inline bool IsPortNumber(const std::string& text) {
  if (text.empty() || text.size() > 5) return false;
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + (c - '0');
  }
  return port >= 1 && port <= 65535;
}

// A host name or address, optionally with ":port" (what HTTP accepts besides the bare host).
inline bool IsHostWithOptionalPort(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return IsHostName(text);
  return IsPortNumber(text.substr(colon + 1)) && IsHostName(text.substr(0, colon));
}

}  // namespace ardenkeep
