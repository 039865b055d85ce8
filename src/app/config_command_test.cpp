/*
 * Exercises the config command functions against a real settings file, in a fresh temporary home
 * folder for each test. Values are read back through SettingsFile, ConfigGet and ConfigShow. Each
 * test sets values with ConfigSet and checks the exit status (0 written, 1 cannot write, 2
 * refused), the exact line on out or err, and what the file then holds. Refusals are checked to
 * leave the file unwritten or unchanged. The first schedule entry is checked to write out the
 * whole built-in schedule without changing what is in effect.
 */
#include "app/config_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "platform/native_file_system.h"
#include "settings/settings.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep {
namespace {

// A backup folder as config set takes it: absolute on the platform.
#ifdef _WIN32
constexpr const char* kBackupFolder = "D:\\Backup";
#else
constexpr const char* kBackupFolder = "/srv/backup";
#endif

// Members initialise in declaration order, so home and fs exist before file is bound to them;
// gtest builds a new fixture for each test.
class ConfigTest : public ::testing::Test {
 protected:
  fakes::TempDir home;
  NativeFileSystem fs;
  SettingsFile file{fs, home.dir()};
  std::ostringstream out, err;
};

TEST_F(ConfigTest, SetWritesWhatTheServiceReadsAndGetShowsTheValueInEffect) {
  // Keys are looked up without regard to case: "fulltime" is stored under the catalog's name
  // FullTime.
  ASSERT_EQ(ConfigSet(file, "fulltime", "18:30", out, err), 0);
  EXPECT_EQ(file.Read("Ardenkeep", "FullTime").value(), "18:30");
  ASSERT_EQ(ConfigSet(file, "Name", "db.example,1433", out, err), 0);
  EXPECT_EQ(file.Read("DBServer", "Name").value(), "db.example,1433");
  // cfgType is a plain-value setting, so it is read back with ReadPlain rather than Read.
  ASSERT_EQ(ConfigSet(file, "cfgType", "1", out, err), 0);
  EXPECT_EQ(file.ReadPlain("DBServer", "cfgType").value(), "1");

  out.str("");
  ASSERT_EQ(ConfigGet(file, "", "FullTime", out, err), 0);
  EXPECT_EQ(out.str(), "18:30\n");
  out.str("");
  ASSERT_EQ(ConfigGet(file, "", "Save", out, err), 0);
  EXPECT_EQ(out.str(), "4\n");  // the built-in schedule's, written out with FullTime
#ifndef _WIN32
  // It holds the password: only its owner may read it. (Windows files carry no mode bits; there
  // the folder's rights decide.)
  struct stat st {};
  ASSERT_EQ(::stat(file.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
}

TEST_F(ConfigTest, ShowMasksThePasswordAndMarksDefaults) {
  ASSERT_EQ(ConfigSet(file, "Password", "s3cret-pw", out, err), 0);
  ASSERT_EQ(ConfigSet(file, "BKPath", kBackupFolder, out, err), 0);
  out.str("");
  ASSERT_EQ(ConfigShow(file, "", out), 0);
  const std::string shown = out.str();
  EXPECT_EQ(shown.find("s3cret-pw"), std::string::npos);
  EXPECT_NE(shown.find("Password = ********\n"), std::string::npos);
  EXPECT_NE(shown.find(std::string("BKPath = ") + kBackupFolder + "\n"), std::string::npos);
  // The file holds no ID, so the line carries the catalog default in words after four spaces.
  EXPECT_NE(shown.find("ID = tolmar    (default: tolmar)"), std::string::npos);
  out.str("");
  // ConfigGet masks the password just as ConfigShow does, whatever case the key is given in.
  ASSERT_EQ(ConfigGet(file, "", "password", out, err), 0);
  EXPECT_EQ(out.str(), "********\n");
}

TEST_F(ConfigTest, UnknownKeyAndUnwritableFileFailWithOneLine) {
  EXPECT_EQ(ConfigSet(file, "NoSuchKey", "x", out, err), 2);
  EXPECT_EQ(ConfigGet(file, "", "NoSuchKey", out, err), 2);
  EXPECT_EQ(err.str(),
            "ardenkeep: unknown setting 'NoSuchKey'\nardenkeep: unknown setting 'NoSuchKey'\n");
  err.str("");
  // A settings file in a folder that does not exist cannot be written: status 1, unlike the 2 of a
  // refused value. The rfind at position 0 checks only the message's start.
  SettingsFile nowhere(fs, home.File("missing/dir/"));
  EXPECT_EQ(ConfigSet(nowhere, "BKPath", kBackupFolder, out, err), 1);
  EXPECT_EQ(err.str().rfind("ardenkeep: cannot write ", 0), 0u);
}

TEST_F(ConfigTest, ScheduleValuesThatCanNeverMatchAreRefusedWithTheRightForm) {
  // FullType 1 makes each day below be judged as a day of the month; being the first schedule
  // entry, it also writes out the built-in schedule.
  ASSERT_EQ(ConfigSet(file, "FullType", "1", out, err), 0);
  struct Case {
    const char* key;
    const char* value;
    const char* error;
  } cases[] = {
      {"FullTime", "7:00",
       "ardenkeep: refused: FullTime = \"7:00\" can never match: a time is hh:mm with a two-digit "
       "hour, 00:00 to 23:59 (07:00, not 7:00)\n"},
      {"fullday1", "1",
       "ardenkeep: refused: FullDay1 = \"1\" can never match: with type 1 a day is two digits, 01 "
       "to 31 (05, not 5)\n"},
      {"FullDay1", "Fri",
       "ardenkeep: refused: FullDay1 = \"Fri\" can never match: with type 1 a day is two digits, "
       "01 to 31 (05, not 5)\n"},
      {"FullType", "3 ",
       "ardenkeep: refused: FullType = \"3 \" can never match: the type is 1 (days of the month), "
       "2 (days of the week), 3 (every day), or empty for none\n"},
  };
  // err is cleared for each case, so each comparison sees exactly that case's one line. "3 " shows
  // that a value is not trimmed before it is judged.
  for (const auto& c : cases) {
    err.str("");
    EXPECT_EQ(ConfigSet(file, c.key, c.value, out, err), 2) << c.key;
    EXPECT_EQ(err.str(), c.error);
  }
  // What the refused values would have replaced: the built-in schedule's, written out with
  // FullType.
  EXPECT_EQ(file.Read("Ardenkeep", "FullTime").value(), "17:00");
  // The built-in weekday stays stored even under type 1: the write-out changed FullType alone, and
  // the refused values wrote nothing.
  EXPECT_EQ(file.Read("Ardenkeep", "FullDay1").value(), "금");
  EXPECT_EQ(file.Read("Ardenkeep", "FullType").value(), "1");
}

TEST_F(ConfigTest, EnglishWeekdaysAreStoredInKoreanAndSaidSo) {
  ASSERT_EQ(ConfigSet(file, "FullType", "2", out, err), 0);
  out.str("");
  ASSERT_EQ(ConfigSet(file, "FullDay1", "fri", out, err), 0);
  // The conversion is reported in the note in parentheses; the file holds the Korean weekday.
  EXPECT_EQ(out.str(), "Ardenkeep/FullDay1 set (fri is stored as 금)\n");
  EXPECT_EQ(file.Read("Ardenkeep", "FullDay1").value(), "금");
  // Upper case is accepted as well as the lower case above.
  ASSERT_EQ(ConfigSet(file, "KeyWeek", "WED", out, err), 0);
  EXPECT_EQ(file.Read("Ardenkeep", "KeyWeek").value(), "수");
}

// Setting one schedule entry while the built-in schedule applies must not end every backup:
// the whole built-in schedule is written out with it, so only that entry changes.
TEST_F(ConfigTest, TheFirstScheduleEntryWritesOutTheBuiltInScheduleWithIt) {
  ASSERT_EQ(ConfigSet(file, "TimerInt", "600", out, err), 0);  // no schedule entry
  // The show output before the schedule entry is kept, so its values can be compared after the
  // write-out.
  const std::string before = [&] {
    std::ostringstream shown;
    ConfigShow(file, "", shown);
    return shown.str();
  }();
  out.str("");
  ASSERT_EQ(ConfigSet(file, "Save", "4", out, err), 0);
  // Even a value equal to the built-in one triggers the write-out, and the message gives the old
  // and new value.
  EXPECT_EQ(out.str(),
            "Ardenkeep/Save set\nthe built-in schedule was written out; Save changed 4 → 4\n");
  EXPECT_EQ(err.str(), "");
#ifdef _WIN32
  const std::string built_in_folder = "D:\\Data_Backup";
#else
  // The written-out BKPath is the folder in effect: the home folder's backup folder on this
  // platform.
  const std::string built_in_folder = home.File("backup");
#endif
  // Every schedule entry and BKPath is written with its built-in value. TimerInt keeps the 600 set
  // before.
  const std::vector<std::pair<std::string, std::string>> written = {{"BKPath", built_in_folder},
                                                                    {"FullType", "2"},
                                                                    {"FullDay1", "금"},
                                                                    {"FullDay2", ""},
                                                                    {"FullDay3", ""},
                                                                    {"FullTime", "17:00"},
                                                                    {"IncType", "2"},
                                                                    {"IncBDay1", "월"},
                                                                    {"IncBDay2", "화"},
                                                                    {"IncBDay3", "수"},
                                                                    {"IncBDay4", "목"},
                                                                    {"IncBDay5", "토"},
                                                                    {"IncBDay6", "일"},
                                                                    {"IncBTime", "17:00"},
                                                                    {"Save", "4"},
                                                                    {"TimerInt", "600"}};
  for (const auto& [key, value] : written) EXPECT_EQ(file.Read("Ardenkeep", key), value) << key;
  // The schedule in effect is the same; only where each value comes from has changed.
  std::ostringstream after;
  ConfigShow(file, "", after);
  // Drops the "(default: ...)" suffix, which differs once the file holds the values, so only the
  // values in effect are compared.
  const auto values = [](const std::string& shown) {
    std::string kept;
    std::istringstream lines(shown);
    for (std::string line; std::getline(lines, line);)
      kept += line.substr(0, line.find("    (default")) + "\n";
    return kept;
  };
  EXPECT_EQ(values(after.str()), values(before));

  // From then on a set changes that entry alone.
  out.str("");
  // The file now holds schedule entries, so this set writes FullTime alone: no write-out line, and
  // IncBTime keeps 17:00.
  ASSERT_EQ(ConfigSet(file, "FullTime", "18:00", out, err), 0);
  EXPECT_EQ(out.str(), "Ardenkeep/FullTime set\n");
  EXPECT_EQ(file.Read("Ardenkeep", "IncBTime"), "17:00");
}

// A day is judged against the type it will be stored with: the built-in schedule's weekdays.
TEST_F(ConfigTest, ADayOnTheBuiltInScheduleIsJudgedAgainstItsType) {
  // With no schedule stored, the type in effect is the built-in 2 (weekdays), so a day of the
  // month is refused.
  EXPECT_EQ(ConfigSet(file, "FullDay2", "05", out, err), 2);
  EXPECT_NE(err.str().find("with type 2 a day is a weekday name"), std::string::npos) << err.str();
  // A refused value leaves no settings file behind.
  EXPECT_FALSE(std::filesystem::exists(file.path()));
  out.str("");
  ASSERT_EQ(ConfigSet(file, "FullDay2", "Tue", out, err), 0);
  // The note and the write-out line both appear; FullDay2 was empty in the built-in schedule.
  EXPECT_EQ(out.str(),
            "Ardenkeep/FullDay2 set (Tue is stored as 화)\nthe built-in schedule was written out; "
            "FullDay2 changed (empty) → 화\n");
  EXPECT_EQ(file.Read("Ardenkeep", "FullDay1"), "금");
  EXPECT_EQ(file.Read("Ardenkeep", "FullDay2"), "화");
}

// Every name and value is stored in code page 949: what it cannot hold would be stored as "?".
TEST_F(ConfigTest, ValuesCodePage949CannotHoldAreRefusedForEveryKey) {
  for (const char* key : {"Password", "Name", "BKPath", "VendorHost"}) {
    err.str("");
    // A UTF-8 value outside code page 949 is refused with status 2 for secret, server and path
    // settings alike.
    EXPECT_EQ(ConfigSet(file, key, "caf\xC3\xA9-\xF0\x9F\x94\x91", out, err), 2) << key;
    EXPECT_EQ(err.str(), std::string("ardenkeep: refused: the value of ") + key +
                             " holds characters that code page 949, the settings file's, cannot "
                             "store\n");
  }
  EXPECT_FALSE(std::filesystem::exists(file.path()));
  // Korean text fits code page 949, so the same key accepts it and reads it back unchanged.
  ASSERT_EQ(ConfigSet(file, "Password", "비밀번호-1", out, err), 0);
  EXPECT_EQ(file.Read("DBServer", "Password").value(), "비밀번호-1");
}

TEST_F(ConfigTest, ShowNamesThePlatformsBuiltInBackupFolder) {
  ASSERT_EQ(ConfigShow(file, "", out), 0);
#ifdef _WIN32
  const std::string line =
      "BKPath = D:\\Data_Backup    (default: D:\\Data_Backup (empty when a schedule entry is "
      "set))\n";
#else
  const std::string line = "BKPath = " + home.File("backup") +
                           "    (default: backup in the home folder (empty when a schedule "
                           "entry is set))\n";
#endif
  EXPECT_NE(out.str().find(line), std::string::npos) << out.str();
}

TEST_F(ConfigTest, VerifyIsOffUntilSetToOne) {
  ASSERT_EQ(ConfigShow(file, "", out), 0);
  EXPECT_NE(out.str().find("Verify = 0    (default: 0 (off: \"1\" checks each new backup file "
                           "with RESTORE VERIFYONLY))\n"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(ConfigSet(file, "verify", "yes", out, err), 2);  // would silently stay off
  // Read gives an empty optional: the refused "yes" stored nothing.
  EXPECT_FALSE(file.Read("Ardenkeep", "Verify"));
  ASSERT_EQ(ConfigSet(file, "verify", "1", out, err), 0);
  out.str("");
  ASSERT_EQ(ConfigGet(file, "", "Verify", out, err), 0);
  EXPECT_EQ(out.str(), "1\n");
}

TEST_F(ConfigTest, BackupChecksumIsOffUntilSetToOne) {
  ASSERT_EQ(ConfigShow(file, "", out), 0);
  EXPECT_NE(out.str().find("BackupChecksum = 0    (default: 0 (off: \"1\" adds WITH CHECKSUM to "
                           "the backups and their verification))\n"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(ConfigSet(file, "backupchecksum", "yes", out, err), 2);  // would silently stay off
  EXPECT_FALSE(file.Read("Ardenkeep", "BackupChecksum"));
  ASSERT_EQ(ConfigSet(file, "backupchecksum", "1", out, err), 0);
  out.str("");
  ASSERT_EQ(ConfigShow(file, "", out), 0);
  // The leading newline anchors a whole line; no default suffix follows, since the file now holds
  // the value.
  EXPECT_NE(out.str().find("\nBackupChecksum = 1\n"), std::string::npos) << out.str();
}

TEST_F(ConfigTest, TheCompanionSettingsAreAcceptedAndShownAsTheServiceUsesThem) {
  const std::string kKey = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";
  ASSERT_EQ(ConfigSet(file, "companion", "1", out, err), 0);
  ASSERT_EQ(ConfigSet(file, "CompanionPublicKey", kKey, out, err), 0);
  ASSERT_EQ(ConfigSet(file, "CompanionUpdate", "1", out, err), 0);
  ASSERT_EQ(ConfigSet(file, "CompanionDirective", "2", out, err), 0);
  EXPECT_EQ(err.str(), "");
  // The companion values are read back through ReadCompanionDirective: CompanionUpdate "1" gives
  // UpdateFlag, and CompanionDirective gives DirectiveCode.
  const CompanionDirective directive = ReadCompanionDirective(file);
  EXPECT_TRUE(directive.UpdateFlag);
  EXPECT_EQ(directive.DirectiveCode, "2");
  // ConfigGet prints each companion value as stored, the key in full and unmasked, with one
  // newline.
  for (const auto& [key, shown] :
       std::vector<std::pair<std::string, std::string>>{{"Companion", "1\n"},
                                                        {"CompanionPublicKey", kKey + "\n"},
                                                        {"CompanionUpdate", "1\n"},
                                                        {"CompanionDirective", "2\n"}}) {
    out.str("");
    ASSERT_EQ(ConfigGet(file, "", key, out, err), 0);
    EXPECT_EQ(out.str(), shown) << key;
  }
}

}  // namespace
}  // namespace ardenkeep
