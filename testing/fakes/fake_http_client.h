#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "monitor/http_client.h"

namespace ardenkeep::fakes {

// The HttpClient port for tests: answers from the public fields and logs every request, so
// tests can check what went out and what did not.
class FakeHttpClient : public HttpClient {
 public:
  std::string get_body = "1";
  bool fail = false;          // every request fails as a time-out or error status would
  std::string body = "body";  // what GetInto hands its sink

  std::vector<std::string> gets;
  std::vector<std::pair<std::string, std::chrono::milliseconds>> streams;  // url, deadline
  std::vector<std::pair<std::string, FormFields>> posts;

  std::string Get(const std::string& url) override {
    gets.push_back(url);
    if (fail) throw ArdenkeepError("HTTP request to " + url + " failed with status 500");
    return get_body;
  }
  std::string GetInto(const std::string& url, const BodySink& sink,
                      std::chrono::milliseconds deadline) override {
    streams.emplace_back(url, deadline);
    if (fail) return "HTTP request to " + url + " failed with status 500";
    return sink(body) ? "" : "HTTP request to " + url + " failed: the body was refused";
  }
  std::string PostForm(const std::string& url, const FormFields& fields) override {
    posts.emplace_back(url, fields);
    if (fail) throw ArdenkeepError("HTTP request to " + url + " failed with status 500");
    return "OK";
  }
};

}  // namespace ardenkeep::fakes
