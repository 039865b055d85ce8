#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ardenkeep {

// Code page 949 (the Korean code page of the settings file, the log file and the wire) to and
// from the UTF-8 the program holds inside.
// - Every byte sequence read from a file round-trips: Cp949ToUtf8 turns a byte that does not
//   decode into U+F700 + byte (a private-use character), and Utf8ToCp949 turns that character
//   back into the byte, so Utf8ToCp949(Cp949ToUtf8(bytes)) == bytes for any bytes.
// - A program text keeps every character code page 949 holds; a character it cannot hold
//   becomes '?', and a malformed UTF-8 byte passes through as itself. Cp949CanHold tells
//   beforehand whether a text is stored exactly.
std::string Utf8ToCp949(const std::string& utf8);
std::string Cp949ToUtf8(const std::string& cp949);

// True when code page 949 holds `utf8` exactly: it is well-formed and comes back unchanged from
// the file form. Lets a writer refuse a value instead of having it stored with "?" in it.
bool Cp949CanHold(const std::string& utf8);

// One code point appended as UTF-8.
void AppendUtf8(std::string& out, uint32_t code_point);
// Length of the well-formed UTF-8 sequence at s[i] (overlong forms and surrogates are not
// well-formed), with its code point; 0 when malformed.
size_t DecodeUtf8(const std::string& s, size_t i, uint32_t& code_point);

}  // namespace ardenkeep
