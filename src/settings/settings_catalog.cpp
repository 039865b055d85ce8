#include "settings/settings_catalog.h"

#include "common/text.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

namespace ardenkeep {
namespace {

constexpr const char* kDB = SettingsFile::kDBServer;
constexpr const char* kAK = SettingsFile::kArdenkeep;

// The SQL Server ODBC driver the system ships: Windows' own; on Linux FreeTDS's, which Debian
// packages (tdsodbc).
#ifdef _WIN32
constexpr const char* kDefaultOdbcDriver = "SQL Server";
constexpr const char* kBackupFolderNote = "D:\\Data_Backup (empty when a schedule entry is set)";
#else
constexpr const char* kDefaultOdbcDriver = "FreeTDS";
constexpr const char* kBackupFolderNote =
    "backup in the home folder (empty when a schedule entry is set)";
#endif

std::vector<SettingInfo> BuildCatalog() {
  std::vector<SettingInfo> c = {
      {.name = "cfgType", .section = kDB, .default_value = "1", .plain_value = true},
      {"Name", kDB, "(Local)"},
      {"ID", kDB, "tolmar"},
      {.name = "Password",
       .section = kDB,
       .secret = true,
       .note = "$ARDENKEEP_DEFAULT_PASSWORD (else empty)"},
      {"BackupDB1", kDB, "StockHollow"},
  };
  for (int i = 2; i <= 6; ++i) c.push_back({"BackupDB" + std::to_string(i), kDB, ""});
  c.push_back({.name = "DBPath",
               .section = kDB,
               .default_value = "C:\\",
               .note = "(empty when the section is missing)"});
  c.push_back({"OdbcDriver", kDB, kDefaultOdbcDriver});
  c.push_back({.name = "OdbcOptions",
               .section = kDB,
               .note = "(empty: none; e.g. Encrypt=yes;TrustServerCertificate=yes)"});
  // The built-in schedule: full backups on Fridays, differential ones on the other days, both
  // from 17:00, 30 days kept; its folder is DefaultBackupFolder.
  const auto schedule = [&](const std::string& name, const std::string& built_in) {
    c.push_back({.name = name, .section = kAK, .built_in = built_in});
  };
  c.push_back({.name = "BKPath", .section = kAK, .note = kBackupFolderNote});
  schedule("FullType", "2");
  schedule("FullDay1", "금");
  schedule("FullDay2", "");
  schedule("FullDay3", "");
  schedule("FullTime", "17:00");
  schedule("IncType", "2");
  const char* inc_days[] = {"월", "화", "수", "목", "토", "일"};
  for (int i = 1; i <= 6; ++i) schedule("IncBDay" + std::to_string(i), inc_days[i - 1]);
  schedule("IncBTime", "17:00");
  c.push_back({"TimerInt", kAK, "1800"});
  c.push_back({"KeyWeek", kAK, "화"});
  c.push_back({"KeyTime", kAK, "01:00"});
  c.push_back({.name = "Save", .section = kAK, .default_value = "3", .built_in = "4"});
  c.push_back({.name = "KeepNewestFull",
               .section = kAK,
               .default_value = "1",
               .note = "(\"0\": the newest full backup may be deleted too)"});
  c.push_back({.name = "Verify",
               .section = kAK,
               .default_value = "0",
               .note = "(off: \"1\" checks each new backup file with RESTORE VERIFYONLY)"});
  c.push_back({.name = "BackupChecksum",
               .section = kAK,
               .default_value = "0",
               .note = "(off: \"1\" adds WITH CHECKSUM to the backups and their verification)"});
  c.push_back(
      {.name = "RestoreTest",
       .section = kAK,
       .default_value = "0",
       .note = "(off: \"1\" restores each database's newest backups weekly and checks them)"});
  c.push_back({"RestoreTestDay", kAK, "일"});
  c.push_back({"RestoreTestTime", kAK, "03:00"});
  c.push_back(
      {.name = "RestoreTestPath", .section = kAK, .note = "restore-test in the backup folder"});
  c.push_back({.name = "VendorHost", .section = kAK, .note = "(empty: no monitoring)"});
  c.push_back({"FallbackHost", kAK, ""});
  c.push_back({"MonitorPort", kAK, "1126"});
  c.push_back({.name = "ArdenkeepPgmLog",
               .section = kAK,
               .note = "(written by the service)",
               .read_afresh = true});
  // The companion: its switch, the key its downloads must be signed with, and the one-shot
  // directive the service clears once carried out.
  c.push_back({.name = "Companion",
               .section = kAK,
               .default_value = "0",
               .note = "(off: \"1\" supervises the companion)"});
  c.push_back(
      {.name = "CompanionPublicKey", .section = kAK, .note = "(empty: every download is refused)"});
  c.push_back({.name = "CompanionMaxBytes",
               .section = kAK,
               .default_value = std::to_string(kDefaultCompanionMaxBytes),
               .note = "(a larger download fails)"});
  c.push_back({.name = "CompanionUpdate", .section = kAK, .read_afresh = true});
  c.push_back({.name = "CompanionDirective",
               .section = kAK,
               .note = "(empty: keep it running)",
               .read_afresh = true});
  return c;
}

const std::string kNone;

struct RetentionCode {
  char code;
  int days;
};
constexpr RetentionCode kRetentionCodes[] = {{'0', 0},  {'1', 7},  {'2', 14},
                                             {'3', 21}, {'4', 30}, {'5', 60}};

}  // namespace

int RetentionDays(const std::string& save) {
  if (save.empty()) return 0;
  for (const RetentionCode& c : kRetentionCodes)
    if (save.size() == 1 && save[0] == c.code) return c.days;
  return kRetentionDaysOtherwise;
}

std::string RetentionCodesText() {
  std::string text = "one digit:";
  for (const RetentionCode& c : kRetentionCodes) {
    text += std::string(text.back() == ':' ? " " : ", ") + c.code + " ";
    text += c.days == 0 ? "never delete" : std::to_string(c.days);
    if (c.code == '1') text += " days";
  }
  return text + ", 6 to 9 " + std::to_string(kRetentionDaysOtherwise) + " days";
}

const std::vector<SettingInfo>& SettingsCatalog() {
  static const std::vector<SettingInfo> catalog = BuildCatalog();
  return catalog;
}

const SettingInfo* FindSetting(const std::string& name) {
  for (const auto& info : SettingsCatalog())
    if (EqualsIgnoreAsciiCase(info.name, name)) return &info;
  return nullptr;
}

const std::string& DefaultValue(const std::string& name) {
  const SettingInfo* info = FindSetting(name);
  return info ? info->default_value : kNone;
}

std::string ValueInEffect(const SettingInfo& info, const Settings& s) {
  const std::string& n = info.name;
  const auto slot = [&] { return static_cast<size_t>(n.back() - '1'); };
  if (n == "Name") return s.DbHost;
  if (n == "ID") return s.DbUser;
  if (n == "Password") return s.DbPassword;
  if (n.starts_with("BackupDB")) return s.BackupDB[slot()];
  if (n == "DBPath") return s.DBPath;
  if (n == "OdbcDriver") return s.OdbcDriver;
  if (n == "OdbcOptions") return s.OdbcOptions;
  if (n == "BKPath") return s.BKPath;
  if (n == "FullType") return s.FullType;
  if (n.starts_with("FullDay")) return s.FullDay[slot()];
  if (n == "FullTime") return s.FullTime;
  if (n == "IncType") return s.IncType;
  if (n.starts_with("IncBDay")) return s.IncBDay[slot()];
  if (n == "IncBTime") return s.IncBTime;
  if (n == "TimerInt") return std::to_string(s.TimerInt);
  if (n == "KeyWeek") return s.KeyWeek;
  if (n == "KeyTime") return s.KeyTime;
  if (n == "Save") return s.Save;
  if (n == "KeepNewestFull") return s.KeepNewestFull ? "1" : "0";
  if (n == "Verify") return s.Verify ? "1" : "0";
  if (n == "BackupChecksum") return s.BackupChecksum ? "1" : "0";
  if (n == "RestoreTest") return s.RestoreTest ? "1" : "0";
  if (n == "RestoreTestDay") return s.RestoreTestDay;
  if (n == "RestoreTestTime") return s.RestoreTestTime;
  if (n == "RestoreTestPath") return s.RestoreTestPath;
  if (n == "VendorHost") return s.Monitor.VendorHost;
  if (n == "FallbackHost") return s.Monitor.FallbackHost;
  if (n == "MonitorPort") return std::to_string(s.Monitor.MonitorPort);
  if (n == "Companion") return s.Companion ? "1" : "0";
  if (n == "CompanionPublicKey") return s.CompanionPublicKey;
  if (n == "CompanionMaxBytes") return std::to_string(s.CompanionMaxBytes);
  return {};  // cfgType and the entries read afresh: shown as stored
}

const std::string& BuiltInValue(const std::string& name) {
  const SettingInfo* info = FindSetting(name);
  return info ? info->built_in : kNone;
}

}  // namespace ardenkeep
