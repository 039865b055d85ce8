#include "app/config_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "platform/linux/posix_file_system.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep {
namespace {

class ConfigTest : public ::testing::Test {
 protected:
  testing::TempDir home;
  PosixFileSystem fs;
  SettingsFile file{fs, home.dir()};
  std::ostringstream out, err;
};

TEST_F(ConfigTest, SetWritesWhatTheServiceReadsAndGetShowsTheValueInEffect) {
  ASSERT_EQ(ConfigSet(file, "fulltime", "18:30", out, err), 0);
  EXPECT_EQ(file.Read("Ardenkeep", "FullTime").value(), "18:30");
  ASSERT_EQ(ConfigSet(file, "Name", "db.example,1433", out, err), 0);
  EXPECT_EQ(file.Read("DBServer", "Name").value(), "db.example,1433");
  ASSERT_EQ(ConfigSet(file, "cfgType", "1", out, err), 0);
  EXPECT_EQ(file.ReadPlain("DBServer", "cfgType").value(), "1");

  out.str("");
  ASSERT_EQ(ConfigGet(file, "", "FullTime", out, err), 0);
  EXPECT_EQ(out.str(), "18:30\n");
  out.str("");
  ASSERT_EQ(ConfigGet(file, "", "Save", out, err), 0);
  EXPECT_EQ(out.str(), "3\n");  // the section exists, the entry does not
  struct stat st {};
  ASSERT_EQ(::stat(file.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ConfigTest, ShowMasksThePasswordAndMarksDefaults) {
  ASSERT_EQ(ConfigSet(file, "Password", "s3cret-pw", out, err), 0);
  ASSERT_EQ(ConfigSet(file, "BKPath", "/srv/backup", out, err), 0);
  out.str("");
  ASSERT_EQ(ConfigShow(file, "", out), 0);
  const std::string shown = out.str();
  EXPECT_EQ(shown.find("s3cret-pw"), std::string::npos);
  EXPECT_NE(shown.find("Password = ********\n"), std::string::npos);
  EXPECT_NE(shown.find("BKPath = /srv/backup\n"), std::string::npos);
  EXPECT_NE(shown.find("ID = tolmar    (default: tolmar)"), std::string::npos);
  out.str("");
  ASSERT_EQ(ConfigGet(file, "", "password", out, err), 0);
  EXPECT_EQ(out.str(), "********\n");
}

TEST_F(ConfigTest, UnknownKeyAndUnwritableFileFailWithOneLine) {
  EXPECT_EQ(ConfigSet(file, "NoSuchKey", "x", out, err), 2);
  EXPECT_EQ(ConfigGet(file, "", "NoSuchKey", out, err), 2);
  EXPECT_EQ(err.str(),
            "ardenkeep: unknown setting 'NoSuchKey'\nardenkeep: unknown setting 'NoSuchKey'\n");
  err.str("");
  SettingsFile nowhere(fs, home.File("missing/dir/"));
  EXPECT_EQ(ConfigSet(nowhere, "BKPath", "/x", out, err), 1);
  EXPECT_EQ(err.str().rfind("ardenkeep: cannot write ", 0), 0u);
}

}  // namespace
}  // namespace ardenkeep
