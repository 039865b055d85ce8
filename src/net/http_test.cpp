/*
 * Tests the shared HTTP pieces directly. A head reader is fed an interim head followed by a final
 * one, and its headers are looked up in different letter cases. A range source runs over an
 * in-memory "file" through a fake positioned read that records each size asked. OpenBody is
 * checked for no body, a memory body, and a failing file opener.
 */
#include "net/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace ardenkeep {
namespace {

TEST(HttpHeadReader, KeepsTheFinalAnswersHeadAndFindsHeadersInAnyCase) {
  HttpHeadReader reader;
  const char* lines[] = {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 200 OK\r\n",
                         "ETag:  \"abc\" \r\n", "x-amz-id:7\r\n"};
  // None of these lines completes a final head, the blank after the interim 100 included.
  for (const char* line : lines) EXPECT_FALSE(reader.Take(line)) << line;
  EXPECT_TRUE(reader.Take("\r\n"));
  EXPECT_EQ(reader.head().status, 200);
  ASSERT_EQ(reader.head().headers.size(), 2u);
  // The value lost the two leading blanks and the one trailing blank around it.
  EXPECT_EQ(FindHeader(reader.head().headers, "etag"), "\"abc\"");
  EXPECT_EQ(FindHeader(reader.head().headers, "X-Amz-Id"), "7");
  EXPECT_EQ(FindHeader(reader.head().headers, "Content-Length"), std::nullopt);
}

// A range read through a positioned read over an in-memory "file".
TEST(FileRangeSource, ReadsExactlyTheRangeInBoundedPiecesAndFailsOnAShortFile) {
  const std::string file = "0123456789abcdef";
  std::vector<size_t> asked;
  const ReadAt read_at = [&](uint64_t offset, char* buffer, size_t size, std::string&) {
    asked.push_back(size);
    // Past the end of the file the fake returns 0 bytes, as a positioned read does at end of file.
    const std::string piece = offset < file.size() ? file.substr(offset, size) : "";
    piece.copy(buffer, piece.size());
    return static_cast<int64_t>(piece.size());
  };
  std::string chunk, error, all;
  // Bytes 3 to 12 of the file. Reads of 4 ask for 4, 4 and then the 2 remaining; the final read
  // owes nothing and never calls read_at.
  const auto source = FileRangeSource(3, 10, read_at);
  EXPECT_EQ(source->Length(), 10u);
  do {
    ASSERT_TRUE(source->Read(4, chunk, error)) << error;
    all += chunk;
  } while (!chunk.empty());
  EXPECT_EQ(all, "3456789abc");
  EXPECT_THAT(asked, ::testing::ElementsAre(4u, 4u, 2u));

  // 12 plus 10 exceeds the 16-byte file: the first read gets "cdef", and the next read gets 0
  // bytes with 6 still owed.
  const auto beyond = FileRangeSource(12, 10, read_at);
  EXPECT_TRUE(beyond->Read(100, chunk, error));
  EXPECT_EQ(chunk, "cdef");
  EXPECT_FALSE(beyond->Read(100, chunk, error));
  EXPECT_EQ(error, "the file ended 6 bytes before the range");
}

TEST(OpenBody, MemoryAndBorrowedSourcesAndNoBody) {
  std::string error;
  const FileRangeOpener never = [](const HttpFileRange&, std::string& why) {
    why = "no files here";
    return nullptr;
  };
  EXPECT_EQ(OpenBody(HttpBody{}, never, error), nullptr);
  EXPECT_EQ(error, "");
  const HttpBody memory = std::string("hello");
  const auto source = OpenBody(memory, never, error);
  ASSERT_NE(source, nullptr);
  std::string chunk;
  EXPECT_TRUE(source->Read(3, chunk, error));
  EXPECT_EQ(chunk, "hel");
  // The opener's reason passes through OpenBody unchanged.
  EXPECT_EQ(OpenBody(HttpFileRange{"x", 0, 1}, never, error), nullptr);
  EXPECT_EQ(error, "no files here");
}

}  // namespace
}  // namespace ardenkeep
