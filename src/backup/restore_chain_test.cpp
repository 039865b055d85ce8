/*
 * Checks, through tables of file names, which full and differential backup files make up a
 * database's restore chain up to a day, which files a chain holds, and which full that
 * differentials from a day on restore on top of. Names have the form name(yyyymmdd).ext, with .ful
 * for a full and .inc for a differential. Each table runs in a loop under SCOPED_TRACE, so a
 * failure names its case. The expectations show that list order matters only between equal dates,
 * and that other databases' files, dates without eight digits and other extensions take no part.
 */
#include "backup/restore_chain.h"

#include <gtest/gtest.h>

namespace ardenkeep {
namespace {

// Third case traced: the fulls up to 20240315 are 0301 and 0308, so the full is 0308. The
// differentials from 0308 on are 0308, 0310 and 0309, so the differential is 0310, even though
// 0309 comes later in the list.
TEST(RestoreChainTest, TheNewestFullAndTheNewestDifferentialAfterItUpToTheDay) {
  // One row per situation; an empty expected name stands for "nothing", as the field comments say.
  struct Case {
    std::string what;
    std::vector<std::string> names;
    std::string until;
    std::string full;          // empty: no chain
    std::string differential;  // empty: the full alone
  } cases[] = {
      {"no full backup", {"Sales(20240301).inc", "Sales(20240302).inc"}, "20240315", "", ""},
      {"a full backup alone", {"Sales(20240301).ful"}, "20240315", "Sales(20240301).ful", ""},
      {"the newest differential after the newest full",
       {"Sales(20240301).ful", "Sales(20240303).inc", "Sales(20240308).ful", "Sales(20240308).inc",
        "Sales(20240310).inc", "Sales(20240309).inc"},
       "20240315",
       "Sales(20240308).ful",
       "Sales(20240310).inc"},
      {"differentials older than the newest full belong to an earlier one",
       {"Sales(20240301).ful", "Sales(20240305).inc", "Sales(20240308).ful"},
       "20240315",
       "Sales(20240308).ful",
       ""},
      {"a point in time between backups",
       {"Sales(20240301).ful", "Sales(20240303).inc", "Sales(20240306).inc", "Sales(20240308).ful",
        "Sales(20240309).inc"},
       "20240305",
       "Sales(20240301).ful",
       "Sales(20240303).inc"},
      {"a point in time before every full backup",
       {"Sales(20240301).inc", "Sales(20240308).ful"},
       "20240305",
       "",
       ""},
      {"files dated after the day take no part",
       {"Sales(20240308).ful", "Sales(20240309).inc", "Sales(20300101).ful", "Sales(20300102).inc"},
       "20240315",
       "Sales(20240308).ful",
       "Sales(20240309).inc"},
      {"files of other databases with similar names",
       {"Sales(20240301).ful", "Sales2(20240310).ful", "sales(2024)(20240311).ful",
        "Sales(20240312).ful.bak", "xSales(20240313).inc", "Sales(2024031).inc",
        "Sales(20240304).inc"},
       "20240315",
       "Sales(20240301).ful",
       "Sales(20240304).inc"},
      {"names match the database and kind in any letter case",
       {"SALES(20240301).FUL", "sales(20240302).Inc"},
       "20240315",
       "SALES(20240301).FUL",
       "sales(20240302).Inc"},
      {"the first name wins among equal dates",
       {"sales(20240301).ful", "SALES(20240301).ful"},
       "20240315",
       "sales(20240301).ful",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The database name is matched against each file name's prefix, and `until` is a yyyymmdd day
    // that no chosen file may be dated after.
    const std::optional<RestoreChain> chain = FindRestoreChain(c.names, "Sales", c.until);
    // ASSERT returns from the whole test at the first mismatch, so the later cases of the table
    // are not run.
    ASSERT_EQ(chain.has_value(), !c.full.empty());
    if (!chain) continue;
    EXPECT_EQ(chain->full.name, c.full);
    // A missing differential compares as "", the same marker the table uses.
    EXPECT_EQ(chain->differential ? chain->differential->name : "", c.differential);
  }
}

// Holds accepts a .ful only of the full's own day and a .inc from that day on. HoldsFull accepts
// only that .ful. Any other extension is never held.
TEST(RestoreChainTest, TheChainHoldsTheFullsDayAndEveryDifferentialFromItOn) {
  // A full dated 20240308 and no differential; the cases show that the full's day alone decides
  // what is held.
  const RestoreChain chain{{"Sales(20240308).ful", "20240308"}, std::nullopt};
  struct Case {
    std::string extension;
    std::string date;
    bool held;
    bool held_as_full;
  } cases[] = {
      {".ful", "20240308", true, true},   {".ful", "20240307", false, false},
      {".ful", "20240309", false, false}, {".inc", "20240307", false, false},
      {".inc", "20240308", true, false},  {".inc", "20240320", true, false},
      {".trf", "20240308", false, false}, {".tri", "20240309", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chain.Holds(c.extension, c.date), c.held) << c.extension << " " << c.date;
    EXPECT_EQ(chain.HoldsFull(c.extension, c.date), c.held_as_full) << c.extension << " " << c.date;
  }
}

// With the day 20240310, the second case traced: the differentials from the day on are 0313 and
// 0310, so the oldest is 0310. The 0302 differential is before the day and ignored. The newest
// full up to 0310 is 0301, not 0223.
TEST(RestoreChainTest, TheFullThatDifferentialsFromADayOnReachBackTo) {
  struct Case {
    std::string what;
    std::vector<std::string> names;
    std::string full;          // empty: nothing reaches back before the day
    // The cases expect no chain when a full dated from the day on is not later than that oldest
    // differential, since that full is then its base.
    std::string differential;  // the oldest differential from the day on
  } cases[] = {
      {"differentials from the day on restore on top of an older full",
       {"Sales(20240301).ful", "Sales(20240304).inc", "Sales(20240311).inc", "Sales(20240312).inc"},
       "Sales(20240301).ful",
       "Sales(20240311).inc"},
      {"the newest full up to the oldest differential, not the oldest full",
       {"Sales(20240223).ful", "Sales(20240301).ful", "Sales(20240302).inc", "Sales(20240313).inc",
        "Sales(20240310).inc"},
       "Sales(20240301).ful",
       "Sales(20240310).inc"},
      {"a full of the differential's own day is its base",
       {"Sales(20240301).ful", "Sales(20240310).ful", "Sales(20240310).inc"},
       "",
       ""},
      {"a newer full from the day on before the oldest differential",
       {"Sales(20240301).ful", "Sales(20240311).ful", "Sales(20240312).inc"},
       "",
       ""},
      {"a full from the day on comes after the oldest differential",
       {"Sales(20240301).ful", "Sales(20240310).inc", "Sales(20240312).ful", "Sales(20240313).inc"},
       "Sales(20240301).ful",
       "Sales(20240310).inc"},
      {"no differential from the day on", {"Sales(20240301).ful", "Sales(20240305).inc"}, "", ""},
      {"a differential with no full at all", {"Sales(20240311).inc"}, "", ""},
      {"other databases' files and other kinds take no part",
       {"Sales(20240301).ful", "Sales2(20240305).ful", "xSales(20240311).inc",
        "Sales(20240311).trf", "SALES(20240312).INC"},
       "Sales(20240301).ful",
       "SALES(20240312).INC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case uses the same day, so only the lists differ.
    const std::optional<RestoreChain> chain = ChainReachingBefore(c.names, "Sales", "20240310");
    ASSERT_EQ(chain.has_value(), !c.full.empty());
    if (!chain) continue;
    EXPECT_EQ(chain->full.name, c.full);
    EXPECT_EQ(chain->differential ? chain->differential->name : "", c.differential);
  }
}

}  // namespace
}  // namespace ardenkeep
