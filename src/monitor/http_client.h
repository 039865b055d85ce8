#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ardenkeep {

// Field name and value of a multipart form, in the order they go out.
using FormFields = std::vector<std::pair<std::string, std::string>>;

// Takes a body piece by piece as it arrives; false refuses the piece and ends the request.
using BodySink = std::function<bool(std::string_view piece)>;

// The HTTP client of the monitoring channel. Bodies and form values are bytes, passed unchanged.
// A request fails when the connection cannot be made in time, when no data arrives for the idle
// limit, or when the answer's status is not a success (2xx).
class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // The body of a GET. A failed request raises ArdenkeepError.
  virtual std::string Get(const std::string& url) = 0;

  // GETs `url` and hands the body to `sink` as it arrives, so a body of any size is never held
  // whole. The request ends at `deadline` after it began, however slowly the server keeps
  // sending. Empty text when the answer had a 2xx status and its whole body went to the sink;
  // otherwise why not, in a few words. Raises ArdenkeepError only when the client itself
  // cannot be set up.
  virtual std::string GetInto(const std::string& url, const BodySink& sink,
                              std::chrono::milliseconds deadline) = 0;

  // POSTs a multipart/form-data body with one text part per field, each part carrying only its
  // Content-Disposition. Returns the response body; a failed request raises ArdenkeepError.
  virtual std::string PostForm(const std::string& url, const FormFields& fields) = 0;
};

}  // namespace ardenkeep
