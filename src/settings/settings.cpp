#include "settings/settings.h"

#include "common/text.h"

namespace ardenkeep {
namespace {

constexpr const char* kDBServer = SettingsFile::kDBServer;
constexpr const char* kArdenkeep = SettingsFile::kArdenkeep;

std::string SlotName(int i) { return "BackupDB" + std::to_string(i + 1); }

std::string OrDefault(const std::optional<std::string>& value, const std::string& fallback) {
  return (!value || value->empty()) ? fallback : *value;
}

void ReadDBServer(SettingsFile& file, const std::string& default_password, ServiceState& state,
                  ProcessValues& values) {
  // cfgType (stored plain) is the installer's; the service never uses its value.
  values.DbHost = OrDefault(file.Read(kDBServer, "Name"), "(Local)");
  values.DbUser = OrDefault(file.Read(kDBServer, "ID"), "tolmar");
  values.DbPassword = OrDefault(file.Read(kDBServer, "Password"), UnscrambleText(default_password));
  const auto slot = [&](int i) {
    return TrimControls(file.Read(kDBServer, SlotName(i)).value_or(""));
  };
  state.BackupDB[0] = OrDefault(slot(0), "StockHollow");
  values.CurrentDatabase = state.BackupDB[0];
  for (int i = 1; i < ServiceState::kSlots; ++i) state.BackupDB[i] = slot(i);
  state.DBPath = OrDefault(file.Read(kDBServer, "DBPath"), "C:\\");
}

void DefaultDBServer(const std::string& default_password, ServiceState& state,
                     ProcessValues& values) {
  values.DbHost = "(Local)";
  values.DbUser = "tolmar";
  values.DbPassword = UnscrambleText(default_password);
  state.BackupDB = {"StockHollow", "", "", "", "", ""};
  values.CurrentDatabase = state.BackupDB[0];
}

// Reads every entry of section Ardenkeep; an absent entry (or section) gives the value the
// service uses without it.
void ReadArdenkeep(SettingsFile& file, ServiceState& state) {
  const auto get = [&](const std::string& name) {
    return file.Read(kArdenkeep, name).value_or("");
  };
  state.BKPath = get("BKPath");
  state.FullType = get("FullType");
  for (size_t i = 0; i < state.FullDay.size(); ++i)
    state.FullDay[i] = get("FullDay" + std::to_string(i + 1));
  state.FullTime = get("FullTime");
  state.IncType = get("IncType");
  for (size_t i = 0; i < state.IncBDay.size(); ++i)
    state.IncBDay[i] = get("IncBDay" + std::to_string(i + 1));
  state.IncBTime = get("IncBTime");

  int32_t timer = 1800;
  if (const auto raw = file.Read(kArdenkeep, "TimerInt"); raw && !ParseSignedInt(*raw, timer))
    timer = 1800;
  state.TimerInt = timer;

  state.KeyWeek = get("KeyWeek");
  if (state.KeyWeek == "일") {
    // Sunday runs were moved to Tuesday; the file is corrected so the next read agrees.
    file.Write(kArdenkeep, "KeyWeek", "화");
    state.KeyWeek = "화";
  } else if (state.KeyWeek.empty()) {
    state.KeyWeek = "화";
  }
  state.KeyTime = OrDefault(file.Read(kArdenkeep, "KeyTime"), "01:00");
  state.Save = file.Read(kArdenkeep, "Save").value_or("3");
}

// Full backups on Fridays, differential ones on the other days, both from 17:00, 30 days kept.
// BKPath, TimerInt and the KeyPart times stay as read: an administrator who only names the
// backup folder (or the monitoring server) keeps the schedule.
void UseBuiltInSchedule(ServiceState& state, const std::string& exe_dir) {
  if (state.BKPath.empty()) state.BKPath = DefaultBackupFolder(exe_dir);
  state.FullType = "2";
  state.FullDay = {"금", "", ""};
  state.FullTime = "17:00";
  state.IncType = "2";
  state.IncBDay = {"월", "화", "수", "목", "토", "일"};
  state.IncBTime = "17:00";
  state.Save = "4";
}

}  // namespace

bool HoldsScheduleEntry(const SettingsFile& file) {
  for (const char* name : kScheduleSettings)
    if (file.Read(kArdenkeep, name)) return true;
  return false;
}

std::string DefaultBackupFolder(const std::string& exe_dir) { return exe_dir + "backup"; }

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
  state.TimerInt = 1800;
  state.Save = "3";
  state.KeyPartFlag.fill(false);
  values.LogSinkMode = "1";
}

void ReadSettings(SettingsFile& file, const std::string& default_password, ServiceState& state,
                  ProcessValues& values) {
  if (file.SectionPresent(kDBServer)) {
    ReadDBServer(file, default_password, state, values);
  } else {
    DefaultDBServer(default_password, state, values);
  }
  ReadArdenkeep(file, state);
  if (!HoldsScheduleEntry(file)) UseBuiltInSchedule(state, values.ExeDir);
  // The sink follows the section's plain presence, as it always has: the start's connect sets
  // it again before the first event, so it never decides where an event goes, and tying it to
  // the schedule entries would change nothing but the rule.
  values.LogSinkMode = file.SectionPresent(kArdenkeep) ? "2" : "1";
  for (int i = 0; i < ServiceState::kSlots; ++i)
    state.KeyPartFlag[i] = QualifiesForKeyPart(state.BackupDB[i]);
  values.CurrentDatabase = state.BackupDB[0];
}

LocalSettings ReadLocalSettings(const SettingsFile& file) {
  LocalSettings local;
  local.Monitor.VendorHost = TrimControls(file.Read(kArdenkeep, "VendorHost").value_or(""));
  local.Monitor.FallbackHost = TrimControls(file.Read(kArdenkeep, "FallbackHost").value_or(""));
  int32_t port = 0;
  if (const auto raw = file.Read(kArdenkeep, "MonitorPort");
      raw && ParseSignedInt(*raw, port) && port > 0 && port < 65536)
    local.Monitor.MonitorPort = port;
  local.OdbcDriver = OrDefault(file.Read(kDBServer, "OdbcDriver"), kDefaultOdbcDriver);
  local.Companion = file.Read(kArdenkeep, "Companion") == "1";
  local.CompanionPublicKey = TrimControls(file.Read(kArdenkeep, "CompanionPublicKey").value_or(""));
  return local;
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
  file.WritePlain(kDBServer, "cfgType", "1");
  file.Write(kDBServer, "Name", TrimControls(values.DbHost));
  file.Write(kDBServer, "ID", TrimControls(values.DbUser));
  file.Write(kDBServer, "Password", TrimControls(values.DbPassword));
  for (int i = 0; i < ServiceState::kSlots; ++i)
    file.Write(kDBServer, SlotName(i), TrimControls(state.BackupDB[i]));
  file.Write(kDBServer, "DBPath", TrimControls(state.DBPath));
}

}  // namespace ardenkeep
