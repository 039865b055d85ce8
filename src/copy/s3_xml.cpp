#include "copy/s3_xml.h"

#include <cstdint>
#include <cstdlib>

namespace ardenkeep {
namespace {

// The UTF-8 bytes of a character number (from a "&#...;" reference).
std::string Utf8(uint32_t code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
  } else if (code < 0x10000) {
    out += {static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
            static_cast<char>(0x80 | (code & 0x3F))};
  } else {
    out +=
        {static_cast<char>(0xF0 | (code >> 18)), static_cast<char>(0x80 | ((code >> 12) & 0x3F)),
         static_cast<char>(0x80 | ((code >> 6) & 0x3F)), static_cast<char>(0x80 | (code & 0x3F))};
  }
  return out;
}

std::string Unescape(std::string_view text) {
  static constexpr struct {
    std::string_view entity;
    char c;
  } kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t end = text.find(';', i);
    if (text[i] != '&' || end == std::string_view::npos) {
      out += text[i];
      continue;
    }
    const std::string entity(text.substr(i + 1, end - i - 1));
    bool known = false;
    for (const auto& named : kNamed) {
      if (entity == named.entity) out += named.c, known = true;
    }
    if (!known && entity.size() > 1 && entity[0] == '#') {
      const bool hex = entity[1] == 'x' || entity[1] == 'X';
      out += Utf8(static_cast<uint32_t>(
          std::strtoul(entity.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10)));
      known = true;
    }
    if (!known) {
      out += '&';
      continue;
    }
    i = end;
  }
  return out;
}

}  // namespace

std::vector<std::string_view> XmlElements(std::string_view xml, std::string_view name) {
  std::vector<std::string_view> contents;
  const std::string open = "<" + std::string(name);
  const std::string close = "</" + std::string(name) + ">";
  size_t at = 0;
  while ((at = xml.find(open, at)) != std::string_view::npos) {
    const size_t tag_end = xml.find('>', at);
    if (tag_end == std::string_view::npos) break;
    const char after = xml[at + open.size()];
    if (after != '>' && after != ' ' && after != '/') {  // another element whose name starts so
      at = tag_end;
      continue;
    }
    if (xml[tag_end - 1] == '/') {  // <Name/>
      contents.emplace_back();
      at = tag_end + 1;
      continue;
    }
    const size_t end = xml.find(close, tag_end);
    if (end == std::string_view::npos) break;
    contents.push_back(xml.substr(tag_end + 1, end - tag_end - 1));
    at = end + close.size();
  }
  return contents;
}

std::string XmlText(std::string_view xml, std::string_view name) {
  const auto elements = XmlElements(xml, name);
  return elements.empty() ? std::string() : Unescape(elements.front());
}

std::string XmlEscape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace ardenkeep
