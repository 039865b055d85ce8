#include <iconv.h>

#include "common/cp949_chars.h"

namespace ardenkeep {
namespace {

// Converts one complete character (or byte pair) with iconv; empty when it does not convert.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  std::string Convert(const char* in, size_t len) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return {};
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buf[16];
    char* src = const_cast<char*>(in);
    size_t src_left = len;
    char* dst = buf;
    size_t dst_left = sizeof buf;
    if (iconv(cd_, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1) || src_left != 0)
      return {};
    return std::string(buf, dst);
  }

 private:
  iconv_t cd_;
};

}  // namespace

// One converter per thread and direction: opening one per character would cost more than the
// conversion, and a conversion descriptor must not be shared between threads.
std::string Cp949CharToUtf8(const char* bytes, size_t len) {
  thread_local Converter to_utf8("UTF-8", "CP949");
  return to_utf8.Convert(bytes, len);
}

std::string Utf8CharToCp949(const char* utf8, size_t len) {
  thread_local Converter to_cp949("CP949", "UTF-8");
  return to_cp949.Convert(utf8, len);
}

}  // namespace ardenkeep
