#include "backup/restore_chain.h"

namespace ardenkeep {
namespace {

constexpr const char* kFullExtension = ".ful";
constexpr const char* kDifferentialExtension = ".inc";

}  // namespace

bool RestoreChain::Holds(const std::string& extension, const std::string& date) const {
  // yyyymmdd digits sort as text in date order.
  if (extension == kFullExtension) return HoldsFull(extension, date);
  if (extension == kDifferentialExtension) return !(date < full.date);
  return false;
}

bool RestoreChain::HoldsFull(const std::string& extension, const std::string& date) const {
  return extension == kFullExtension && date == full.date;
}

std::optional<RestoreChain> FindRestoreChain(const std::vector<std::string>& names,
                                             const std::string& db, const std::string& until) {
  const std::optional<DatedBackupFile> full = NewestBackupFile(names, db, kFullExtension, until);
  if (!full) return std::nullopt;
  RestoreChain chain{*full, NewestBackupFile(names, db, kDifferentialExtension, until)};
  // A differential older than the full was taken on top of an earlier full.
  if (chain.differential && chain.differential->date < full->date) chain.differential.reset();
  return chain;
}

std::optional<RestoreChain> ChainReachingBefore(const std::vector<std::string>& names,
                                                const std::string& db, const std::string& from) {
  std::optional<DatedBackupFile> oldest;
  for (const std::string& name : names) {
    const std::optional<std::string> date = BackupFileDate(name, db, kDifferentialExtension);
    // yyyymmdd digits sort as text in date order; the first name wins among equal dates.
    if (date && !(*date < from) && (!oldest || *date < oldest->date)) oldest = {name, *date};
  }
  if (!oldest) return std::nullopt;
  // A full of the differential's own day counts as its base: the names carry no time to tell
  // which of the two was taken first.
  const std::optional<DatedBackupFile> base =
      NewestBackupFile(names, db, kFullExtension, oldest->date);
  if (!base || !(base->date < from)) return std::nullopt;
  return RestoreChain{*base, oldest};
}

}  // namespace ardenkeep
