#pragma once

// PRELOGIN and LOGIN7: the first two messages of a TDS connection.

#include <cstdint>
#include <optional>
#include <string>

namespace ardenkeep::standin {

// The PRELOGIN answer: VERSION of the product, ENCRYPTION 0x02 (not supported, so the client
// stays in clear text), INSTOPT, THREADID and MARS off.
std::string PreloginReply(const std::string& product_version);

struct Login7 {
  uint32_t tds_version = 0;
  uint32_t packet_size = 4096;
  bool odbc = false;  // OptionFlags2 fODBC: the session starts with ANSI_WARNINGS and friends ON
  std::string host;
  std::string user;
  std::string password;
  std::string app;
  std::string server;
  std::string language;
  std::string database;
};

std::optional<Login7> ParseLogin7(const std::string& payload);

}  // namespace ardenkeep::standin
