#pragma once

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

}  // namespace ardenkeep::fakes
