// The stand-in's file serving: paths with folders below --files are served, and no request
// reaches a file outside that folder.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/fakes/temp_dir.h"
#include "testing/monitor-standin/monitor_standin_process.h"

namespace ardenkeep::standin {
namespace {

// Sends `target` as it stands (no client normalises its dots) and returns the whole answer;
// every wait is bounded by a 5 s socket time-out.
std::string RawGet(int port, const std::string& target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  const timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
    }
  }
  ::close(fd);
  return answer;
}

std::string StatusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

std::string Body(const std::string& answer) {
  const size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}

struct ServeCase {
  std::string target;
  std::string body;  // empty: 404
};

class FileServing : public ::testing::Test {
 protected:
  // root/files is served; root/secret and root/files/.hidden must never be.
  void SetUp() override {
    std::filesystem::create_directories(root.File("files/Ardenkeep"));
    fakes::WriteWholeFile(root.File("secret"), "outside");
    fakes::WriteWholeFile(root.File("files/top"), "top file");
    fakes::WriteWholeFile(root.File("files/.hidden"), "hidden");
    fakes::WriteWholeFile(root.File("files/Ardenkeep/Trv_Orlin"), "#!/bin/sh\n");
  }

  fakes::TempDir root;
};

TEST_F(FileServing, PathsBelowTheFolderAreServedAndNothingElse) {
  const MonitorStandinProcess standin({}, root.File("files"));
  const ServeCase cases[] = {
      {"/top", "top file"},
      {"/Ardenkeep/Trv_Orlin", "#!/bin/sh\n"},
      {"/../secret", ""},
      {"/Ardenkeep/../../secret", ""},
      {"/Ardenkeep/../top", ""},
      {"/" + root.File("secret"), ""},  // "//tmp/...": an absolute path
      {"/Ardenkeep//Trv_Orlin", ""},
      {"/Ardenkeep/", ""},
      {"/Ardenkeep", ""},  // a folder
      {"/", ""},
      {"/.hidden", ""},
      {"/Ardenkeep\\Trv_Orlin", ""},
      {"/missing", ""},
  };
  for (const ServeCase& c : cases) {
    const std::string answer = RawGet(standin.http_port(), c.target);
    if (c.body.empty()) {
      EXPECT_EQ(StatusLine(answer), "HTTP/1.1 404 Not Found") << c.target;
      EXPECT_EQ(Body(answer).find("outside"), std::string::npos) << c.target;
    } else {
      EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK") << c.target;
      EXPECT_EQ(Body(answer), c.body) << c.target;
    }
  }
}

TEST_F(FileServing, AMadeUpBodyOfAnySizeAnswersItsOneTarget) {
  MonitorStandinProcess standin({"big-path=/Ardenkeep/Trv_Orlin", "big-bytes=300000"},
                                root.File("files"));
  const std::string answer = RawGet(standin.http_port(), "/Ardenkeep/Trv_Orlin");
  EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK");
  EXPECT_NE(answer.find("Content-Length: 300000\r\n"), std::string::npos);
  EXPECT_EQ(Body(answer), std::string(300000, 'Z'));
  EXPECT_EQ(Body(RawGet(standin.http_port(), "/top")), "top file");  // every other target
}

TEST_F(FileServing, AFaultScopedToFilesSparesTheProbe) {
  MonitorStandinProcess standin({"http=500", "http-scope=files"}, root.File("files"));
  EXPECT_EQ(StatusLine(RawGet(standin.http_port(), "/top")), "HTTP/1.1 500 Internal Server Error");
  EXPECT_EQ(Body(RawGet(standin.http_port(), "/isValidServer.php")), "1");
}

}  // namespace
}  // namespace ardenkeep::standin
