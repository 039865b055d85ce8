/*
 * Rewrites date texts. NormalizeDate copies characters from fixed positions around new dashes.
 * ShiftDate parses that result, moves it by whole days through a day count, and formats it again,
 * returning the input unchanged when parsing fails or the year leaves 1 to 9999.
 */
#include "log/dates.h"

#include "common/clock.h"

namespace ardenkeep {
namespace {

// `count` characters from position `from` (counted from 1); shorter or empty past the end.
std::string Piece(const std::string& text, size_t from, size_t count) {
  // from counts from 1, and substr clips a count that runs past the end. Piece("2024-1-5", 9, 2)
  // gives "" because 8 < 8 fails.
  return from - 1 < text.size() ? text.substr(from - 1, count) : std::string();
}

}  // namespace

std::string NormalizeDate(const std::string& text) {
  return Piece(text, 1, 4) + "-" + Piece(text, 6, 2) + "-" + Piece(text, 9, 2);
}

std::string ShiftDate(const std::string& text, int days) {
  int year = 0, month = 0, day = 0;
  if (!ParseDate(NormalizeDate(text), year, month, day)) return text;
  CivilFromDays(DaysFromCivil(year, month, day) + days, year, month, day);
  if (year < 1 || year > 9999) return text;
  LocalTime shifted;
  shifted.year = year;
  shifted.month = month;
  shifted.day = day;
  return FormatDate(shifted);
}

}  // namespace ardenkeep
