#pragma once

#include <deque>
#include <string>
#include <vector>

#include "net/http.h"

namespace ardenkeep::fakes {

// The HttpClient port answering from a script: each request takes the next answer (a status,
// headers and a body, or a failure with no answer), and when the script is used up every request
// gets the fallback. Every request is kept, so a test can check what went out and in which order.
class ScriptedHttpClient : public HttpClient {
 public:
  struct Answer {
    int status = 200;
    std::string body = {};
    HttpHeaders headers = {};
    std::string failure = {};  // set: no answer came (status 0), like a cut connection
  };

  std::deque<Answer> script;
  Answer fallback;
  std::vector<HttpRequest> requests;

  HttpResult Send(const HttpRequest& request, const BodySink& sink,
                  const HeadCheck& check) override {
    requests.push_back(request);
    Answer answer = fallback;
    if (!script.empty()) {
      answer = script.front();
      script.pop_front();
    }
    HttpResult result;
    if (!answer.failure.empty()) {
      result.failure = answer.failure;
      return result;
    }
    result.head = {answer.status, answer.headers};
    if (check && !check(result.head)) return result;
    if (!answer.body.empty() && !sink(answer.body)) result.failure = "the body was refused";
    return result;
  }

  // "METHOD url" of every request, in order.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const HttpRequest& request : requests) lines.push_back(request.method + " " + request.url);
    return lines;
  }
};

}  // namespace ardenkeep::fakes
