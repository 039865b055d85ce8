#include "platform/file_range.h"

#include <windows.h>

#include <algorithm>

#include "platform/windows/wide_text.h"

namespace ardenkeep {

std::unique_ptr<HttpBodySource> OpenFileRange(const HttpFileRange& range, std::string& error) {
  // Others may go on reading, writing or renaming the file: a backup being copied is not locked.
  const HANDLE handle = ::CreateFileW(Widen(range.path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = range.path + ": " + SystemMessage(::GetLastError());
    return nullptr;
  }
  // Shared by the reads, closed with the last of them.
  const std::shared_ptr<void> file(handle, ::CloseHandle);
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle, &size) ||
      static_cast<uint64_t>(size.QuadPart) < range.offset + range.length) {
    error = range.path + ": not a file that holds the range";
    return nullptr;
  }
  return FileRangeSource(
      range.offset, range.length,
      [file](uint64_t offset, char* buffer, size_t size, std::string& why) -> int64_t {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1 << 30));
        if (::ReadFile(file.get(), buffer, want, &n, &at)) return n;
        if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
        why = SystemMessage(::GetLastError());
        return -1;
      });
}

}  // namespace ardenkeep
