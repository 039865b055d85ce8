#include "platform/linux/fd_stream_buf.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

namespace ardenkeep {
namespace {

constexpr size_t kPrefixLength = 3;  // "<6>"

bool HasPriorityPrefix(std::string_view line) {
  return line.size() >= kPrefixLength && line[0] == '<' && line[1] >= '0' && line[1] <= '7' &&
         line[2] == '>';
}

}  // namespace

FdStreamBuf::FdStreamBuf(int fd, std::string default_prefix)
    : fd_(fd), default_prefix_(std::move(default_prefix)) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

FdStreamBuf::~FdStreamBuf() { Flush(true); }

FdStreamBuf::int_type FdStreamBuf::overflow(int_type c) {
  Flush(false);
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int FdStreamBuf::sync() {
  Flush(true);
  return 0;
}

void FdStreamBuf::Flush(bool whole) {
  std::string_view pending(pbase(), static_cast<size_t>(pptr() - pbase()));
  std::string out;
  while (!pending.empty()) {
    const size_t end = pending.find('\n');
    const std::string_view piece = pending.substr(0, end == std::string_view::npos ? end : end + 1);
    if (at_line_start_ && !default_prefix_.empty()) {
      const bool undecided = end == std::string_view::npos && piece.size() < kPrefixLength &&
                             (piece.empty() || piece[0] == '<');
      if (undecided && !whole) break;
      if (!HasPriorityPrefix(piece)) out += default_prefix_;
    }
    out += piece;
    at_line_start_ = end != std::string_view::npos;
    pending.remove_prefix(piece.size());
  }
  Write(out);
  // What was held back (the start of a line) moves to the front of the buffer.
  const size_t kept = pending.size();
  std::memmove(buffer_.data(), pending.data(), kept);
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  pbump(static_cast<int>(kept));
}

void FdStreamBuf::Write(const std::string& bytes) {
  const char* next = bytes.data();
  const char* const end = bytes.data() + bytes.size();
  while (next < end) {
    const ssize_t n = ::write(fd_, next, static_cast<size_t>(end - next));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // dropped: nobody can be told that stderr failed
    next += n;
  }
}

}  // namespace ardenkeep
