#include "page_damage.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <vector>

namespace ardenkeep::standin {

bool NameMatches(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return false;
  // Iterative wildcard match: on a mismatch after a `*`, that `*` takes one more character.
  size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  const auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  };
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || (pattern[p] != '*' && same(pattern[p], name[n])))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool DamageTablePages(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  int64_t page_size = 0;
  std::vector<int64_t> roots;
  bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW;
  if (ok) page_size = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  st = nullptr;
  ok = ok && sqlite3_prepare_v2(db,
                                "SELECT rootpage FROM sqlite_master WHERE rootpage > 1 AND "
                                "tbl_name NOT LIKE '\\_\\_standin%' ESCAPE '\\' AND "
                                "tbl_name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rootpage",
                                -1, &st, nullptr) == SQLITE_OK;
  while (ok && sqlite3_step(st) == SQLITE_ROW) roots.push_back(sqlite3_column_int64(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(db);
  if (!ok || page_size <= 0) return false;

  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  for (const int64_t root : roots) {
    // A b-tree page's header: its type (2 and 5 interior pages, with a 12-byte header; 10 and
    // 13 leaves, 8 bytes), the cell count at byte 3, then a 2-byte pointer per cell.
    const std::streamoff header = static_cast<std::streamoff>((root - 1) * page_size);
    unsigned char head[12] = {};
    file.seekg(header);
    file.read(reinterpret_cast<char*>(head), sizeof head);
    const unsigned cells = static_cast<unsigned>(head[3] << 8 | head[4]);
    const std::streamoff pointers = header + (head[0] == 2 || head[0] == 5 ? 12 : 8);
    file.seekp(pointers);
    for (unsigned k = 0; k < 2 * cells; ++k) file.put('\xff');
  }
  file.flush();
  return static_cast<bool>(file);
}

}  // namespace ardenkeep::standin
