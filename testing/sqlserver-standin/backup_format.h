#pragma once

// The stand-in's backup file: one or more backup sets, each a text header and then a copy of
// the database (an SQLite file, openable with sqlite3 once cut out at data_offset/size):
//
//   ARDENKEEP-STANDIN-BACKUP 3
//   Database: StockHollow
//   Name: Full Backup of StockHollow
//   Kind: FULL                      (FULL, DIFFERENTIAL or LOG)
//   Time: 2024-03-15 10:00:00       (server local time: when the backup started)
//   Base: 2024-03-14 10:00:00       (DIFFERENTIAL: the full backup it builds on)
//   Compressed: no                  (WITH COMPRESSION was given)
//   CopyOnly: no
//   Description:
//   Finished: 2024-03-15 10:00:01
//   FirstLSN: 34000000001600001     (the log sequence numbers a server records for the set)
//   LastLSN: 34000000001900001
//   CheckpointLSN: 34000000001600001
//   DatabaseBackupLSN: 0            (the checkpoint of the full backup before it / its base)
//   DifferentialBaseLSN:            (DIFFERENTIAL: the CheckpointLSN of its base full backup)
//   DifferentialBaseGUID:           (DIFFERENTIAL: the BackupSetGUID of that full backup)
//   BackupSetGUID: 5E1D...          (this set's own identity)
//   PageChecksums: no               (WITH CHECKSUM was given)
//   PageSums: 1c291ca3a1b2c3d4...   (WITH CHECKSUM: the CRC-32 of each 8 KB page of the copy,
//                                    8 hex digits each, so RESTORE can name a damaged page)
//   File: D 12288 StockHollow /data/StockHollow.sqlite   (type D or L, bytes, logical name,
//   File: L 1048576 StockHollow_log /data/StockHollow_log.ldf   physical name: tab-separated)
//   SoftwareVersion: 15.0.2000.5    (the product version of the server that wrote the set)
//   Size: 12288                     (bytes of the database copy that follow the blank line)
//   HeaderChecksum: 5d0e7a21        (CRC-32 of the lines above: a damaged header is no set)
//   Checksum: 1c291ca3              (CRC-32 of the lines above and of the copy)
//   <blank line>
//   <Size bytes>
//
// WITH INIT (or FORMAT) starts the file anew; without it a set is appended. Header texts are
// UTF-8. Files of version 2 (without the lines from Finished on) are still read: their sets
// have no LSNs (0) and no file list. The checksum is what lets RESTORE VERIFYONLY find a file that
// was cut short or has a single byte changed anywhere in its set. Header-only so that the test
// harness reads the same format.

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <istream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace ardenkeep::standin {

// A file of the database as a backup set lists it: 'D' data or 'L' log.
struct BackupFile {
  char type = 'D';
  uint64_t size = 0;
  std::string logical;
  std::string physical;
};

struct BackupSet {
  std::string database;
  std::string name;
  std::string kind;
  std::string time;
  std::string base;
  bool compressed = false;
  bool copy_only = false;
  std::string description;
  std::string finished;
  uint64_t first_lsn = 0;
  uint64_t last_lsn = 0;
  uint64_t checkpoint_lsn = 0;
  uint64_t database_backup_lsn = 0;
  uint64_t differential_base_lsn = 0;  // 0: none (not a differential)
  std::string differential_base_guid;
  std::string guid;
  bool page_checksums = false;
  std::vector<uint32_t> page_sums;  // with page_checksums: one per kBackupPageBytes of the copy
  std::vector<BackupFile> files;
  std::string software_version;  // empty: not recorded (a set of an older format)
  uint64_t size = 0;
  uint64_t data_offset = 0;  // where the database copy starts in the file
};

// What reading one backup set found.
enum class BackupSetState {
  kValid,
  kNotABackup,  // no set starts there, or its header is not in the format
  kTruncated,   // the file ends before the set does
  kDamaged,     // the set is whole but its checksum does not match
};

inline constexpr std::string_view kBackupMagic = "ARDENKEEP-STANDIN-BACKUP 3\n";
inline constexpr std::string_view kBackupMagicV2 = "ARDENKEEP-STANDIN-BACKUP 2\n";

// CRC-32 (the polynomial of zip and PNG); `crc` continues an earlier run over preceding bytes.
inline uint32_t Crc32(std::string_view bytes, uint32_t crc = 0) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (const unsigned char b : bytes) crc = table[(crc ^ b) & 0xFFu] ^ (crc >> 8);
  return ~crc;
}

// A server's page: what page checksums cover and RESTORE's messages count.
inline constexpr size_t kBackupPageBytes = 8192;

// The CRC-32 of each page of a database copy (the last one may be shorter).
inline std::vector<uint32_t> PageSums(std::string_view copy) {
  std::vector<uint32_t> sums;
  for (size_t at = 0; at < copy.size(); at += kBackupPageBytes)
    sums.push_back(Crc32(copy.substr(at, kBackupPageBytes)));
  return sums;
}

// The first page of a whole set's copy whose checksum does not match; -1 when every page
// matches or the set has no page checksums.
inline int64_t FirstDamagedPage(std::string_view file, const BackupSet& s) {
  if (!s.page_checksums) return -1;
  const std::vector<uint32_t> sums = PageSums(file.substr(s.data_offset, s.size));
  for (size_t k = 0; k < sums.size(); ++k)
    if (k >= s.page_sums.size() || sums[k] != s.page_sums[k]) return static_cast<int64_t>(k);
  return -1;
}

// The header of a set whose database copy is `copy`, its blank line included.
inline std::string FormatBackupHeader(const BackupSet& s, std::string_view copy) {
  std::ostringstream o;
  o << kBackupMagic << "Database: " << s.database << "\n"
    << "Name: " << s.name << "\n"
    << "Kind: " << s.kind << "\n"
    << "Time: " << s.time << "\n"
    << "Base: " << s.base << "\n"
    << "Compressed: " << (s.compressed ? "yes" : "no") << "\n"
    << "CopyOnly: " << (s.copy_only ? "yes" : "no") << "\n"
    << "Description: " << s.description << "\n"
    << "Finished: " << s.finished << "\n"
    << "FirstLSN: " << s.first_lsn << "\n"
    << "LastLSN: " << s.last_lsn << "\n"
    << "CheckpointLSN: " << s.checkpoint_lsn << "\n"
    << "DatabaseBackupLSN: " << s.database_backup_lsn << "\n"
    << "DifferentialBaseLSN: " << s.differential_base_lsn << "\n"
    << "DifferentialBaseGUID: " << s.differential_base_guid << "\n"
    << "BackupSetGUID: " << s.guid << "\n"
    << "PageChecksums: " << (s.page_checksums ? "yes" : "no") << "\n";
  if (s.page_checksums) {
    o << "PageSums: ";
    char sum[16];
    for (const uint32_t page : s.page_sums) {
      std::snprintf(sum, sizeof sum, "%08x", page);
      o << sum;
    }
    o << "\n";
  }
  for (const BackupFile& f : s.files)
    o << "File: " << f.type << '\t' << f.size << '\t' << f.logical << '\t' << f.physical << "\n";
  if (!s.software_version.empty()) o << "SoftwareVersion: " << s.software_version << "\n";
  o << "Size: " << copy.size() << "\n";
  char checksum[16];
  std::snprintf(checksum, sizeof checksum, "%08x", Crc32(o.str()));
  o << "HeaderChecksum: " << checksum << "\n";
  const std::string checked = o.str();
  std::snprintf(checksum, sizeof checksum, "%08x", Crc32(copy, Crc32(checked)));
  return checked + "Checksum: " + checksum + "\n\n";
}

// Where the bytes a set's checksum covers end (the Checksum line starts there), and that checksum.
struct SetChecksum {
  size_t checked_end = std::string_view::npos;
  uint32_t checksum = 0;
};

// Reads the header of the set that starts at `at` in `file` into `s`, without looking at the
// data after it: kValid when the header is whole and matches its own checksum, with data_offset
// set; kTruncated when `file` ends inside the header.
inline BackupSetState ParseSetHeader(std::string_view file, size_t at, BackupSet& s,
                                     SetChecksum& sum) {
  if (file.substr(at, kBackupMagic.size()) != kBackupMagic &&
      file.substr(at, kBackupMagicV2.size()) != kBackupMagicV2)
    return BackupSetState::kNotABackup;
  size_t pos = at + kBackupMagic.size();
  size_t& checked_end = sum.checked_end;
  bool has_size = false;
  size_t header_end = std::string_view::npos;  // where the HeaderChecksum line starts
  uint32_t header_checksum = 0;
  for (;;) {
    const size_t end = file.find('\n', pos);
    if (end == std::string_view::npos) return BackupSetState::kTruncated;
    const std::string_view line = file.substr(pos, end - pos);
    const size_t line_start = pos;
    pos = end + 1;
    if (line.empty()) break;
    const size_t colon = line.find(": ");
    // Nothing may follow the checksum but the blank line.
    if (colon == std::string_view::npos || checked_end != std::string_view::npos)
      return BackupSetState::kNotABackup;
    const std::string_view key = line.substr(0, colon);
    const std::string value(line.substr(colon + 2));
    const auto number = [&](uint64_t& out, int base) {
      const auto [rest, ec] = std::from_chars(value.data(), value.data() + value.size(), out, base);
      return ec == std::errc() && rest == value.data() + value.size() && !value.empty();
    };
    if (key == "Database") {
      s.database = value;
    } else if (key == "Name") {
      s.name = value;
    } else if (key == "Kind") {
      s.kind = value;
    } else if (key == "Time") {
      s.time = value;
    } else if (key == "Base") {
      s.base = value;
    } else if (key == "Compressed") {
      s.compressed = value == "yes";
    } else if (key == "CopyOnly") {
      s.copy_only = value == "yes";
    } else if (key == "Description") {
      s.description = value;
    } else if (key == "Finished") {
      s.finished = value;
    } else if (key == "FirstLSN" || key == "LastLSN" || key == "CheckpointLSN" ||
               key == "DatabaseBackupLSN" || key == "DifferentialBaseLSN") {
      uint64_t& lsn = key == "FirstLSN"            ? s.first_lsn
                      : key == "LastLSN"           ? s.last_lsn
                      : key == "CheckpointLSN"     ? s.checkpoint_lsn
                      : key == "DatabaseBackupLSN" ? s.database_backup_lsn
                                                   : s.differential_base_lsn;
      if (!number(lsn, 10)) return BackupSetState::kNotABackup;
    } else if (key == "DifferentialBaseGUID") {
      s.differential_base_guid = value;
    } else if (key == "BackupSetGUID") {
      s.guid = value;
    } else if (key == "PageChecksums") {
      s.page_checksums = value == "yes";
    } else if (key == "PageSums") {
      if (value.size() % 8 != 0) return BackupSetState::kNotABackup;
      for (size_t k = 0; k < value.size(); k += 8) {
        uint32_t page = 0;
        const auto [rest, ec] = std::from_chars(value.data() + k, value.data() + k + 8, page, 16);
        if (ec != std::errc() || rest != value.data() + k + 8) return BackupSetState::kNotABackup;
        s.page_sums.push_back(page);
      }
    } else if (key == "File") {
      // Tab-separated: a logical or physical name may hold blanks, never a tab.
      BackupFile f;
      const size_t size_end = value.find('\t', 2);
      const size_t logical_end =
          size_end == std::string::npos ? size_end : value.find('\t', size_end + 1);
      if (value.size() < 3 || (value[0] != 'D' && value[0] != 'L') || value[1] != '\t' ||
          logical_end == std::string::npos)
        return BackupSetState::kNotABackup;
      f.type = value[0];
      const std::string size_text = value.substr(2, size_end - 2);
      const auto [rest, ec] =
          std::from_chars(size_text.data(), size_text.data() + size_text.size(), f.size);
      if (ec != std::errc() || rest != size_text.data() + size_text.size())
        return BackupSetState::kNotABackup;
      f.logical = value.substr(size_end + 1, logical_end - size_end - 1);
      f.physical = value.substr(logical_end + 1);
      s.files.push_back(f);
    } else if (key == "Size") {
      if (!number(s.size, 10)) return BackupSetState::kNotABackup;
      has_size = true;
    } else if (key == "SoftwareVersion") {
      s.software_version = value;
    } else if (key == "HeaderChecksum") {
      uint64_t sum_value = 0;
      if (value.size() != 8 || !number(sum_value, 16)) return BackupSetState::kNotABackup;
      header_checksum = static_cast<uint32_t>(sum_value);
      header_end = line_start;
    } else if (key == "Checksum") {
      uint64_t sum_value = 0;
      if (value.size() != 8 || !number(sum_value, 16)) return BackupSetState::kNotABackup;
      sum.checksum = static_cast<uint32_t>(sum_value);
      checked_end = line_start;
    } else {
      return BackupSetState::kNotABackup;
    }
  }
  if (!has_size || checked_end == std::string_view::npos) return BackupSetState::kNotABackup;
  // Files written before headers had their own checksum have none to check.
  if (header_end != std::string_view::npos &&
      Crc32(file.substr(at, header_end - at)) != header_checksum)
    return BackupSetState::kNotABackup;
  s.data_offset = pos;
  return BackupSetState::kValid;
}

// Reads the whole set that starts at `at` in the file's bytes into `s`: its header, then its
// data against the set's checksum.
inline BackupSetState ParseBackupSet(std::string_view file, size_t at, BackupSet& s) {
  SetChecksum sum;
  const BackupSetState header = ParseSetHeader(file, at, s, sum);
  if (header != BackupSetState::kValid) return header;
  if (file.size() - s.data_offset < s.size) return BackupSetState::kTruncated;
  const uint32_t header_sum = Crc32(file.substr(at, sum.checked_end - at));
  if (Crc32(file.substr(s.data_offset, s.size), header_sum) != sum.checksum)
    return BackupSetState::kDamaged;
  return BackupSetState::kValid;
}

// The whole file; false when it cannot be read.
inline bool ReadFileBytes(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Reads the header of the set that starts at `at` of `in`, and no more than the stream's buffer
// holds of the data after it.
inline BackupSetState ReadSetHeader(std::istream& in, uint64_t at, BackupSet& s) {
  in.clear();
  if (!in.seekg(static_cast<std::streamoff>(at))) return BackupSetState::kNotABackup;
  // The first line says whether a set starts here at all: a file of something else is not read
  // on in search of a line's end.
  std::string header(kBackupMagic.size(), '\0');
  in.read(header.data(), static_cast<std::streamsize>(header.size()));
  header.resize(static_cast<size_t>(in.gcount()));
  if (header != kBackupMagic && header != kBackupMagicV2) return BackupSetState::kNotABackup;
  std::string line;
  while (std::getline(in, line)) {
    header += line;
    if (in.eof()) break;  // the file ends inside the header: no line end to add
    header += '\n';
    if (line.empty()) break;
  }
  SetChecksum sum;
  const BackupSetState state = ParseSetHeader(header, 0, s, sum);
  if (state == BackupSetState::kValid) s.data_offset += at;
  return state;
}

// The headers of every set in `in`, in order, read without the sets' data, as a server reads a
// media set's headers: a set whose data is damaged or cut short is still listed; reading stops
// at the first place where no whole header starts, and after a set cut short.
inline std::vector<BackupSet> ReadSetHeaders(std::istream& in) {
  std::vector<BackupSet> sets;
  if (!in.seekg(0, std::ios::end)) return sets;
  const auto end = in.tellg();
  if (end < 0) return sets;
  const auto file_size = static_cast<uint64_t>(end);
  for (uint64_t at = 0; at < file_size;) {
    BackupSet set;
    if (ReadSetHeader(in, at, set) != BackupSetState::kValid) break;
    sets.push_back(set);
    if (file_size - set.data_offset < set.size) break;
    at = set.data_offset + set.size;
  }
  return sets;
}

// The same for a file; none when it cannot be read.
inline std::vector<BackupSet> ReadSetHeaders(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return ReadSetHeaders(in);
}

// The media header: what the first set's header says (whether the media set is compressed),
// even when that set's data was cut short or damaged. False when the file does not start with
// a whole set header.
inline bool ReadMediaHeader(const std::string& path, BackupSet& first) {
  const std::vector<BackupSet> sets = ReadSetHeaders(path);
  if (sets.empty()) return false;
  first = sets.front();
  return true;
}

// Reads every backup set of a file; false (with a message) when the file is not one or any
// set in it is cut short or damaged.
inline bool ReadBackupSets(const std::string& path, std::vector<BackupSet>& sets,
                           std::string* error = nullptr) {
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) {
    if (error) *error = "cannot open " + path;
    return false;
  }
  sets.clear();
  for (size_t at = 0; at < bytes.size();) {
    BackupSet s;
    const BackupSetState state = ParseBackupSet(bytes, at, s);
    if (state != BackupSetState::kValid) {
      if (error)
        *error = "backup set " + std::to_string(sets.size() + 1) +
                 (state == BackupSetState::kNotABackup  ? " is not in the stand-in's format"
                  : state == BackupSetState::kTruncated ? " is truncated"
                                                        : " does not match its checksum");
      return false;
    }
    sets.push_back(s);
    at = s.data_offset + s.size;
  }
  if (sets.empty()) {
    if (error) *error = path + " holds no backup set";
    return false;
  }
  return true;
}

}  // namespace ardenkeep::standin
