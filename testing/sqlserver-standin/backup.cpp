// BACKUP DATABASE / BACKUP LOG: SQL Server's checks and errors, and a real backup file (a
// header and a consistent copy of the database made with SQLite's online backup); RESTORE
// VERIFYONLY, which checks such a file.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <tuple>

#include "backup_device.h"
#include "backup_format.h"
#include "statements.h"

namespace ardenkeep::standin {

namespace fs = std::filesystem;

[[noreturn]] void Fail(Reply& out, int number, const std::string& message,
                       const std::string& verb) {
  AddMessage(out, number, 16, 1, message);
  throw SqlError{3013, 16, 1, verb + " is terminating abnormally."};
}

// SQL Server's 3201 with the Windows error it met opening the device: 2 file not found, 3 path
// not found, 5 access denied.
std::string CannotOpen(const std::string& path, int os_error) {
  const char* reason = os_error == 2   ? "The system cannot find the file specified."
                       : os_error == 3 ? "The system cannot find the path specified."
                       : os_error == 123
                           ? "The filename, directory name, or volume label syntax is incorrect."
                           : "Access is denied.";
  return "Cannot open backup device '" + path + "'. Operating system error " +
         std::to_string(os_error) + "(" + reason + ").";
}

// A '...' text (device, backup set name) is varchar of the current database first: a character
// its code page cannot hold is "?" in the path the server opens and the name it records.
std::string LiteralText(Engine& e, const SessionState& s, const std::string& text, bool unicode) {
  const Database* current = e.FindDatabase(s.database);
  return unicode || !current ? text : ThroughCodePage(text, current->collation);
}

// "X:\\a\\b" on a drive the configuration maps (drive_X = DIR) as DIR/a/b; any other path as it is.
std::string OnMappedDrive(const Config& cfg, const std::string& path) {
  if (path.size() < 3 || path[1] != ':' || (path[2] != '\\' && path[2] != '/')) return path;
  const auto drive =
      cfg.drives.find(static_cast<char>(std::toupper(static_cast<unsigned char>(path[0]))));
  if (drive == cfg.drives.end()) return path;
  std::string rest = path.substr(3);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  return (fs::path(drive->second) / rest).string();
}

// Where a DISK = '...' device lives on this server: an absolute path as given, or on a mapped
// Windows drive; a bare file name in the default backup folder (<data>/backup). Another Windows
// path, or a folder that is missing, is 3201 with operating system error 3, as the server finds
// no such path; a "?" (a character the code page lost) is error 123, as no Windows path may hold
// one.
fs::path BackupDevice(Engine& e, const std::string& path, const std::string& verb, Reply& out) {
  if (path.empty()) Fail(out, 3201, CannotOpen(path, 3), verb);
  if (path.find('?') != std::string::npos) Fail(out, 3201, CannotOpen(path, 123), verb);
  const std::string local = OnMappedDrive(e.config(), path);
  const bool windows =
      local.find('\\') != std::string::npos ||
      (local.size() >= 2 && local[1] == ':' && std::isalpha(static_cast<unsigned char>(local[0])));
  if (windows) Fail(out, 3201, CannotOpen(path, 3), verb);
  fs::path device(local);
  if (!device.is_absolute()) {
    if (device.has_parent_path()) Fail(out, 3201, CannotOpen(path, 3), verb);
    const fs::path dir = fs::path(e.data_dir()) / "backup";
    std::error_code ec;
    fs::create_directories(dir, ec);
    device = dir / device;
  }
  struct stat info {};
  if (stat(device.parent_path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    Fail(out, 3201, CannotOpen(path, 3), verb);
  return device;
}

namespace {

std::string DiskFull(const std::string& path) {
  return "Write on \"" + path + "\" failed: 112(There is not enough space on the disk.)";
}

// The backup_fail_partial fault: a volume that fills up in the middle of a database backup.
// SQL Server stops with 3202/3013 and leaves what it had written in the file.
void FailPartway(const Config& cfg, const fs::path& device, const std::string& header,
                 const std::string& copy, const std::string& path, const std::string& verb,
                 Reply& out) {
  static int failed = 0;  // statements run one at a time, across all connections
  if (failed >= cfg.faults.backup_fail_partial) return;
  ++failed;
  std::ofstream(device, std::ios::binary | std::ios::trunc)
      << header << copy.substr(0, copy.size() / 2);
  Fail(out, 3202, DiskFull(path), verb);
}

// The damage_backups fault: storage that loses the end of the set just written or changes one
// byte in the middle of its database copy, after the server reported success.
void DamageWrittenSet(const Config& cfg, const fs::path& device, size_t copy_size) {
  const std::string& damage = cfg.faults.damage_backups;
  if (damage.empty()) return;
  std::error_code ec;
  const uintmax_t end = fs::file_size(device, ec);
  if (ec) return;
  const uintmax_t middle = end - copy_size / 2 - 1;
  if (damage == "truncate") {
    fs::resize_file(device, middle, ec);
    return;
  }
  std::fstream file(device, std::ios::binary | std::ios::in | std::ios::out);
  file.seekg(static_cast<std::streamoff>(middle));
  const char byte = static_cast<char>(file.get() ^ 0x01);
  file.seekp(static_cast<std::streamoff>(middle));
  file.put(byte);
}

// A consistent copy of an attached database in a new file. SQLite's online backup copies from
// the shared connection without attaching anything: VACUUM INTO attaches its target, and the
// system's SQLite allows ten attached databases, which a server with ten databases in use
// has all taken.
bool CopyDatabase(sqlite3* source, const std::string& schema, const fs::path& target,
                  std::string* error) {
  sqlite3* copy = nullptr;
  bool ok = sqlite3_open(target.c_str(), &copy) == SQLITE_OK;
  if (ok) {
    sqlite3_backup* step = sqlite3_backup_init(copy, "main", source, schema.c_str());
    ok = step && sqlite3_backup_step(step, -1) == SQLITE_DONE;
    if (step) sqlite3_backup_finish(step);
  }
  if (!ok && error) *error = copy ? sqlite3_errmsg(copy) : "cannot create " + target.string();
  sqlite3_close(copy);
  return ok;
}

// SQL Server refuses a statement that gives an option twice or with its opposite (3031).
void CheckOptions(const BackupStmt& st, const std::string& verb, Reply& out) {
  static const char* const kOpposites[][2] = {
      {"init", "noinit"},          {"format", "noformat"},
      {"skip", "noskip"},          {"unload", "nounload"},
      {"rewind", "norewind"},      {"compression", "no_compression"},
      {"checksum", "no_checksum"}, {"stop_on_error", "continue_after_error"}};
  for (size_t k = 0; k < st.options.size(); ++k) {
    const std::string& later = st.options[k];
    for (size_t j = 0; j < k; ++j) {
      const std::string& earlier = st.options[j];
      bool conflict = earlier == later;
      for (const auto& pair : kOpposites)
        conflict = conflict || (earlier == pair[0] && later == pair[1]) ||
                   (earlier == pair[1] && later == pair[0]);
      if (conflict)
        Fail(out, 3031,
             "Option '" + later + "' conflicts with option(s) '" + earlier +
                 "'. Remove the conflicting option and reissue the statement.",
             verb);
    }
  }
}

bool Has(const BackupStmt& st, const std::string& option) {
  return std::find(st.options.begin(), st.options.end(), option) != st.options.end();
}

// An existing file keeps its media header unless FORMAT writes a new one (INIT only overwrites
// the backup sets): it must be a media set, of the same compression, and an append needs every
// set in it whole.
void CheckMedia(const BackupStmt& st, const fs::path& device, const std::string& path,
                const std::string& verb, Reply& out) {
  std::error_code ec;
  if (Has(st, "format") || !fs::exists(device, ec) || fs::file_size(device, ec) == 0) return;
  BackupSet media;
  if (!ReadMediaHeader(device.string(), media))
    Fail(out, 3241,
         "The media family on device '" + path +
             "' is incorrectly formed. SQL Server cannot process this media family.",
         verb);
  if (media.compressed != st.compression) {
    const std::string asked = st.compression ? "COMPRESSION" : "NO_COMPRESSION";
    const std::string other = st.compression ? "NO_COMPRESSION" : "COMPRESSION";
    Fail(out, 3098,
         "The backup cannot be performed because '" + asked +
             "' was requested after the media was formatted with an incompatible structure. To "
             "append to this media set, either omit '" +
             asked + "' or specify '" + other +
             "'. Alternatively, you can create a new media set by using WITH FORMAT in your "
             "BACKUP statement. If you use WITH FORMAT on an existing media set, all its backup "
             "sets will be overwritten.",
         verb);
  }
  std::vector<BackupSet> sets;
  if (!st.init && !ReadBackupSets(device.string(), sets))
    Fail(out, 3266,
         "The backup data at the end of \"" + path +
             "\" is incorrectly formatted. Backup sets on the media might be damaged and "
             "unusable. To determine the backup sets on the media, use RESTORE HEADERONLY. To "
             "determine the usability of the backup sets, run RESTORE VERIFYONLY. If all of the "
             "backup sets are incomplete, reformat the media using BACKUP WITH FORMAT, which "
             "destroys all the backup sets.",
         verb);
}

uint64_t NextLsn(Database& db) { return kLsnBase + (++db.lsn) * kLsnStep + 1; }

std::string NewGuid() {
  static std::mt19937_64 random{std::random_device{}()};
  const uint64_t a = random(), b = random();
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                static_cast<unsigned>(b >> 48),
                static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
  return text;
}

// The files of a database as sys.master_files lists them and a backup set records them; the
// data file's size is that of the copy taken.
// (sys.master_files gives each log file 256 pages.)
constexpr uint64_t kLogFileBytes = 256 * 8192;

std::vector<BackupFile> DatabaseFiles(const Engine& e, const Database& db, uint64_t data_size) {
  std::vector<BackupFile> files = {{'D', data_size, db.data_file, db.path}};
  for (size_t k = 0; k < db.log_files.size(); ++k)
    files.push_back({'L', kLogFileBytes, db.log_files[k], e.LogFilePath(db, k)});
  return files;
}

}  // namespace

void ExecBackup(Engine& e, SessionState& s, const BackupStmt& st, Reply& out) {
  const std::string verb = st.log ? "BACKUP LOG" : "BACKUP DATABASE";
  CheckOptions(st, verb, out);
  Database* db = e.FindDatabase(st.database);
  if (!db)
    Fail(out, 911,
         "Database '" + st.database +
             "' does not exist. Make sure that the name is entered correctly.",
         verb);
  if (db->name == "tempdb")
    Fail(out, 3147, "Backup and restore operations are not allowed on database tempdb.", verb);
  if (st.truncate_only) {  // only parsed for servers before 2008
    AddDone(out, kDoneFinal, kCmdBackup, 0);
    return;
  }
  const Config& cfg = e.config();
  if (st.compression && !cfg.CompressionSupported())
    Fail(out, 1844, verb + " WITH COMPRESSION is not supported on " + cfg.EditionName() + ".",
         verb);
  if (st.differential && db->last_full_backup.empty())
    Fail(out, 3035,
         "Cannot perform a differential backup for database \"" + db->name +
             "\", because a current database backup does not exist. Perform a full "
             "database backup by reissuing BACKUP DATABASE, omitting the WITH "
             "DIFFERENTIAL option.",
         verb);
  if (st.log) {
    if (db->recovery == "SIMPLE")
      Fail(out, 4208,
           "The statement BACKUP LOG is not allowed while the recovery model is SIMPLE. Use BACKUP "
           "DATABASE or change the recovery model using ALTER DATABASE.",
           verb);
    if (db->last_full_backup.empty())
      Fail(out, 4214, "BACKUP LOG cannot be performed because there is no current database backup.",
           verb);
  }
  const std::string path = LiteralText(e, s, st.disk, st.disk_unicode);
  const fs::path device = BackupDevice(e, path, verb, out);
  const fs::path folder = device.parent_path();
  struct stat info {};
  stat(folder.c_str(), &info);  // BackupDevice found it
  // SQL Server runs as its own account: a folder nobody may write to refuses it, root or not.
  if ((info.st_mode & 0222) == 0 || access(folder.c_str(), W_OK) != 0)
    Fail(out, 3201, CannotOpen(path, 5), verb);
  struct stat existing {};
  if (stat(device.c_str(), &existing) == 0 &&
      (S_ISDIR(existing.st_mode) || (existing.st_mode & 0222) == 0))
    Fail(out, 3201, CannotOpen(path, 5), verb);

  CheckMedia(st, device, path, verb, out);

  const auto started = std::chrono::steady_clock::now();
  static int counter = 0;
  const fs::path temp = fs::path(e.data_dir()) / (".backup-" + std::to_string(getpid()) + "-" +
                                                  std::to_string(++counter) + ".tmp");
  std::error_code ec;
  fs::remove(temp, ec);
  std::string error;
  if (!e.Attach({db}, &error) || !CopyDatabase(e.sqlite(), db->schema, temp, &error)) {
    fs::remove(temp, ec);
    Fail(out, 3202, "Write on \"" + path + "\" failed: " + error, verb);
  }
  std::string copy;
  {
    std::ifstream in(temp, std::ios::binary);
    copy.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::remove(temp, ec);

  BackupSet set;
  set.database = db->name;
  set.name = LiteralText(e, s, st.name, st.name_unicode);
  set.kind = st.log ? "LOG" : st.differential ? "DIFFERENTIAL" : "FULL";
  set.time = e.Now().substr(0, 19);
  set.base = st.differential ? db->last_full_backup : "";
  set.compressed = st.compression;
  set.copy_only = st.copy_only;
  set.description = st.description;
  // A full backup's checkpoint is where a differential against it starts; both kinds record the
  // base in effect (DatabaseBackupLSN), a differential also its GUID.
  set.first_lsn = NextLsn(*db);
  set.checkpoint_lsn = set.first_lsn;
  NextLsn(*db);
  set.last_lsn = NextLsn(*db);
  set.database_backup_lsn = db->diff_base_lsn;
  if (st.differential) {
    set.differential_base_lsn = db->diff_base_lsn;
    set.differential_base_guid = db->diff_base_guid;
  }
  set.guid = NewGuid();
  set.page_checksums = Has(st, "checksum");
  if (set.page_checksums) set.page_sums = PageSums(copy);
  set.files = DatabaseFiles(e, *db, copy.size());
  set.software_version = cfg.product_version;
  set.finished = e.Now().substr(0, 19);
  const std::string header = FormatBackupHeader(set, copy);
  if (!st.log) FailPartway(cfg, device, header, copy, path, verb, out);
  int position = 1;
  if (!st.init) {
    std::vector<BackupSet> sets;
    if (fs::exists(device) && ReadBackupSets(device.string(), sets))
      position = static_cast<int>(sets.size()) + 1;
  }
  {
    std::ofstream file(
        device, std::ios::binary | (st.init || position == 1 ? std::ios::trunc : std::ios::app));
    if (!file) Fail(out, 3201, CannotOpen(path, 5), verb);
    file << header;
    file.write(copy.data(), static_cast<std::streamsize>(copy.size()));
    if (!file) Fail(out, 3202, DiskFull(path), verb);
  }
  if (!st.log) DamageWrittenSet(cfg, device, copy.size());
  if (!st.log && !st.differential && !st.copy_only) {
    db->last_full_backup = set.time;
    db->diff_base_lsn = set.checkpoint_lsn;
    db->diff_base_guid = set.guid;
    e.SaveMeta(*db, "last_full_backup", db->last_full_backup);
    e.SaveMeta(*db, "diff_base_lsn", std::to_string(db->diff_base_lsn));
    e.SaveMeta(*db, "diff_base_guid", db->diff_base_guid);
  }
  e.SaveMeta(*db, "lsn", std::to_string(db->lsn));
  const size_t pages = std::max<size_t>(1, (copy.size() + 8191) / 8192);
  const double seconds = std::max(
      0.001, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  const std::string on_file = " on file " + std::to_string(position) + ".";
  if (!st.log)
    AddMessage(out, 4035, 0, 1,
               "Processed " + std::to_string(pages) + " pages for database '" + db->name +
                   "', file '" + db->data_file + "'" + on_file);
  if (!db->log_files.empty())
    AddMessage(out, 4035, 0, 1,
               "Processed 1 pages for database '" + db->name + "', file '" + db->log_files[0] +
                   "'" + on_file);
  char rate[128];
  std::snprintf(rate, sizeof rate, " pages in %.3f seconds (%.3f MB/sec).", seconds,
                static_cast<double>(copy.size()) / 1048576.0 / seconds);
  AddMessage(out, 3014, 0, 1,
             std::string(st.log            ? "BACKUP LOG"
                         : st.differential ? "BACKUP DATABASE WITH DIFFERENTIAL"
                                           : "BACKUP DATABASE") +
                 " successfully processed " + std::to_string(pages + 1) + rate);
  AddDone(out, kDoneFinal, kCmdBackup, 0);
}

// 3201 when the backup file is missing (2) or cannot be read (5).
void CheckReadable(const fs::path& device, const std::string& path, const std::string& verb,
                   Reply& out) {
  struct stat info {};
  if (stat(device.c_str(), &info) != 0) Fail(out, 3201, CannotOpen(path, 2), verb);
  if (S_ISDIR(info.st_mode) || access(device.c_str(), R_OK) != 0)
    Fail(out, 3201, CannotOpen(path, 5), verb);
}

std::string ReadDevice(const fs::path& device, const std::string& path, const std::string& verb,
                       Reply& out) {
  CheckReadable(device, path, verb, out);
  std::string bytes;
  if (!ReadFileBytes(device.string(), bytes)) Fail(out, 3201, CannotOpen(path, 5), verb);
  return bytes;
}

namespace {

struct Version {
  int major = 0, minor = 0, build = 0;
};

// "15.0.2000.5" as its parts; zeros for what is missing.
Version ParseVersion(const std::string& text) {
  Version v;
  std::sscanf(text.c_str(), "%d.%d.%d", &v.major, &v.minor, &v.build);
  return v;
}

std::string ServerVersionText(const Version& v) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%02d.%d", v.major, v.minor, v.build);
  return text;
}

}  // namespace

void FailIfNewer(const Engine& e, const BackupSet& set, const std::string& verb, Reply& out) {
  if (set.software_version.empty()) return;
  const Version written = ParseVersion(set.software_version);
  const Version here = ParseVersion(e.config().product_version);
  // Releases of one major and minor version share the database format; a later one's is
  // unknown to an earlier server.
  if (std::tie(written.major, written.minor) <= std::tie(here.major, here.minor)) return;
  Fail(out, 3169,
       "The database was backed up on a server running version " + ServerVersionText(written) +
           ". That version is incompatible with this server, which is running version " +
           ServerVersionText(here) +
           ". Either restore the database on a server that supports the backup, or use a backup "
           "that is compatible with this server.",
       verb);
}

void FailOnDamagedSet(std::string_view bytes, const BackupSet& set, const std::string& database,
                      const std::string& verb, Reply& out) {
  if (!set.page_checksums) return;
  const int64_t page = FirstDamagedPage(bytes, set);
  if (page < 0) Fail(out, 3189, "Damage to the backup set was detected.", verb);
  Fail(out, 3183,
       "RESTORE detected an error on page (1:" + std::to_string(page) + ") in database \"" +
           database + "\" as read from the backup set.",
       verb);
}

[[noreturn]] void NotAMediaFamily(const std::string& path, const std::string& verb, Reply& out) {
  Fail(out, 3241,
       "The media family on device '" + path +
           "' is incorrectly formed. SQL Server cannot process this media family.",
       verb);
}

namespace {

OutColumn Out(const char* name, SqlType type) { return OutColumn{name, type, true, false}; }

OutValue Text(const std::string& v) {
  OutValue x;
  x.type = OutValue::Type::kText;
  x.s = v;
  return x;
}
OutValue Int(int64_t v) {
  OutValue x;
  x.type = OutValue::Type::kInt;
  x.i = v;
  return x;
}
// 0 is "none" for an LSN (a set of the old format, a full backup's differential base): NULL.
OutValue Lsn(uint64_t v) { return v ? Int(static_cast<int64_t>(v)) : OutValue{}; }
OutValue TextOrNull(const std::string& v) { return v.empty() ? OutValue{} : Text(v); }
// A part of the version of the server that wrote the set; NULL when the set does not say.
OutValue VersionPart(const BackupSet& set, int Version::*part) {
  return set.software_version.empty() ? OutValue{} : Int(ParseVersion(set.software_version).*part);
}

const SqlType kName = SqlType::Of(Kind::kNVarChar, 128);
const SqlType kLsnType = SqlType::Decimal(25, 0);
const SqlType kBytes = SqlType::Decimal(20, 0);
const SqlType kGuid = SqlType::Of(Kind::kNVarChar, 36);  // uniqueidentifier on a server

void AddResult(Reply& out, std::vector<OutColumn> columns,
               const std::vector<std::vector<OutValue>>& rows) {
  ReplyItem head;
  head.kind = ReplyItem::Kind::kColumns;
  head.columns = std::move(columns);
  out.push_back(head);
  for (const auto& values : rows) {
    ReplyItem row;
    row.kind = ReplyItem::Kind::kRow;
    row.values = values;
    out.push_back(row);
  }
}

// RESTORE HEADERONLY: a row per backup set, with the columns clients read, in a server's order.
void HeaderRows(Engine& e, const std::vector<BackupSet>& sets, Reply& out) {
  std::vector<std::vector<OutValue>> rows;
  int position = 0;
  for (const BackupSet& set : sets) {
    ++position;
    const bool diff = set.kind == "DIFFERENTIAL";
    const int type = set.kind == "LOG" ? 2 : diff ? 5 : 1;
    const Database* db = e.FindDatabase(set.database);
    rows.push_back({TextOrNull(set.name),
                    TextOrNull(set.description),
                    Int(type),
                    OutValue{},
                    Int(set.compressed ? 1 : 0),
                    Int(position),
                    Int(2),
                    Text(e.config().login),
                    Text(e.config().server_name),
                    Text(set.database),
                    Int(static_cast<int64_t>(set.size + 8192)),
                    Lsn(set.first_lsn),
                    Lsn(set.last_lsn),
                    Lsn(set.checkpoint_lsn),
                    Lsn(set.database_backup_lsn),
                    Text(set.time),
                    TextOrNull(set.finished.empty() ? set.time : set.finished),
                    VersionPart(set, &Version::major),
                    VersionPart(set, &Version::minor),
                    VersionPart(set, &Version::build),
                    Text(e.config().server_name),
                    db ? Text(CollationOf(db->collation).name) : OutValue{},
                    Int(set.page_checksums ? 1 : 0),
                    Int(0),
                    Int(set.copy_only ? 1 : 0),
                    db ? Text(db->recovery) : OutValue{},
                    Lsn(set.differential_base_lsn),
                    TextOrNull(set.differential_base_guid),
                    Text(type == 2 ? "Transaction Log"
                         : diff    ? "Database Differential"
                                   : "Database"),
                    TextOrNull(set.guid),
                    Int(static_cast<int64_t>(set.size + 8192))});
  }
  AddResult(out,
            {Out("BackupName", kName),
             Out("BackupDescription", SqlType::Of(Kind::kNVarChar, 255)),
             Out("BackupType", SqlType::Of(Kind::kSmallInt)),
             Out("ExpirationDate", SqlType::Of(Kind::kDateTime)),
             Out("Compressed", SqlType::Of(Kind::kBit)),
             Out("Position", SqlType::Of(Kind::kSmallInt)),
             Out("DeviceType", SqlType::Of(Kind::kTinyInt)),
             Out("UserName", kName),
             Out("ServerName", kName),
             Out("DatabaseName", kName),
             Out("BackupSize", kBytes),
             Out("FirstLSN", kLsnType),
             Out("LastLSN", kLsnType),
             Out("CheckpointLSN", kLsnType),
             Out("DatabaseBackupLSN", kLsnType),
             Out("BackupStartDate", SqlType::Of(Kind::kDateTime)),
             Out("BackupFinishDate", SqlType::Of(Kind::kDateTime)),
             Out("SoftwareVersionMajor", SqlType::Of(Kind::kInt)),
             Out("SoftwareVersionMinor", SqlType::Of(Kind::kInt)),
             Out("SoftwareVersionBuild", SqlType::Of(Kind::kInt)),
             Out("MachineName", kName),
             Out("Collation", kName),
             Out("HasBackupChecksums", SqlType::Of(Kind::kBit)),
             Out("IsDamaged", SqlType::Of(Kind::kBit)),
             Out("IsCopyOnly", SqlType::Of(Kind::kBit)),
             Out("RecoveryModel", SqlType::Of(Kind::kNVarChar, 60)),
             Out("DifferentialBaseLSN", kLsnType),
             Out("DifferentialBaseGUID", kGuid),
             Out("BackupTypeDescription", SqlType::Of(Kind::kNVarChar, 60)),
             Out("BackupSetGUID", kGuid),
             Out("CompressedBackupSize", kBytes)},
            rows);
}

// RESTORE FILELISTONLY: a row per database file the set holds.
void FileListRows(const BackupSet& set, Reply& out) {
  std::vector<std::vector<OutValue>> rows;
  int64_t file_id = 0;
  for (const BackupFile& f : set.files) {
    const bool data = f.type == 'D';
    rows.push_back({Text(f.logical), Text(f.physical), Text(std::string(1, f.type)),
                    data ? Text("PRIMARY") : OutValue{}, Int(static_cast<int64_t>(f.size)),
                    Int(35184372080640), Int(++file_id), Int(0),
                    Int(data ? static_cast<int64_t>(f.size) : 0), Int(data ? 1 : 0),
                    Lsn(set.differential_base_lsn), TextOrNull(set.differential_base_guid), Int(0),
                    Int(1)});
  }
  AddResult(out,
            {Out("LogicalName", kName), Out("PhysicalName", SqlType::Of(Kind::kNVarChar, 260)),
             Out("Type", SqlType::Of(Kind::kChar, 1)), Out("FileGroupName", kName),
             Out("Size", kBytes), Out("MaxSize", kBytes), Out("FileId", SqlType::Of(Kind::kBigInt)),
             Out("CreateLSN", kLsnType), Out("BackupSizeInBytes", SqlType::Of(Kind::kBigInt)),
             Out("FileGroupId", SqlType::Of(Kind::kInt)), Out("DifferentialBaseLSN", kLsnType),
             Out("DifferentialBaseGUID", kGuid), Out("IsReadOnly", SqlType::Of(Kind::kBit)),
             Out("IsPresent", SqlType::Of(Kind::kBit))},
            rows);
}

}  // namespace

// RESTORE VERIFYONLY reads the first backup set of the device (FILE = 1, as SQL Server does
// without a FILE option) to its end and checks it; nothing is restored.
void ExecRestoreVerifyOnly(Engine& e, SessionState& s, const RestoreVerifyOnlyStmt& st,
                           Reply& out) {
  const std::string verb = "VERIFY DATABASE";
  const std::string path = LiteralText(e, s, st.disk, st.disk_unicode);
  const fs::path device = BackupDevice(e, path, verb, out);
  const std::string bytes = ReadDevice(device, path, verb, out);
  BackupSet set;
  switch (ParseBackupSet(bytes, 0, set)) {
    case BackupSetState::kNotABackup:
      NotAMediaFamily(path, verb, out);
    case BackupSetState::kTruncated:
      Fail(out, 3203, "Read on \"" + path + "\" failed: 38(Reached the end of the file.)", verb);
    case BackupSetState::kDamaged:
      FailOnDamagedSet(bytes, set, set.database, verb, out);
      // The stand-in's own checksum covers every set, so it finds damage a server would not
      // without page checksums.
      Fail(out, 3189, "Damage to the backup set was detected.", verb);
    case BackupSetState::kValid:
      break;
  }
  FailIfNewer(e, set, verb, out);
  if (st.checksum && !set.page_checksums)
    Fail(out, 3187,
         "RESTORE WITH CHECKSUM cannot be specified because the backup set does not contain "
         "checksum information.",
         verb);
  AddMessage(out, 3262, 10, 1, "The backup set on file 1 is valid.");
  AddDone(out, kDoneFinal, kCmdBackup, 0);
}

void ExecRestoreList(Engine& e, SessionState& s, const RestoreListStmt& st, Reply& out) {
  const std::string verb = st.file_list ? "RESTORE FILELIST" : "RESTORE HEADERONLY";
  const std::string path = LiteralText(e, s, st.disk, st.disk_unicode);
  const fs::path device = BackupDevice(e, path, verb, out);
  // Only the sets' headers are read, as a server does: listing a large backup costs little, and
  // a set whose data is damaged is still listed.
  CheckReadable(device, path, verb, out);
  const std::vector<BackupSet> sets = ReadSetHeaders(device.string());
  if (sets.empty()) NotAMediaFamily(path, verb, out);
  if (st.file_list) {
    if (st.file < 1 || st.file > static_cast<int64_t>(sets.size()))
      Fail(out, 4038,
           "Cannot find file ID " + std::to_string(st.file) + " on device '" + path + "'.", verb);
    FileListRows(sets[static_cast<size_t>(st.file - 1)], out);
  } else {
    HeaderRows(e, sets, out);
  }
  AddDone(out, s.nocount ? kDoneFinal : kDoneCount, kCmdSelect,
          st.file_list ? sets[static_cast<size_t>(st.file - 1)].files.size() : sets.size());
}

}  // namespace ardenkeep::standin
