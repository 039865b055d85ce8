/*
 * Resolves a "machine\instance" SQL Server name to "machine,port" by asking the SQL Server Browser
 * over UDP, and keeps one lookup's result or error until Forget. ServerName splits the host and
 * reuses kept_ when the same host was asked last. Otherwise it calls LookUp, which resolves the
 * machine, sends a one-instance request up to tries_ times through Network, and hands the first
 * answer to InstancePortFromAnswer. A failure is stored as its message with an empty server, so
 * asking for the same host again rethrows it without any network traffic.
 */
#include "db/sql_browser.h"

#include <vector>

#include "common/error.h"
#include "common/text.h"
#include "db/odbc_connection.h"

namespace ardenkeep {
namespace {

constexpr char kOneInstanceRequest = 0x04;  // followed by the instance name and a NUL
constexpr char kServerResponse = 0x05;
constexpr size_t kResponseHeader = 3;  // the type byte and the 16-bit length

// Keeps empty pieces: "a;;b" gives "a", "", "b", a trailing separator gives a trailing empty
// piece, and an empty text gives one empty piece.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, from)) {
    parts.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  parts.push_back(text.substr(from));
  return parts;
}

// Only digits and at most five of them, so std::stoi meets no sign and cannot overflow; "0" and
// "70000" pass the digit test but fall outside 1..65535.
std::optional<int> Port(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int port = std::stoi(text);
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

}  // namespace

std::optional<int> InstancePortFromAnswer(const std::string& answer, const std::string& instance) {
  if (answer.size() < kResponseHeader || answer[0] != kServerResponse) return std::nullopt;
  // The length is little-endian, so bytes 0x2C 0x01 give 300; substr clamps it, so a shorter
  // datagram just yields what arrived.
  const size_t length = static_cast<unsigned char>(answer[1]) |
                        static_cast<size_t>(static_cast<unsigned char>(answer[2])) << 8;
  const std::string data = answer.substr(kResponseHeader, length);
  // An instance's entries are name;value pairs; ";;" ends the instance.
  size_t from = 0;
  while (from < data.size()) {
    const size_t end = data.find(";;", from);
    const std::vector<std::string> fields =
        Split(data.substr(from, end == std::string::npos ? std::string::npos : end - from), ';');
    std::optional<int> port;
    bool ours = false;
    // Fields pair up from index 0, and pairing restarts at each instance's start; an odd trailing
    // field is ignored.
    for (size_t i = 0; i + 1 < fields.size(); i += 2) {
      if (EqualsIgnoreAsciiCase(fields[i], "InstanceName"))
        ours = EqualsIgnoreAsciiCase(fields[i + 1], instance);
      if (EqualsIgnoreAsciiCase(fields[i], "tcp")) port = Port(fields[i + 1]);
    }
    // The first matching instance decides: without a valid tcp entry the result is nothing, even
    // if a later instance has the same name.
    if (ours) return port;
    if (end == std::string::npos) break;
    from = end + 2;
  }
  return std::nullopt;
}

SqlBrowser::SqlBrowser(Network& network, int port, std::chrono::milliseconds wait, int tries)
    : network_(network), port_(port), wait_(wait), tries_(tries) {}

std::string SqlBrowser::ServerName(const std::string& host) {
  const size_t split = host.find('\\');
  if (split == std::string::npos) return host;
  // Only the last host is kept, so asking a different host replaces the kept lookup.
  if (!kept_ || kept_->host != host) {
    kept_ = Kept{host, "", ""};
    try {
      kept_->server = LookUp(host.substr(0, split), host.substr(split + 1));
    } catch (const ArdenkeepError& e) {
      kept_->error = e.what();
    }
  }
  // An empty server marks a kept failure, so its message is rethrown on every call until Forget or
  // a different host.
  if (kept_->server.empty()) throw ArdenkeepError(kept_->error);
  return kept_->server;
}

std::string SqlBrowser::LookUp(const std::string& machine, const std::string& instance) {
  // Local aliases go to loopback without resolving; an empty result from ResolveIpv4 counts as
  // unresolved.
  const std::string ip = IsLocalServerAlias(machine) ? "127.0.0.1" : network_.ResolveIpv4(machine);
  if (ip.empty())
    throw ArdenkeepError("SQL Server host " + machine + " does not resolve (instance " + instance +
                         ")");
  std::string request(1, kOneInstanceRequest);
  request += instance;
  // The request is the type byte, the instance name and a NUL, e.g. "\x04SQLEXPRESS\0".
  request += '\0';
  // UDP may lose a datagram either way, so the request is sent again before giving up.
  for (int attempt = 0; attempt < tries_; ++attempt) {
    const std::optional<std::string> answer = network_.AskDatagram(ip, port_, request, wait_);
    // Silence within wait_ means trying again; a tries_ of zero or less sends nothing and ends in
    // the no-answer error.
    if (!answer) continue;
    const std::optional<int> port = InstancePortFromAnswer(*answer, instance);
    // An answer that came but yields no port fails at once, without further tries.
    if (!port)
      throw ArdenkeepError("SQL Server Browser on " + machine + " gave no TCP port for instance " +
                           instance + " (UDP " + std::to_string(port_) + ")");
    // The machine stays as written, not the resolved ip, e.g. "(local),49172".
    return machine + "," + std::to_string(*port);
  }
  throw ArdenkeepError("SQL Server Browser on " + machine + " did not answer for instance " +
                       instance + " (UDP " + std::to_string(port_) + ")");
}

}  // namespace ardenkeep
