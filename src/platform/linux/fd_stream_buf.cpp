#include "platform/linux/fd_stream_buf.h"

#include <unistd.h>

#include <cerrno>

namespace ardenkeep {

FdStreamBuf::FdStreamBuf(int fd) : fd_(fd) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

FdStreamBuf::~FdStreamBuf() { Flush(); }

FdStreamBuf::int_type FdStreamBuf::overflow(int_type c) {
  Flush();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int FdStreamBuf::sync() {
  Flush();
  return 0;
}

void FdStreamBuf::Flush() {
  const char* next = pbase();
  while (next < pptr()) {
    const ssize_t n = ::write(fd_, next, static_cast<size_t>(pptr() - next));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // dropped: nobody can be told that stderr failed
    next += n;
  }
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

}  // namespace ardenkeep
