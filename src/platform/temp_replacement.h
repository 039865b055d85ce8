#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "common/file_system.h"

namespace ardenkeep {

// A temporary file that is to replace a target, as the platform makes, writes and moves it.
class TemporaryFile {
 public:
  virtual ~TemporaryFile() = default;
  virtual bool Write(const std::string& data) = 0;
  // Flushes the content to the disk and closes the file; false when either fails.
  virtual bool FlushAndClose() = 0;
  // Closes the file when it is still open.
  virtual void Close() = 0;
  // Renames the closed file over `target` in one step.
  virtual bool MoveOver(const std::string& target) = 0;
  virtual void Remove() = 0;
};

// Temporaries are named after their target (see TemporaryPrefix) and end in this many random
// characters, so a writer can tell which leftovers are its own target's.
inline constexpr size_t kTemporarySuffixLength = 6;
// The name (without its folder) that every temporary of `path` begins with; the leading "."
// hides it.
std::string TemporaryPrefix(const std::string& path);
// True when `name` is that of a temporary of the target whose prefix is `prefix`.
bool IsTemporaryOf(const std::string& name, const std::string& prefix);

// The FileReplacement both file systems hand out: the content goes into the temporary, Commit
// flushes it and renames it over the target, and an object dropped without a commit removes its
// temporary, leaving the target untouched.
class TemporaryReplacement : public FileReplacement {
 public:
  TemporaryReplacement(std::unique_ptr<TemporaryFile> temporary, std::string target)
      : temporary_(std::move(temporary)), target_(std::move(target)) {}
  ~TemporaryReplacement() override;
  TemporaryReplacement(const TemporaryReplacement&) = delete;
  TemporaryReplacement& operator=(const TemporaryReplacement&) = delete;

  bool Write(const std::string& data) override;
  bool Commit() override;

 private:
  std::unique_ptr<TemporaryFile> temporary_;
  std::string target_;
  bool open_ = true;
  bool committed_ = false;
};

}  // namespace ardenkeep
