// The host's start and failure reports.
#include "Host.h"

#include <gtest/gtest.h>

#include <fstream>

#include "ConsoleFront.h"
#include "HttpServer/Response.h"
#include "TestHost.h"

namespace {

TEST(Host, RecordsAFailedStartInTheErrorLog) {
  testing_support::TestHost running(
      [](HttpServer::Response& r, HttpServer::Request&) { r.errorStatus(404); });
  testing_support::TempDir home;
  home.write("webserver.ini", "[SERVER]\nport=" + std::to_string(running.port()) + "\n");
  std::ostringstream console;
  host::ConsoleFront front(console);
  host::Host second(home.path(), front, [](HttpServer::Response&, HttpServer::Request&) {});
  front.setHost(&second);
  second.start();
  second.join();
  EXPECT_TRUE(front.startFailed());
  EXPECT_EQ(console.str(), "服务器启动失败：The specified address is already in use.\n");

  std::ifstream file(home.path() / "error.log", std::ios::binary);
  std::string log((std::istreambuf_iterator<char>(file)), {});
  const std::string stars(50, '*');
  ASSERT_TRUE(log.starts_with(stars + "\r\n")) << log;
  std::size_t dateEnd = log.find("\r\n", stars.size() + 2);
  ASSERT_NE(dateEnd, std::string::npos);
  EXPECT_GT(dateEnd, stars.size() + 2 + 10);  // a date-and-time line
  EXPECT_EQ(
      log.substr(dateEnd),
      "\r\nhttp服务器启动失败，错误信息：\r\nThe specified address is already in use.\r\n\r\n");
}

TEST(Host, ReportsItsUrlAndStopsByTheStopProtocol) {
  testing_support::TestHost h([](HttpServer::Response& r, HttpServer::Request&) { r.write("up"); });
  EXPECT_EQ(h.get("/").body, "up");
  h.host().stop();
  h.host().join();
  EXPECT_FALSE(h.host().threadAlive());
}

}  // namespace
