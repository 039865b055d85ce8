#pragma once

#include <string>

namespace ardenkeep {

// Characters 1-4, "-", characters 6-7, "-", characters 9-10 of `text` (missing characters give
// nothing), so "2024/01/10" and "2024.01.10" read as "2024-01-10" and a longer text is cut to
// its date part.
std::string NormalizeDate(const std::string& text);

// The date `days` whole days after the date `text` (before it when negative), as "yyyy-mm-dd".
// A text that is no date after NormalizeDate, or a result outside the years 0001-9999 that a
// "yyyy-mm-dd" text can hold, gives `text` unchanged.
std::string ShiftDate(const std::string& text, int days);

}  // namespace ardenkeep
