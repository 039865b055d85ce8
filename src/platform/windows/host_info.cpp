#include "platform/windows/host_info.h"

#include <windows.h>

#include <vector>

#include "common/program_info.h"
#include "platform/windows/wide_text.h"

namespace ardenkeep {

std::string GetComputerNameText() {
  wchar_t buf[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD len = MAX_COMPUTERNAME_LENGTH + 1;
  if (!::GetComputerNameW(buf, &len)) return {};
  return TrimComputerName(Narrow(buf, len));
}

std::string ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) return Narrow(path.data(), n);
    path.resize(path.size() * 2);  // cut short: try again with room for a long path
  }
}

std::string ExecutableFolder() {
  const std::string path = ExecutablePath();
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string(".\\") : path.substr(0, cut + 1);
}

std::string CurrentFolder() {
  const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return {};
  std::wstring path(size, L'\0');
  const DWORD n = ::GetCurrentDirectoryW(size, path.data());
  return n == 0 || n >= size ? std::string() : Narrow(path.data(), n);
}

std::string ProgramVersionFromResource() {
  const std::wstring path = Widen(ExecutablePath());
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<char> block(size);
  if (!::GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return {};
  VS_FIXEDFILEINFO* info = nullptr;
  UINT len = 0;
  if (!::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &len) ||
      info == nullptr || len < sizeof(VS_FIXEDFILEINFO))
    return {};
  return std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
         std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(info->dwFileVersionLS)) + "." +
         std::to_string(LOWORD(info->dwFileVersionLS));
}

}  // namespace ardenkeep
