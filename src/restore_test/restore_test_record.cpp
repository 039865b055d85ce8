/*
 * Keeps the restore test's outcomes and its list of scratch databases in a profile file with two
 * sections of numbered entries. Read parses both sections into RestoreTestFacts. KeepOutcome and
 * MarkScratch change those facts through Update, which holds a writer lock, reads the file again,
 * applies the change, and rewrites the whole file atomically. Each outcome value holds
 * tab-separated fields: when, OK or Fail, the database, and the reason.
 */
#include "restore_test/restore_test_record.h"

#include <algorithm>
#include <functional>

#include "common/error.h"
#include "common/profile_file.h"
#include "common/text.h"

namespace ardenkeep {
namespace {

constexpr const char* kOutcomesSection = "LastRestoreTest";
constexpr const char* kScratchSection = "ScratchDatabases";
constexpr const char* kPassed = "OK";
constexpr const char* kFailed = "Fail";
constexpr char kFieldSeparator = '\t';
constexpr unsigned kRecordFileMode = 0640;

// Database names may hold "=" or blanks, which a key would not keep: the entries are numbered
// and the name is a field of the value.
std::vector<std::string> Fields(const std::string& value) {
  // Starts with one empty field, so a value without tabs gives one field, and "a\t\tb" gives
  // three: "a", "", "b".
  std::vector<std::string> fields(1);
  for (char c : value) {
    if (c == kFieldSeparator) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::string Field(const std::string& text) {
  std::string out = OneLine(text);
  // Tabs inside a field become blanks, so a written outcome splits back into exactly four fields.
  std::replace(out.begin(), out.end(), kFieldSeparator, ' ');
  return out;
}

bool SameName(const std::string& a, const std::string& b) { return EqualsIgnoreAsciiCase(a, b); }

}  // namespace

RestoreTestRecord::RestoreTestRecord(FileSystem& fs, const std::string& home)
    : fs_(fs), path_(home + kRestoreTestFileName) {}

RestoreTestFacts RestoreTestRecord::Read() const {
  RestoreTestFacts facts;
  const ProfileFile file(fs_, path_, kRecordFileMode, "restore test file");
  for (const auto& [key, value] : file.Entries(kOutcomesSection)) {
    const std::vector<std::string> f = Fields(value);
    // Fields run when, status, database, reason; an entry with fewer than three is skipped, and a
    // missing fourth leaves the reason empty.
    if (f.size() < 3) continue;
    // Only "OK" reads as passed; any other status reads as failed.
    facts.outcomes.push_back({f[2], f[0], f[1] == kPassed, f.size() > 3 ? f[3] : ""});
  }
  for (const auto& [key, value] : file.Entries(kScratchSection))
    if (!value.empty()) facts.scratch.push_back(value);
  return facts;
}

void RestoreTestRecord::KeepOutcome(const RestoreTestOutcome& outcome) {
  Update([&](RestoreTestFacts& facts) {
    // One outcome per database: a later outcome replaces the earlier one in its place, names
    // compared ignoring ASCII case, so the order of first testing is kept.
    const auto same =
        std::find_if(facts.outcomes.begin(), facts.outcomes.end(),
                     [&](const auto& o) { return SameName(o.database, outcome.database); });
    if (same == facts.outcomes.end()) {
      facts.outcomes.push_back(outcome);
    } else {
      *same = outcome;
    }
  });
}

void RestoreTestRecord::MarkScratch(const std::string& name, bool made) {
  Update([&](RestoreTestFacts& facts) {
    // Removing first keeps at most one entry per name; with made false the name is only removed.
    std::erase_if(facts.scratch, [&](const std::string& s) { return SameName(s, name); });
    if (made) facts.scratch.push_back(name);
  });
}

// The writer lock is held from the read to the rewrite, so no change is lost, and it is what
// lets the rewrite remove temporaries a killed writer left behind.
void RestoreTestRecord::Update(const std::function<void(RestoreTestFacts&)>& change) {
  const auto lock = fs_.LockFile(WriterLockPath(path_), kLockFileMode);
  // A lock that cannot be taken throws before the file is read, so nothing is written.
  if (!lock) throw ArdenkeepError("cannot lock the restore test file " + path_);
  RestoreTestFacts facts = Read();
  change(facts);
  std::string text = std::string("[") + kOutcomesSection + "]\n";
  // Keys are numbered again from 1 on each rewrite, so the old file's numbering does not carry
  // over.
  int n = 0;
  for (const RestoreTestOutcome& o : facts.outcomes) {
    text += std::to_string(++n) + "=" + Field(o.when) + kFieldSeparator +
            (o.passed ? kPassed : kFailed) + kFieldSeparator + Field(o.database) + kFieldSeparator +
            Field(o.reason) + "\n";
  }
  text += std::string("[") + kScratchSection + "]\n";
  n = 0;
  for (const std::string& name : facts.scratch)
    text += std::to_string(++n) + "=" + Field(name) + "\n";
  if (fs_.WriteFileAtomic(path_, text, kRecordFileMode)) return;
  // The error adds the entry RefusedEntry reports, when it reports one.
  const std::string refused = RefusedEntry(fs_, path_);
  throw ArdenkeepError("cannot write the restore test file " + path_ +
                       (refused.empty() ? "" : ": " + refused));
}

}  // namespace ardenkeep
