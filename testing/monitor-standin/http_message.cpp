#include "testing/monitor-standin/http_message.h"

#include <cctype>
#include <cstdlib>

namespace ardenkeep::standin {
namespace {

constexpr char kCrLf[] = "\r\n";

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

std::string TrimBlanks(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// `key`="value" or `key`=value inside a header value; empty when absent.
std::string Parameter(const std::string& header_value, const std::string& key) {
  size_t pos = 0;
  while ((pos = header_value.find(key + "=", pos)) != std::string::npos) {
    const bool at_word_start =
        pos == 0 || header_value[pos - 1] == ';' || header_value[pos - 1] == ' ';
    pos += key.size() + 1;
    if (!at_word_start) continue;
    if (pos < header_value.size() && header_value[pos] == '"') {
      const size_t end = header_value.find('"', pos + 1);
      if (end == std::string::npos) return "";
      return header_value.substr(pos + 1, end - pos - 1);
    }
    return header_value.substr(pos, header_value.find(';', pos) - pos);
  }
  return "";
}

std::vector<std::string> SplitLines(const std::string& block) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos <= block.size()) {
    const size_t end = block.find(kCrLf, pos);
    lines.push_back(block.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) break;
    pos = end + 2;
  }
  return lines;
}

}  // namespace

std::string HttpRequest::Header(const std::string& name) const {
  for (const auto& line : header_lines) {
    if (StartsWithIgnoringCase(line, name + ":")) return TrimBlanks(line.substr(name.size() + 1));
  }
  return "";
}

ParseResult ParseHttpRequest(const std::string& buffer, HttpRequest& out) {
  const size_t head_end = buffer.find("\r\n\r\n");
  if (head_end == std::string::npos) return ParseResult::kNeedMore;
  std::vector<std::string> lines = SplitLines(buffer.substr(0, head_end));
  const std::string& request_line = lines.front();
  const size_t first_space = request_line.find(' ');
  const size_t second_space = request_line.find(' ', first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos) {
    return ParseResult::kMalformed;
  }
  out.method = request_line.substr(0, first_space);
  out.target = request_line.substr(first_space + 1, second_space - first_space - 1);
  out.header_lines.assign(lines.begin() + 1, lines.end());
  if (!out.Header("Transfer-Encoding").empty()) return ParseResult::kMalformed;
  const std::string length_text = out.Header("Content-Length");
  char* end = nullptr;
  const unsigned long long length =
      length_text.empty() ? 0 : std::strtoull(length_text.c_str(), &end, 10);
  if (!length_text.empty() && *end != '\0') return ParseResult::kMalformed;
  const size_t body_start = head_end + 4;
  if (buffer.size() - body_start < length) return ParseResult::kNeedMore;
  out.body = buffer.substr(body_start, length);
  return ParseResult::kComplete;
}

bool ParseMultipartForm(const std::string& content_type, const std::string& body,
                        std::vector<FormPart>& parts) {
  if (!StartsWithIgnoringCase(content_type, "multipart/form-data")) return false;
  const std::string boundary = Parameter(content_type, "boundary");
  if (boundary.empty()) return false;
  const std::string first = "--" + boundary;
  const std::string delimiter = std::string(kCrLf) + first;
  if (body.compare(0, first.size(), first) != 0) return false;
  size_t pos = first.size();
  for (;;) {
    if (body.compare(pos, 2, "--") == 0) return true;  // closing delimiter
    if (body.compare(pos, 2, kCrLf) != 0) return false;
    pos += 2;
    const size_t head_end = body.find("\r\n\r\n", pos);
    if (head_end == std::string::npos) return false;
    const size_t value_end = body.find(delimiter, head_end + 4);
    if (value_end == std::string::npos) return false;
    FormPart part;
    part.header_lines = SplitLines(body.substr(pos, head_end - pos));
    for (const auto& line : part.header_lines) {
      if (StartsWithIgnoringCase(line, "Content-Disposition:")) part.name = Parameter(line, "name");
    }
    part.value = body.substr(head_end + 4, value_end - head_end - 4);
    parts.push_back(std::move(part));
    pos = value_end + delimiter.size();
  }
}

}  // namespace ardenkeep::standin
