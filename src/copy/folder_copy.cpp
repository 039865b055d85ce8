/*
 * Copies one file to a destination through a replacement: the source's size is taken first, the
 * destination's folder created, and the bytes read in 1 MiB pieces into a temporary that is
 * committed only when the count read equals that size; the stored size is checked once more after
 * the rename.
 */
#include "copy/folder_copy.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace ardenkeep {
namespace {

constexpr size_t kPiece = 1 << 20;

}  // namespace

std::string CopyFileToFolder(FileSystem& files, const std::string& source,
                             const std::string& destination) {
  const std::optional<uint64_t> size = files.FileSize(source);
  if (!size) return "the file " + source + " is missing or not a regular file";
  OpenedFile file = files.OpenFile(source);
  if (!file.reader) return "the file " + source + " could not be opened: " + file.error;
  const size_t slash = destination.find_last_of("/\\");
  // slash > 0 skips a destination right under the root, such as "/x"; npos means no folder part at
  // all.
  if (slash != std::string::npos && slash > 0 &&
      !files.CreateDirectories(destination.substr(0, slash))) {
    return "the folder of " + destination + " could not be created";
  }
  std::unique_ptr<FileReplacement> copy = files.BeginReplace(destination, 0644);
  if (!copy) return "no temporary file could be made beside " + destination;

  uint64_t copied = 0;
  std::string chunk;
  std::string error;
  for (;;) {
    if (!file.reader->Read(kPiece, chunk, error)) {
      return "the file " + source + " could not be read: " + error;
    }
    // An empty read marks the end of the file.
    if (chunk.empty()) break;
    if (!copy->Write(chunk)) return "writing beside " + destination + " failed";
    copied += chunk.size();
  }
  // Compared with the size taken before opening, catching a file that grew or shrank during the
  // copy; the temporary is then not committed.
  if (copied != *size) {
    return "the file " + source + " changed size while it was copied (" + std::to_string(*size) +
           " bytes before, " + std::to_string(copied) + " read)";
  }
  if (!copy->Commit()) return "the copy could not be flushed and renamed to " + destination;
  const std::optional<uint64_t> stored = files.FileSize(destination);
  // Compares optionals, so a destination missing after the commit also fails here.
  if (stored != size) {
    return "the copy " + destination + " holds " +
           (stored ? std::to_string(*stored) + " bytes" : std::string("nothing")) + ", the file " +
           std::to_string(*size) + " bytes";
  }
  return "";
}

}  // namespace ardenkeep
