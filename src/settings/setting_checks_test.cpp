/*
 * Tests the setting checks against a real settings file kept in a fresh temporary folder for each
 * test. A table drives CheckSettingValue through accepted and refused values of each kind, writing
 * FullType first because day checks depend on the stored type. Further tests pin the notes for
 * accepted values, the retention table that both the retention pass and the check read, and the
 * exact journal text of ReportUnusableSettings for two sets of stored values. MissingBackupDrive
 * is tried on folders that exist, do not exist yet, or are empty. A last test checks that a file
 * without entries, or with a sound schedule, gives no line.
 */
#include "settings/setting_checks.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/native_file_system.h"
#include "settings/settings_catalog.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep {
namespace {

#ifdef _WIN32
// On each platform kAbsoluteFolder is a path that platform counts as absolute, so the path rows
// below expect acceptance on both.
constexpr const char* kAbsoluteFolder = "D:\\Backup";
#else
constexpr const char* kAbsoluteFolder = "/srv/backup";
#endif

// Members are built in declaration order, so the temporary folder and file system exist before the
// SettingsFile that is made from them; reordering them would hand the file an unbuilt folder.
class SettingChecksTest : public ::testing::Test {
 protected:
  fakes::TempDir dir;
  NativeFileSystem fs;
  // The settings file lives in the temporary folder, which the report below also treats as the
  // home folder for relative paths.
  SettingsFile file{fs, dir.dir()};
};

// Every row runs against the same file, so FullType is rewritten before each check rather than
// left over from the row before.
TEST_F(SettingChecksTest, ValuesAreJudgedByTheFormsTheSchedulerMatches) {
  struct Case {
    // Written as FullType before the check; the empty form leaves no type, and with no type a day
    // may be written as two digits or as a weekday.
    const char* full_type;  // stored before the check
    const char* name;
    const char* value;
    bool accepted;
    // Compared only for accepted rows: an English weekday comes back as the Korean name, for
    // example "Fri" is stored as "금".
    const char* stored;   // what config set stores
    // Compared only for refused rows, and only as the start of the message, so each row names just
    // the part it cares about.
    const char* problem;  // beginning of the refusal
  } cases[] = {
      // Times: two-digit hour, compared as text.
      {"", "FullTime", "07:00", true, "07:00", ""},
      {"", "IncBTime", "23:59", true, "23:59", ""},
      {"", "KeyTime", "00:00", true, "00:00", ""},
      {"", "FullTime", "", true, "", ""},  // not set
      {"", "FullTime", "7:00", false, "", "can never match: a time is hh:mm"},
      {"", "FullTime", "24:00", false, "", "can never match"},
      {"", "FullTime", "1:00", false, "", "is not hh:mm, so it runs from 20:00 (compared as text)"},
      {"", "FullTime", "0:30", false, "", "is not hh:mm, so it runs from 10:00"},
      {"", "FullTime", "2:00", false, "", "can never match"},
      {"", "KeyTime", "07:00 ", false, "", "is not hh:mm, so it runs from 07:01"},
      {"", "IncBTime", "0700", false, "", "is not hh:mm, so it runs from 07:00"},
      {"", "FullTime", "12:60", false, "", "is not a time of day"},
      // Types.
      {"", "FullType", "3", true, "3", ""},
      {"", "IncType", "1", true, "1", ""},
      {"", "FullType", "3 ", false, "", "can never match: the type is 1"},
      {"", "IncType", "4", false, "", "can never match"},
      // Days depend on the stored type.
      {"1", "FullDay1", "01", true, "01", ""},
      {"1", "FullDay3", "31", true, "31", ""},
      {"1", "FullDay1", "1", false, "", "can never match: with type 1 a day is two digits"},
      {"1", "FullDay1", "32", false, "", "can never match"},
      {"1", "FullDay1", "00", false, "", "can never match"},
      {"1", "FullDay2", "금", false, "", "can never match: with type 1"},
      {"1", "FullDay2", "Fri", false, "", "can never match: with type 1"},
      {"2", "FullDay1", "금", true, "금", ""},
      {"2", "FullDay1", "Fri", true, "금", ""},
      {"2", "FullDay2", "sunday", true, "일", ""},
      {"2", "FullDay2", "FRI", true, "금", ""},
      {"2", "FullDay1", "01", false, "", "can never match: with type 2 a day is a weekday"},
      {"2", "FullDay1", "Fr", false, "", "can never match"},
      {"3", "FullDay1", "anything", true, "anything", ""},  // every day: days unused
      {"", "FullDay1", "05", true, "05", ""},               // no type yet: either form
      {"", "FullDay1", "수", true, "수", ""},
      {"", "FullDay1", "5", false, "", "can never match: a day is two digits"},
      {"1", "IncBDay6", "Fri", true, "금", ""},  // IncBDay follows IncType, not set here
      // KeyWeek: a weekday other than Sunday.
      {"", "KeyWeek", "목", true, "목", ""},
      {"", "KeyWeek", "thu", true, "목", ""},
      {"", "KeyWeek", "일", false, "", "is moved to 화"},
      {"", "KeyWeek", "Sun", false, "", "is moved to 화"},
      {"", "KeyWeek", "Tues", false, "", "can never match: KeyWeek is a weekday name"},
      // The restore test's day may be any weekday, Sunday included; its time is a schedule time.
      {"", "RestoreTestDay", "일", true, "일", ""},
      {"", "RestoreTestDay", "Sat", true, "토", ""},
      {"", "RestoreTestDay", "07", false, "", "can never match: RestoreTestDay is a weekday"},
      {"", "RestoreTestTime", "02:30", true, "02:30", ""},
      {"", "RestoreTestTime", "1:30", false, "", "is not hh:mm, so it runs from 20:00"},
      {"", "RestoreTest", "1", true, "1", ""},
      {"", "RestoreTest", "on", false, "", "is neither 0 nor 1, so no restore test runs"},
      {"", "RestoreTestPath", kAbsoluteFolder, true, kAbsoluteFolder, ""},
      {"", "RestoreTestPath", "scratch", false, "", "is not an absolute path"},
      // Retention and tick.
      {"", "Save", "0", true, "0", ""},
      {"", "Save", "9", true, "9", ""},
      {"", "Save", "", true, "", ""},
      {"", "Save", "3 ", false, "", "is not a retention code"},
      {"", "Save", "10", false, "", "is not a retention code"},
      {"", "KeepNewestFull", "0", true, "0", ""},
      {"", "KeepNewestFull", "1", true, "1", ""},
      {"", "KeepNewestFull", "", true, "", ""},
      {"", "KeepNewestFull", "no", false, "", "is neither 0 nor 1, so the newest full backup"},
      {"", "KeepNewestFull", "0 ", false, "", "is neither 0 nor 1"},
      {"", "Verify", "1", true, "1", ""},
      {"", "Verify", "0", true, "0", ""},
      {"", "Verify", "", true, "", ""},
      {"", "Verify", "yes", false, "", "is neither 0 nor 1, so backups are not verified"},
      {"", "Verify", "1 ", false, "", "is neither 0 nor 1"},
      {"", "BackupChecksum", "1", true, "1", ""},
      {"", "BackupChecksum", "0", true, "0", ""},
      {"", "BackupChecksum", "", true, "", ""},
      {"", "BackupChecksum", "on", false, "", "is neither 0 nor 1, so backups carry no checksums"},
      {"", "TimerInt", "1800", true, "1800", ""},
      {"", "TimerInt", "300", true, "300", ""},
      {"", "TimerInt", "30m", false, "", "is not a whole number of seconds"},
      {"", "TimerInt", "2147483", true, "2147483", ""},
      {"", "TimerInt", "2147484", false, "", "is over 2147483 seconds, the longest tick"},
      // Folders: SQL Server takes a relative one in its own folder.
      {"", "BKPath", kAbsoluteFolder, true, kAbsoluteFolder, ""},
      {"", "DBPath", kAbsoluteFolder, true, kAbsoluteFolder, ""},
      {"", "BKPath", "backup", false, "", "is not an absolute path"},
      {"", "DBPath", "./data", false, "", "is not an absolute path"},
      // The monitoring server.
      {"", "MonitorPort", "1126", true, "1126", ""},
      {"", "MonitorPort", "65535", true, "65535", ""},
      {"", "MonitorPort", "abc", false, "", "is not a port, so the service uses 1126"},
      {"", "MonitorPort", "70000", false, "", "is not a port"},
      {"", "MonitorPort", "0", false, "", "is not a port"},
      {"", "VendorHost", "mon.example", true, "mon.example", ""},
      {"", "VendorHost", "10.0.0.5:8080", true, "10.0.0.5:8080", ""},
      {"", "VendorHost", "http://mon.example:8080/", false, "", "is not a host: a host name"},
      {"", "VendorHost", "mon.example:99999", false, "", "is not a host"},
      {"", "FallbackHost", "mon.example/x", false, "", "is not a host"},
      // SQL Server and its databases.
      {"", "Name", "(Local)", true, "(Local)", ""},
      {"", "Name", ".\\SQLEXPRESS", true, ".\\SQLEXPRESS", ""},
      {"", "Name", "sql01,1433", true, "sql01,1433", ""},
      {"", "Name", "sql01\\INST,1500", true, "sql01\\INST,1500", ""},
      {"", "Name", "sql01\\INST,x", false, "", "is not a server name"},
      {"", "Name", "sql01.corp.example", true, "sql01.corp.example", ""},
      {"", "Name", "sql01;Encrypt=yes", false, "", "is not a server name: the forms are"},
      {"", "Name", "sql01,", false, "", "is not a server name"},
      {"", "Name", "sql01,70000", false, "", "is not a server name"},
      {"", "Name", "sql 01", false, "", "is not a server name"},
      {"", "Name", "{sql01}", false, "", "is not a server name"},
      {"", "Name", "sql01\\", false, "", "is not a server name"},
      {"", "BackupDB3", "Sales", true, "Sales", ""},
      {"", "BackupDB3", "master", false, "", "is a system database"},
      {"", "BackupDB1", "MSDB", false, "", "is a system database"},
      {"", "BackupDB6", " tempdb", false, "", "is a system database"},
      {"", "OdbcOptions", "Encrypt=yes;TrustServerCertificate=yes", true,
       "Encrypt=yes;TrustServerCertificate=yes", ""},
      {"", "OdbcOptions", "PWD=x", false, "", "sets PWD, which the service sets itself"},
      // The companion.
      {"", "Companion", "1", true, "1", ""},
      {"", "Companion", "yes", false, "", "is neither 0 nor 1, so the companion is not"},
      {"", "CompanionPublicKey", "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=", true,
       "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=", ""},
      {"", "CompanionPublicKey", "not-base64", false, "", "is not the base64 text of a 32-byte"},
      {"", "CompanionPublicKey", "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo", false, "",
       "is not the base64 text"},
      // Everything else is the administrator's.
      {"", "Password", "Fri", true, "Fri", ""},
  };
  // Writing FullType into the file, not passing it in, exercises the same path `config set` takes:
  // the check reads the type back from the stored file.
  for (const auto& c : cases) {
    file.Write("Ardenkeep", "FullType", c.full_type);
    const SettingCheck check = CheckSettingValue(file, c.name, c.value);
    // The label names the setting, the value and the type, so a failing row can be told apart
    // among the many rows that share a setting.
    const std::string label = std::string(c.name) + "=\"" + c.value + "\" type " + c.full_type;
    EXPECT_EQ(check.accepted, c.accepted) << label;
    if (c.accepted) {
      EXPECT_EQ(check.value, c.stored) << label;
    } else {
      // rfind with position 0 only looks for a match at the very start, so the result is 0 exactly
      // when the problem begins with the expected text; any other result, including npos, fails.
      EXPECT_EQ(check.problem.rfind(c.problem, 0), 0u) << label << ": " << check.problem;
    }
  }
}

// A note is only for accepted values whose effect differs from what they say; a plain value gets
// an empty note.
TEST_F(SettingChecksTest, NotesSayWhatAnAcceptedValueDoes) {
  // KeyWeek "Fri" is accepted but stored in another form, and the note says which.
  EXPECT_EQ(CheckSettingValue(file, "KeyWeek", "Fri").note, "Fri is stored as 금");
  EXPECT_EQ(CheckSettingValue(file, "Save", "7").note, "Save 7 keeps old backup files 90 days");
  // 499 is accepted, yet the service ticks every 1000 seconds, and the note says so; 500, the
  // boundary, gets no note.
  EXPECT_EQ(CheckSettingValue(file, "TimerInt", "499").note,
            "a TimerInt below 500 makes the service tick every 1000 seconds");
  EXPECT_EQ(CheckSettingValue(file, "TimerInt", "500").note, "");
  EXPECT_EQ(CheckSettingValue(file, "FullTime", "17:00").note, "");
}

// The retention pass and the settings check read the codes from one table.
TEST(RetentionCodes, EachCodeKeepsItsDaysAndTheCheckNamesTheSame) {
  // Each code maps to the days old backup files are kept. The empty code keeps them for good (0
  // days), like "0", whereas any text that is not a single digit, such as "x", "10" or "3 ", falls
  // to 90 days, like codes 6 to 9.
  const struct {
    std::string save;
    int days;
  } cases[] = {{"", 0},   {"0", 0},  {"1", 7},  {"2", 14}, {"3", 21},  {"4", 30},
               {"5", 60}, {"6", 90}, {"9", 90}, {"x", 90}, {"10", 90}, {"3 ", 90}};
  for (const auto& c : cases) EXPECT_EQ(RetentionDays(c.save), c.days) << "'" << c.save << "'";
  // This same text ends the Save line of the start's journal below, so the table and the message
  // cannot drift apart.
  EXPECT_EQ(RetentionCodesText(),
            "one digit: 0 never delete, 1 7 days, 2 14, 3 21, 4 30, 5 60, 6 to 9 90 days");
}

// The expected output does not follow the order of the writes here (KeyTime is written after Save
// yet reported before it), so the order of lines comes from the check, not from the file.
TEST_F(SettingChecksTest, TheStartNamesEveryStoredValueThatCanNeverMatch) {
  file.Write("Ardenkeep", "FullType", "2");
  // An English weekday stored directly is refused under type 2, even though `config set` would
  // have translated it.
  file.Write("Ardenkeep", "FullDay1", "Fri");  // stored by hand: the service never translates
  // The Korean weekday under type 2 is sound, so this entry gives no line.
  file.Write("Ardenkeep", "FullDay2", "금");
  file.Write("Ardenkeep", "FullTime", "7:00");
  // Days set without IncType give the one line about the missing type, not a line per day.
  file.Write("Ardenkeep", "IncBDay1", "03");  // no IncType: never used
  file.Write("Ardenkeep", "Save", "x");
  // The expected line shows the newline as a blank, so a stored value cannot open a second journal
  // line of its own.
  file.Write("Ardenkeep", "KeyTime", "1:00\nforged");
  file.Write("Ardenkeep", "Verify", "yes");
  std::ostringstream out;
  // Each problem becomes one line on `out`, prefixed "ardenkeep: ".
  ReportUnusableSettings(file, &out);
  EXPECT_EQ(out.str(),
            "ardenkeep: setting FullDay1 = \"Fri\" can never match: with type 2 a day is a weekday "
            "name: 일 월 화 수 목 금 토 (or Sun ... Sat)\n"
            "ardenkeep: setting FullTime = \"7:00\" can never match: a time is hh:mm with a "
            "two-digit hour, 00:00 to 23:59 (07:00, not 7:00)\n"
            "ardenkeep: setting IncType is not set, so the differential-backup days and time are "
            "never used: the type is 1 (days of the month), 2 (days of the week), 3 (every day), "
            "or empty for none\n"
            "ardenkeep: setting KeyTime = \"1:00 forged\" is not hh:mm, so it runs from 20:00 "
            "(compared as text): a time is hh:mm with a two-digit hour, 00:00 to 23:59 (07:00, "
            "not 7:00)\n"
            "ardenkeep: setting Save = \"x\" is not a retention code, so old backup files are "
            "kept 90 days: one digit: 0 never delete, 1 7 days, 2 14, 3 21, 4 30, 5 60, 6 to 9 90 "
            "days\n"
            "ardenkeep: setting Verify = \"yes\" is neither 0 nor 1, so backups are not verified "
            "(1 verifies them)\n");
}

// Settings outside the schedule: the server section, folders, the monitoring hosts and port, and
// the companion.
TEST_F(SettingChecksTest, TheStartNamesEveryStoredSettingThatCannotWork) {
  file.Write("DBServer", "Name", "sql01;Encrypt=yes");
  file.Write("DBServer", "BackupDB3", "master");
  file.Write("DBServer", "OdbcOptions", "PWD=x");
  // A relative backup folder is accepted but reported with the path it resolves to in the home
  // folder, here the temporary folder of the test.
  file.Write("Ardenkeep", "BKPath", "daily");
  file.Write("Ardenkeep", "VendorHost", "http://mon.example:8080/");
  // One byte over the file's limit: the value is reported as not set, and its line comes first in
  // the expected output.
  file.Write("Ardenkeep", "FallbackHost", std::string(SettingsFile::kMaxValueBytes + 1, 'f'));
  file.Write("Ardenkeep", "MonitorPort", "70000");
  file.Write("Ardenkeep", "Companion", "yes");
  file.Write("Ardenkeep", "CompanionPublicKey", "not-base64");
  std::ostringstream out;
  ReportUnusableSettings(file, &out);
  EXPECT_EQ(
      out.str(),
      "ardenkeep: setting FallbackHost is longer than 4096 bytes, so it is taken as not set\n"
      "ardenkeep: setting Name = \"sql01;Encrypt=yes\" is not a server name: the forms are host, "
      "host,port (sql01,1433), host\\instance (sql01\\SQLEXPRESS) and (Local); further "
      "connection keywords go in OdbcOptions\n"
      "ardenkeep: setting BackupDB3 = \"master\" is a system database, which cannot take these "
      "backups (no differential backup, no change of recovery model): name an application "
      "database\n"
      "ardenkeep: setting OdbcOptions = \"PWD=x\" sets PWD, which the service sets itself (from "
      "Name, BackupDB1, ID, Password and OdbcDriver): leave it out\n"
      "ardenkeep: setting BKPath = \"daily\" is not an absolute path, so it is taken in the home "
      "folder: " +
          dir.File("daily") +
          "\n"
          "ardenkeep: setting VendorHost = \"http://mon.example:8080/\" is not a host: a host name "
          "or address, for HTTP also host:port (mon.example:8080), without http:// or a path\n"
          "ardenkeep: setting MonitorPort = \"70000\" is not a port, so the service uses 1126: a "
          "whole number from 1 to 65535\n"
          "ardenkeep: setting Companion = \"yes\" is neither 0 nor 1, so the companion is not "
          "supervised (1 does)\n"
          "ardenkeep: setting CompanionPublicKey = \"not-base64\" is not the base64 text of a "
          "32-byte Ed25519 public key (44 characters ending in \"=\"), so every download would be "
          "refused\n");
}

// Only a drive that is missing counts; a folder that does not exist yet on an existing drive is no
// problem.
TEST_F(SettingChecksTest, ABackupFolderOnADriveThisMachineLacksIsNamed) {
  // An existing folder gives no line.
  EXPECT_EQ(MissingBackupDrive(fs, dir.dir()), "");
  // A folder that is not there yet, on a drive that is, gives no line, since it is created on
  // first use.
  EXPECT_EQ(MissingBackupDrive(fs, dir.File("not-yet-made")), "");  // created on first use
  // An empty folder gives no line.
  EXPECT_EQ(MissingBackupDrive(fs, ""), "");
#ifdef _WIN32
  // The Wine prefixes the tests run in map no drive Q:.
  EXPECT_EQ(MissingBackupDrive(fs, "Q:\\Data_Backup"),
            "the drive Q:\\ of the backup folder Q:\\Data_Backup does not exist on this machine: "
            "every backup fails until BKPath names a folder on a drive it has");
#endif
}

// Neither an empty file nor a sound schedule may produce a line, so an ordinary start leaves the
// journal quiet.
TEST_F(SettingChecksTest, ABuiltInOrSoundScheduleGivesNoLine) {
  // With no file written, nothing is stored, and nothing is reported.
  EXPECT_TRUE(UnusableSettings(file).empty());  // no file at all
  // An entry the checks do not judge is accepted as it stands and reported nowhere.
  file.Write("Ardenkeep", "ArdenkeepPgmLog", "2024-03-14");
  // A TimerInt below 500 only carries a note, and notes never reach the unusable list.
  file.Write("Ardenkeep", "TimerInt", "300");  // documented: raised to 1000
  EXPECT_TRUE(UnusableSettings(file).empty());
  // A full schedule by days of the month, an every-day differential schedule with its time left
  // empty (not set), a weekday other than Sunday for KeyWeek, and valid retention and verify
  // codes.
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"FullType", "1"},
                                                        {"FullDay1", "01"},
                                                        {"FullDay2", "15"},
                                                        {"FullTime", "02:00"},
                                                        {"IncType", "3"},
                                                        {"IncBTime", ""},
                                                        {"KeyWeek", "월"},
                                                        {"Save", "5"},
                                                        {"Verify", "1"}})
    file.Write("Ardenkeep", name, value);
  // On failure, the lines that were produced are printed, so the message shows which entry was
  // judged unusable.
  EXPECT_TRUE(UnusableSettings(file).empty()) << ::testing::PrintToString(UnusableSettings(file));
  // A null stream is allowed and writes nothing; this call shows it returns without touching an
  // output.
  ReportUnusableSettings(file, nullptr);  // no journal: nothing to do
}

}  // namespace
}  // namespace ardenkeep
