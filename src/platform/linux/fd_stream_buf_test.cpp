#include "platform/linux/fd_stream_buf.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>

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

// What a stream on the buffer with the default prefix "<6>" puts in the file: every line
// starts with a priority, its own when it has one, however it was written and flushed.
TEST(FdStreamBuf, EveryLineWithoutAPriorityOfItsOwnGetsTheDefaultOne) {
  const std::string long_line(1021, 'x');  // its newline fills the buffer: the next line's
                                           // start is cut at the buffer's end
  struct Case {
    const char* name;
    std::function<void(std::ostream&)> write;
    std::string file;
  } cases[] = {
      {"plain lines", [](std::ostream& o) { o << "ardenkeep: a\nardenkeep: b" << std::endl; },
       "<6>ardenkeep: a\n<6>ardenkeep: b\n"},
      {"own priorities kept",
       [](std::ostream& o) { o << "<3>ardenkeep: down\n<4>low\n<x>odd\n"
                               << std::flush; },
       "<3>ardenkeep: down\n<4>low\n<6><x>odd\n"},
      {"a line in pieces, flushed midway",
       [](std::ostream& o) {
         o << "<" << std::flush << "3>half" << std::flush << "\n"
           << "ok\n";
       },
       "<6><3>half\n<6>ok\n"},
      {"a prefix across the buffer's end",
       [&](std::ostream& o) {
         o << long_line << "\n<3"
           << ">failed\n"
           << std::flush;
       },
       "<6>" + long_line + "\n<3>failed\n"},
      {"an unended last line", [](std::ostream& o) { o << "tail"; }, "<6>tail"},
  };
  for (const Case& c : cases) {
    fakes::TempDir dir;
    const int fd = ::open(dir.File("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    {
      FdStreamBuf buf(fd, "<6>");
      std::ostream out(&buf);
      c.write(out);
    }
    ::close(fd);
    EXPECT_EQ(fakes::ReadWholeFile(dir.File("err.txt")), c.file) << c.name;
  }
}

}  // namespace
}  // namespace ardenkeep
