#include "app/config_command.h"

#include <algorithm>
#include <cstdint>
#include <istream>
#include <iterator>
#include <ostream>

#include "common/text_codec.h"
#include "settings/setting_checks.h"
#include "settings/settings.h"
#include "settings/settings_catalog.h"

namespace ardenkeep {
namespace {

constexpr const char* kMask = "********";

bool IsUtf8(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    uint32_t code_point = 0;
    const size_t length = DecodeUtf8(text, at, code_point);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace

// The settings exactly as the service reads them (a stored Sunday KeyWeek is read as Tuesday);
// the file is left as it is.
Settings LoadEffectiveSettings(const SettingsFile& file, const std::string& default_password) {
  // The home folder, as the service has it at its read: the built-in backup folder is there.
  return ReadSettings(file, default_password, file.folder());
}

namespace {

// The catalog's default in words: a schedule entry's built-in value and the one that applies
// once a schedule entry is set, or the default with its note.
std::string DefaultText(const SettingInfo& info) {
  if (!info.built_in.empty()) {
    const std::string own = info.default_value.empty() ? "empty" : info.default_value;
    return info.built_in + " (" + own + " when a schedule entry is set)";
  }
  if (info.default_value.empty()) return info.note.empty() ? "(empty)" : info.note;
  return info.note.empty() ? info.default_value : info.default_value + " " + info.note;
}

std::string Shown(const SettingInfo& info, const Settings& e, const SettingsFile& file) {
  if (info.plain_value) return file.ReadPlain(info.section, info.name).value_or("");
  // What is stored is what applies to the entries the service reads afresh.
  if (info.read_afresh) return file.Read(info.section, info.name).value_or("");
  const std::string value = ValueInEffect(info, e);
  if (info.secret) return value.empty() ? "(not set)" : kMask;
  return value;
}

// A value in a message; an empty one would read as nothing at all.
std::string ShownValue(const std::string& value) { return value.empty() ? "(empty)" : value; }

// The first schedule entry would end the built-in schedule and leave every other entry "not
// set": no backup would ever run again. So the built-in schedule is written out with the new
// value, in one rewrite, and the schedule in effect changes in that one key. `said` tells so.
bool WriteOutBuiltInSchedule(SettingsFile& file, const std::string& name, const std::string& value,
                             std::string& said) {
  const Settings e = LoadEffectiveSettings(file, "");
  std::vector<std::pair<std::string, std::string>> schedule = {
      {"BKPath", ValueInEffect(*FindSetting("BKPath"), e)}};
  for (const char* entry : kScheduleSettings)
    schedule.emplace_back(entry, ValueInEffect(*FindSetting(entry), e));
  for (auto& [entry, entry_value] : schedule) {
    if (entry != name) continue;
    said = "the built-in schedule was written out; " + name + " changed " +
           ShownValue(entry_value) + " → " + ShownValue(value);
    entry_value = value;
  }
  return file.WriteAll(SettingsFile::kArdenkeep, schedule);
}

}  // namespace

std::vector<SettingInEffect> SettingsInEffect(const SettingsFile& file, const Settings& e) {
  std::vector<SettingInEffect> settings;
  for (const auto& info : SettingsCatalog()) {
    const auto stored = info.plain_value ? file.ReadPlain(info.section, info.name)
                                         : file.Read(info.section, info.name);
    settings.push_back(
        {&info, Shown(info, e, file), stored && !stored->empty(), DefaultText(info)});
  }
  return settings;
}

int ConfigShow(SettingsFile& file, const std::string& default_password, std::ostream& out) {
  const Settings e = LoadEffectiveSettings(file, default_password);
  out << "# " << file.path() << "\n";
  std::string section;
  for (const SettingInEffect& setting : SettingsInEffect(file, e)) {
    if (setting.info->section != section) {
      section = setting.info->section;
      out << "[" << section << "]\n";
    }
    out << setting.info->name << " = " << setting.shown;
    if (!setting.from_file) out << "    (default: " << setting.default_text << ")";
    out << "\n";
  }
  return 0;
}

int ConfigGet(SettingsFile& file, const std::string& default_password, const std::string& key,
              std::ostream& out, std::ostream& err) {
  const SettingInfo* info = FindSetting(key);
  if (info == nullptr) {
    err << "ardenkeep: unknown setting '" << key << "'\n";
    return 2;
  }
  out << Shown(*info, LoadEffectiveSettings(file, default_password), file) << "\n";
  return 0;
}

bool ReadValueLine(std::istream& in, std::string& value) {
  value.clear();
  std::istream::int_type c = in.get();
  if (c == std::istream::traits_type::eof()) return false;
  while (c != std::istream::traits_type::eof() && c != '\n' &&
         value.size() <= SettingsFile::kMaxValueBytes) {
    value += static_cast<char>(c);
    c = in.get();
  }
  // A line piped on Windows ends in "\r\n".
  if (!value.empty() && value.back() == '\r') value.pop_back();
  return true;
}

int ConfigSet(SettingsFile& file, const std::string& key, const std::string& value,
              std::ostream& out, std::ostream& err, ValueFrom from) {
  const SettingInfo* info = FindSetting(key);
  if (info == nullptr) {
    err << "ardenkeep: unknown setting '" << key << "'\n";
    return 2;
  }
  if (value.size() > SettingsFile::kMaxValueBytes) {
    err << "ardenkeep: refused: the value of " << info->name << " is longer than "
        << SettingsFile::kMaxValueBytes << " bytes\n";
    return 2;
  }
  if (from == ValueFrom::kStdin && !IsUtf8(value)) {
    err << "ardenkeep: refused: the value of " << info->name
        << " read from stdin is not UTF-8, the encoding stdin is read in\n";
    return 2;
  }
  if (info->secret && from == ValueFrom::kCommandLine)
    err << "ardenkeep: warning: a " << info->name
        << " on the command line is visible to other users of this machine and stays in the "
           "shell's history; \"ardenkeep config set "
        << info->name << " -\" reads it from stdin\n";
  // Every name and value is stored in code page 949; anything else would come back as "?".
  if (!Cp949CanHold(value)) {
    err << "ardenkeep: refused: the value of " << info->name
        << " holds characters that code page 949, the settings file's, cannot store\n";
    return 2;
  }
  const SettingCheck check = CheckSettingValue(file, info->name, value);
  if (!check.accepted) {
    err << "ardenkeep: refused: " << info->name << " = \"" << value << "\" " << check.problem
        << "\n";
    return 2;
  }
  const bool is_schedule_entry =
      std::find(std::begin(kScheduleSettings), std::end(kScheduleSettings), info->name) !=
      std::end(kScheduleSettings);
  std::string written_out;
  bool ok = false;
  if (is_schedule_entry && !HoldsScheduleEntry(file)) {
    ok = WriteOutBuiltInSchedule(file, info->name, check.value, written_out);
  } else {
    ok = info->plain_value ? file.WritePlain(info->section, info->name, check.value)
                           : file.Write(info->section, info->name, check.value);
  }
  if (!ok) {
    const std::string refused = file.Refusal();
    err << "ardenkeep: cannot write " << file.path() << (refused.empty() ? "" : ": " + refused)
        << "\n";
    return 1;
  }
  out << info->section << "/" << info->name << " set";
  if (!check.note.empty()) out << " (" << check.note << ")";
  out << "\n";
  if (!written_out.empty()) out << written_out << "\n";
  // What the service will say at its next start about the other stored values.
  for (const std::string& line : UnusableSettings(file))
    err << "ardenkeep: warning: " << line << "\n";
  return 0;
}

}  // namespace ardenkeep
