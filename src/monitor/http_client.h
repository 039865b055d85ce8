#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ardenkeep {

// Field name and value of a multipart form, in the order they go out.
using FormFields = std::vector<std::pair<std::string, std::string>>;

// The HTTP client of the monitoring channel. Bodies and form values are bytes, passed unchanged.
// A request fails when the connection cannot be made in time, when no data arrives for the idle
// limit, or when the answer's status is not a success (2xx).
class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // The body of a GET. A failed request raises ArdenkeepError.
  virtual std::string Get(const std::string& url) = 0;

  // GETs `url` into the file `target`, creating or replacing it. True when the transfer
  // completed; false when the request failed, leaving an existing target untouched. Raises
  // ArdenkeepError when the target cannot be created or written at all.
  virtual bool Download(const std::string& url, const std::string& target) = 0;

  // POSTs a multipart/form-data body with one text part per field, each part carrying only its
  // Content-Disposition. Returns the response body; a failed request raises ArdenkeepError.
  virtual std::string PostForm(const std::string& url, const FormFields& fields) = 0;
};

}  // namespace ardenkeep
