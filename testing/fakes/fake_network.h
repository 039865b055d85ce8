#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "monitor/network.h"

namespace ardenkeep::fakes {

// One socket operation as FakeNetwork saw it.
struct FakeSocketCall {
  std::string op;  // "exchange", "send" or "datagram"
  std::string ip;
  int port = 0;
  std::string data;  // bytes as they would go on the wire
  std::chrono::milliseconds stream_limit{0};
  std::chrono::milliseconds reply_wait{0};  // exchange and datagram only
};

// The Network port for tests: answers from the public fields and logs every call, so tests can
// check what went out and what did not.
class FakeNetwork : public Network {
 public:
  std::map<std::string, std::string> addresses;  // host -> dotted address; others do not resolve
  int exchange_status = kSocketDone;
  std::string exchange_reply = "012PNG1013PNG";
  int send_status = kSocketDone;
  bool raise_on_io = false;    // the socket write fails after connecting
  bool raise_on_send = false;  // only the send-only operation's write fails

  // Answers of AskDatagram, in turn; once used up, every request goes unanswered.
  std::vector<std::optional<std::string>> datagram_answers;

  std::vector<std::string> lookups;
  std::vector<FakeSocketCall> calls;

  std::string ResolveIpv4(const std::string& host) override {
    lookups.push_back(host);
    const auto it = addresses.find(host);
    return it == addresses.end() ? "" : it->second;
  }
  int Exchange(const std::string& ip, int port, const std::string& request, std::string& reply,
               std::chrono::milliseconds stream_limit,
               std::chrono::milliseconds reply_wait) override {
    calls.push_back({"exchange", ip, port, request, stream_limit, reply_wait});
    if (raise_on_io) throw ArdenkeepError("Socket write error: Broken pipe");
    if (exchange_status == kSocketDone) reply = exchange_reply;
    return exchange_status;
  }
  int Send(const std::string& ip, int port, const std::string& data,
           std::chrono::milliseconds stream_limit) override {
    calls.push_back({"send", ip, port, data, stream_limit, {}});
    if (raise_on_io || raise_on_send) throw ArdenkeepError("Socket write error: Broken pipe");
    return send_status;
  }
  std::optional<std::string> AskDatagram(const std::string& ip, int port,
                                         const std::string& request,
                                         std::chrono::milliseconds wait) override {
    calls.push_back({"datagram", ip, port, request, {}, wait});
    if (datagram_answers.empty()) return std::nullopt;
    const std::optional<std::string> answer = datagram_answers.front();
    datagram_answers.erase(datagram_answers.begin());
    return answer;
  }
};

}  // namespace ardenkeep::fakes
