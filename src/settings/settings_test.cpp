#include "settings/settings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/process_values.h"
#include "platform/native_file_system.h"
#include "settings/scramble.h"
#include "settings/settings_catalog.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep {
namespace {

using fakes::ReadWholeFile;
using fakes::WriteWholeFile;

// Builds a settings file the way the installer writes one: scrambled names and values.
struct Entry {
  std::string section, name, value;
  bool plain_value = false;
};

std::string MakeFile(const std::vector<Entry>& entries) {
  std::string out, current;
  for (const auto& e : entries) {
    if (e.section != current) {
      out += "[" + e.section + "]\r\n";
      current = e.section;
    }
    if (e.name.empty()) continue;  // a bare section header
    out += ScrambleText(e.name) + "=" + (e.plain_value ? e.value : ScrambleText(e.value)) + "\r\n";
  }
  return out;
}

const std::string kDefaultPassword = ScrambleText("pw-dflt");

// The built-in schedule's folder and the default driver are the platform's own.
#ifdef _WIN32
std::string BuiltInBackupFolder(const fakes::TempDir&) { return "D:\\Data_Backup"; }
constexpr const char* kPlatformOdbcDriver = "SQL Server";
#else
std::string BuiltInBackupFolder(const fakes::TempDir& dir) { return dir.File("backup"); }
constexpr const char* kPlatformOdbcDriver = "FreeTDS";
#endif

class SettingsTest : public ::testing::Test {
 protected:
  void Read(const std::vector<Entry>& entries) {
    if (!entries.empty()) WriteWholeFile(dir.File("Ardenkeep.ini"), MakeFile(entries));
    values.ExeDir = dir.dir();
    settings = ReadSettings(file, kDefaultPassword, dir.dir());
    // What the service's start takes from the read besides the settings themselves.
    values.LogSinkMode = InitialLogSinkMode(file);
    values.CurrentDatabase = settings.BackupDB[0];
  }
  fakes::TempDir dir;
  NativeFileSystem fs;
  SettingsFile file{fs, dir.dir()};
  Settings settings;
  ProcessValues values;
};

TEST_F(SettingsTest, NoFileTakesEveryBuiltInDefault) {
  Read({});
  EXPECT_EQ(settings.DbHost, "(Local)");
  EXPECT_EQ(settings.DbUser, "tolmar");
  EXPECT_EQ(settings.DbPassword, "pw-dflt");
  EXPECT_EQ(settings.BackupDB[0], "StockHollow");
  EXPECT_EQ(values.CurrentDatabase, "StockHollow");
  EXPECT_EQ(settings.DBPath, "");
  EXPECT_EQ(settings.BKPath, BuiltInBackupFolder(dir));
  EXPECT_EQ(settings.FullType, "2");
  EXPECT_EQ(settings.FullDay[0], "금");
  EXPECT_EQ(settings.FullTime, "17:00");
  EXPECT_EQ(settings.IncBDay, (std::array<std::string, 6>{"월", "화", "수", "목", "토", "일"}));
  EXPECT_EQ(settings.Save, "4");
  EXPECT_EQ(settings.KeyWeek, "화");
  EXPECT_EQ(settings.KeyTime, "01:00");
  EXPECT_EQ(settings.TimerInt, 1800);
  EXPECT_EQ(values.LogSinkMode, LogSink::kFileOnly);
  EXPECT_FALSE(std::filesystem::exists(dir.File("Ardenkeep.ini")));
}

TEST_F(SettingsTest, OnlyDBServerSectionRunsTheArdenkeepDefaults) {
  Read({{"DBServer", "Name", "sqlhost"}, {"DBServer", "BackupDB2", "BraxonvilleA"}});
  EXPECT_EQ(settings.DbHost, "sqlhost");
  EXPECT_EQ(settings.DbUser, "tolmar");
  EXPECT_EQ(settings.BackupDB[0], "StockHollow");
  EXPECT_EQ(settings.BackupDB[1], "BraxonvilleA");
  EXPECT_EQ(settings.DBPath, "C:\\");  // present section without DBPath
  EXPECT_EQ(settings.FullType, "2");
  EXPECT_EQ(settings.Save, "4");
  EXPECT_EQ(values.LogSinkMode, LogSink::kFileOnly);
  EXPECT_EQ(settings.KeyPartFlag, (std::array<bool, 6>{false, true, false, false, false, false}));
}

TEST_F(SettingsTest, EmptySectionHeadersCountAsMissing) {
  Read({{"DBServer", "", ""}, {"Ardenkeep", "", ""}, {"Other", "x", "y"}});
  EXPECT_EQ(settings.DBPath, "");  // DBServer defaults, not the present-section "C:\"
  EXPECT_EQ(settings.BKPath, BuiltInBackupFolder(dir));
}

void ExpectBuiltInSchedule(const Settings& settings) {
  EXPECT_EQ(settings.FullType, "2");
  EXPECT_EQ(settings.FullDay, (std::array<std::string, 3>{"금", "", ""}));
  EXPECT_EQ(settings.FullTime, "17:00");
  EXPECT_EQ(settings.IncType, "2");
  EXPECT_EQ(settings.IncBDay, (std::array<std::string, 6>{"월", "화", "수", "목", "토", "일"}));
  EXPECT_EQ(settings.IncBTime, "17:00");
  EXPECT_EQ(settings.Save, "4");
}

// The section exists as soon as anything is written into it, the service's own day of the
// last log-file deletion included; only a schedule entry replaces the built-in schedule.
TEST_F(SettingsTest, ASectionWithoutScheduleEntriesKeepsTheBuiltInScheduleAndItsOwnValues) {
  Read({{"Ardenkeep", "BKPath", dir.File("srv-backup")},
        {"Ardenkeep", "ArdenkeepPgmLog", "2024-03-14"},
        {"Ardenkeep", "VendorHost", "monitor.example"},
        {"Ardenkeep", "FallbackHost", "10.0.0.9"},
        {"Ardenkeep", "MonitorPort", "4126"},
        {"Ardenkeep", "TimerInt", "900"},
        {"Ardenkeep", "KeyWeek", "목"},
        {"Ardenkeep", "KeyTime", "03:30"}});
  ExpectBuiltInSchedule(settings);
  EXPECT_EQ(settings.BKPath, dir.File("srv-backup"));
  EXPECT_EQ(settings.TimerInt, 900);
  EXPECT_EQ(settings.KeyWeek, "목");
  EXPECT_EQ(settings.KeyTime, "03:30");
  EXPECT_EQ(values.LogSinkMode,
            LogSink::kDatabaseFirst);  // follows the section, as before; the connect resets it

  for (const Entry& only : std::vector<Entry>{{"Ardenkeep", "ArdenkeepPgmLog", "2024-03-14"},
                                              {"Ardenkeep", "MonitorPort", "4126"}}) {
    std::filesystem::remove(dir.File("Ardenkeep.ini"));
    Read({only});
    ExpectBuiltInSchedule(settings);
    EXPECT_EQ(settings.BKPath, BuiltInBackupFolder(dir)) << only.name;
  }
}

TEST_F(SettingsTest, AnyScheduleEntryEvenEmptyReplacesTheBuiltInSchedule) {
  for (const char* name : kScheduleSettings) {
    std::filesystem::remove(dir.File("Ardenkeep.ini"));
    Read({{"Ardenkeep", "ArdenkeepPgmLog", "2024-03-14"}, {"Ardenkeep", name, ""}});
    EXPECT_EQ(settings.FullType, "") << name;
    EXPECT_EQ(settings.FullTime, "") << name;
    EXPECT_EQ(settings.IncType, "") << name;
    EXPECT_EQ(settings.BKPath, "") << name;  // no built-in folder without the built-in schedule
    EXPECT_EQ(settings.Save, name == std::string("Save") ? "" : "3") << name;
    EXPECT_EQ(settings.KeyWeek, "화") << name;
    EXPECT_EQ(settings.KeyTime, "01:00") << name;
    EXPECT_EQ(values.LogSinkMode, LogSink::kDatabaseFirst) << name;
  }
}

// The rewrite stores slots trimmed, so a slot read with its blanks would name another database
// than the one in the file after the next rewrite (and " Pixelhold" would not be recognised).
TEST_F(SettingsTest, SlotNamesAreReadWithoutOuterBlanksAndControls) {
  Read({{"DBServer", "BackupDB1", " braxonville_2\t"},
        {"DBServer", "BackupDB2", " Pixelhold"},
        {"DBServer", "BackupDB3", "  "},
        {"DBServer", "BackupDB4", "Sales Archive "}});
  EXPECT_EQ(settings.BackupDB, (std::array<std::string, 6>{"braxonville_2", "Pixelhold", "",
                                                           "Sales Archive", "", ""}));
  EXPECT_EQ(values.CurrentDatabase, "braxonville_2");
  EXPECT_TRUE(settings.KeyPartFlag[0]);
  Read({{"DBServer", "BackupDB1", " \t "}});
  EXPECT_EQ(settings.BackupDB[0], "StockHollow");
}

TEST_F(SettingsTest, SaveAbsentVersusPresentEmpty) {
  Read({{"Ardenkeep", "Save", ""}});
  EXPECT_EQ(settings.Save, "");
}

TEST_F(SettingsTest, OnlyZeroItselfGivesUpTheNewestFullBackup) {
  for (const auto& [value, keep] : std::vector<std::pair<std::string, bool>>{
           {"0", false}, {"0\t", true}, {"1", true}, {"", true}, {"no", true}, {"00", true}}) {
    Read({{"Ardenkeep", "KeepNewestFull", value}});
    EXPECT_EQ(settings.KeepNewestFull, keep) << value;
  }
  Read({{"Ardenkeep", "Save", "1"}});  // absent: kept
  EXPECT_TRUE(settings.KeepNewestFull);
}

TEST_F(SettingsTest, OnlyAOneTurnsBackupVerificationAndChecksumsOn) {
  for (const auto& [name, field] : std::vector<std::pair<std::string, bool Settings::*>>{
           {"Verify", &Settings::Verify}, {"BackupChecksum", &Settings::BackupChecksum}}) {
    SCOPED_TRACE(name);
    for (const auto& [value, on] : std::vector<std::pair<std::string, bool>>{{"1", true},
                                                                             {"0", false},
                                                                             {"", false},
                                                                             {"yes", false},
                                                                             {"1 ", false},
                                                                             {"01", false}}) {
      Read({{"Ardenkeep", name, value}});
      EXPECT_EQ(settings.*field, on) << value;
    }
    Read({{"Ardenkeep", name, "1"}});
    Read({{"Ardenkeep", "Save", "1"}});  // absent: off again, whatever the previous read left
    EXPECT_FALSE(settings.*field);
  }
}

TEST_F(SettingsTest, TimerIntParsing) {
  struct Case {
    std::string stored;
    int32_t expected;
  } cases[] = {{"300", 300}, {"abc", 1800}, {" -5", -5},           {"+42", 42},
               {"", 1800},   {"12 ", 1800}, {"99999999999", 1800}, {"-2147483648", INT32_MIN}};
  for (const auto& c : cases) {
    Read({{"Ardenkeep", "TimerInt", c.stored}});
    EXPECT_EQ(settings.TimerInt, c.expected) << "'" << c.stored << "'";
  }
}

TEST_F(SettingsTest, KeyWeekSundayIsReadAsTuesdayAndOnlyTheMigrationStoresIt) {
  Read({{"Ardenkeep", "KeyWeek", "일"}, {"Ardenkeep", "KeyTime", "03:30"}});
  EXPECT_EQ(settings.KeyWeek, "화");
  EXPECT_EQ(settings.KeyTime, "03:30");
  EXPECT_EQ(file.Read("Ardenkeep", "KeyWeek").value(), "일");  // the read wrote nothing

  MigrateOldForms(file);
  EXPECT_EQ(file.Read("Ardenkeep", "KeyWeek").value(), "화");
  EXPECT_EQ(file.Read("Ardenkeep", "KeyTime").value(), "03:30");
  // Once stored, the migration finds Tuesday and leaves the file alone.
  const std::string before = ReadWholeFile(file.path());
  MigrateOldForms(file);
  settings = ReadSettings(file, kDefaultPassword, dir.dir());
  EXPECT_EQ(settings.KeyWeek, "화");
  EXPECT_EQ(ReadWholeFile(file.path()), before);
}

TEST_F(SettingsTest, KeyPartFlagByPrefixIgnoringAsciiCase) {
  Read({{"DBServer", "BackupDB1", "braxonville_2"},
        {"DBServer", "BackupDB2", "QUENDALIST"},
        {"DBServer", "BackupDB3", "xBRAXONVILLE"},
        {"DBServer", "BackupDB4", "QUENDALIS"},
        {"DBServer", "BackupDB5", "Quendalist01"}});
  EXPECT_EQ(settings.KeyPartFlag, (std::array<bool, 6>{true, true, false, false, true, false}));
  EXPECT_EQ(values.CurrentDatabase, "braxonville_2");
}

TEST_F(SettingsTest, EmptyDBServerValuesTakeTheirDefaults) {
  Read({{"DBServer", "cfgType", "1", true},
        {"DBServer", "Name", ""},
        {"DBServer", "Password", ""},
        {"DBServer", "BackupDB1", ""},
        {"DBServer", "DBPath", dir.File("mssql")}});
  EXPECT_EQ(settings.DbHost, "(Local)");
  EXPECT_EQ(settings.DbPassword, "pw-dflt");
  EXPECT_EQ(settings.BackupDB[0], "StockHollow");
  EXPECT_EQ(settings.DBPath, dir.File("mssql"));
}

TEST_F(SettingsTest, NoDefaultPasswordConfiguredMeansEmpty) {
  settings = ReadSettings(file, "", dir.dir());
  EXPECT_EQ(settings.DbPassword, "");
}

TEST_F(SettingsTest, DBServerRewriteWritesEveryValueInEffectScrambledInOrder) {
  Read({{"DBServer", "ID", "sa"}, {"DBServer", "BackupDB2", " Pixelhold\t"}});
  WriteDBServerSection(file, settings);
  ProfileFile raw(fs, file.path());
  const auto entries = raw.Entries("DBServer");
  std::vector<std::string> names;
  for (const auto& [k, v] : entries) names.push_back(UnscrambleText(k));
  // Existing entries keep their place; the new ones follow in the rewrite's order.
  EXPECT_EQ(names, (std::vector<std::string>{"ID", "BackupDB2", "cfgType", "Name", "Password",
                                             "BackupDB1", "BackupDB3", "BackupDB4", "BackupDB5",
                                             "BackupDB6", "DBPath"}));
  EXPECT_EQ(raw.Read("DBServer", ScrambleText("cfgType")).value(), "1");
  EXPECT_EQ(file.Read("DBServer", "Name").value(), "(Local)");
  EXPECT_EQ(file.Read("DBServer", "Password").value(), "pw-dflt");
  EXPECT_EQ(file.Read("DBServer", "BackupDB2").value(), "Pixelhold");
  EXPECT_EQ(file.Read("DBServer", "BackupDB3").value(), "");
  EXPECT_EQ(file.Read("DBServer", "DBPath").value(), "C:\\");
}

TEST_F(SettingsTest, MonitorHostsPortAndDriver) {
  Read({{"Ardenkeep", "VendorHost", " monitor.example:8080 "},
        {"Ardenkeep", "MonitorPort", "4126"},
        {"DBServer", "OdbcDriver", "ODBC Driver 18 for SQL Server"}});
  const Settings local = ReadSettings(file, "", dir.dir());
  EXPECT_EQ(local.Monitor.VendorHost, "monitor.example:8080");
  EXPECT_EQ(local.Monitor.FallbackHost, "");
  EXPECT_EQ(local.Monitor.MonitorPort, 4126);
  EXPECT_EQ(local.OdbcDriver, "ODBC Driver 18 for SQL Server");
  WriteWholeFile(file.path(), "");
  EXPECT_EQ(ReadSettings(file, "", dir.dir()).Monitor.MonitorPort, 1126);
  EXPECT_EQ(ReadSettings(file, "", dir.dir()).OdbcDriver, kPlatformOdbcDriver);
}

TEST_F(SettingsTest, RelativeFoldersAreTakenInTheHomeFolder) {
  Read({{"DBServer", "DBPath", "data"}, {"Ardenkeep", "BKPath", "./backup/daily"}});
  EXPECT_EQ(settings.BKPath, dir.File("backup") + (dir.dir().back() == '/' ? "/daily" : "\\daily"));
  EXPECT_EQ(settings.DBPath, dir.File("data"));
  Read({{"DBServer", "DBPath", dir.File("db")}, {"Ardenkeep", "BKPath", dir.File("bk")}});
  EXPECT_EQ(settings.DBPath, dir.File("db"));
  EXPECT_EQ(settings.BKPath, dir.File("bk"));
}

// The restore test is off until asked for; its scratch folder follows the backup folder, the
// built-in one included, unless it is set, and is then taken like the other folders.
TEST_F(SettingsTest, RestoreTestIsOffAndItsFolderLiesInTheBackupFolder) {
  Read({});
  EXPECT_FALSE(settings.RestoreTest);
  EXPECT_EQ(settings.RestoreTestDay, "일");
  EXPECT_EQ(settings.RestoreTestTime, "03:00");
  EXPECT_EQ(settings.RestoreTestPath, JoinPath(BuiltInBackupFolder(dir), "restore-test"));
  Read({{"Ardenkeep", "BKPath", dir.File("bk")}});
  EXPECT_EQ(settings.RestoreTestPath, JoinPath(dir.File("bk"), "restore-test"));
  Read({{"Ardenkeep", "BKPath", dir.File("bk")}, {"Ardenkeep", "RestoreTestPath", " scratch "}});
  EXPECT_EQ(settings.RestoreTestPath, dir.File("scratch"));
  Read({{"Ardenkeep", "FullType", "2"}});  // no backup folder: no folder in it either
  EXPECT_EQ(settings.RestoreTestPath, "");
}

// Outer blanks are no part of a folder: every path made from it, the disk-space check and the
// settings check see the folder without them.
TEST_F(SettingsTest, FoldersAreTakenWithoutOuterBlanks) {
  Read({{"DBServer", "DBPath", " " + dir.File("db") + " \t"},
        {"Ardenkeep", "BKPath", "\t " + dir.File("bk") + " "}});
  EXPECT_EQ(settings.DBPath, dir.File("db"));
  EXPECT_EQ(settings.BKPath, dir.File("bk"));
  EXPECT_TRUE(UnusableSettings(file).empty()) << UnusableSettings(file)[0];
  Read({{"DBServer", "DBPath", " data "}, {"Ardenkeep", "BKPath", " "}});
  EXPECT_EQ(settings.DBPath, dir.File("data"));
  EXPECT_EQ(settings.BKPath, BuiltInBackupFolder(dir));  // blanks alone set no folder
}

TEST_F(SettingsTest, AValueLongerThanTheLimitIsTakenAsNotSet) {
  const std::string longest(SettingsFile::kMaxValueBytes, 'h');
  Read({{"DBServer", "Name", longest}, {"DBServer", "ID", longest + "x"}});
  EXPECT_EQ(settings.DbHost, longest);
  EXPECT_EQ(settings.DbUser, "tolmar");  // the default, as for an empty value
  EXPECT_FALSE(file.Overlong("DBServer", "Name"));
  EXPECT_TRUE(file.Overlong("DBServer", "ID"));
}

TEST_F(SettingsTest, OdbcOptionsAreUsedOnlyWhenTheyCanBeRead) {
  Read({{"DBServer", "OdbcOptions", "Encrypt=yes;TrustServerCertificate=yes"}});
  EXPECT_EQ(ReadSettings(file, "", dir.dir()).OdbcOptions,
            "Encrypt=yes;TrustServerCertificate=yes");
  Read({{"DBServer", "OdbcOptions", "Encrypt=yes;PWD=other"}});
  EXPECT_EQ(ReadSettings(file, "", dir.dir()).OdbcOptions, "");
}

TEST_F(SettingsTest, TheCompanionIsSupervisedOnlyWhenSwitchedOnWithOne) {
  for (const auto& [value, on] : std::vector<std::pair<std::string, bool>>{
           {"1", true}, {"0", false}, {"", false}, {" 1", false}, {"yes", false}}) {
    Read({{"Ardenkeep", "Companion", value}, {"Ardenkeep", "CompanionPublicKey", " a2V5 "}});
    const Settings extra = ReadSettings(file, "", dir.dir());
    EXPECT_EQ(extra.Companion, on) << value;
    EXPECT_EQ(extra.CompanionPublicKey, "a2V5");
  }
  WriteWholeFile(file.path(), "");
  EXPECT_FALSE(ReadSettings(file, "", dir.dir()).Companion);  // off unless asked for
}

TEST_F(SettingsTest, TheCompanionDirectiveIsReadAndClearedInOneRewrite) {
  Read({{"Ardenkeep", "TimerInt", "900"},
        {"Ardenkeep", "CompanionUpdate", "1"},
        {"Ardenkeep", "CompanionDirective", "2"}});
  CompanionDirective d = ReadCompanionDirective(file);
  EXPECT_TRUE(d.UpdateFlag);
  EXPECT_EQ(d.DirectiveCode, "2");
  EXPECT_TRUE(d.Present);

  ASSERT_TRUE(ClearCompanionDirective(file));
  d = ReadCompanionDirective(file);
  EXPECT_FALSE(d.UpdateFlag);
  EXPECT_EQ(d.DirectiveCode, "");
  EXPECT_FALSE(d.Present);
  EXPECT_EQ(file.Read("Ardenkeep", "TimerInt"), "900");  // nothing else goes

  Read({{"Ardenkeep", "CompanionUpdate", "0"}});
  d = ReadCompanionDirective(file);
  EXPECT_FALSE(d.UpdateFlag);
  EXPECT_TRUE(d.Present);
}

// Each key the read takes shows, as `config show` and `status` list it, the value the read left;
// a key added to the catalog without its value in effect fails here.
TEST_F(SettingsTest, EveryKeyTheReadTakesShowsItsValueInEffect) {
  struct Case {
    const char* section;
    const char* name;
    std::string stored, shown;
  } cases[] = {
      {"DBServer", "Name", "sqlhost", "sqlhost"},
      {"DBServer", "ID", "sa", "sa"},
      {"DBServer", "Password", "pw", "pw"},
      {"DBServer", "BackupDB1", "Db1", "Db1"},
      {"DBServer", "BackupDB2", "Db2", "Db2"},
      {"DBServer", "BackupDB3", "Db3", "Db3"},
      {"DBServer", "BackupDB4", "Db4", "Db4"},
      {"DBServer", "BackupDB5", "Db5", "Db5"},
      {"DBServer", "BackupDB6", "Db6", "Db6"},
      {"DBServer", "DBPath", "data", dir.File("data")},
      {"DBServer", "OdbcDriver", "Other Driver", "Other Driver"},
      {"DBServer", "OdbcOptions", "Encrypt=yes", "Encrypt=yes"},
      {"Ardenkeep", "BKPath", "bk", dir.File("bk")},
      {"Ardenkeep", "FullType", "1", "1"},
      {"Ardenkeep", "FullDay1", "월", "월"},
      {"Ardenkeep", "FullDay2", "수", "수"},
      {"Ardenkeep", "FullDay3", "금", "금"},
      {"Ardenkeep", "FullTime", "18:00", "18:00"},
      {"Ardenkeep", "IncType", "2", "2"},
      {"Ardenkeep", "IncBDay1", "화", "화"},
      {"Ardenkeep", "IncBDay2", "목", "목"},
      {"Ardenkeep", "IncBDay3", "토", "토"},
      {"Ardenkeep", "IncBDay4", "일", "일"},
      {"Ardenkeep", "IncBDay5", "월", "월"},
      {"Ardenkeep", "IncBDay6", "수", "수"},
      {"Ardenkeep", "IncBTime", "19:00", "19:00"},
      {"Ardenkeep", "TimerInt", "900", "900"},
      {"Ardenkeep", "KeyWeek", "목", "목"},
      {"Ardenkeep", "KeyTime", "03:30", "03:30"},
      {"Ardenkeep", "Save", "5", "5"},
      {"Ardenkeep", "KeepNewestFull", "0", "0"},
      {"Ardenkeep", "Verify", "1", "1"},
      {"Ardenkeep", "BackupChecksum", "1", "1"},
      {"Ardenkeep", "RestoreTest", "1", "1"},
      {"Ardenkeep", "RestoreTestDay", "토", "토"},
      {"Ardenkeep", "RestoreTestTime", "04:15", "04:15"},
      {"Ardenkeep", "RestoreTestPath", "scratch", dir.File("scratch")},
      {"Ardenkeep", "VendorHost", "monitor.example", "monitor.example"},
      {"Ardenkeep", "FallbackHost", "10.0.0.9", "10.0.0.9"},
      {"Ardenkeep", "MonitorPort", "4126", "4126"},
      {"Ardenkeep", "Companion", "1", "1"},
      {"Ardenkeep", "CompanionPublicKey", "a2V5", "a2V5"},
      {"Ardenkeep", "CompanionMaxBytes", "1000", "1000"},
  };
  std::vector<Entry> entries;
  for (const Case& c : cases) entries.push_back({c.section, c.name, c.stored});
  entries.push_back({"Ardenkeep", "ArdenkeepPgmLog", "2024-03-14"});
  entries.push_back({"Ardenkeep", "CompanionDirective", "stop"});
  Read(entries);

  for (const SettingInfo& info : SettingsCatalog()) {
    SCOPED_TRACE(info.name);
    const auto c = std::find_if(std::begin(cases), std::end(cases),
                                [&](const Case& c) { return c.name == info.name; });
    if (c == std::end(cases)) {
      // Shown as stored: the installer's cfgType and the entries read afresh.
      EXPECT_TRUE(info.plain_value || info.read_afresh);
      EXPECT_EQ(ValueInEffect(info, settings), "");
    } else {
      EXPECT_EQ(ValueInEffect(info, settings), c->shown);
    }
  }
}

}  // namespace
}  // namespace ardenkeep
