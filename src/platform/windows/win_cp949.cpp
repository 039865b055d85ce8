#include <windows.h>

#include "common/cp949_chars.h"

namespace ardenkeep {
namespace {

constexpr UINT kCodePage949 = 949;

// UTF-16 of one character to UTF-8; empty when it is not well-formed.
std::string Utf16ToUtf8(const wchar_t* text, int len) {
  char buf[16];
  const int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, len, buf, sizeof buf,
                                      nullptr, nullptr);
  return n > 0 ? std::string(buf, n) : std::string();
}

}  // namespace

// The pair must decode as one character: a byte the code page takes alone followed by another
// is two characters, and the codec keeps such a byte as a raw byte instead.
std::string Cp949CharToUtf8(const char* bytes, size_t len) {
  wchar_t wide[4];
  const int n = ::MultiByteToWideChar(kCodePage949, MB_ERR_INVALID_CHARS, bytes,
                                      static_cast<int>(len), wide, 4);
  if (n != 1) return {};
  return Utf16ToUtf8(wide, n);
}

// No best-fit: a character code page 949 lacks must not come back as a look-alike, since the
// codec replaces it with '?' and Cp949CanHold reports it.
std::string Utf8CharToCp949(const char* utf8, size_t len) {
  wchar_t wide[4];
  const int n =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, static_cast<int>(len), wide, 4);
  if (n <= 0) return {};
  char buf[16];
  BOOL used_default = FALSE;
  const int out = ::WideCharToMultiByte(kCodePage949, WC_NO_BEST_FIT_CHARS, wide, n, buf,
                                        sizeof buf, nullptr, &used_default);
  if (out <= 0 || used_default) return {};
  return std::string(buf, out);
}

}  // namespace ardenkeep
