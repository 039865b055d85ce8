#pragma once

// The stand-in's backup file: one or more backup sets, each a text header and then a copy of
// the database (an SQLite file, openable with sqlite3 once cut out at data_offset/size):
//
//   ARDENKEEP-STANDIN-BACKUP 1
//   Database: StockHollow
//   Name: Full Backup of StockHollow
//   Kind: FULL                      (FULL, DIFFERENTIAL or LOG)
//   Time: 2024-03-15 10:00:00       (server local time)
//   Base: 2024-03-14 10:00:00       (DIFFERENTIAL: the full backup it builds on)
//   Compressed: no                  (WITH COMPRESSION was given)
//   CopyOnly: no
//   Description:
//   Size: 12288                     (bytes of the database copy that follow the blank line)
//   <blank line>
//   <Size bytes>
//
// WITH INIT (or FORMAT) starts the file anew; without it a set is appended. Header texts are
// UTF-8. Header-only so that the test harness reads the same format.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ardenkeep::standin {

struct BackupSet {
  std::string database;
  std::string name;
  std::string kind;
  std::string time;
  std::string base;
  bool compressed = false;
  bool copy_only = false;
  std::string description;
  uint64_t size = 0;
  uint64_t data_offset = 0;  // where the database copy starts in the file
};

inline std::string FormatBackupHeader(const BackupSet& s) {
  std::ostringstream o;
  o << "ARDENKEEP-STANDIN-BACKUP 1\n"
    << "Database: " << s.database << "\n"
    << "Name: " << s.name << "\n"
    << "Kind: " << s.kind << "\n"
    << "Time: " << s.time << "\n"
    << "Base: " << s.base << "\n"
    << "Compressed: " << (s.compressed ? "yes" : "no") << "\n"
    << "CopyOnly: " << (s.copy_only ? "yes" : "no") << "\n"
    << "Description: " << s.description << "\n"
    << "Size: " << s.size << "\n\n";
  return o.str();
}

// Reads the header of the set that starts at the stream's position; false when none starts
// there (the stream is then at its end or at bytes that are not a backup set).
inline bool ReadBackupSetHeader(std::istream& in, BackupSet& s) {
  std::string line;
  if (!std::getline(in, line) || line != "ARDENKEEP-STANDIN-BACKUP 1") return false;
  s = BackupSet{};
  while (std::getline(in, line) && !line.empty()) {
    const size_t colon = line.find(": ");
    const std::string key = line.substr(0, line.find(':'));
    const std::string value = colon == std::string::npos ? "" : line.substr(colon + 2);
    if (key == "Database") s.database = value;
    if (key == "Name") s.name = value;
    if (key == "Kind") s.kind = value;
    if (key == "Time") s.time = value;
    if (key == "Base") s.base = value;
    if (key == "Compressed") s.compressed = value == "yes";
    if (key == "CopyOnly") s.copy_only = value == "yes";
    if (key == "Description") s.description = value;
    if (key == "Size") s.size = std::strtoull(value.c_str(), nullptr, 10);
  }
  s.data_offset = static_cast<uint64_t>(in.tellg());
  return in.good();
}

// The media header: what the first set's header says (whether the media set is compressed),
// even when that set's data was cut short. False when the file does not start with a set.
inline bool ReadMediaHeader(const std::string& path, BackupSet& first) {
  std::ifstream in(path, std::ios::binary);
  return in && ReadBackupSetHeader(in, first);
}

// Reads every backup set of a file; false (with a message) when the file is not one.
inline bool ReadBackupSets(const std::string& path, std::vector<BackupSet>& sets,
                           std::string* error = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + path;
    return false;
  }
  in.seekg(0, std::ios::end);
  const auto length = static_cast<uint64_t>(in.tellg());
  in.seekg(0);
  sets.clear();
  for (;;) {
    if (in.peek() == std::char_traits<char>::eof()) break;
    BackupSet s;
    if (!ReadBackupSetHeader(in, s)) {
      if (error)
        *error = "not a stand-in backup set at offset of set " + std::to_string(sets.size() + 1);
      return false;
    }
    // A seek past the end does not fail the stream: compare with the file's length instead.
    in.seekg(static_cast<std::streamoff>(s.size), std::ios::cur);
    if (!in || s.data_offset + s.size > length) {
      if (error) *error = "backup set " + std::to_string(sets.size() + 1) + " is truncated";
      return false;
    }
    sets.push_back(s);
  }
  if (sets.empty()) {
    if (error) *error = path + " holds no backup set";
    return false;
  }
  return true;
}

}  // namespace ardenkeep::standin
