#include "backup/restore_chain.h"

namespace ardenkeep {
namespace {

constexpr const char* kFullExtension = ".ful";
constexpr const char* kDifferentialExtension = ".inc";

}  // namespace

bool RestoreChain::Holds(const std::string& extension, const std::string& date) const {
  // yyyymmdd digits sort as text in date order.
  if (extension == kFullExtension) return date == full.date;
  if (extension == kDifferentialExtension) return !(date < full.date);
  return false;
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

}  // namespace ardenkeep
