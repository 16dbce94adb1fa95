// The host's start and failure reports.
#include "Host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "ConsoleFront.h"
#include "HttpServer/Response.h"
#include "TestHost.h"

namespace {

// The first host holds a port for the whole test, and the second is configured with that same
// port, so its start must fail.
TEST(Host, RecordsAFailedStartInTheErrorLog) {
  testing_support::TestHost running(
      [](HttpServer::Response& r, HttpServer::Request&) { r.errorStatus(404); });
  testing_support::TempDir home;
  home.write("webserver.ini", "[SERVER]\nport=" + std::to_string(running.port()) + "\n");
  std::ostringstream console;
  std::ostringstream errors;
  host::ConsoleFront front(console, errors);
  host::Host second(home.path(), front, [](HttpServer::Response&, HttpServer::Request&) {});
  host::HostController controller(second, front);
  // The controller takes the front in its constructor, so the link back can only be set
  // afterwards, and it has to be there before call() hands the controller to the lambda.
  front.setController(&controller);
  front.call([](host::HostController& c) { c.launch(); });
  // The join comes before the state, the streams and the log are read, so the second host's thread
  // has finished with them.
  second.join();
  EXPECT_EQ(controller.look().state, host::ServiceState::failed);
  EXPECT_EQ(console.str(), "服务器正在启动\n服务器启动失败\n");
  EXPECT_EQ(
      errors.str(),
      "recordbook: http服务器启动失败，错误信息：\nThe specified address is already in use.\n");

  // Binary mode keeps CR LF as written, where text mode on Windows would turn it into LF and the
  // comparisons below would fail.
  std::ifstream file(home.path() / "error.log", std::ios::binary);
  std::string log((std::istreambuf_iterator<char>(file)), {});
  const std::string stars(50, '*');
  ASSERT_TRUE(log.starts_with(stars + "\r\n")) << log;
  // The search starts at 52, past the 50 stars and their own CR LF, so it finds the end of the
  // second line.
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

// Stops the host the moment it reports its URL, before the accept loop has begun.
class StopOnReport : public host::HostFront {
 public:
  void geturl(const std::string&, std::uint16_t) override {
    // The pointer may stay null, and then the report is ignored.
    if (host) host->stop();
  }
  void failed(const std::string&) override {}
  host::Host* host = nullptr;
};

// Waits a few seconds for the server thread to end by itself.
bool endsSoon(const host::Host& h) {
  // At most 250 waits of 20 ms, about 5 seconds, where a plain join would block without limit if
  // the stop were lost.
  for (int i = 0; i < 250 && h.threadAlive(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return !h.threadAlive();
}

TEST(Host, AStopBeforeTheAcceptLoopIsNotLost) {
  testing_support::TempDir home;
  home.write("webserver.ini", "[SERVER]\nport=0\n");
  auto ignore = [](HttpServer::Response&, HttpServer::Request&) {};

  StopOnReport onReport;
  host::Host reported(home.path(), onReport, ignore);
  onReport.host = &reported;
  reported.start();
  EXPECT_TRUE(endsSoon(reported)) << "a stop right after the URL was reported";

  // Its host stays null, so in these rounds the loop's own stop() is the one under test.
  StopOnReport never;
  // Where the stop falls in the new thread's start depends on scheduling, hence the repeated
  // rounds.
  for (int i = 0; i < 20; ++i) {
    host::Host early(home.path(), never, ignore);
    early.start();
    early.stop();
    ASSERT_TRUE(endsSoon(early)) << "a stop right after start, round " << i;
  }
}

}  // namespace
