#pragma once

#include <string>
#include <vector>

namespace ardenkeep::standin {

struct HttpRequest {
  std::string method;
  std::string target;
  std::vector<std::string> header_lines;  // "Name: value", as received
  std::string body;
  // Value of the first header of that name (ASCII case ignored), empty when absent.
  std::string Header(const std::string& name) const;
};

enum class ParseResult { kNeedMore, kComplete, kMalformed };

// Parses one request from the front of `buffer` (body by Content-Length only).
ParseResult ParseHttpRequest(const std::string& buffer, HttpRequest& out);

struct FormPart {
  std::string name;                       // from Content-Disposition
  std::vector<std::string> header_lines;  // every header of the part, as received
  std::string value;                      // bytes intact
};

// Splits a multipart/form-data body by the boundary named in `content_type`. False when the
// body does not follow the format.
bool ParseMultipartForm(const std::string& content_type, const std::string& body,
                        std::vector<FormPart>& parts);

}  // namespace ardenkeep::standin
