// The settings file is read and written by the project's own profile implementation on every
// platform. These cases hold it against kernel32's profile functions, both ways: what one writes
// the other reads the same.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "common/profile_file.h"
#include "platform/windows/windows_file_system.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep {
namespace {

std::string Kernel32Read(const std::string& path, const std::string& section,
                         const std::string& key) {
  char buf[1024];
  const DWORD n = ::GetPrivateProfileStringA(section.c_str(), key.c_str(), "<absent>", buf,
                                             sizeof buf, path.c_str());
  return std::string(buf, n);
}

struct Entry {
  std::string section, key, value;
};

// Written in this order; read back with the value of the first entry of a section and key.
const Entry kEntries[] = {
    {"DBServer", "Name", "db.example,1433"},
    {"Ardenkeep", "FullTime", "18:30"},
    {"Ardenkeep", "key with blanks", "value with blanks"},
    {"Section With Blanks", "Key", "1"},
    {"Ardenkeep", "Empty", ""},
    {"DBServer", "Digits", "0123456789012345678901234567890123456789"},
};

TEST(ProfileFidelity, Kernel32ReadsWhatTheProjectWrites) {
  fakes::TempDir dir;
  WindowsFileSystem fs;
  const std::string path = dir.File("Ardenkeep.ini");
  ProfileFile file(fs, path);
  for (const auto& e : kEntries) ASSERT_TRUE(file.Write(e.section, e.key, e.value));
  ASSERT_TRUE(file.Write("Ardenkeep", "FullTime", "19:00"));  // replaced in place
  for (const auto& e : kEntries) {
    const std::string expected = e.key == "FullTime" ? "19:00" : e.value;
    EXPECT_EQ(Kernel32Read(path, e.section, e.key), expected) << e.section << "/" << e.key;
  }
  EXPECT_EQ(Kernel32Read(path, "ARDENKEEP", "fulltime"), "19:00") << "case of names";
  EXPECT_NE(fakes::ReadWholeFile(path).find("\r\n"), std::string::npos);
}

TEST(ProfileFidelity, TheProjectReadsWhatKernel32Writes) {
  fakes::TempDir dir;
  WindowsFileSystem fs;
  const std::string path = dir.File("Ardenkeep.ini");
  for (const auto& e : kEntries) {
    ASSERT_TRUE(::WritePrivateProfileStringA(e.section.c_str(), e.key.c_str(), e.value.c_str(),
                                             path.c_str()));
  }
  ASSERT_TRUE(::WritePrivateProfileStringA("Ardenkeep", "FullTime", "19:00", path.c_str()));
  const ProfileFile file(fs, path);
  for (const auto& e : kEntries) {
    const std::string expected = e.key == "FullTime" ? "19:00" : e.value;
    EXPECT_EQ(file.Read(e.section, e.key).value_or("<absent>"), expected)
        << e.section << "/" << e.key;
  }
}

// Files as an editor or an older program leaves them: both read them alike.
TEST(ProfileFidelity, BothReadHandWrittenFilesAlike) {
  struct Case {
    const char* name;
    std::string content;
    std::string section, key;
  } cases[] = {
      {"duplicate key: the first counts", "[S]\r\nk=1\r\nk=2\r\n", "S", "k"},
      {"blanks around names and values", "[ S ]\r\n  k  =  v w  \r\n", "S", "k"},
      {"line feeds only", "[S]\nk=lf\n", "S", "k"},
      {"no line end at the end", "[S]\r\nk=last", "S", "k"},
      {"a quote inside the value", "[S]\r\nk=say \"hi\" now\r\n", "S", "k"},
      {"missing key", "[S]\r\nother=1\r\n", "S", "k"},
      {"key before any section", "k=0\r\n[S]\r\n", "S", "k"},
  };
  WindowsFileSystem fs;
  for (const auto& c : cases) {
    fakes::TempDir dir;
    const std::string path = dir.File("hand.ini");
    fakes::WriteWholeFile(path, c.content);
    const ProfileFile file(fs, path);
    EXPECT_EQ(file.Read(c.section, c.key).value_or("<absent>"),
              Kernel32Read(path, c.section, c.key))
        << c.name;
  }
}

// Where the two part, told here so a change on either side is seen. Neither arises in the files
// the service writes (scrambled digits, log lines without enclosing quotes, one header per
// section), and files written by earlier versions are read as they always were.
TEST(ProfileFidelity, KnownDifferences) {
  struct Case {
    const char* name;
    std::string content;
    std::string project, kernel32;
  } cases[] = {
      // kernel32 drops one pair of enclosing quotes; the project keeps the value as written.
      {"a value in quotes", "[S]\r\nk=\"quoted\"\r\n", "\"quoted\"", "quoted"},
      // kernel32 looks into the first section of a name only; the project into all of them.
      {"a repeated section", "[S]\r\na=1\r\n[S]\r\nk=2\r\n", "2", "<absent>"},
  };
  WindowsFileSystem fs;
  for (const auto& c : cases) {
    fakes::TempDir dir;
    const std::string path = dir.File("hand.ini");
    fakes::WriteWholeFile(path, c.content);
    EXPECT_EQ(ProfileFile(fs, path).Read("S", "k").value_or("<absent>"), c.project) << c.name;
    EXPECT_EQ(Kernel32Read(path, "S", "k"), c.kernel32) << c.name;
  }
}

}  // namespace
}  // namespace ardenkeep
