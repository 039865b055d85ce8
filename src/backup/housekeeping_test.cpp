#include "backup/housekeeping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "backup/backup_naming.h"
#include "platform/linux/posix_file_system.h"
#include "settings/settings.h"
#include "testing/fakes/fake_clock.h"
#include "testing/fakes/faulty_file_system.h"
#include "testing/fakes/recording_event_logger.h"
#include "testing/fakes/recording_report_sender.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep {
namespace {

using Report = fakes::RecordingReportSender::Report;
using Event = fakes::RecordingEventLogger::Event;

LocalTime At(const std::string& moment) {
  LocalTime t;
  EXPECT_TRUE(ParseDateMinutes(moment, t)) << moment;
  return t;
}

// The file system, counting the listings of the backup folder; `hidden` names leave them as a
// Windows file does once made hidden or system, which leaves the folder's stamp alone.
class CountingFileSystem : public fakes::FaultyFileSystem {
 public:
  using FaultyFileSystem::FaultyFileSystem;
  int listings = 0;
  std::set<std::string> hidden;
  std::vector<std::string> ListFiles(const std::string& folder,
                                     const std::string& pattern) override {
    ++listings;
    std::vector<std::string> names = FaultyFileSystem::ListFiles(folder, pattern);
    std::erase_if(names, [&](const std::string& name) { return hidden.contains(name); });
    return names;
  }
};

class HousekeepingTest : public ::testing::Test {
 protected:
  HousekeepingTest() {
    settings.BKPath = tmp.path().string();
    settings.DBPath = "/var/opt/mssql/data";
    settings.Save = "1";
    state.CustomerCode = "C0042";
    state.ComputerName = "BACKUPHOST";
    // The deletions by date alone; the KeepNewestFull tests below switch the rule on.
    settings.KeepNewestFull = false;
  }
  void Touch(const std::string& name) { fakes::WriteWholeFile(tmp.File(name), "backup"); }
  bool Exists(const std::string& name) { return std::filesystem::exists(tmp.path() / name); }
  std::string PathOf(const std::string& name) { return settings.BKPath + "/" + name; }
  void DeleteOldFiles(const std::vector<std::string>& databases) {
    housekeeping.DeleteOldFiles(databases, tally);
  }

  fakes::TempDir tmp;
  Settings settings;
  ServiceState state;
  JobTally tally;  // what the jobs counted
  PosixFileSystem real_files;
  CountingFileSystem files{real_files};
  fakes::FakeClock clock{At("2024-03-15 10:30")};
  fakes::RecordingEventLogger events;
  fakes::RecordingReportSender reports;
  Housekeeping housekeeping{settings, state, files, clock, events, reports};
};

TEST_F(HousekeepingTest, RetentionCodeSetsTheCutOff) {
  struct Case {
    std::string save;
    std::string kept;     // date on the cut-off: stays
    std::string deleted;  // the day before: goes (empty: nothing is ever deleted)
  } cases[] = {
      {"1", "20240308", "20240307"}, {"2", "20240301", "20240229"},  {"3", "20240223", "20240222"},
      {"4", "20240214", "20240213"}, {"5", "20240115", "20240114"},  {"6", "20231216", "20231215"},
      {"x", "20231216", "20231215"}, {"10", "20231216", "20231215"}, {"0", "20000101", ""},
      {"", "20000101", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("Save=\"" + c.save + "\"");
    settings.Save = c.save;
    const std::string kept = "StockHollow(" + c.kept + ").ful";
    Touch(kept);
    if (!c.deleted.empty()) Touch("StockHollow(" + c.deleted + ").ful");
    events.events.clear();

    DeleteOldFiles({"StockHollow"});

    EXPECT_TRUE(Exists(kept));
    if (!c.deleted.empty()) {
      const std::string deleted = "StockHollow(" + c.deleted + ").ful";
      EXPECT_FALSE(Exists(deleted));
      EXPECT_EQ(events.events, (std::vector<Event>{{"", "Old File Delete" + PathOf(deleted)}}));
    } else {
      EXPECT_TRUE(events.events.empty());
    }
    std::filesystem::remove(tmp.path() / kept);
  }
  EXPECT_TRUE(reports.reports.empty());
}

TEST_F(HousekeepingTest, OnlyTheDatabasesOwnBackupNamesAreDeleted) {
  const std::vector<std::string> deleted = {
      "StockHollow(20200101).ful", "StockHollow(20240307).FUL", "stockhollow(20200101).inc",
      "STOCKHOLLOW(20200101).trf", "StockHollow(20200101).tri",
  };
  const std::vector<std::string> kept = {
      "StockHollow_old(20200101).ful",  // more before the parenthesis
      "StockHollow.ful",                // no date at all
      "StockHollowX(20200101).ful",
      "Pixelhold(20200101).ful",         // another database
      "StockHollow(20200101).bak",       // not a backup extension
      "StockHollow(20200101).ful.part",  // the pattern covers the whole name
      "StockHollow(20240308).ful",       // on the cut-off
      ".StockHollow(20200101).ful",      // hidden
  };
  for (const auto& name : deleted) Touch(name);
  for (const auto& name : kept) Touch(name);
  // A folder named like an old backup is not a backup file.
  std::filesystem::create_directory(tmp.path() / "StockHollow(20190101).ful");

  DeleteOldFiles({"StockHollow"});

  for (const auto& name : deleted) EXPECT_FALSE(Exists(name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(Exists(name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory(tmp.path() / "StockHollow(20190101).ful"));
  EXPECT_TRUE(reports.reports.empty());
  EXPECT_EQ(tally.JobFailures, 0);

  // One event per deleted file, the patterns taken in the order .ful, .inc, .trf, .tri.
  ASSERT_EQ(events.events.size(), deleted.size());
  std::vector<std::string> logged;
  for (const auto& e : events.events) {
    EXPECT_EQ(e.source, "");
    logged.push_back(e.text);
  }
  std::sort(logged.begin(), logged.begin() + 2);  // the two .ful files come in folder order
  std::vector<std::string> expected;
  for (const auto& name : deleted) expected.push_back("Old File Delete" + PathOf(name));
  std::sort(expected.begin(), expected.begin() + 2);
  EXPECT_EQ(logged, expected);
}

// A file belongs to a database only in the exact shape the backups are written with: the name,
// "(", eight digits, ")", the extension. Databases whose own names hold parentheses must neither
// claim each other's files nor lose their own; look-alikes are nobody's. Cut-off 20240308.
TEST_F(HousekeepingTest, OnlyTheExactBackupShapeBelongsToADatabase) {
  struct Case {
    std::string db, name;
    bool deleted;
  } cases[] = {
      {"Sales", "Sales(20240101).ful", true},
      {"Sales", "Sales(2023)(20240101).ful", false},  // Sales(2023)'s file
      {"Sales", "Sales(2023)(20240315).ful", false},  // ... and a fresh one at that
      {"Sales(2023)", "Sales(2023)(20240101).ful", true},
      {"Sales(2023)", "sales(2023)(20240101).TRI", true},
      {"Sales(2023)", "Sales(2023)(20240315).inc", false},
      {"Sales(2023)", "Sales(20240101).ful", false},
      {"StockHollow", "StockHollow(20240101).ful", true},
      {"StockHollow", "STOCKHOLLOW(20240101).Inc", true},
      {"StockHollow", "StockHollow(0).ful", false},
      {"StockHollow", "StockHollow( copy).ful", false},
      {"StockHollow", "StockHollow().ful", false},
      {"StockHollow", "StockHollow(2024010).ful", false},    // seven digits
      {"StockHollow", "StockHollow(202401011).ful", false},  // nine digits
      {"StockHollow", "StockHollow(2024-01-).ful", false},
      {"StockHollow", "StockHollow(20240101) .ful", false},
      {"StockHollow", "StockHollow(20240101)(1).ful", false},  // a copy beside the backup
      {"StockHollow", "StockHollow(20240101).ful.ful", false},
      {"StockHollow", "StockHollow (20240101).ful", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.db + " / " + c.name);
    Touch(c.name);
    events.events.clear();

    DeleteOldFiles({c.db});

    EXPECT_EQ(Exists(c.name), !c.deleted);
    EXPECT_EQ(events.events.size(), c.deleted ? 1u : 0u);
    std::filesystem::remove(tmp.path() / c.name);
  }
  EXPECT_TRUE(reports.reports.empty());
}

// Writing a name and recognising it again are one rule, whatever the database is called.
TEST(BackupNamingTest, TheRetentionRecognisesWhatTheBackupsWrite) {
  for (const std::string db : {"StockHollow", "Sales(2023)", "a(b)c", "Stock Hollow", "재고"}) {
    for (const std::string ext : {".ful", ".inc", ".trf", ".tri"}) {
      SCOPED_TRACE(db + ext);
      const std::string path = BackupFilePath("/srv/backup", db, "2024-03-15", ext);
      const std::string name = path.substr(path.rfind('/') + 1);
      EXPECT_EQ(BackupFileDate(name, db, ext), "20240315");
      EXPECT_EQ(BackupFileDate(name, db, ext == ".ful" ? ".inc" : ".ful"), std::nullopt);
    }
  }
}

// The administrator's copies (`ardenkeep backup`) are theirs to delete: however old, the
// retention pass leaves them, with the date rule alone and with the chain rules, for the
// database named in the copy and for one whose name would make the copy look like its backup.
TEST_F(HousekeepingTest, TheAdministratorsCopiesAreNeverDeleted) {
  const LocalTime old = At("2024-01-01 09:30");
  const std::vector<std::string> copies = {
      CopyBackupFileName("StockHollow", old, false),
      CopyBackupFileName("StockHollow", old, true),
      CopyBackupFileName("StockHollow(20240101-093000)", old, false),
      "STOCKHOLLOW(20240101-093000).COPY.FUL",
  };
  for (const std::string& name : copies) Touch(name);
  Touch("StockHollow(20240101).ful");  // a scheduled backup as old: it goes
  for (const bool keep_newest_full : {false, true}) {
    SCOPED_TRACE(keep_newest_full);
    settings.KeepNewestFull = keep_newest_full;

    DeleteOldFiles(
        {"StockHollow", "StockHollow(20240101-093000)", "StockHollow(20240101-093000).copy"});

    for (const std::string& name : copies) EXPECT_TRUE(Exists(name)) << name;
  }
  EXPECT_FALSE(Exists("StockHollow(20240101).ful"));
}

// The copies' names are written and read back by one rule, whatever the database is called;
// no other name is taken for a copy.
TEST(BackupNamingTest, CopyNamesAreReadBackAsWritten) {
  const LocalTime taken = At("2024-03-05 07:08");
  for (const std::string db :
       {"StockHollow", "Sales(2023)", "a(b)c", "Stock Hollow", "재고", "x"}) {
    for (const bool differential : {false, true}) {
      SCOPED_TRACE(db);
      const std::string name = CopyBackupFileName(db, taken, differential);
      EXPECT_EQ(name, db + "(20240305-070800)" + (differential ? ".copy.inc" : ".copy.ful"));
      const std::optional<CopyBackupFile> read = ParseCopyBackupFileName(name);
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(read->database, db);
      EXPECT_EQ(read->taken, "2024-03-05 07:08:00");
      EXPECT_EQ(read->differential, differential);
      // Never a scheduled backup of any database.
      for (const std::string ext : {".ful", ".inc"}) {
        EXPECT_EQ(BackupFileDate(name, db, ext), std::nullopt);
        EXPECT_EQ(BackupFileDate(name, name.substr(0, name.size() - 4), ext), std::nullopt);
      }
    }
  }
  for (const std::string name :
       {"(20240305-070800).copy.ful", "S(20240305-07080).copy.ful", "S(20240305070800).copy.ful",
        "S(2024030a-070800).copy.ful", "S(20240305-070800)copy.ful", "S(20240305-070800).ful",
        "S(20240305-070800).copy.trf", "S 20240305-070800).copy.ful"}) {
    EXPECT_FALSE(ParseCopyBackupFileName(name).has_value()) << name;
  }
  EXPECT_TRUE(ParseCopyBackupFileName("s(20240305-070800).COPY.INC")->differential);
}

TEST_F(HousekeepingTest, NothingHappensWithoutNameFolderOrOldFiles) {
  Touch("(20200101).ful");  // its database part is empty, like an empty slot's name
  DeleteOldFiles({""});
  EXPECT_TRUE(Exists("(20200101).ful"));

  settings.BKPath = tmp.File("missing");
  DeleteOldFiles({"StockHollow"});

  EXPECT_TRUE(events.events.empty());
  EXPECT_TRUE(reports.reports.empty());
}

TEST_F(HousekeepingTest, AFileThatCannotBeDeletedGivesOneReportAndTheScanGoesOn) {
  Touch("StockHollow(20200101).ful");
  Touch("StockHollow(20200102).ful");
  Touch("StockHollow(20200103).inc");
  files.fail_deletes = {PathOf("StockHollow(20200101).ful"), PathOf("StockHollow(20200103).inc")};

  DeleteOldFiles({"StockHollow"});

  EXPECT_FALSE(Exists("StockHollow(20200102).ful"));
  EXPECT_EQ(events.events,
            (std::vector<Event>{{"", "Old File Delete" + PathOf("StockHollow(20200102).ful")}}));
  EXPECT_EQ(reports.reports,
            (std::vector<Report>{{"2", "C0042", "BACKUPHOST", "StockHollow", "006", ""}}));
  EXPECT_EQ(tally.JobFailures, 1);  // one failed pass, however many files it could not delete
  EXPECT_EQ(tally.JobFailureTexts,
            std::vector<std::string>{"StockHollow: old backup files not deleted"});
}

TEST_F(HousekeepingTest, AnOldFileDeleteEventThatCannotBeWrittenCountsAsAFailure) {
  Touch("StockHollow(20200101).ful");
  Touch("StockHollow(20200101).inc");
  events.fail_on_text = "Old File Delete";

  DeleteOldFiles({"StockHollow"});

  EXPECT_FALSE(Exists("StockHollow(20200101).ful"));
  EXPECT_FALSE(Exists("StockHollow(20200101).inc"));
  EXPECT_EQ(reports.reports,
            (std::vector<Report>{{"2", "C0042", "BACKUPHOST", "StockHollow", "006", ""}}));
  EXPECT_EQ(tally.JobFailures, 1);
}

TEST_F(HousekeepingTest, AFailedReportSendLeavesTheDeletion) {
  Touch("StockHollow(20200101).ful");
  files.fail_deletes = {PathOf("StockHollow(20200101).ful")};
  reports.fail = true;
  EXPECT_THROW(DeleteOldFiles({"StockHollow"}), ArdenkeepError);
}

// With KeepNewestFull the newest full backup and the differentials from its day on survive the
// cut-off (20240308 here); everything else goes by its date as before.
TEST_F(HousekeepingTest, TheNewestFullBackupAndTheDifferentialsAfterItAreKept) {
  struct Case {
    std::string what;
    bool keep_newest_full;
    std::vector<std::string> files;
    std::vector<std::string> kept;  // the rest of `files` is deleted
    std::string kept_event;         // the full backup the event names, if any
  } cases[] = {
      {"newest full older than the cut-off",
       true,
       {"StockHollow(20240101).ful", "StockHollow(20240201).FUL", "StockHollow(20240131).inc",
        "StockHollow(20240201).inc", "StockHollow(20240202).inc", "StockHollow(20240201).trf",
        "StockHollow(20240202).tri"},
       {"StockHollow(20240201).FUL", "StockHollow(20240201).inc", "StockHollow(20240202).inc"},
       "StockHollow(20240201).FUL"},
      {"newest full inside the retention period",
       true,
       {"StockHollow(20240310).ful", "StockHollow(20240101).ful", "StockHollow(20240102).inc"},
       {"StockHollow(20240310).ful"},
       ""},
      {"no full backup at all",
       true,
       {"StockHollow(20240101).inc", "StockHollow(20240102).inc"},
       {},
       ""},
      {"another database's newer full does not count",
       true,
       {"StockHollow(20240101).ful", "StockHollow(20240102).inc", "Pixelhold(20240310).ful"},
       {"StockHollow(20240101).ful", "StockHollow(20240102).inc", "Pixelhold(20240310).ful"},
       "StockHollow(20240101).ful"},
      // Left by a run with a pretended date: taken for the newest, it would leave the real
      // newest full backup to age out.
      {"a full backup dated in the future is not the newest",
       true,
       {"StockHollow(20300101).ful", "StockHollow(20240201).ful", "StockHollow(20240202).inc",
        "StockHollow(20240101).ful"},
       {"StockHollow(20300101).ful", "StockHollow(20240201).ful", "StockHollow(20240202).inc"},
       "StockHollow(20240201).ful"},
      {"KeepNewestFull=0",
       false,
       {"StockHollow(20240101).ful", "StockHollow(20240201).ful", "StockHollow(20240202).inc"},
       {},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Housekeeping fresh{settings, state, files, clock, events, reports};
    settings.KeepNewestFull = c.keep_newest_full;
    for (const auto& name : c.files) Touch(name);
    events.events.clear();

    fresh.DeleteOldFiles(std::vector<std::string>{"StockHollow"}, tally);

    size_t deleted = 0;
    for (const auto& name : c.files) {
      const bool kept = std::find(c.kept.begin(), c.kept.end(), name) != c.kept.end();
      EXPECT_EQ(Exists(name), kept) << name;
      if (!kept) ++deleted;
    }
    std::vector<Event> expected;
    for (const auto& e : events.events)
      if (e.text.starts_with("Old File Delete")) expected.push_back(e);
    EXPECT_EQ(expected.size(), deleted);
    // The kept event comes once, after the deletions, with the database as its source.
    if (!c.kept_event.empty())
      expected.push_back({"StockHollow", "kept: newest full backup " + c.kept_event});
    EXPECT_EQ(events.events, expected);
    for (const auto& name : c.kept) std::filesystem::remove(tmp.path() / name);
  }
  EXPECT_TRUE(reports.reports.empty());
  EXPECT_EQ(tally.JobFailures, 0);
}

// A differential inside the period (from 20240308 here) restores only on top of its full backup
// (the newest one dated up to its day): that full stays past the cut-off, whatever
// KeepNewestFull says, and older differentials of it go by their date.
TEST_F(HousekeepingTest, TheFullBackupOfAKeptDifferentialIsKept) {
  struct Case {
    std::string what;
    bool keep_newest_full;
    std::vector<std::string> files;
    std::vector<std::string> kept;  // the rest of `files` is deleted
    std::string kept_event;         // empty: none
  } cases[] = {
      {"differentials inside the period keep their full",
       false,
       {"StockHollow(20240301).ful", "StockHollow(20240302).inc", "StockHollow(20240312).inc",
        "StockHollow(20240309).inc"},
       {"StockHollow(20240301).ful", "StockHollow(20240312).inc", "StockHollow(20240309).inc"},
       "kept: differential base StockHollow(20240301).ful"},
      {"the newest full before the oldest kept differential, not an older one",
       false,
       {"StockHollow(20240223).ful", "StockHollow(20240301).ful", "StockHollow(20240309).inc"},
       {"StockHollow(20240301).ful", "StockHollow(20240309).inc"},
       "kept: differential base StockHollow(20240301).ful"},
      {"a full inside the period before every differential",
       false,
       {"StockHollow(20240301).ful", "StockHollow(20240302).inc", "StockHollow(20240309).ful",
        "StockHollow(20240310).inc"},
       {"StockHollow(20240309).ful", "StockHollow(20240310).inc"},
       ""},
      {"differentials whose full is gone age out by their own date",
       false,
       {"StockHollow(20240302).inc", "StockHollow(20240309).inc"},
       {"StockHollow(20240309).inc"},
       ""},
      {"the newest full kept past the period says its own reason",
       true,
       {"StockHollow(20240301).ful", "StockHollow(20240302).inc", "StockHollow(20240309).inc"},
       {"StockHollow(20240301).ful", "StockHollow(20240302).inc", "StockHollow(20240309).inc"},
       "kept: newest full backup StockHollow(20240301).ful"},
      {"with KeepNewestFull, an older base stays beside a newer full",
       true,
       {"StockHollow(20240301).ful", "StockHollow(20240305).inc", "StockHollow(20240309).inc",
        "StockHollow(20240310).ful", "StockHollow(20240311).inc"},
       {"StockHollow(20240301).ful", "StockHollow(20240309).inc", "StockHollow(20240310).ful",
        "StockHollow(20240311).inc"},
       "kept: differential base StockHollow(20240301).ful"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Housekeeping fresh{settings, state, files, clock, events, reports};
    settings.KeepNewestFull = c.keep_newest_full;
    for (const auto& name : c.files) Touch(name);
    events.events.clear();

    fresh.DeleteOldFiles(std::vector<std::string>{"StockHollow"}, tally);

    std::vector<Event> expected;
    for (const auto& name : c.files) {
      const bool kept = std::ranges::find(c.kept, name) != c.kept.end();
      EXPECT_EQ(Exists(name), kept) << name;
      if (!kept) expected.push_back({"", "Old File Delete" + PathOf(name)});
    }
    if (!c.kept_event.empty()) expected.push_back({"StockHollow", c.kept_event});
    std::ranges::sort(expected, {}, &Event::text);
    std::vector<Event> logged = events.events;
    std::ranges::sort(logged, {}, &Event::text);
    EXPECT_EQ(logged, expected);
    for (const auto& name : c.kept) std::filesystem::remove(tmp.path() / name);
  }
  EXPECT_TRUE(reports.reports.empty());
  EXPECT_EQ(tally.JobFailures, 0);
}

TEST_F(HousekeepingTest, TheKeptFullBackupIsLoggedOncePerDayAndDatabase) {
  settings.KeepNewestFull = true;
  Touch("StockHollow(20240101).ful");
  Touch("Pixelhold(20240102).ful");
  const Event stock{"StockHollow", "kept: newest full backup StockHollow(20240101).ful"};
  const Event pixel{"Pixelhold", "kept: newest full backup Pixelhold(20240102).ful"};

  for (int tick = 0; tick < 3; ++tick) {  // every tick offers the deletion
    DeleteOldFiles({"StockHollow"});
    DeleteOldFiles({"Pixelhold"});
    clock.Advance(std::chrono::minutes(30));
  }
  EXPECT_EQ(events.events, (std::vector<Event>{stock, pixel}));

  // An event that cannot be written is said on a later tick instead.
  clock.Set(At("2024-03-16 00:05"));
  events.fail_on_text = "kept:";
  DeleteOldFiles({"StockHollow"});
  events.fail_on_text.clear();
  DeleteOldFiles({"StockHollow"});
  DeleteOldFiles({"StockHollow"});
  EXPECT_EQ(events.events, (std::vector<Event>{stock, pixel, stock}));
  EXPECT_TRUE(Exists("StockHollow(20240101).ful"));
  EXPECT_TRUE(reports.reports.empty());
  EXPECT_EQ(tally.JobFailures, 0);
}

// The pass over all six slots lists the folder once and does exactly what a pass per slot did:
// deletions and events in slot order, one report per database whose files could not all go, and
// a slot repeating a database (in another letter case) finds nothing left to delete.
TEST_F(HousekeepingTest, OneListingServesEverySlotInOrder) {
  settings.KeepNewestFull = true;
  for (const std::string name :
       {"StockHollow(20240301).ful", "StockHollow(20240302).inc", "StockHollow(20240310).ful",
        "Pixelhold(20240301).ful", "Pixelhold(20240302).ful", "Sales(20240101).inc"})
    Touch(name);
  files.fail_deletes = {PathOf("Sales(20240101).inc")};

  DeleteOldFiles({"Pixelhold", "", "StockHollow", "Sales", "stockhollow", ""});

  EXPECT_EQ(files.listings, 1);
  EXPECT_EQ(events.events, (std::vector<Event>{
                               {"", "Old File Delete" + PathOf("Pixelhold(20240301).ful")},
                               {"Pixelhold", "kept: newest full backup Pixelhold(20240302).ful"},
                               {"", "Old File Delete" + PathOf("StockHollow(20240301).ful")},
                               {"", "Old File Delete" + PathOf("StockHollow(20240302).inc")},
                           }));
  EXPECT_EQ(reports.reports,
            (std::vector<Report>{{"2", "C0042", "BACKUPHOST", "Sales", "006", ""}}));
  EXPECT_EQ(tally.JobFailures, 1);

  // Nothing to do lists nothing.
  DeleteOldFiles({"", "", "", "", "", ""});
  settings.Save = "0";
  DeleteOldFiles({"StockHollow", "Pixelhold"});
  EXPECT_EQ(files.listings, 1);
}

// The listing is kept from one pass to the next only while the folder's stamp is the one it was
// listed under and was read well after the change it shows; the pass's own deletions make the
// next pass list again. Each step: the stamp a test holds the folder at (seconds: the change,
// the reading), whether someone else adds an old file first, and whether the pass lists.
TEST_F(HousekeepingTest, TheListingIsKeptOnlyWhileTheFolderShowsNoChange) {
  constexpr int64_t kSecond = 1'000'000'000;
  const auto stamp = [](double modified, double now) {
    return FolderStamp{static_cast<int64_t>(modified * kSecond),
                       static_cast<int64_t>(now * kSecond)};
  };
  const struct Step {
    const char* what;
    std::optional<FolderStamp> stamp;  // nothing: the folder's stamp cannot be read
    const char* added;  // an old file someone else puts in the folder before the pass
    bool lists;
  } steps[] = {
      {"first pass", stamp(100, 160), nullptr, true},
      {"nothing changed", stamp(100, 220), nullptr, false},
      {"a file added: the stamp moves", stamp(230, 280), "StockHollow(20240301).ful", true},
      {"after its own deletion", stamp(280, 340), nullptr, true},
      {"settled again", stamp(280, 400), nullptr, false},
      // A listing read in the same granule of the clock as the change it shows may have missed
      // a second change of that granule, which leaves the stamp as it was.
      {"read within the granule", stamp(410, 410.001), nullptr, true},
      {"a file added in that granule", stamp(410, 470), "StockHollow(20240302).inc", true},
      {"after that deletion", stamp(470, 530), nullptr, true},
      {"stamp unreadable", std::nullopt, nullptr, true},
      {"readable again", stamp(470, 590), nullptr, true},
      {"settled", stamp(470, 650), nullptr, false},
  };
  int listings = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    files.folder_stamp = step.stamp;
    files.folder_stamp_fails = !step.stamp;
    if (step.added != nullptr) Touch(step.added);
    DeleteOldFiles({"StockHollow", "Pixelhold"});
    listings += step.lists ? 1 : 0;
    EXPECT_EQ(files.listings, listings);
    if (step.added != nullptr) {
      EXPECT_FALSE(Exists(step.added));
    }
  }
  EXPECT_EQ(events.events,
            (std::vector<Event>{{"", "Old File Delete" + PathOf("StockHollow(20240301).ful")},
                                {"", "Old File Delete" + PathOf("StockHollow(20240302).inc")}}));
}

TEST_F(HousekeepingTest, LowDiskWarningBelowExactlyThreeGibibytes) {
  struct Case {
    std::optional<uint64_t> free_bytes;  // nothing: the path cannot be measured
    bool warned;
  } cases[] = {{3221225472ull, false},
               {3221225471ull, true},
               {1, true},
               {0, true},              // a completely full volume
               {std::nullopt, false},  // no false alarm
               {1ull << 40, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.free_bytes ? std::to_string(*c.free_bytes) : "unmeasurable");
    events.events.clear();
    reports.reports.clear();
    files.free_space = c.free_bytes;
    files.free_space_fails = !c.free_bytes;
    tally.LowDiskSpacePath.clear();

    housekeeping.CheckDiskSpace(tally);

    // The tick's record carries the warning too.
    EXPECT_EQ(tally.LowDiskSpacePath, c.warned ? settings.BKPath : "");
    if (c.warned) {
      EXPECT_EQ(events.events,
                (std::vector<Event>{{"", "Disk Space 경고!!! (" + settings.BKPath + ")"}}));
      EXPECT_EQ(reports.reports,
                (std::vector<Report>{{"2", "C0042", "BACKUPHOST", "", "007", ""}}));
    } else {
      EXPECT_TRUE(events.events.empty());
      EXPECT_TRUE(reports.reports.empty());
    }
  }
}

TEST_F(HousekeepingTest, DiskSpaceIsMeasuredAtTheBackupFolderElseTheDatabaseFolder) {
  struct Case {
    std::string bk_path, db_path, measured;
  } cases[] = {
      {" /srv/backup/daily\t", "/var/opt/mssql/data", "/srv/backup/daily"},
      {"  ", " /var/opt/mssql/data ", "/var/opt/mssql/data"},
      {"", "/var/opt/mssql/data", "/var/opt/mssql/data"},
      {" ", "", ""},
  };
  files.free_space = 1024;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bk_path + "|" + c.db_path);
    // The folders as the service has them: read from its settings file, whose schedule entry
    // keeps the built-in backup folder out; without a DBServer section DBPath is not set.
    fakes::TempDir home;
    SettingsFile file(real_files, home.dir());
    file.Write(SettingsFile::kArdenkeep, "FullType", "2");
    file.Write(SettingsFile::kArdenkeep, "BKPath", c.bk_path);
    if (!c.db_path.empty()) file.Write(SettingsFile::kDBServer, "DBPath", c.db_path);
    settings = ReadSettings(file, "", home.dir());
    events.events.clear();
    files.last_free_space_path.clear();

    housekeeping.CheckDiskSpace(tally);

    EXPECT_EQ(files.last_free_space_path, c.measured);
    if (c.measured.empty()) {
      EXPECT_TRUE(events.events.empty());
    } else {
      EXPECT_EQ(events.events,
                (std::vector<Event>{{"", "Disk Space 경고!!! (" + c.measured + ")"}}));
    }
  }
}

TEST_F(HousekeepingTest, AFailedWarningReportLeavesTheCheck) {
  files.free_space = 1;
  reports.fail = true;
  EXPECT_THROW(housekeeping.CheckDiskSpace(tally), ArdenkeepError);
}

// The kept listing serves a pass with nothing to delete; before a deletion the folder is listed
// again, so a file that left the listing meanwhile without moving the stamp stays.
TEST_F(HousekeepingTest, AFileThatLeftTheListingUnderAnUnchangedStampIsNotDeleted) {
  files.folder_stamp = FolderStamp{100'000'000'000, 200'000'000'000};  // settled, never moves
  Touch("StockHollow(20240310).ful");
  Touch("StockHollow(20240311).inc");
  DeleteOldFiles({"StockHollow"});  // 2024-03-15: cut-off 2024-03-08, nothing due
  DeleteOldFiles({"StockHollow"});
  EXPECT_EQ(files.listings, 1);

  files.hidden = {"StockHollow(20240310).ful"};
  clock.Set(At("2024-03-20 10:30"));  // cut-off 2024-03-13: both are due
  DeleteOldFiles({"StockHollow"});
  EXPECT_EQ(files.listings, 2);
  EXPECT_TRUE(Exists("StockHollow(20240310).ful"));
  EXPECT_FALSE(Exists("StockHollow(20240311).inc"));
  EXPECT_EQ(events.events,
            (std::vector<Event>{{"", "Old File Delete" + PathOf("StockHollow(20240311).inc")}}));
}

}  // namespace
}  // namespace ardenkeep
