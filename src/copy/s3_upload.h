#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "common/clock.h"
#include "common/file_system.h"
#include "copy/s3_client.h"

namespace ardenkeep {

// How a file is cut for object storage. The defaults are the real ones; tests use small sizes
// so that a multipart upload needs only a few MiB.
struct S3UploadOptions {
  uint64_t single_put_below = 64ull << 20;  // smaller files go in one PUT
  uint64_t min_part_size = 8ull << 20;
  int tries = 3;                                  // of each call, on 5xx, 429 or no answer
  std::chrono::milliseconds first_backoff{1000};  // doubled after each failed try
};

// The storage allows at most this many parts in one upload.
inline constexpr uint64_t kMaxUploadParts = 10000;

// The part size for a file of `file_size` bytes: whole MiB, at least `min_part_size`, and large
// enough that the file fits in kMaxUploadParts parts (525 MiB for 5 TiB).
uint64_t S3PartSize(uint64_t file_size, uint64_t min_part_size);

// Copies a file to an object: one PUT for a small file, a multipart upload for a large one, each
// request retried with back-off when the storage is busy or the connection fails, the file read
// piece by piece (never held whole), every PUT checked by the storage against the MD5 of its
// bytes, and the finished object's size compared with the file's.
class S3Uploader {
 public:
  S3Uploader(S3Client& client, FileSystem& files, Clock& clock, S3UploadOptions options = {})
      : client_(client), files_(files), clock_(clock), options_(options) {}

  // Empty when the object `key` holds the file at `path`; otherwise why not, one line for the
  // journal (the storage's error code and message, never a key's secret). A multipart upload
  // that fails is aborted, so no parts are left behind in the storage.
  std::string Upload(const std::string& path, const std::string& key);

 private:
  template <typename Call>
  S3Result Retried(Call&& call);
  std::string UploadMultipart(const std::string& path, const std::string& key, uint64_t size,
                              FileReader& reader);

  S3Client& client_;
  FileSystem& files_;
  Clock& clock_;
  S3UploadOptions options_;
};

}  // namespace ardenkeep
