/*
 * Tests MonitorHttp against a fake HTTP client that records each request it is given. The first
 * test checks three things. Every request carries the channel's three headers in a fixed order. A
 * form post's multipart Content-Type is reused by a later GetInto. A per-call limit replaces the
 * whole-request limit. Another test checks the multipart body byte for byte. The last checks that
 * an error status raises from Get but comes back as text from GetInto, without the sink ever being
 * called.
 */
#include "monitor/monitor_http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/error.h"
#include "testing/fakes/fake_http_client.h"

namespace ardenkeep {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// The channel's headers on every request, and a form post's type kept for the requests after it.
TEST(MonitorHttp, SendsTheChannelsHeadersAndKeepsTheFormsTypeAfterIt) {
  fakes::FakeHttpClient client;
  // Of these three durations the test checks only that the third becomes a plain Get's
  // whole-request limit (3 ms below).
  MonitorHttp http(client, {std::chrono::milliseconds(1), std::chrono::milliseconds(2),
                            std::chrono::milliseconds(3)});
  http.Get("http://h/a");
  http.PostForm("http://h/p", {{"SORT", "ER"}, {"ID", ""}});
  // The sink accepts every piece. The 9 s argument replaces the whole-request limit for this one
  // request, as checked on requests[2].
  http.GetInto(
      "http://h/f", [](std::string_view) { return true; }, std::chrono::seconds(9));
  ASSERT_EQ(client.requests.size(), 3u);
  const HttpRequest& get = client.requests[0];
  // Exactly three headers, in this order, on a plain Get; no Content-Type of the form's yet, since
  // no form has been posted.
  ASSERT_EQ(get.headers.size(), 3u);
  EXPECT_EQ(get.headers[0].name + ": " + get.headers[0].value,
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)");
  EXPECT_EQ(get.headers[1].name + ": " + get.headers[1].value, "Accept: text/html, */*");
  EXPECT_EQ(get.headers[2].name + ": " + get.headers[2].value,
            "Content-Type: application/json;charset=euc-kr");
  EXPECT_EQ(get.limits.whole, std::chrono::milliseconds(3));
  // value() throws if the form post carried no Content-Type, which fails the test.
  const std::string form_type = FindHeader(client.requests[1].headers, "Content-Type").value();
  // 24 dashes and 16 hexadecimal digits, as the form's boundary has always looked.
  const std::string prefix = "multipart/form-data; boundary=" + std::string(24, '-');
  // Together with the prefix check and the hex check below, this pins the suffix to exactly 16
  // lowercase hexadecimal digits.
  ASSERT_EQ(form_type.size(), prefix.size() + 16);
  EXPECT_EQ(form_type.substr(0, prefix.size()), prefix);
  EXPECT_EQ(form_type.find_first_not_of("0123456789abcdef", prefix.size()), std::string::npos);
  // The GetInto after the form still sends the form's Content-Type, boundary included.
  EXPECT_EQ(FindHeader(client.requests[2].headers, "Content-Type"), form_type);
  EXPECT_EQ(client.requests[2].limits.whole, std::chrono::seconds(9));
  // Forms() yields each posted URL with its fields in order; the empty ID value still goes out as
  // a field.
  EXPECT_THAT(client.Forms(),
              ElementsAre(Pair("http://h/p", ElementsAre(Pair("SORT", "ER"), Pair("ID", "")))));
}

TEST(MonitorHttp, FormPartsEscapeTheirNamesAndCarryValuesAsBytes) {
  // Seven bytes with an embedded NUL, so the length is given explicitly. Unlike UrlEncodeText, the
  // multipart body carries the value whole, NUL and the bytes after it included.
  const std::string odd = std::string("a+b\r\n\0\xB9", 7);
  // With boundary "B" each part is "--B", a Content-Disposition line, a blank line, the raw value
  // and CR LF; the body ends with "--B--". The quote, CR and LF in the name become %22, %0D and
  // %0A.
  EXPECT_EQ(MultipartForm({{"I\"T\r\nEM", odd}, {"ID", ""}}, "B"),
            "--B\r\nContent-Disposition: form-data; name=\"I%22T%0D%0AEM\"\r\n\r\n" + odd +
                "\r\n--B\r\nContent-Disposition: form-data; name=\"ID\"\r\n\r\n\r\n--B--\r\n");
  const FormFields holding = {{"X", std::string(24, '-')}};
  // A value that holds a 24-dash run still leaves the boundary starting with those 24 dashes (find
  // returns 0).
  EXPECT_EQ(FormBoundary(holding).find(std::string(24, '-')), 0u);
}

// An error answer fails the request with its status, and its body never reaches the sink.
TEST(MonitorHttp, AnErrorStatusFailsAndItsBodyIsNotTaken) {
  fakes::FakeHttpClient client;
  // The fake then answers with a failing status; the expected text below shows it as 500.
  client.fail = true;
  MonitorHttp http(client);
  EXPECT_THROW(http.Get("http://h/a"), ArdenkeepError);
  bool taken = false;
  // GetInto reports the failure as its returned text instead of raising.
  EXPECT_EQ(http.GetInto(
                "http://h/f",
                [&taken](std::string_view) {
                  taken = true;
                  return true;
                },
                std::chrono::seconds(1)),
            "HTTP request to http://h/f failed with status 500");
  EXPECT_FALSE(taken);
}

}  // namespace
}  // namespace ardenkeep
