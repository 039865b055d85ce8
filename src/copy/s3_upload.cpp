/*
 * Copies a local file into an object through S3Client. Upload checks the file and then takes one
 * of two paths. It either hashes the whole file and sends one PUT of its range, or it runs
 * UploadMultipart, which opens an upload, hashes and sends each part in order, and completes it,
 * aborting on any failure after the upload was opened. Either way a HEAD then compares the stored
 * size with the file's. Every storage call goes through Retried, which sleeps on the Clock between
 * tries.
 */
#include "copy/s3_upload.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "crypto/base64.h"
#include "crypto/md5.h"

namespace ardenkeep {
namespace {

constexpr uint64_t kMiB = 1 << 20;
constexpr size_t kReadPiece = 1 << 20;

// The base64 MD5 of the next `length` bytes of the file (a Content-MD5 header's value), read
// piece by piece; false with the reason when the file ends sooner or cannot be read.
bool NextDigest(FileReader& reader, uint64_t length, std::string& digest, std::string& error) {
  Md5 md5;
  std::string chunk;
  // Read may return less than asked, so `left` shrinks by what came. An empty chunk before
  // `length` bytes means the file ended early; stopping there keeps the loop from running forever.
  for (uint64_t left = length; left > 0; left -= chunk.size()) {
    if (!reader.Read(static_cast<size_t>(std::min<uint64_t>(left, kReadPiece)), chunk, error)) {
      error = "the file could not be read: " + error;
      return false;
    }
    if (chunk.empty()) {
      error = "the file became shorter while it was copied";
      return false;
    }
    md5.Update(chunk);
  }
  const Md5::Digest sum = md5.Final();
  digest = EncodeBase64({reinterpret_cast<const char*>(sum.data()), sum.size()});
  return true;
}

}  // namespace

uint64_t S3PartSize(uint64_t file_size, uint64_t min_part_size) {
  // Ceiling of the size over 10,000 parts, rounded up to whole MiB. For example, 83,886,080,001
  // bytes need 8,388,609 bytes a part (8 MiB and one byte), which rounds up to 9 MiB.
  const uint64_t fitting = (file_size + kMaxUploadParts - 1) / kMaxUploadParts;
  return std::max(min_part_size, (fitting + kMiB - 1) / kMiB * kMiB);
}

template <typename Call>
S3Result S3Uploader::Retried(Call&& call) {
  std::chrono::milliseconds backoff = options_.first_backoff;
  // Sleeps only between tries and doubles the wait each time. It returns the last result once that
  // result is ok, is not retryable, or the tries are used up: three tries from 1000 ms wait 1000 +
  // 2000 ms.
  for (int attempt = 1;; ++attempt) {
    S3Result result = call();
    if (result.ok() || !result.Retryable() || attempt >= options_.tries) return result;
    clock_.SleepFor(backoff);
    backoff *= 2;
  }
}

std::string S3Uploader::Upload(const std::string& path, const std::string& key) {
  const std::optional<uint64_t> size = files_.FileSize(path);
  if (!size) return "the file " + path + " is missing or not a regular file";
  OpenedFile file = files_.OpenFile(path);
  if (!file.reader) return "the file " + path + " could not be opened: " + file.error;

  // A file of exactly single_put_below bytes already goes in parts.
  if (*size >= options_.single_put_below) {
    if (std::string error = UploadMultipart(path, key, *size, *file.reader); !error.empty()) {
      return error;
    }
  } else {
    std::string digest;
    std::string error;
    if (!NextDigest(*file.reader, *size, digest, error)) return error;
    const S3Result put = Retried([&] { return client_.PutObject(key, {path, 0, *size}, digest); });
    if (!put.ok()) return "PutObject " + key + ": " + put.Describe();
  }

  std::optional<uint64_t> stored;
  const S3Result head = Retried([&] { return client_.HeadObject(key, stored); });
  if (!head.ok()) return "HeadObject " + key + ": " + head.Describe();
  // A 404 from the HEAD leaves `stored` empty, so an object that vanished fails here with "holds
  // nothing".
  if (stored != *size) {
    return "the object " + key + " holds " +
           (stored ? std::to_string(*stored) + " bytes" : std::string("nothing")) + ", the file " +
           std::to_string(*size) + " bytes";
  }
  return "";
}

std::string S3Uploader::UploadMultipart(const std::string& path, const std::string& key,
                                        uint64_t size, FileReader& reader) {
  std::string upload_id;
  const S3Result created = Retried([&] { return client_.CreateMultipartUpload(key, upload_id); });
  if (!created.ok()) return "CreateMultipartUpload " + key + ": " + created.Describe();

  // Whatever fails after this point leaves parts that cost money until the upload is aborted.
  const auto abandon = [&](const std::string& error) {
    // The abort is retried too; a failed abort is appended so that both errors reach the caller.
    const S3Result aborted = Retried([&] { return client_.AbortMultipartUpload(key, upload_id); });
    return aborted.ok() ? error : error + "; AbortMultipartUpload: " + aborted.Describe();
  };
  const uint64_t part_size = S3PartSize(size, options_.min_part_size);
  std::vector<std::string> etags;
  for (uint64_t offset = 0; offset < size; offset += part_size) {
    const uint64_t length = std::min(part_size, size - offset);
    // Numbers follow the ETags gathered so far, so part n starts at (n-1) × part_size. Because
    // NextDigest has consumed exactly the earlier lengths, the reader, which only reads forward,
    // stands at that offset.
    const int number = static_cast<int>(etags.size()) + 1;
    std::string digest;
    std::string error;
    if (!NextDigest(reader, length, digest, error)) return abandon(error);
    std::string etag;
    const S3Result part = Retried([&] {
      return client_.UploadPart(key, upload_id, number, {path, offset, length}, digest, etag);
    });
    if (!part.ok())
      return abandon("UploadPart " + std::to_string(number) + " of " + key + ": " +
                     part.Describe());
    etags.push_back(etag);
  }
  const S3Result completed =
      Retried([&] { return client_.CompleteMultipartUpload(key, upload_id, etags); });
  if (!completed.ok()) {
    return abandon("CompleteMultipartUpload " + key + ": " + completed.Describe());
  }
  return "";
}

}  // namespace ardenkeep
