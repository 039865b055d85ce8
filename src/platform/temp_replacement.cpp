#include "platform/temp_replacement.h"

namespace ardenkeep {

std::string TemporaryPrefix(const std::string& path) {
  const std::string hidden = HiddenCompanion(path, ".tmp-");
#ifdef _WIN32
  return hidden.substr(hidden.find_last_of("\\/") + 1);
#else
  return hidden.substr(hidden.find_last_of('/') + 1);
#endif
}

bool IsTemporaryOf(const std::string& name, const std::string& prefix) {
  return name.size() == prefix.size() + kTemporarySuffixLength &&
         name.compare(0, prefix.size(), prefix) == 0;
}

TemporaryReplacement::~TemporaryReplacement() {
  temporary_->Close();
  if (!committed_) temporary_->Remove();
}

bool TemporaryReplacement::Write(const std::string& data) {
  return open_ && temporary_->Write(data);
}

bool TemporaryReplacement::Commit() {
  if (!open_) return false;
  open_ = false;
  committed_ = temporary_->FlushAndClose() && temporary_->MoveOver(target_);
  return committed_;
}

}  // namespace ardenkeep
