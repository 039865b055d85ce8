#include "settings/settings.h"

#include "common/paths.h"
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

// Verification is extra work on the server for every backup: only "1" itself asks for it.
bool VerifiesBackups(const std::string& value) { return value == "1"; }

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
                  ServiceState& state, ProcessValues& values) {
  // cfgType (stored plain) is the installer's; the service never uses its value.
  values.DbHost = ReadOrDefault(file, kDBServer, "Name");
  values.DbUser = ReadOrDefault(file, kDBServer, "ID");
  values.DbPassword = OrDefault(file.Read(kDBServer, "Password"), UnscrambleText(default_password));
  const auto slot = [&](int i) {
    return TrimControls(file.Read(kDBServer, SlotName(i)).value_or(""));
  };
  state.BackupDB[0] = OrDefault(slot(0), DefaultValue(SlotName(0)));
  values.CurrentDatabase = state.BackupDB[0];
  for (int i = 1; i < ServiceState::kSlots; ++i) state.BackupDB[i] = slot(i);
  const std::string db_path = TrimControls(file.Read(kDBServer, "DBPath").value_or(""));
  state.DBPath = db_path.empty() ? DefaultValue("DBPath") : InHomeFolder(db_path, values.ExeDir);
}

void DefaultDBServer(const std::string& default_password, ServiceState& state,
                     ProcessValues& values) {
  values.DbHost = DefaultValue("Name");
  values.DbUser = DefaultValue("ID");
  values.DbPassword = UnscrambleText(default_password);
  for (int i = 0; i < ServiceState::kSlots; ++i) state.BackupDB[i] = DefaultValue(SlotName(i));
  values.CurrentDatabase = state.BackupDB[0];
}

// Reads every entry of section Ardenkeep; an absent entry (or section) gives the value the
// service uses without it.
// The full and differential backup entries, each taken from `value(name)`: the file's or the
// built-in schedule's.
template <typename Value>
void FillBackupSchedule(ServiceState& state, Value value) {
  state.FullType = value("FullType");
  for (size_t i = 0; i < state.FullDay.size(); ++i)
    state.FullDay[i] = value("FullDay" + std::to_string(i + 1));
  state.FullTime = value("FullTime");
  state.IncType = value("IncType");
  for (size_t i = 0; i < state.IncBDay.size(); ++i)
    state.IncBDay[i] = value("IncBDay" + std::to_string(i + 1));
  state.IncBTime = value("IncBTime");
}

// KeyPart never runs on Sunday: a stored Sunday is read as Tuesday (MigrateOldForms stores it
// so at the service's start).
constexpr const char* kOldKeyWeek = "일";
constexpr const char* kMovedKeyWeek = "화";

void ReadArdenkeep(const SettingsFile& file, ServiceState& state, const std::string& home) {
  const auto get = [&](const std::string& name) {
    return file.Read(kArdenkeep, name).value_or("");
  };
  state.BKPath = InHomeFolder(TrimControls(get("BKPath")), home);
  FillBackupSchedule(state, get);

  int32_t timer = DefaultNumber("TimerInt");
  if (const auto raw = file.Read(kArdenkeep, "TimerInt"); raw && !ParseSignedInt(*raw, timer))
    timer = DefaultNumber("TimerInt");
  state.TimerInt = timer;

  state.KeyWeek = get("KeyWeek");
  if (state.KeyWeek == kOldKeyWeek) {
    state.KeyWeek = kMovedKeyWeek;
  } else if (state.KeyWeek.empty()) {
    state.KeyWeek = DefaultValue("KeyWeek");
  }
  state.KeyTime = ReadOrDefault(file, kArdenkeep, "KeyTime");
  state.Save = file.Read(kArdenkeep, "Save").value_or(DefaultValue("Save"));
  state.KeepNewestFull = KeepsNewestFull(ReadOrDefault(file, kArdenkeep, "KeepNewestFull"));
  state.Verify = VerifiesBackups(ReadOrDefault(file, kArdenkeep, "Verify"));
}

// The catalog's built-in schedule. BKPath, TimerInt and the KeyPart times stay as read: an
// administrator who only names the backup folder (or the monitoring server) keeps the schedule.
void UseBuiltInSchedule(ServiceState& state, const std::string& exe_dir) {
  if (state.BKPath.empty()) state.BKPath = DefaultBackupFolder(exe_dir);
  FillBackupSchedule(state, BuiltInValue);
  state.Save = BuiltInValue("Save");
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

void LoadDefaults(ServiceState& state, ProcessValues& values) {
  values.DbHost.clear();
  values.DbUser.clear();
  values.DbPassword.clear();
  state.BKPath.clear();
  state.DBPath.clear();
  for (auto& slot : state.BackupDB) slot.clear();
  state.FullType.clear();
  for (auto& day : state.FullDay) day.clear();
  state.FullTime.clear();
  state.IncType.clear();
  for (auto& day : state.IncBDay) day.clear();
  state.IncBTime.clear();
  state.KeyWeek.clear();
  state.KeyTime.clear();
  state.TimerInt = DefaultNumber("TimerInt");
  state.Save = DefaultValue("Save");
  state.KeepNewestFull = KeepsNewestFull(DefaultValue("KeepNewestFull"));
  state.Verify = VerifiesBackups(DefaultValue("Verify"));
  state.KeyPartFlag.fill(false);
  values.LogSinkMode = LogSink::kFileOnly;
}

void MigrateOldForms(SettingsFile& file) {
  if (file.Read(kArdenkeep, "KeyWeek") == kOldKeyWeek)
    file.Write(kArdenkeep, "KeyWeek", kMovedKeyWeek);
}

void ReadSettings(const SettingsFile& file, const std::string& default_password,
                  ServiceState& state, ProcessValues& values) {
  if (file.SectionPresent(kDBServer)) {
    ReadDBServer(file, default_password, state, values);
  } else {
    DefaultDBServer(default_password, state, values);
  }
  ReadArdenkeep(file, state, values.ExeDir);
  if (!HoldsScheduleEntry(file)) UseBuiltInSchedule(state, values.ExeDir);
  // The sink follows the section's plain presence, as it always has: the start's connect sets
  // it again before the first event, so it never decides where an event goes, and tying it to
  // the schedule entries would change nothing but the rule.
  values.LogSinkMode =
      file.SectionPresent(kArdenkeep) ? LogSink::kDatabaseFirst : LogSink::kFileOnly;
  for (int i = 0; i < ServiceState::kSlots; ++i)
    state.KeyPartFlag[i] = QualifiesForKeyPart(state.BackupDB[i]);
  values.CurrentDatabase = state.BackupDB[0];
}

ExtraSettings ReadExtraSettings(const SettingsFile& file) {
  ExtraSettings extra;
  extra.Monitor.MonitorPort = DefaultNumber("MonitorPort");
  extra.Monitor.VendorHost = TrimControls(file.Read(kArdenkeep, "VendorHost").value_or(""));
  extra.Monitor.FallbackHost = TrimControls(file.Read(kArdenkeep, "FallbackHost").value_or(""));
  int32_t port = 0;
  if (const auto raw = file.Read(kArdenkeep, "MonitorPort");
      raw && ParseSignedInt(*raw, port) && port > 0 && port < 65536)
    extra.Monitor.MonitorPort = port;
  extra.OdbcDriver = ReadOrDefault(file, kDBServer, "OdbcDriver");
  // Options that cannot be read are left out (the start's journal says why), never half used.
  const std::string options = file.Read(kDBServer, "OdbcOptions").value_or("");
  if (ReadOdbcOptions(options).problem.empty()) extra.OdbcOptions = options;
  extra.Companion = file.Read(kArdenkeep, "Companion") == "1";
  extra.CompanionPublicKey = TrimControls(file.Read(kArdenkeep, "CompanionPublicKey").value_or(""));
  extra.CompanionMaxBytes = ReadByteCount(file, "CompanionMaxBytes", kDefaultCompanionMaxBytes);
  return extra;
}

CompanionDirective ReadCompanionDirective(const SettingsFile& file) {
  const auto update = file.Read(kArdenkeep, "CompanionUpdate");
  const auto code = file.Read(kArdenkeep, "CompanionDirective");
  return {update == "1", code.value_or(""), update.has_value() || code.has_value()};
}

bool ClearCompanionDirective(SettingsFile& file) {
  return file.Delete(kArdenkeep, {"CompanionUpdate", "CompanionDirective"});
}

void WriteDBServerSection(SettingsFile& file, const ServiceState& state,
                          const ProcessValues& values) {
  file.WritePlain(kDBServer, "cfgType", DefaultValue("cfgType"));
  file.Write(kDBServer, "Name", TrimControls(values.DbHost));
  file.Write(kDBServer, "ID", TrimControls(values.DbUser));
  file.Write(kDBServer, "Password", TrimControls(values.DbPassword));
  for (int i = 0; i < ServiceState::kSlots; ++i)
    file.Write(kDBServer, SlotName(i), TrimControls(state.BackupDB[i]));
  file.Write(kDBServer, "DBPath", TrimControls(state.DBPath));
}

}  // namespace ardenkeep
