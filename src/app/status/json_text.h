#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace ardenkeep {

// A JSON value built in memory and written as text: just enough for `status --json`. Objects
// keep their keys in the order they were set, so the document reads like the text form.
class Json {
 public:
  using Array = std::vector<Json>;
  using Object = std::vector<std::pair<std::string, Json>>;

  Json() = default;  // null
  Json(bool value) : value_(value) {}
  Json(int value) : value_(static_cast<int64_t>(value)) {}
  Json(int64_t value) : value_(value) {}
  Json(uint64_t value) : value_(static_cast<int64_t>(value)) {}
  Json(const char* value) : value_(std::string(value)) {}
  Json(std::string value) : value_(std::move(value)) {}
  Json(Array value) : value_(std::move(value)) {}
  Json(Object value) : value_(std::move(value)) {}

  // Strings as JSON strings: UTF-8 passes through, control characters, quotes and backslashes
  // are escaped. Two-space indentation, one member or element a line.
  std::string Dump() const;

 private:
  void Write(std::string& out, int indent) const;

  std::variant<std::nullptr_t, bool, int64_t, std::string, Array, Object> value_ = nullptr;
};

// A JSON string literal of `text`, quotes included.
std::string JsonString(const std::string& text);

}  // namespace ardenkeep
