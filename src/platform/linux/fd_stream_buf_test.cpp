#include "platform/linux/fd_stream_buf.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <ostream>

#include "testing/fakes/temp_dir.h"

namespace ardenkeep {
namespace {

// The descriptor the buffer writes to first fails (a full disk), then works again: the line
// written after the failure arrives, and the stream never turned bad on the way.
TEST(FdStreamBuf, AFailedWriteIsDroppedAndTheNextOneIsTried) {
  fakes::TempDir dir;
  const int full = ::open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "/dev/full is not available";
  const int fd = ::dup(full);
  FdStreamBuf buf(fd);
  std::ostream out(&buf);

  out << "lost" << std::endl;
  EXPECT_TRUE(out.good());

  const int file = ::open(dir.File("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::dup2(file, fd), fd);
  out << "kept " << 42 << std::endl;
  EXPECT_TRUE(out.good());
  EXPECT_EQ(fakes::ReadWholeFile(dir.File("err.txt")), "kept 42\n");
  ::close(file);
  ::close(full);
  ::close(fd);
}

TEST(FdStreamBuf, APipeWhoseReaderHasGoneLeavesTheStreamGood) {
  struct sigaction ignore = {}, before = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  {
    FdStreamBuf buf(fds[1]);
    std::ostream out(&buf);
    for (int i = 0; i < 3; ++i) out << "line " << i << std::endl;
    EXPECT_TRUE(out.good());
  }
  ::close(fds[1]);
  sigaction(SIGPIPE, &before, nullptr);
}

}  // namespace
}  // namespace ardenkeep
