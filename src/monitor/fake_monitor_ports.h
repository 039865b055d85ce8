#pragma once

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "monitor/http_client.h"
#include "monitor/network.h"

namespace ardenkeep {

// Recording test doubles of the monitoring channel's ports. They answer from the public fields
// and log every call, so tests can check what went out and what did not.

struct FakeSocketCall {
  std::string op;  // "exchange" or "send"
  std::string ip;
  int port = 0;
  std::string data;  // bytes as they would go on the wire
  std::chrono::milliseconds stream_limit{0};
  std::chrono::milliseconds reply_wait{0};  // exchange only
};

class FakeNetwork : public Network {
 public:
  std::map<std::string, std::string> addresses;  // host -> dotted address; others do not resolve
  int exchange_status = kSocketDone;
  std::string exchange_reply = "012PNG1013PNG";
  int send_status = kSocketDone;
  bool raise_on_io = false;    // the socket write fails after connecting
  bool raise_on_send = false;  // only the send-only operation's write fails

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
};

class FakeHttpClient : public HttpClient {
 public:
  std::string get_body = "1";
  bool fail = false;  // every request fails as a time-out or error status would
  bool download_result = true;

  std::vector<std::string> gets;
  std::vector<std::pair<std::string, std::string>> downloads;  // url, target
  std::vector<std::pair<std::string, FormFields>> posts;

  std::string Get(const std::string& url) override {
    gets.push_back(url);
    if (fail) throw ArdenkeepError("HTTP request to " + url + " failed with status 500");
    return get_body;
  }
  bool Download(const std::string& url, const std::string& target) override {
    downloads.emplace_back(url, target);
    return download_result && !fail;
  }
  std::string PostForm(const std::string& url, const FormFields& fields) override {
    posts.emplace_back(url, fields);
    if (fail) throw ArdenkeepError("HTTP request to " + url + " failed with status 500");
    return "OK";
  }
};

}  // namespace ardenkeep
