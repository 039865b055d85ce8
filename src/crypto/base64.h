#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ardenkeep {

// The bytes of standard base64 text (RFC 4648, section 4: "A"-"Z", "a"-"z", "0"-"9", "+", "/"),
// or nothing unless the text is whole groups of four symbols with "=" padding only at its end.
// Blanks and line breaks are refused, not skipped: a configured key is one line of exactly its
// symbols. The bits of the last symbol below its last whole byte are ignored, as other
// decoders do.
std::optional<std::string> DecodeBase64(std::string_view text);
// Bytes as standard base64 text with "=" padding, on one line (a Content-MD5 header's form).
std::string EncodeBase64(std::string_view bytes);

}  // namespace ardenkeep
