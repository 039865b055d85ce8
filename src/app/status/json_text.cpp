/*
 * Writes a Json tree as indented text: Write recurses with a depth that NewLine turns into two
 * spaces per level, and JsonString escapes every string value and object key.
 */
#include "app/status/json_text.h"

#include <cstdio>

#include "common/text_codec.h"

namespace ardenkeep {
namespace {

// Depth 2 gives a newline and four spaces.
void NewLine(std::string& out, int indent) {
  out += '\n';
  out.append(static_cast<size_t>(indent) * 2, ' ');
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  const auto escape = [&out](unsigned char byte) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
    out += escaped;
  };
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    uint32_t code_point = 0;
    if (byte >= 0x80) {
      // A byte outside well-formed UTF-8 (a home folder named in a legacy code page, a status
      // file edited by hand) would make the whole document unparsable. It becomes "\u00XX",
      // the character of the byte's number (as Latin-1 reads it), so no byte is lost.
      const size_t length = DecodeUtf8(text, i, code_point);
      // A length of 0 means no well-formed UTF-8 sequence starts here; only that one byte is
      // escaped, and the scan resumes at the next byte.
      if (length == 0) {
        escape(byte);
        ++i;
      } else {
        out.append(text, i, length);
        i += length;
      }
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      escape(byte);
    } else {
      out += c;
    }
    ++i;
  }
  return out + "\"";
}

std::string Json::Dump() const {
  std::string out;
  Write(out, 0);
  return out + "\n";
}

void Json::Write(std::string& out, int indent) const {
  if (std::holds_alternative<std::nullptr_t>(value_)) {
    out += "null";
  } else if (const bool* b = std::get_if<bool>(&value_)) {
    out += *b ? "true" : "false";
  } else if (const int64_t* n = std::get_if<int64_t>(&value_)) {
    out += std::to_string(*n);
  } else if (const std::string* s = std::get_if<std::string>(&value_)) {
    out += JsonString(*s);
  } else if (const Array* a = std::get_if<Array>(&value_)) {
    // Empty containers are written as [] and {} in place. Otherwise each element goes on its own
    // line one level deeper, and the closing bracket returns to the parent's depth.
    if (a->empty()) {
      out += "[]";
      return;
    }
    out += '[';
    for (size_t i = 0; i < a->size(); ++i) {
      if (i > 0) out += ',';
      NewLine(out, indent + 1);
      (*a)[i].Write(out, indent + 1);
    }
    NewLine(out, indent);
    out += ']';
  } else if (const Object* o = std::get_if<Object>(&value_)) {
    if (o->empty()) {
      out += "{}";
      return;
    }
    out += '{';
    for (size_t i = 0; i < o->size(); ++i) {
      if (i > 0) out += ',';
      NewLine(out, indent + 1);
      out += JsonString((*o)[i].first) + ": ";
      (*o)[i].second.Write(out, indent + 1);
    }
    NewLine(out, indent);
    out += '}';
  }
}

}  // namespace ardenkeep
