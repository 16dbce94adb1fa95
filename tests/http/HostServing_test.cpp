// The host's start and failure reports.
#include "Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include "Application.h"
#include "ConsoleFront.h"
#include "HomeSetup.h"
#include "Host.h"
#include "HttpServer/Response.h"
#include "TestHost.h"
#include "platform/Files.h"
#include "store/Database.h"
#include "store/Schema.h"

namespace {

TEST(Host, RecordsAFailedStartInTheErrorLog) {
  testing_support::TestHost running(
      [](HttpServer::Response& r, HttpServer::Request&) { r.errorStatus(404); });
  testing_support::TempDir home;
  // The second host is given the port the first one is already listening on, so its start has to
  // fail.
  home.write("webserver.ini", "[SERVER]\nport=" + std::to_string(running.port()) + "\n");
  std::ostringstream console;
  std::ostringstream errors;
  host::ConsoleFront front(console, errors);
  host::Host second(home.path(), front, [](HttpServer::Response&, HttpServer::Request&) {});
  host::HostController controller(second, front);
  // The controller is built with the front and the front needs the controller to run calls, so the
  // link is closed here, before the first call.
  front.setController(&controller);
  front.call([](host::HostController& c) { c.launch(); });
  // The start fails on the server thread; joining it first makes the state, both streams and
  // error.log final before they are read.
  second.join();
  EXPECT_EQ(controller.look().state, host::ServiceState::failed);
  EXPECT_EQ(console.str(), "服务器正在启动\n服务器启动失败\n");
  // The port, and the file to change it in: what an office can act on.
  const std::string taken = "端口 " + std::to_string(running.port()) + " 已被其他程序占用，请在 " +
                            platform::utf8Name(home.path() / "webserver.ini") + " 中修改 port";
  EXPECT_EQ(errors.str(), "recordbook: http服务器启动失败，错误信息：\n" + taken + "\n");

  std::ifstream file(home.path() / "error.log", std::ios::binary);
  std::string log((std::istreambuf_iterator<char>(file)), {});
  const std::string stars(50, '*');
  ASSERT_TRUE(log.starts_with(stars + "\r\n")) << log;
  // The entry is 50 stars, CRLF, the date, CRLF, then the message. The search starts at 52, behind
  // the first CRLF, so it finds the one that ends the date.
  std::size_t dateEnd = log.find("\r\n", stars.size() + 2);
  ASSERT_NE(dateEnd, std::string::npos);
  // An ISO date and time, whatever the platform and its locale.
  EXPECT_TRUE(std::regex_match(log.substr(stars.size() + 2, dateEnd - stars.size() - 2),
                               std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")))
      << log;
  // The log holds the same text as the error stream, but without the program's prefix, with CRLF
  // line ends and with a blank line that closes the entry.
  EXPECT_EQ(log.substr(dateEnd), "\r\nhttp服务器启动失败，错误信息：\r\n" + taken + "\r\n\r\n");
}

TEST(Host, ReportsItsUrlAndStopsByTheStopProtocol) {
  testing_support::TestHost h([](HttpServer::Response& r, HttpServer::Request&) { r.write("up"); });
  EXPECT_EQ(h.get("/").body, "up");
  // The stop is requested first and then waited for; join alone would wait on a server that nobody
  // has told to end.
  h.host().stop();
  h.host().join();
  EXPECT_FALSE(h.host().threadAlive());
}

// Stops the host the moment it reports its URL, before the accept loop has begun.
class StopOnReport : public host::HostFront {
 public:
  void geturl(const std::string&, std::uint16_t) override {
    // The pointer stays null for a front that should not stop anything, as with the early stops in
    // the test below.
    if (host) host->stop();
  }
  void failed(const std::string&) override {}
  host::Host* host = nullptr;
};

// Waits a few seconds for the server thread to end by itself.
bool endsSoon(const host::Host& h) {
  // 250 rounds of 20 ms give about 5 seconds. Polling is used instead of join because a lost stop
  // would make join hang the test run rather than fail it.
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
  // Set before start, since the URL may be reported from the server thread as soon as it runs.
  onReport.host = &reported;
  reported.start();
  EXPECT_TRUE(endsSoon(reported)) << "a stop right after the URL was reported";

  StopOnReport never;
  // How far the server thread gets between start and stop differs from run to run, so the race is
  // repeated 20 times with a new host each time.
  for (int i = 0; i < 20; ++i) {
    host::Host early(home.path(), never, ignore);
    early.start();
    early.stop();
    ASSERT_TRUE(endsSoon(early)) << "a stop right after start, round " << i;
  }
}

}  // namespace

namespace {

using namespace std::chrono_literals;

TEST(Host, ClosesConnectionsBeyondMaxconnectionsAndServesTheOthers) {
  testing_support::TestHost h([](HttpServer::Response& r, HttpServer::Request&) { r.write("up"); },
                              "maxconnections=2\n");
  auto holders = std::make_unique<std::vector<std::unique_ptr<testing_support::Client>>>();
  for (int i = 0; i < 2; ++i) {
    holders->push_back(std::make_unique<testing_support::Client>(h.port()));
    // The blank line that ends the head is left out, so the server keeps waiting for the rest and
    // each connection holds its place.
    holders->back()->send("GET / HTTP/1.1\r\n");
  }
  // Gives the server time to take in both holders; otherwise the third connection might be counted
  // before them.
  std::this_thread::sleep_for(200ms);
  testing_support::Client beyond(h.port());
  beyond.send("GET / HTTP/1.1\r\n\r\n");
  // The request was complete, so an empty read means the connection was refused a reply, not that
  // the server was still waiting for input.
  EXPECT_EQ(beyond.readAll(5s), "");

  holders.reset();  // their connections end, which frees two places
  std::string body;
  // The server notices the closed connections in its own time, so the request is retried for about
  // 2 seconds until a place is free.
  for (int i = 0; i < 100 && body != "up"; ++i) {
    std::this_thread::sleep_for(20ms);
    body = h.get("/").body;
  }
  EXPECT_EQ(body, "up");
}

TEST(Host, LogsOneLinePerRequestWhateverItsBody) {
  testing_support::TestHost h([](HttpServer::Response& r, HttpServer::Request&) { r.write("ok"); });
  std::filesystem::create_directory(h.home() / "log");
  // The body has a CRLF followed by text shaped like a log entry; written raw, it would show up as
  // a second request.
  const std::string forged = "cid=1\r\n2026-01-01 00:00:00 6.6.6.6 GET:/forged  200 OK 1ms";
  // The escape \x01 ends before q, which is no hex digit, so the path holds one control byte
  // between p and q.
  auto answer = testing_support::parseAnswer(
      h.exchange("POST /p\x01q HTTP/1.1\r\nHost: t\r\nContent-Type: text/plain\r\n"
                 "Content-Length: " +
                 std::to_string(forged.size()) + "\r\n\r\n" + forged));
  EXPECT_EQ(answer.body, "ok");
  std::string log;
  // The test does not depend on the log file's name: it joins whatever files the folder holds.
  for (const auto& entry : std::filesystem::directory_iterator(h.home() / "log")) {
    std::ifstream file(entry.path(), std::ios::binary);
    log += std::string((std::istreambuf_iterator<char>(file)), {});
  }
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  // Control bytes are logged percent-encoded while spaces and colons stay readable. The forged
  // status is therefore part of the body's text, and the real 200 OK follows it on the same line.
  EXPECT_NE(log.find(" 127.0.0.1 POST:/p%01q cid=1%0D%0A2026-01-01 00:00:00 6.6.6.6 GET:/forged  "
                     "200 OK 1ms 200 OK "),
            std::string::npos)
      << log;
}

// Binary mode keeps CRLF and other bytes unchanged on each platform, which the exact comparisons
// below rely on.
std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A home that holds only webserver.ini (a copied or double-clicked program) gets its database
// and its log folder at the start, says so in the error log, and serves pages that use them.
TEST(Home, OnlyTheSettingsFileGetsADatabaseAndServes) {
  testing_support::TempDir home;
  home.write("webserver.ini", "[SERVER]\nport=0\n");
  testing_support::RecordingFront front;
  host::Service service(home.path(), front);
  service.host().start();
  const std::uint16_t port = front.waitForStart();
  // Port 0 here stands for a start that failed, with the reason in the front's error text; the
  // requests below need a real port.
  ASSERT_NE(port, 0) << front.error;
  EXPECT_TRUE(std::filesystem::is_directory(home.path() / "log"));
  {
    // Opening can itself create a missing file, as the next test does, so the check is for the
    // tables. The block releases the connection before pages are requested.
    auto db = store::Database::openDatabase(home.path() / "vazur.db");
    EXPECT_TRUE(store::hasTables(*db));
  }
  const std::string database = (home.path() / "vazur.db").string();
  // The leading CRLF ends the date line and the trailing pair closes the entry, so the message
  // must be a whole line with the full path.
  EXPECT_NE(readFile(home.path() / "error.log")
                .find("\r\n" + std::string(host::kDatabaseCreatedText) + database + "\r\n\r\n"),
            std::string::npos);
  EXPECT_EQ(testing_support::parseAnswer(
                testing_support::exchange(port, "GET /login.vexa HTTP/1.1\r\nHost: t\r\n\r\n"))
                .statusLine,
            "HTTP/1.1 200 OK");
  // A login has to look the user up, so the ordinary refusal shows that the page could query the
  // new database.
  const std::string form = "username=0000000009&password=x";
  const auto reply = testing_support::parseAnswer(
      testing_support::exchange(port,
                                "POST /checkloginoperate.vexa HTTP/1.1\r\nHost: t\r\nContent-Type: "
                                "application/x-www-form-urlencoded\r\nContent-Length: " +
                                    std::to_string(form.size()) + "\r\n\r\n" + form));
  EXPECT_NE(reply.body.find("用户名或密码错误！"), std::string::npos) << reply.body;
  service.host().stop();
  service.host().join();
}

// A file that is no database, or a database without the tables, stops the start with the
// message in the console and the error log; the file is left as it was.
TEST(Home, AnInvalidDatabaseStopsTheStart) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
  };
  const Case cases[] = {
      {"not a database",
       [](const std::filesystem::path& file) {
         // 4096 bytes of x lack the header that SQLite expects at the start of a file. The
         // temporary stream is closed at the end of the statement, before the file is read back.
         std::ofstream(file, std::ios::binary) << std::string(4096, 'x');
       }},
      {"no tables",
       [](const std::filesystem::path& file) {
         // This one is a valid SQLite file, so opening it succeeds and the start must be stopped
         // by the check for tables instead.
         store::Database::openDatabase(file)->exec("CREATE TABLE Other (A TEXT)");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir home;
    home.write("webserver.ini", "[SERVER]\nport=0\n");
    const std::filesystem::path file = home.path() / "vazur.db";
    c.make(file);
    // Taken before the service is built, so that the comparison at the end covers its construction
    // as well as the failed start.
    const std::string before = readFile(file);
    std::ostringstream console;
    std::ostringstream errors;
    host::ConsoleFront front(console, errors);
    host::Service service(home.path(), front);
    host::HostController controller(service.host(), front);
    front.setController(&controller);
    front.call([](host::HostController& h) { h.launch(); });
    // The failure is reported from the server thread, so it must have ended before the state, the
    // streams and the files are compared.
    service.host().join();
    EXPECT_EQ(controller.look().state, host::ServiceState::failed);
    const std::string message = host::kInvalidDatabaseText + file.string();
    EXPECT_EQ(console.str(), "服务器正在启动\n服务器启动失败\n");
    EXPECT_EQ(errors.str(), "recordbook: http服务器启动失败，错误信息：\n" + message + "\n");
    EXPECT_NE(readFile(home.path() / "error.log").find("\r\n" + message + "\r\n\r\n"),
              std::string::npos);
    EXPECT_EQ(readFile(file), before);
  }
}

TEST(Host, RequestlogZeroWritesNoRequestLog) {
  struct Case {
    const char* ini;
    bool logged;
  };
  // The empty case stands for a settings file without the key: requests are logged unless
  // requestlog=0 says otherwise.
  for (const Case& c :
       {Case{"requestlog=0\n", false}, Case{"requestlog=1\n", true}, Case{"", true}}) {
    SCOPED_TRACE(c.ini);
    testing_support::TestHost h(
        [](HttpServer::Response& r, HttpServer::Request&) { r.write("ok"); }, c.ini);
    std::filesystem::create_directory(h.home() / "log");
    EXPECT_EQ(h.get("/").body, "ok");
    h.host().stop();
    h.host().join();  // the line is written before the connection's thread ends
    // A folder that is not empty means a line was logged, hence the negation before comparing with
    // the expected flag.
    EXPECT_EQ(!std::filesystem::is_empty(h.home() / "log"), c.logged);
  }
}

}  // namespace
