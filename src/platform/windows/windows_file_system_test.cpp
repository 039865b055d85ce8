#include "platform/windows/windows_file_system.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/paths.h"
#include "platform/windows/wide_text.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep {
namespace {

void MakeFile(const std::string& path, DWORD attributes) {
  fakes::WriteWholeFile(path, "x");
  ASSERT_TRUE(::SetFileAttributesW(Widen(path).c_str(), attributes)) << path;
}

TEST(WindowsListing, LeavesOutDirectoriesHiddenAndSystemFilesAndMatchesTheLongName) {
  fakes::TempDir dir;
  WindowsFileSystem fs;
  MakeFile(dir.File("plain(20200101).ful"), FILE_ATTRIBUTE_NORMAL);
  MakeFile(dir.File("readonly(20200101).FUL"), FILE_ATTRIBUTE_READONLY);
  MakeFile(dir.File("archive(20200101).ful"), FILE_ATTRIBUTE_ARCHIVE);
  MakeFile(dir.File("hidden(20200101).ful"), FILE_ATTRIBUTE_HIDDEN);
  MakeFile(dir.File("system(20200101).ful"), FILE_ATTRIBUTE_SYSTEM);
  MakeFile(dir.File("longer(20200101).fulx"), FILE_ATTRIBUTE_NORMAL);
  ASSERT_TRUE(fs.CreateDirectories(dir.File("folder(20200101).ful")));

  std::vector<std::string> names = fs.ListFiles(dir.path().string(), "*.ful");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"archive(20200101).ful", "plain(20200101).ful",
                                             "readonly(20200101).FUL"}));
  EXPECT_TRUE(fs.ListFiles(dir.File("missing"), "*").empty());
  // DeleteFileW refuses a read-only file, so the folder's clean-up needs it plain again.
  ::SetFileAttributesW(Widen(dir.File("readonly(20200101).FUL")).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A folder's stamp is its last-write time counted from 1970 in nanoseconds, as on Linux, and an
// entry added moves it.
TEST(WindowsFiles, AFolderStampIsItsLastWriteTimeInUnixNanoseconds) {
  fakes::TempDir dir;
  WindowsFileSystem fs;
  constexpr int64_t kUnixSeconds = 1'710'496'800;  // 2024-03-15 10:00:00 UTC
  const uint64_t ticks = kUnixSeconds * 10'000'000ull + 116'444'736'000'000'000ull;
  const FILETIME written{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  HANDLE folder = ::CreateFileW(Widen(dir.path().string()).c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(folder, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(::SetFileTime(folder, nullptr, nullptr, &written));
  ::CloseHandle(folder);

  const std::optional<FolderStamp> old = fs.StampFolder(dir.path().string());
  ASSERT_TRUE(old);
  EXPECT_EQ(old->modified_ns, kUnixSeconds * 1'000'000'000);
  EXPECT_GT(old->now_ns, old->modified_ns);
  fakes::WriteWholeFile(dir.File("Pixelhold(20240315).ful"), "x");
  const std::optional<FolderStamp> moved = fs.StampFolder(dir.path().string());
  ASSERT_TRUE(moved);
  EXPECT_GT(moved->modified_ns, old->modified_ns);
  EXPECT_FALSE(fs.StampFolder(dir.File("Pixelhold(20240315).ful")));
  EXPECT_TRUE(fs.FlushFile(dir.File("Pixelhold(20240315).ful")));
}

TEST(WindowsFiles, AtomicWritesLeaveNoHiddenTargetAndNoTemporaries) {
  fakes::TempDir dir;
  WindowsFileSystem fs;
  const std::string target = dir.File("Ardenkeep.ini");
  // A temporary a killed writer left behind, hidden as the writer makes them.
  MakeFile(dir.File(".Ardenkeep.ini.tmp-abc123"), FILE_ATTRIBUTE_HIDDEN);

  ASSERT_TRUE(fs.WriteFileAtomic(target, "one", 0600));
  ASSERT_TRUE(fs.WriteFileAtomic(target, "two\r\n", 0600));

  EXPECT_EQ(fs.ReadFile(target).data, "two\r\n");
  EXPECT_EQ(fs.ListFiles(dir.path().string(), "*"), std::vector<std::string>{"Ardenkeep.ini"});
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileW(Widen(dir.File(".Ardenkeep.ini.tmp-*")).c_str(), &found);
  EXPECT_EQ(find, INVALID_HANDLE_VALUE) << "a temporary was left behind";
  if (find != INVALID_HANDLE_VALUE) ::FindClose(find);
}

TEST(WindowsFiles, RenameOverReplacesTheTargetInOneStep) {
  fakes::TempDir dir;
  WindowsFileSystem fs;
  fakes::WriteWholeFile(dir.File("new.tmp"), "new");
  fakes::WriteWholeFile(dir.File("Trv_Orlin.exe"), "old");
  ASSERT_TRUE(fs.RenameOver(dir.File("new.tmp"), dir.File("Trv_Orlin.exe"), 0755));
  EXPECT_EQ(fs.ReadFile(dir.File("Trv_Orlin.exe")).data, "new");
  EXPECT_FALSE(fs.FileExists(dir.File("new.tmp")));
  EXPECT_FALSE(fs.RenameOver(dir.File("missing"), dir.File("Trv_Orlin.exe"), 0755));
  EXPECT_EQ(fs.ReadFile(dir.File("Trv_Orlin.exe")).data, "new");
}

// Who the access list of the file at `path`, read back from the file, lets in, as SDDL account
// names ("SY", "BA", "WD", or a SID for the file's owner); an "inherited" entry for a right the
// folder passes down.
std::vector<std::string> LetIn(const std::string& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  if (::GetNamedSecurityInfoW(Widen(path).data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
    return {"unreadable"};
  std::vector<std::string> accounts;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    ACE_HEADER* ace = nullptr;
    if (!::GetAce(dacl, i, reinterpret_cast<void**>(&ace)) ||
        ace->AceType != ACCESS_ALLOWED_ACE_TYPE)
      continue;
    if (ace->AceFlags & INHERITED_ACE) accounts.push_back("inherited");
    wchar_t* sid = nullptr;
    ::ConvertSidToStringSidW(&reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &sid);
    accounts.push_back(sid ? Narrow(sid) : "?");
    ::LocalFree(sid);
  }
  ::LocalFree(descriptor);
  return accounts;
}

// True when only SYSTEM, the Administrators and the file's creator are let in, and nothing is
// inherited. Wine keeps no access list of a file, only its Unix mode, and gives it back as rights
// for SYSTEM, the file's owner (the creator, who is an administrator there) and Everyone: there a
// list without Everyone is what can be told of one that lets only SYSTEM and Administrators in.
bool OnlyServiceAndAdministrators(const std::vector<std::string>& accounts) {
  const std::string system = "S-1-5-18", administrators = "S-1-5-32-544";
  return std::find(accounts.begin(), accounts.end(), system) != accounts.end() &&
         std::all_of(accounts.begin(), accounts.end(), [&](const std::string& account) {
           return account == system || account == administrators ||
                  account.rfind("S-1-5-21-", 0) == 0;  // a local or domain account: the owner
         });
}

// Everyone may read the file at `path`, as a settings file copied in by hand may allow.
void LetEveryoneRead(const std::string& path) {
  fakes::WriteWholeFile(path, "old");
  EXPLICIT_ACCESS_W everyone{};
  ::BuildExplicitAccessWithNameW(&everyone, const_cast<wchar_t*>(L"Everyone"), GENERIC_READ,
                                 GRANT_ACCESS, NO_INHERITANCE);
  PACL dacl = nullptr;
  ASSERT_EQ(::SetEntriesInAclW(1, &everyone, nullptr, &dacl), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(::SetNamedSecurityInfoW(Widen(path).data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, dacl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  ::LocalFree(dacl);
  const std::vector<std::string> accounts = LetIn(path);
  ASSERT_NE(std::find(accounts.begin(), accounts.end(), "S-1-1-0"), accounts.end());
}

// A private mode (the settings file's 0600) gives the file, and the temporary it is written
// through, an access list that lets only the service and the administrators in, even where a
// file readable by everyone stood before; the content stays readable to the service.
TEST(WindowsFileAccess, APrivateModeLetsOnlySystemAndAdministratorsIn) {
  struct Case {
    const char* how;
    std::function<bool(WindowsFileSystem&, const fakes::TempDir&)> write;
  };
  const Case cases[] = {
      {"a new file",
       [](WindowsFileSystem& fs, const fakes::TempDir& dir) {
         return fs.WriteFileAtomic(dir.File("Ardenkeep.ini"), "secret", 0600);
       }},
      {"over a file everyone could read",
       [](WindowsFileSystem& fs, const fakes::TempDir& dir) {
         LetEveryoneRead(dir.File("Ardenkeep.ini"));
         return fs.WriteFileAtomic(dir.File("Ardenkeep.ini"), "secret", 0600);
       }},
      {"the temporary before its rename",
       [](WindowsFileSystem& fs, const fakes::TempDir& dir) {
         auto replacement = fs.BeginReplace(dir.File("Ardenkeep.ini"), 0600);
         if (!replacement || !replacement->Write("secret")) return false;
         WIN32_FIND_DATAW found;
         HANDLE find = ::FindFirstFileW(Widen(dir.File(".Ardenkeep.ini.tmp-*")).c_str(), &found);
         if (find == INVALID_HANDLE_VALUE) return false;
         ::FindClose(find);
         const std::vector<std::string> temporary = LetIn(dir.File(Narrow(found.cFileName)));
         EXPECT_TRUE(OnlyServiceAndAdministrators(temporary)) << testing::PrintToString(temporary);
         return replacement->Commit();
       }},
      {"renamed over the target",
       [](WindowsFileSystem& fs, const fakes::TempDir& dir) {
         LetEveryoneRead(dir.File("Ardenkeep.new"));
         fakes::WriteWholeFile(dir.File("Ardenkeep.new"), "secret");
         return fs.RenameOver(dir.File("Ardenkeep.new"), dir.File("Ardenkeep.ini"), 0600);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    fakes::TempDir dir;
    WindowsFileSystem fs;
    ASSERT_TRUE(c.write(fs, dir));
    const std::vector<std::string> accounts = LetIn(dir.File("Ardenkeep.ini"));
    EXPECT_TRUE(OnlyServiceAndAdministrators(accounts)) << testing::PrintToString(accounts);
    EXPECT_EQ(fs.ReadFile(dir.File("Ardenkeep.ini")).data, "secret");
  }
}

TEST(WindowsFiles, ReadTellsMissingFromUnreadable) {
  fakes::TempDir dir;
  WindowsFileSystem fs;
  ASSERT_TRUE(fs.CreateDirectories(dir.File("folder")));
  EXPECT_EQ(fs.ReadFile(dir.File("missing")).status, FileContent::Status::kMissing);
  EXPECT_EQ(fs.ReadFile(dir.File("no\\such\\folder")).status, FileContent::Status::kMissing);
  const FileContent folder = fs.ReadFile(dir.File("folder"));
  EXPECT_EQ(folder.status, FileContent::Status::kUnreadable);
  EXPECT_FALSE(folder.error.empty());
}

TEST(WindowsFreeSpace, MeasuresTheDriveOfThePath) {
  struct Case {
    const char* path;
    const char* root;
  } cases[] = {{"D:\\Data_Backup", "D:\\"},
               {"C:\\", "C:\\"},
               {"e:", "e:\\"},
               {"\\\\server\\share\\Data_Backup", "\\\\server\\share\\"},
               {"\\\\server\\share", "\\\\server\\share\\"},
               {"backup", ""}};
  for (const auto& c : cases) EXPECT_EQ(DriveRoot(c.path), c.root) << c.path;

  fakes::TempDir dir;
  WindowsFileSystem fs;
  const std::string root = DriveRoot(dir.path().string());
  ULARGE_INTEGER available, total, free;
  ASSERT_TRUE(::GetDiskFreeSpaceExW(Widen(root).c_str(), &available, &total, &free));
  // A folder that does not exist yet is measured on its drive all the same.
  const std::optional<uint64_t> measured = fs.FreeSpace(dir.File("not\\yet\\made"));
  ASSERT_TRUE(measured.has_value());
  // Other processes write to the drive meanwhile: the same volume, not the same byte.
  EXPECT_NEAR(static_cast<double>(*measured), static_cast<double>(free.QuadPart), 64e6);
  EXPECT_LE(*measured, total.QuadPart);
}

TEST(WindowsLocks, ASecondInstanceIsRefusedAndNamesTheHolder) {
  fakes::TempDir dir;
  WindowsFileSystem fs;
  const std::string path = dir.File("Ardenkeep.lock");
  const InstanceLock first = fs.TryLockInstance(path);
  ASSERT_NE(first.lock, nullptr) << first.error;
  const InstanceLock second = fs.TryLockInstance(path);
  EXPECT_EQ(second.lock, nullptr);
  EXPECT_EQ(second.error, "");
  EXPECT_EQ(second.holder, std::to_string(::GetCurrentProcessId()));
}

TEST(WindowsLocks, WriterLockIsReleasedWithItsObject) {
  fakes::TempDir dir;
  WindowsFileSystem fs;
  const std::string path = dir.File(".Ardenkeep.ini.lock");
  { ASSERT_NE(fs.LockFile(path, 0600), nullptr); }
  const auto again = fs.LockFile(path, 0600);
  EXPECT_NE(again, nullptr);
  EXPECT_TRUE(fs.ListFiles(dir.path().string(), "*").empty()) << "the lock file is hidden";
}

TEST(WindowsPaths, ARelativePathIsTakenInTheGivenFolderOrItsDrive) {
  const struct {
    const char* folder;
    const char* path;
    const char* absolute;
  } cases[] = {
      {"C:\\Svc\\", ".", "C:\\Svc"},
      {"C:\\Svc\\", "backup", "C:\\Svc\\backup"},
      {"C:\\Svc", ".\\backup\\.\\daily\\", "C:\\Svc\\backup\\daily\\"},
      {"C:\\Svc\\", "\\Backup", "C:\\Backup"},
      {"\\\\nas\\share\\svc\\", "\\Backup", "\\\\nas\\share\\Backup"},
      {"C:\\Svc\\", "D:Backup", "D:\\Backup"},
      {"C:\\Svc\\", "D:\\Backup", "D:\\Backup"},
      {"C:\\Svc\\", "D:/Backup", "D:/Backup"},
      {"C:\\Svc\\", "\\\\nas\\share\\x", "\\\\nas\\share\\x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AbsoluteAgainst(c.folder, c.path), c.absolute) << c.folder << " " << c.path;
    EXPECT_TRUE(IsAbsolutePath(c.absolute)) << c.absolute;
  }
  for (const char* relative : {"", "backup", "\\Backup", "D:", "D:Backup", "/var/backup"})
    EXPECT_FALSE(IsAbsolutePath(relative)) << relative;
}

TEST(WindowsPaths, TheVolumeOfAPathAndItsPlatformForm) {
  EXPECT_EQ(VolumeRoot("D:\\Data_Backup"), "D:\\");
  EXPECT_EQ(VolumeRoot("d:/Backup/daily"), "d:\\");
  EXPECT_EQ(VolumeRoot("D:\\"), "D:\\");
  EXPECT_EQ(VolumeRoot("\\\\nas\\share\\backup"), "\\\\nas\\share\\");
  EXPECT_EQ(VolumeRoot("backup"), "");
  EXPECT_EQ(VolumeRoot("D:Backup"), "");
  EXPECT_EQ(InPlatformForm("C:/Backup/daily"), "C:\\Backup\\daily");
  EXPECT_EQ(FileNameOf("C:/Backup\\Sales(20240315).ful"), "Sales(20240315).ful");
}

}  // namespace
}  // namespace ardenkeep
