#include "app/plan/dry_run_log.h"

#include "backup/housekeeping.h"

namespace ardenkeep {

std::vector<DryRunLog::Trim> DryRunLog::TakeTrims() {
  std::vector<Trim> taken;
  taken.swap(trims_);
  return taken;
}

std::vector<DryRunLog::Kept> DryRunLog::TakeKept() {
  std::vector<Kept> taken;
  taken.swap(kept_);
  return taken;
}

void DryRunLog::LogEvent(const std::string& source, const std::string& text) {
  log_.LogEvent(source, text);
  if (text.starts_with(kKeptEventPrefix))
    kept_.push_back({source, text.substr(kKeptEventPrefix.size())});
}

size_t DryRunLog::LogLines() const { return log_.File().LineCount(); }

void DryRunLog::TrimFileLog(const std::string& today) {
  // The trim rewrites the file once a day; on every other tick it only reads it, and counting
  // the lines of a large log on each of those would make a long plan slow for nothing. So the
  // lines are counted only for a content not counted before.
  const auto count = [&](const std::string& content) {
    if (content != counted_content_) {
      counted_lines_ = LogLines();
      counted_content_ = content;
    }
    return counted_lines_;
  };
  const size_t before = count(files_.ReadFile(log_.LogFilePath()).data);
  log_.TrimFileLog(today);
  const size_t after = count(files_.ReadFile(log_.LogFilePath()).data);
  if (after < before) trims_.push_back({log_.LogFilePath(), before - after});
}

}  // namespace ardenkeep
