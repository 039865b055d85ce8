/*
 * Tests LogFile on a real temporary folder through a wrapper that can fail reads of chosen paths.
 * The cases cover the bytes a write and an append leave, a missing and an unreadable file, which
 * scanned files count as appendable, which clear date they report, and a trim at a day boundary.
 */
#include "log/log_file.h"

#include <gtest/gtest.h>

#include "common/error.h"
#include "common/text_codec.h"
#include "platform/linux/posix_file_system.h"
#include "testing/fakes/faulty_file_system.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep {
namespace {

using fakes::ReadWholeFile;
using fakes::WriteWholeFile;

class LogFileTest : public ::testing::Test {
 protected:
  fakes::TempDir dir;
  PosixFileSystem real_files;
  // Members initialize in declaration order, so the folder and the real file system exist before
  // the wrapper and the log use them.
  fakes::FaultyFileSystem files{real_files};
  LogFile log{files, dir.dir()};
};

TEST_F(LogFileTest, LinesWrittenAreReadBackByKeyAndInUtf8) {
  LogFile::Shape shape;
  // The last field of the time, 12, becomes the three-digit millisecond part "012" of the key.
  ASSERT_TRUE(
      log.Write(LogFile::Key({2024, 3, 5, 7, 8, 9, 12}), LogFile::Value("Full Backup 완료")));
  shape = log.Scan();
  // A rewrite leaves CRLF lines ending in a log entry, so the first append can go straight after
  // it.
  ASSERT_TRUE(shape.appendable);
  {
    const auto lock = log.LockWriters();
    ASSERT_NE(lock, nullptr);
    // The CR, LF and tab each become one space in the stored value, giving "two  lines in one".
    ASSERT_EQ(log.Append("2024-03-05 07:08:10 000", LogFile::Value("two\r\nlines\tin one"), shape),
              AppendResult::kAppended);
  }

  EXPECT_EQ(log.Path(), dir.dir() + "Ardenkeep.Log");
  // Code page 949 and CRLF line ends, as every reader of the file since the first version expects.
  EXPECT_EQ(ReadWholeFile(log.Path()),
            "[Ardenkeep Log]\r\n2024-03-05 07:08:09 012=" + Utf8ToCp949("Full Backup 완료") +
                "\r\n2024-03-05 07:08:10 000=two  lines in one\r\n");
  // Append kept the shape in step with the file, so its size and greatest key are known without a
  // rescan.
  EXPECT_EQ(shape.size, ReadWholeFile(log.Path()).size());
  EXPECT_EQ(shape.max_key, "2024-03-05 07:08:10 000");
  EXPECT_EQ(log.LineCount(), 2u);
  const auto last = log.LastLines(1);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].key, "2024-03-05 07:08:10 000");
  EXPECT_EQ(last[0].text, "two  lines in one");
  const auto all = log.LastLines(10);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].text, "Full Backup 완료");
}

TEST_F(LogFileTest, AMissingFileHasNoLinesAndAnUnreadableOneRaises) {
  EXPECT_TRUE(log.LastLines(10).empty());
  EXPECT_EQ(log.LineCount(), 0u);
  // A missing file is not appendable: the first line goes through a rewrite, which also writes the
  // section header.
  EXPECT_FALSE(log.Scan().appendable);

  WriteWholeFile(log.Path(), "[Ardenkeep Log]\r\n2024-03-01 08:00:00 000=x\r\n");
  // With reads of the path failing, each reader must raise rather than report an empty log.
  files.fail_reads.insert(log.Path());
  EXPECT_THROW(log.LastLines(10), ArdenkeepError);
  EXPECT_THROW(log.LineCount(), ArdenkeepError);
  EXPECT_THROW(log.Scan(), ArdenkeepError);
}

TEST_F(LogFileTest, AFileIsAppendableOnlyWhenALineAddedAtItsEndIsWhereARewritePutsIt) {
  const std::string log_section = "[Ardenkeep Log]\r\n2024-03-01 08:00:00 000=x\r\n";
  struct Case {
    std::string what;
    std::string content;
    bool appendable;
    std::string clear_date;
  } cases[] = {
      {"log section last", "[LogClear]\r\nDate=2024-03-01\r\n" + log_section, true, "2024-03-01"},
      {"clear section last", log_section + "[LogClear]\r\nDate=2024-03-02\r\n", false,
       "2024-03-02"},
      {"bare line ends", "[Ardenkeep Log]\n2024-03-01 08:00:00 000=x\n", false, ""},
      {"no line end at the end", "[Ardenkeep Log]\r\n2024-03-01 08:00:00 000=x", false, ""},
      {"the first clear date wins",
       "[LogClear]\r\nDate=2024-03-01\r\n[logclear]\r\ndate=2024-03-09\r\n" + log_section, true,
       "2024-03-01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteWholeFile(log.Path(), c.content);
    const LogFile::Shape shape = log.Scan();
    EXPECT_EQ(shape.appendable, c.appendable);
    EXPECT_EQ(shape.clear_date, c.clear_date);
    // Every case holds the same single log line, so max_key does not change.
    EXPECT_EQ(shape.max_key, "2024-03-01 08:00:00 000");
  }
}

TEST_F(LogFileTest, TheTrimDeletesTheLinesOfEarlierDaysAndRecordsTheDay) {
  WriteWholeFile(
      log.Path(),
      "[Ardenkeep Log]\r\n2024-02-29 23:59:59 999=old\r\n2024-03-01 00:00:00 000=kept\r\n"
      "note=kept too\r\n");
  // Only the line of 29 February goes: it is before the cutoff day, midnight of 1 March is on it,
  // and "note" sorts after every date.
  ASSERT_TRUE(log.Trim("2024-03-01", "2024-03-15"));
  EXPECT_EQ(ReadWholeFile(log.Path()),
            "[Ardenkeep Log]\r\n2024-03-01 00:00:00 000=kept\r\nnote=kept too\r\n"
            "[LogClear]\r\nDate=2024-03-15\r\n");
  EXPECT_EQ(log.Scan().clear_date, "2024-03-15");
}

}  // namespace
}  // namespace ardenkeep
