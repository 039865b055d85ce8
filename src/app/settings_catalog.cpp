/*
 * Lists every key `ardenkeep config` knows, with its section and the default text shown when the
 * file leaves it unset. It also maps a catalog entry to the value the running service would use.
 * The catalog is built once on first use and lives for the rest of the program, so FindSetting can
 * return pointers into it. EffectiveValue reads from the service state, the process values and the
 * local settings rather than from the file.
 */
#include "app/settings_catalog.h"

#include "common/text.h"

namespace ardenkeep {
namespace {

// Short names for the two sections, to keep the table below narrow.
constexpr const char* kDB = SettingsFile::kDBServer;
constexpr const char* kAK = SettingsFile::kArdenkeep;
// The built-in schedule applies until one schedule entry is set; then the others are not set.
constexpr const char* kBuiltIn = " (empty when a schedule entry is set)";

// Entries keep the order listed here, which is the order the catalog is walked in. The default
// texts are descriptions for display, not values the service parses.
std::vector<SettingInfo> BuildCatalog() {
  std::vector<SettingInfo> c = {
      {"cfgType", kDB, "1", false, true},
      {"Name", kDB, "(Local)"},
      {"ID", kDB, "tolmar"},
      {"Password", kDB, "$ARDENKEEP_DEFAULT_PASSWORD (else empty)", true},
      {"BackupDB1", kDB, "StockHollow"},
  };
  // Slots 2 to 6 join BackupDB1 above, six database slots in all.
  for (int i = 2; i <= 6; ++i) c.push_back({"BackupDB" + std::to_string(i), kDB, "(empty)"});
  c.push_back({"DBPath", kDB, "C:\\ (empty when the section is missing)"});
  c.push_back({"OdbcDriver", kDB, kDefaultOdbcDriver});
  c.push_back({"BKPath", kAK, "backup in the home folder (empty when a schedule entry is set)"});
  c.push_back({"FullType", kAK, std::string("2") + kBuiltIn});
  c.push_back({"FullDay1", kAK, std::string("금") + kBuiltIn});
  c.push_back({"FullDay2", kAK, "(empty)"});
  c.push_back({"FullDay3", kAK, "(empty)"});
  c.push_back({"FullTime", kAK, std::string("17:00") + kBuiltIn});
  c.push_back({"IncType", kAK, std::string("2") + kBuiltIn});
  const char* inc_days[] = {"월", "화", "수", "목", "토", "일"};
  // inc_days holds six entries, one per IncBDay slot: slot i takes inc_days[i - 1].
  for (int i = 1; i <= 6; ++i)
    c.push_back({"IncBDay" + std::to_string(i), kAK, std::string(inc_days[i - 1]) + kBuiltIn});
  c.push_back({"IncBTime", kAK, std::string("17:00") + kBuiltIn});
  c.push_back({"TimerInt", kAK, "1800"});
  c.push_back({"KeyWeek", kAK, "화"});
  c.push_back({"KeyTime", kAK, "01:00"});
  c.push_back({"Save", kAK, "4 (3 when a schedule entry is set)"});
  c.push_back({"VendorHost", kAK, "(empty: no monitoring)"});
  c.push_back({"FallbackHost", kAK, "(empty)"});
  c.push_back({"MonitorPort", kAK, "1126"});
  c.push_back({"ArdenkeepPgmLog", kAK, "(written by the service)"});
  // The companion: its switch, the key its downloads must be signed with, and the one-shot
  // directive the service clears once carried out.
  c.push_back({"Companion", kAK, "0 (off: \"1\" supervises the companion)"});
  c.push_back({"CompanionPublicKey", kAK, "(empty: every download is refused)"});
  c.push_back({"CompanionUpdate", kAK, "(empty)"});
  c.push_back({"CompanionDirective", kAK, "(empty: keep it running)"});
  return c;
}

}  // namespace

const std::vector<SettingInfo>& SettingsCatalog() {
  static const std::vector<SettingInfo> catalog = BuildCatalog();
  return catalog;
}

// A linear scan that returns the first name matching while ignoring ASCII case; the pointer stays
// valid because the catalog is never rebuilt.
const SettingInfo* FindSetting(const std::string& name) {
  for (const auto& info : SettingsCatalog())
    if (EqualsIgnoreAsciiCase(info.name, name)) return &info;
  return nullptr;
}

// Names are compared with exact case here, so pass an entry taken from the catalog (such as
// FindSetting's result), not a name as typed.
std::string EffectiveValue(const SettingInfo& info, const ServiceState& state,
                           const ProcessValues& values, const LocalSettings& local) {
  const std::string& n = info.name;
  // The index is the last character's digit minus one: "BackupDB3" gives index 2 and "IncBDay6"
  // gives index 5. This relies on the numbered catalog names ending in a single digit counted from
  // 1.
  const auto slot = [&] { return static_cast<size_t>(n.back() - '1'); };
  if (n == "Name") return values.DbHost;
  if (n == "ID") return values.DbUser;
  if (n == "Password") return values.DbPassword;
  if (n.starts_with("BackupDB")) return state.BackupDB[slot()];
  if (n == "DBPath") return state.DBPath;
  if (n == "OdbcDriver") return local.OdbcDriver;
  if (n == "BKPath") return state.BKPath;
  if (n == "FullType") return state.FullType;
  if (n.starts_with("FullDay")) return state.FullDay[slot()];
  if (n == "FullTime") return state.FullTime;
  if (n == "IncType") return state.IncType;
  if (n.starts_with("IncBDay")) return state.IncBDay[slot()];
  if (n == "IncBTime") return state.IncBTime;
  if (n == "TimerInt") return std::to_string(state.TimerInt);
  if (n == "KeyWeek") return state.KeyWeek;
  if (n == "KeyTime") return state.KeyTime;
  if (n == "Save") return state.Save;
  if (n == "VendorHost") return local.Monitor.VendorHost;
  if (n == "FallbackHost") return local.Monitor.FallbackHost;
  if (n == "MonitorPort") return std::to_string(local.Monitor.MonitorPort);
  if (n == "Companion") return local.Companion ? "1" : "0";
  if (n == "CompanionPublicKey") return local.CompanionPublicKey;
  return {};  // cfgType, ArdenkeepPgmLog and the directive: shown as stored
}

}  // namespace ardenkeep
