#include "platform/file_range.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ardenkeep {

std::unique_ptr<HttpBodySource> OpenFileRange(const HttpFileRange& range, std::string& error) {
  const int fd = ::open(range.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = range.path + ": " + std::strerror(errno);
    return nullptr;
  }
  // Shared by the reads, closed with the last of them.
  const std::shared_ptr<int> file(new int(fd), [](const int* f) {
    ::close(*f);
    delete f;
  });
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_size) < range.offset + range.length) {
    error = range.path + ": not a file that holds the range";
    return nullptr;
  }
  return FileRangeSource(range.offset, range.length,
                         [file](uint64_t offset, char* buffer, size_t size, std::string& why) {
                           for (;;) {
                             const ssize_t n =
                                 ::pread(*file, buffer, size, static_cast<off_t>(offset));
                             if (n >= 0) return static_cast<int64_t>(n);
                             if (errno == EINTR) continue;
                             why = std::strerror(errno);
                             return int64_t{-1};
                           }
                         });
}

}  // namespace ardenkeep
