#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/profile_file.h"

namespace ardenkeep {

// "Ardenkeep.ini": a profile file whose key names and values are scrambled. Texts are UTF-8 in
// the program and code page 949 under the scrambling. Written with owner-only access, since it
// holds the SQL password. A file that exists and cannot be read raises ArdenkeepError
// ("cannot read settings file <path>: <reason>") from every call and is never written.
class SettingsFile {
 public:
  static constexpr const char* kFileName = "Ardenkeep.ini";
  static constexpr const char* kDBServer = "DBServer";
  static constexpr const char* kArdenkeep = "Ardenkeep";
  // The longest value (in code page 949 bytes) a setting holds: a longer one is a mistake (a
  // file piped in by accident), and every read and comparison of it would cost its length.
  static constexpr size_t kMaxValueBytes = 4096;

  SettingsFile(FileSystem& fs, const std::string& exe_dir);

  bool SectionPresent(const std::string& section) const;
  // The unscrambled value of setting `name`, nullopt when the entry is absent; empty (not set)
  // when it is longer than kMaxValueBytes.
  std::optional<std::string> Read(const std::string& section, const std::string& name) const;
  // True when the entry's value is longer than kMaxValueBytes.
  bool Overlong(const std::string& section, const std::string& name) const;
  // A value stored plain under a scrambled name (cfgType).
  std::optional<std::string> ReadPlain(const std::string& section, const std::string& name) const;
  bool Write(const std::string& section, const std::string& name, const std::string& value);
  bool WritePlain(const std::string& section, const std::string& name, const std::string& value);
  // Writes every setting of `settings` (name, value) in one rewrite.
  bool WriteAll(const std::string& section,
                const std::vector<std::pair<std::string, std::string>>& settings);
  // Removes every setting of `names` from the section in one rewrite; true when the file
  // afterwards holds none of them.
  bool Delete(const std::string& section, const std::vector<std::string>& names);

  const std::string& path() const { return profile_.path(); }
  std::string Refusal() const { return profile_.Refusal(); }
  // The home folder the file lives in, ending in a separator.
  std::string folder() const;

 private:
  ProfileFile profile_;
};

// The scrambled file form of a program text, and back.
std::string ScrambleText(const std::string& utf8);
std::string UnscrambleText(const std::string& digits);

}  // namespace ardenkeep
