// Posts that another site's page makes a browser send are turned away before any page runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "HttpServer/Response.h"
#include "TestHost.h"

namespace {

using testing_support::Answer;
using testing_support::parseAnswer;

TEST(CrossSite, APostFromAnotherOriginGets403AndRunsNoPage) {
  struct Case {
    const char* method;
    const char* headers;  // beyond Host and the form's own
    bool runs;
  };
  const Case cases[] = {
      {"POST", "", true},
      {"POST", "Origin: http://desk.example.org:8080\r\n", true},
      {"POST", "Origin: http://evil.example\r\n", false},
      {"POST", "Origin: http://desk.example.org\r\n", false},  // another port
      {"POST", "Origin: null\r\n", false},
      {"GET", "Origin: http://evil.example\r\n", true},
      // A proxy on loopback that trustproxy believes decides the host.
      {"POST",
       "Origin: https://desk.example.org\r\nX-Forwarded-Proto: https\r\n"
       "X-Forwarded-Host: desk.example.org:443\r\n",
       true},
      {"POST", "Origin: https://desk.example.org:8080\r\nX-Forwarded-Host: other.example\r\n",
       false},
  };
  std::atomic<int> runs = 0;
  testing_support::TestHost h(
      [&runs](HttpServer::Response& r, HttpServer::Request&) {
        ++runs;
        r.write("ran");
      },
      "trustproxy=1\n");
  std::filesystem::create_directory(h.home() / "log");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.headers);
    const int before = runs;
    Answer answer = parseAnswer(
        h.exchange(std::string(c.method) +
                   " /operateborrow.vexa HTTP/1.1\r\n"
                   "Host: desk.example.org:8080\r\n" +
                   c.headers +
                   "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 8\r\n\r\n"
                   "bookid=1"));
    if (c.runs) {
      EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
      EXPECT_EQ(answer.body, "ran");
      EXPECT_EQ(runs, before + 1);
    } else {
      EXPECT_EQ(answer.statusLine, "HTTP/1.1 403 Forbidden");
      EXPECT_EQ(answer.body, "403 Forbidden");
      EXPECT_EQ(runs, before);
    }
  }
  // The refusals are in the request log like every other answer (a line may follow its answer).
  const std::string refused = "POST:/operateborrow.vexa bookid=1 403 Forbidden ";
  std::string log;
  for (int tries = 0; tries < 100 && log.find(refused) == std::string::npos; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    log.clear();
    for (const auto& entry : std::filesystem::directory_iterator(h.home() / "log")) {
      std::ifstream file(entry.path(), std::ios::binary);
      log += std::string((std::istreambuf_iterator<char>(file)), {});
    }
  }
  EXPECT_NE(log.find(refused), std::string::npos) << log;
}

}  // namespace
