#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "monitor/monitor_http.h"
#include "net/http.h"

namespace ardenkeep::fakes {

// The HttpClient port for tests: answers every request from the public fields and logs it, so
// tests can check what went out and what did not.
class FakeHttpClient : public HttpClient {
 public:
  std::string get_body = "1";  // the body of every answer
  bool fail = false;           // every answer has the status 500

  std::vector<HttpRequest> requests;

  HttpResult Send(const HttpRequest& request, const BodySink& sink,
                  const HeadCheck& check) override {
    requests.push_back(request);
    HttpResult result;
    result.head.status = fail ? 500 : 200;
    if (check && !check(result.head)) return result;
    if (!sink(get_body)) result.failure = "the body was refused";
    return result;
  }

  // The URLs of the requests made with `method`, in order.
  std::vector<std::string> Urls(const std::string& method) const {
    std::vector<std::string> urls;
    for (const HttpRequest& request : requests) {
      if (request.method == method) urls.push_back(request.url);
    }
    return urls;
  }

  // The forms posted, each with the URL it went to, read back from their multipart bodies.
  std::vector<std::pair<std::string, FormFields>> Forms() const {
    std::vector<std::pair<std::string, FormFields>> forms;
    for (const HttpRequest& request : requests) {
      const std::string type = FindHeader(request.headers, "Content-Type").value_or("");
      const auto* body = std::get_if<std::string>(&request.body);
      if (request.method != "POST" || body == nullptr) continue;
      forms.emplace_back(request.url, ReadForm(*body, type.substr(type.find('=') + 1)));
    }
    return forms;
  }

 private:
  static FormFields ReadForm(const std::string& body, const std::string& boundary) {
    FormFields fields;
    const std::string delimiter = "--" + boundary;
    const std::string name_start = "name=\"";
    size_t at = body.find(delimiter);
    while (at != std::string::npos && body.compare(at + delimiter.size(), 2, "--") != 0) {
      const size_t name = body.find(name_start, at) + name_start.size();
      const size_t value = body.find("\r\n\r\n", name) + 4;
      const size_t next = body.find("\r\n" + delimiter, value);
      fields.emplace_back(body.substr(name, body.find('"', name) - name),
                          body.substr(value, next - value));
      at = next + 2;
    }
    return fields;
  }
};

}  // namespace ardenkeep::fakes
