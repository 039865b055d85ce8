#pragma once

#include <array>
#include <streambuf>
#include <string>

namespace ardenkeep {

// A stream buffer that writes to a file descriptor and never reports a failed write. The
// standard one behind std::cerr turns a single failed write (a reader that went away, a full
// disk) into a stream state that silences every later line for good; this one drops the bytes
// that could not be written and tries again with the next ones, so a stream on it stays usable.
//
// With a `default_prefix` (a syslog priority such as "<6>"), every line that does not start
// with a priority prefix "<digit>" of its own gets that one: the journal then files each line
// of the service at a priority, whichever part of the service wrote it.
class FdStreamBuf : public std::streambuf {
 public:
  explicit FdStreamBuf(int fd, std::string default_prefix = {});
  ~FdStreamBuf() override;
  FdStreamBuf(const FdStreamBuf&) = delete;
  FdStreamBuf& operator=(const FdStreamBuf&) = delete;

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  // `whole`: write everything, even the start of a line too short yet to tell whether it has a
  // prefix of its own (which a full buffer keeps for the next round instead).
  void Flush(bool whole);
  void Write(const std::string& bytes);

  int fd_;
  std::string default_prefix_;
  bool at_line_start_ = true;
  std::array<char, 1024> buffer_;
};

}  // namespace ardenkeep
