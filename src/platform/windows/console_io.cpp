#include "platform/windows/console_io.h"

#include <windows.h>

#include <iostream>
#include <iterator>

#include "platform/windows/event_log_stream_buf.h"
#include "platform/windows/wide_text.h"

namespace ardenkeep {
namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

LineStreamBuf::Sink ConsoleLines(HANDLE console) {
  return [console](const std::string& line) {
    const std::wstring text = Widen(line) + L"\r\n";
    DWORD written = 0;
    ::WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  };
}

void UseConsole(std::ostream& stream, DWORD which) {
  const HANDLE console = ::GetStdHandle(which);
  if (!IsConsole(console)) return;
  stream.flush();
  // Never destroyed: the standard streams are flushed after every other static object is gone.
  // Everything written ends in a line break, so no last line waits for the destructor.
  stream.rdbuf(new LineStreamBuf(ConsoleLines(console)));
}

}  // namespace

void WriteConsoleLines() {
  UseConsole(std::cout, STD_OUTPUT_HANDLE);
  UseConsole(std::cerr, STD_ERROR_HANDLE);
}

bool ReadConsoleLine(bool echo, size_t max_bytes, std::string& line) {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  if (input == nullptr || input == INVALID_HANDLE_VALUE || !::GetConsoleMode(input, &saved))
    return false;
  const DWORD typing = saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
  ::SetConsoleMode(input, echo ? typing | ENABLE_ECHO_INPUT : typing & ~ENABLE_ECHO_INPUT);
  std::wstring text;
  wchar_t chunk[256];
  DWORD read = 0;
  while (text.find(L'\n') == std::wstring::npos &&
         ::ReadConsoleW(input, chunk, static_cast<DWORD>(std::size(chunk)), &read, nullptr) &&
         read > 0)
    text.append(chunk, read);
  ::SetConsoleMode(input, saved);
  if (!echo) {
    // The Enter that ended the hidden typing was not shown either.
    DWORD written = 0;
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (IsConsole(error)) ::WriteConsoleW(error, L"\r\n", 2, &written, nullptr);
  }
  const size_t end = text.find_first_of(L"\r\n");
  line = Narrow(text.substr(0, end == std::wstring::npos ? text.size() : end));
  if (line.size() > max_bytes) line.resize(max_bytes);
  return true;
}

}  // namespace ardenkeep
