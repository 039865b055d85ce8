#include "settings/settings.h"

#include "common/file_system.h"
#include "common/paths.h"
#include "common/process_values.h"
#include "common/text.h"
#include "db/odbc_options.h"
#include "settings/settings_catalog.h"

namespace ardenkeep {
namespace {

constexpr const char* kDBServer = SettingsFile::kDBServer;
constexpr const char* kArdenkeep = SettingsFile::kArdenkeep;

std::string SlotName(int i) { return "BackupDB" + std::to_string(i + 1); }

std::string OrDefault(const std::optional<std::string>& value, const std::string& fallback) {
  return (!value || value->empty()) ? fallback : *value;
}

// A stored entry, or the catalog's default when it is missing or empty.
std::string ReadOrDefault(const SettingsFile& file, const char* section, const std::string& name) {
  return OrDefault(file.Read(section, name), DefaultValue(name));
}

// Only "0" itself gives up the newest full backup: losing it is the costly mistake, and the
// settings check names any other value as one that keeps it.
bool KeepsNewestFull(const std::string& value) { return value != "0"; }

// Verification and checksums are extra work on the server for every backup: only "1" itself
// asks for them.
bool TurnedOnByOne(const std::string& value) { return value == "1"; }

// SQL Server takes a relative folder in its own folder, not the service's: a stored relative
// folder is the home folder's (the start's journal says so). The folders are taken without outer
// blanks, here once, so every path made from them, and the disk-space check, sees the same one.
// Spelled in the platform's form, as every path made from it is shown.
std::string InHomeFolder(const std::string& path, const std::string& home) {
  return InPlatformForm(path.empty() || IsAbsolutePath(path) ? path : AbsoluteAgainst(home, path));
}

int32_t DefaultNumber(const std::string& name) {
  int32_t number = 0;
  ParseSignedInt(DefaultValue(name), number);
  return number;
}

void ReadDBServer(const SettingsFile& file, const std::string& default_password,
                  const std::string& home, Settings& settings) {
  // cfgType (stored plain) is the installer's; the service never uses its value.
  settings.DbHost = ReadOrDefault(file, kDBServer, "Name");
  settings.DbUser = ReadOrDefault(file, kDBServer, "ID");
  settings.DbPassword =
      OrDefault(file.Read(kDBServer, "Password"), UnscrambleText(default_password));
  const auto slot = [&](int i) {
    return TrimControls(file.Read(kDBServer, SlotName(i)).value_or(""));
  };
  settings.BackupDB[0] = OrDefault(slot(0), DefaultValue(SlotName(0)));
  for (int i = 1; i < Settings::kSlots; ++i) settings.BackupDB[i] = slot(i);
  const std::string db_path = TrimControls(file.Read(kDBServer, "DBPath").value_or(""));
  settings.DBPath = db_path.empty() ? DefaultValue("DBPath") : InHomeFolder(db_path, home);
}

void DefaultDBServer(const std::string& default_password, Settings& settings) {
  settings.DbHost = DefaultValue("Name");
  settings.DbUser = DefaultValue("ID");
  settings.DbPassword = UnscrambleText(default_password);
  for (int i = 0; i < Settings::kSlots; ++i) settings.BackupDB[i] = DefaultValue(SlotName(i));
}

// Reads every entry of section Ardenkeep; an absent entry (or section) gives the value the
// service uses without it.
// The full and differential backup entries, each taken from `value(name)`: the file's or the
// built-in schedule's.
template <typename Value>
void FillBackupSchedule(Settings& settings, Value value) {
  settings.FullType = value("FullType");
  for (size_t i = 0; i < settings.FullDay.size(); ++i)
    settings.FullDay[i] = value("FullDay" + std::to_string(i + 1));
  settings.FullTime = value("FullTime");
  settings.IncType = value("IncType");
  for (size_t i = 0; i < settings.IncBDay.size(); ++i)
    settings.IncBDay[i] = value("IncBDay" + std::to_string(i + 1));
  settings.IncBTime = value("IncBTime");
}

// KeyPart never runs on Sunday: a stored Sunday is read as Tuesday (MigrateOldForms stores it
// so at the service's start).
constexpr const char* kOldKeyWeek = "일";
constexpr const char* kMovedKeyWeek = "화";

void ReadArdenkeep(const SettingsFile& file, Settings& settings, const std::string& home) {
  const auto get = [&](const std::string& name) {
    return file.Read(kArdenkeep, name).value_or("");
  };
  settings.BKPath = InHomeFolder(TrimControls(get("BKPath")), home);
  FillBackupSchedule(settings, get);

  int32_t timer = DefaultNumber("TimerInt");
  if (const auto raw = file.Read(kArdenkeep, "TimerInt"); raw && !ParseSignedInt(*raw, timer))
    timer = DefaultNumber("TimerInt");
  settings.TimerInt = timer;

  settings.KeyWeek = get("KeyWeek");
  if (settings.KeyWeek == kOldKeyWeek) {
    settings.KeyWeek = kMovedKeyWeek;
  } else if (settings.KeyWeek.empty()) {
    settings.KeyWeek = DefaultValue("KeyWeek");
  }
  settings.KeyTime = ReadOrDefault(file, kArdenkeep, "KeyTime");
  settings.Save = file.Read(kArdenkeep, "Save").value_or(DefaultValue("Save"));
  settings.KeepNewestFull = KeepsNewestFull(ReadOrDefault(file, kArdenkeep, "KeepNewestFull"));
  settings.Verify = TurnedOnByOne(ReadOrDefault(file, kArdenkeep, "Verify"));
  settings.BackupChecksum = TurnedOnByOne(ReadOrDefault(file, kArdenkeep, "BackupChecksum"));
  settings.RestoreTest = TurnedOnByOne(ReadOrDefault(file, kArdenkeep, "RestoreTest"));
  settings.RestoreTestDay = ReadOrDefault(file, kArdenkeep, "RestoreTestDay");
  settings.RestoreTestTime = ReadOrDefault(file, kArdenkeep, "RestoreTestTime");
}

// Read once the backup folder is final (the built-in schedule may name it): the default lies in
// it, so without a backup folder there is none.
void ReadRestoreTestPath(const SettingsFile& file, Settings& settings, const std::string& home) {
  const std::string path = TrimControls(file.Read(kArdenkeep, "RestoreTestPath").value_or(""));
  if (!path.empty()) {
    settings.RestoreTestPath = InHomeFolder(path, home);
  } else if (!settings.BKPath.empty()) {
    settings.RestoreTestPath = JoinPath(settings.BKPath, kRestoreTestFolder);
  }
}

// The catalog's built-in schedule. BKPath, TimerInt and the KeyPart times stay as read: an
// administrator who only names the backup folder (or the monitoring server) keeps the schedule.
void UseBuiltInSchedule(Settings& settings, const std::string& exe_dir) {
  if (settings.BKPath.empty()) settings.BKPath = DefaultBackupFolder(exe_dir);
  FillBackupSchedule(settings, BuiltInValue);
  settings.Save = BuiltInValue("Save");
}

// A positive number of bytes of 1 to 15 decimal digits (below a petabyte, so it never
// overflows); anything else takes `fallback`.
uint64_t ReadByteCount(const SettingsFile& file, const std::string& name, uint64_t fallback) {
  const std::string text = TrimControls(file.Read(kArdenkeep, name).value_or(""));
  if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string::npos)
    return fallback;
  const uint64_t bytes = std::stoull(text);
  return bytes > 0 ? bytes : fallback;
}

void ReadMonitorAndCompanion(const SettingsFile& file, Settings& settings) {
  MonitorSettings& monitor = settings.Monitor;
  monitor.MonitorPort = DefaultNumber("MonitorPort");
  monitor.VendorHost = TrimControls(file.Read(kArdenkeep, "VendorHost").value_or(""));
  monitor.FallbackHost = TrimControls(file.Read(kArdenkeep, "FallbackHost").value_or(""));
  int32_t port = 0;
  if (const auto raw = file.Read(kArdenkeep, "MonitorPort");
      raw && ParseSignedInt(*raw, port) && port > 0 && port < 65536)
    monitor.MonitorPort = port;
  settings.Companion = file.Read(kArdenkeep, "Companion") == "1";
  settings.CompanionPublicKey =
      TrimControls(file.Read(kArdenkeep, "CompanionPublicKey").value_or(""));
  settings.CompanionMaxBytes = ReadByteCount(file, "CompanionMaxBytes", kDefaultCompanionMaxBytes);
}

}  // namespace

bool HoldsScheduleEntry(const SettingsFile& file) {
  for (const char* name : kScheduleSettings)
    if (file.Read(kArdenkeep, name)) return true;
  return false;
}

std::string DefaultBackupFolder([[maybe_unused]] const std::string& exe_dir) {
#ifdef _WIN32
  return "D:\\Data_Backup";
#else
  // Linux servers have no second drive to assume: the home folder is the one place known to be
  // there and writable by the service.
  return exe_dir + "backup";
#endif
}

bool QualifiesForKeyPart(const std::string& database) {
  const std::string upper = AsciiUpper(database);
  return upper.starts_with("BRAXONVILLE") || upper.starts_with("QUENDALIST");
}

void MigrateOldForms(SettingsFile& file) {
  if (file.Read(kArdenkeep, "KeyWeek") == kOldKeyWeek)
    file.Write(kArdenkeep, "KeyWeek", kMovedKeyWeek);
}

Settings ReadSettings(const SettingsFile& file, const std::string& default_password,
                      const std::string& exe_dir) {
  Settings settings;
  if (file.SectionPresent(kDBServer)) {
    ReadDBServer(file, default_password, exe_dir, settings);
  } else {
    DefaultDBServer(default_password, settings);
  }
  settings.OdbcDriver = ReadOrDefault(file, kDBServer, "OdbcDriver");
  // Options that cannot be read are left out (the start's journal says why), never half used.
  const std::string options = file.Read(kDBServer, "OdbcOptions").value_or("");
  if (ReadOdbcOptions(options).problem.empty()) settings.OdbcOptions = options;

  ReadArdenkeep(file, settings, exe_dir);
  if (!HoldsScheduleEntry(file)) UseBuiltInSchedule(settings, exe_dir);
  ReadRestoreTestPath(file, settings, exe_dir);
  for (int i = 0; i < Settings::kSlots; ++i)
    settings.KeyPartFlag[i] = QualifiesForKeyPart(settings.BackupDB[i]);
  ReadMonitorAndCompanion(file, settings);
  return settings;
}

// The start's connect sets it again before the first event, so it never decides where an event
// goes; tying it to the schedule entries would change nothing but the rule.
LogSink InitialLogSinkMode(const SettingsFile& file) {
  return file.SectionPresent(kArdenkeep) ? LogSink::kDatabaseFirst : LogSink::kFileOnly;
}

CompanionDirective ReadCompanionDirective(const SettingsFile& file) {
  const auto update = file.Read(kArdenkeep, "CompanionUpdate");
  const auto code = file.Read(kArdenkeep, "CompanionDirective");
  return {update == "1", code.value_or(""), update.has_value() || code.has_value()};
}

bool ClearCompanionDirective(SettingsFile& file) {
  return file.Delete(kArdenkeep, {"CompanionUpdate", "CompanionDirective"});
}

void WriteDBServerSection(SettingsFile& file, const Settings& settings) {
  file.WritePlain(kDBServer, "cfgType", DefaultValue("cfgType"));
  file.Write(kDBServer, "Name", TrimControls(settings.DbHost));
  file.Write(kDBServer, "ID", TrimControls(settings.DbUser));
  file.Write(kDBServer, "Password", TrimControls(settings.DbPassword));
  for (int i = 0; i < Settings::kSlots; ++i)
    file.Write(kDBServer, SlotName(i), TrimControls(settings.BackupDB[i]));
  file.Write(kDBServer, "DBPath", TrimControls(settings.DBPath));
}

}  // namespace ardenkeep
