#pragma once

#include <array>
#include <streambuf>

namespace ardenkeep {

// A stream buffer that writes to a file descriptor and never reports a failed write. The
// standard one behind std::cerr turns a single failed write (a reader that went away, a full
// disk) into a stream state that silences every later line for good; this one drops the bytes
// that could not be written and tries again with the next ones, so a stream on it stays usable.
class FdStreamBuf : public std::streambuf {
 public:
  explicit FdStreamBuf(int fd);
  ~FdStreamBuf() override;
  FdStreamBuf(const FdStreamBuf&) = delete;
  FdStreamBuf& operator=(const FdStreamBuf&) = delete;

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  void Flush();

  int fd_;
  std::array<char, 1024> buffer_;
};

}  // namespace ardenkeep
