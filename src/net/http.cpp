/*
 * Shared HTTP pieces that both client adapters use. FindHeader looks up header values without
 * regard to case. OpenBody turns each body alternative into one HttpBodySource interface: bytes in
 * memory, a caller's source forwarded by reference, or a file range opened by the platform's
 * opener. FileRangeSource reads a range through a positioned read and fails when the file ends
 * early. HttpHeadReader assembles an answer's head from its lines, so that an interim status line
 * is replaced by the final one.
 */
#include "net/http.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace ardenkeep {
namespace {

// Comparing sizes first lets std::equal walk both names safely; each character is lowered as
// unsigned char to stay within tolower's domain.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Only blanks and tabs are trimmed; CR and LF are removed earlier by Take.
std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

class MemorySource : public HttpBodySource {
 public:
  // Holds a reference to the body's string, so that string must outlive the source.
  explicit MemorySource(const std::string& data) : data_(data) {}
  uint64_t Length() const override { return data_.size(); }
  bool Read(size_t max_bytes, std::string& chunk, std::string&) override {
    // Once done_ reaches the size, substr yields an empty chunk, which marks the end; done_ never
    // passes the size.
    chunk.assign(data_.substr(done_, max_bytes));
    done_ += chunk.size();
    return true;
  }

 private:
  const std::string& data_;
  size_t done_ = 0;
};

// The caller's own source, which the request does not own.
class BorrowedSource : public HttpBodySource {
 public:
  explicit BorrowedSource(HttpBodySource& source) : source_(source) {}
  uint64_t Length() const override { return source_.Length(); }
  bool Read(size_t max_bytes, std::string& chunk, std::string& error) override {
    return source_.Read(max_bytes, chunk, error);
  }

 private:
  HttpBodySource& source_;
};

class RangeSource : public HttpBodySource {
 public:
  RangeSource(uint64_t offset, uint64_t length, ReadAt read_at)
      : offset_(offset), length_(length), read_at_(std::move(read_at)) {}
  uint64_t Length() const override { return length_; }
  bool Read(size_t max_bytes, std::string& chunk, std::string& error) override {
    // The chunk is sized to the smaller of max_bytes and the bytes still owed; with none owed it
    // is empty and read_at is not called.
    chunk.resize(static_cast<size_t>(std::min<uint64_t>(max_bytes, length_ - done_)));
    if (chunk.empty()) return true;
    const int64_t n = read_at_(offset_ + done_, chunk.data(), chunk.size(), error);
    if (n < 0) return false;
    // Zero bytes before the range is complete means the file is shorter than the range. Offset 12,
    // length 10 over a 16-byte file reads 4 bytes and then fails with 6 owed.
    if (n == 0) {
      error = "the file ended " + std::to_string(length_ - done_) + " bytes before the range";
      return false;
    }
    // Shrinks the chunk to a short read, so it holds only the bytes actually read.
    chunk.resize(static_cast<size_t>(n));
    done_ += static_cast<uint64_t>(n);
    return true;
  }

 private:
  uint64_t offset_;
  uint64_t length_;
  uint64_t done_ = 0;
  ReadAt read_at_;
};

}  // namespace

std::optional<std::string> FindHeader(const HttpHeaders& headers, std::string_view name) {
  for (const HttpHeader& header : headers) {
    // The first matching header wins, even when later ones share its name.
    if (SameName(header.name, name)) return header.value;
  }
  return std::nullopt;
}

std::unique_ptr<HttpBodySource> OpenBody(const HttpBody& body, const FileRangeOpener& open_range,
                                         std::string& error) {
  // Cleared first so that a request without a body gives nullptr with empty `error`.
  error.clear();
  if (const auto* data = std::get_if<std::string>(&body)) {
    return std::make_unique<MemorySource>(*data);
  }
  if (const auto* source = std::get_if<HttpBodySource*>(&body)) {
    return std::make_unique<BorrowedSource>(**source);
  }
  // The opener sets `error` itself on failure, and its result is returned unchanged.
  if (const auto* range = std::get_if<HttpFileRange>(&body)) return open_range(*range, error);
  return nullptr;
}

std::unique_ptr<HttpBodySource> FileRangeSource(uint64_t offset, uint64_t length, ReadAt read_at) {
  return std::make_unique<RangeSource>(offset, length, std::move(read_at));
}

bool HttpHeadReader::Take(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line discards the previous head, headers included, so an interim head's headers
    // never reach the final one.
    head_ = {};
    const size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      // Parses the three characters after the first space; text that is not a number gives status
      // 0.
      head_.status = std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    }
    return false;
  }
  // The blank line after an interim 100 returns false, so the reader keeps waiting for the final
  // head.
  if (line.empty()) return head_.status >= 200;
  const size_t colon = line.find(':');
  // A line without a colon adds nothing; name and value are stored trimmed of blanks and tabs.
  if (colon != std::string_view::npos) {
    head_.headers.push_back({std::string(Trimmed(line.substr(0, colon))),
                             std::string(Trimmed(line.substr(colon + 1)))});
  }
  return false;
}

}  // namespace ardenkeep
