// Static files, page dispatch and the request log, through a host on a real socket.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "HttpServer/CarriedFiles.h"
#include "HttpServer/Dispatcher.h"
#include "HttpServer/MediaTypes.h"
#include "HttpServer/PageEnv.h"
#include "HttpServer/Registry.h"
#include "TestHost.h"

namespace {

using HttpServer::PageEnv;
using testing_support::Answer;
using testing_support::TestHost;

const HttpServer::CarriedFile kCarried[] = {
    {"/wwwroot/css/login.css", "body{color:#333}"},
    {"/wwwroot/help.html", "\xEF\xBB\xBFhelp"},
};

// A dispatcher over a small carried root and test pages, as the application wires its own.
struct Site {
  explicit Site(std::time_t programTime = 1700000000)
      : carried(kCarried), types(""), programTime(programTime) {
    registry.add("/index.vexa", [](PageEnv& env) { env.response.redirect("login.vexa"); });
    registry.add("/partial.vexa", [](PageEnv& env) {
      env.print("<p>half");
      throw std::runtime_error("page failed");
    });
    registry.add("/silent.vexa", [](PageEnv&) { throw std::runtime_error("page failed"); });
    registry.add("/path.vexa", [](PageEnv& env) { env.print(env.request.path); });
    registry.add("/sub/index.vexa", [](PageEnv& env) { env.print(env.request.path); });
  }
  host::Host::Dispatch dispatch(const std::filesystem::path& home) {
    dispatcher =
        std::make_unique<HttpServer::Dispatcher>(home, registry, carried, types, programTime);
    return [this](HttpServer::Response& response, HttpServer::Request& request) {
      PageEnv env(request, response, HttpServer::SessionStore::process());
      dispatcher->loadcode(env, "/wwwroot" + request.path);
    };
  }

  HttpServer::Registry registry;
  HttpServer::CarriedFiles carried;
  HttpServer::MediaTypes types;
  std::time_t programTime;
  std::unique_ptr<HttpServer::Dispatcher> dispatcher;
};

// The home is known only once the host runs, so the dispatcher is made on first use.
struct SiteHost {
  explicit SiteHost(std::time_t programTime = 1700000000)
      : site(programTime),
        host([this](HttpServer::Response& response, HttpServer::Request& request) {
          std::call_once(made, [&] { inner = site.dispatch(host.home()); });
          inner(response, request);
        }) {}
  Site site;
  std::once_flag made;
  host::Host::Dispatch inner;
  TestHost host;
};

std::string bytes1000() {
  std::string data(1000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('A' + i % 26);
  return data;
}

TEST(DiskFiles, AnswerRangesByTheTable) {
  SiteHost h;
  const std::string data = bytes1000();
  h.host.dir().write("wwwroot/data.bin", data);
  Answer whole = h.host.get("/data.bin");
  ASSERT_EQ(whole.statusLine, "HTTP/1.1 200 OK");
  const std::string tag = whole.header("Etag");
  EXPECT_EQ(whole.header("Content-Range"), "bytes 0-999/1000");
  EXPECT_EQ(whole.header("Accept-Ranges"), "bytes");
  EXPECT_EQ(whole.body, data);

  struct Case {
    const char* headers;
    const char* status;
    std::size_t first, count;
  };
  const Case cases[] = {
      {"Range: bytes=0-999\r\n", "206 Partial Content", 0, 1000},
      {"Range: bytes=999-\r\n", "206 Partial Content", 999, 1},
      {"Range: bytes=100-199\r\n", "206 Partial Content", 100, 100},
      {"Range: bytes=-500\r\n", "206 Partial Content", 500, 500},
      {"Range: bytes=-5000\r\n", "206 Partial Content", 0, 1000},
      {"Range: bytes=1000-\r\n", "416 Requested Range not satisfiable", 0, 0},
      {"Range: bytes=0-1000\r\n", "416 Requested Range not satisfiable", 0, 0},
      {"Range: bytes=500-100\r\n", "416 Requested Range not satisfiable", 0, 0},
      {"Range: bytes=1-2\r\nIf-Range: \"stale\"\r\n", "200 OK", 0, 1000},
      {"Range: bytes=1-2\r\nIf-Unmodified-Since: Thu, 01 Jan 1970 00:00:00 GMT\r\n", "200 OK", 0,
       1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    Answer answer = h.host.get("/data.bin", c.headers);
    EXPECT_EQ(answer.statusLine, std::string("HTTP/1.1 ") + c.status);
    if (std::string(c.status).starts_with("416")) {
      EXPECT_EQ(answer.body, "416 Requested Range not satisfiable");
      continue;
    }
    EXPECT_EQ(answer.body, data.substr(c.first, c.count));
    EXPECT_EQ(answer.header("Content-Length"), std::to_string(c.count));
    EXPECT_EQ(answer.header("Content-Range"), "bytes " + std::to_string(c.first) + "-" +
                                                  std::to_string(c.first + c.count - 1) + "/1000");
  }
  Answer matching = h.host.get("/data.bin", "Range: bytes=1-2\r\nIf-Range: \"" + tag + "\"\r\n");
  EXPECT_EQ(matching.body, data.substr(1, 2));
}

TEST(DiskFiles, AnswerConditionalRequestsWith304) {
  SiteHost h;
  h.host.dir().write("wwwroot/a.txt", "hello");
  Answer first = h.host.get("/a.txt");
  EXPECT_EQ(first.header("Content-Type"), "text/plain; charset=UTF-8");
  const std::string tag = first.header("Etag");
  ASSERT_EQ(tag.size(), 32u + 1 + 2);
  Answer byTag = h.host.get("/a.txt", "If-None-Match: " + tag + "\r\n");
  EXPECT_EQ(byTag.statusLine, "HTTP/1.1 304 Not Modified");
  EXPECT_EQ(byTag.body, "304 Not Modified");
  EXPECT_EQ(byTag.header("Etag"), "");
  Answer byDate =
      h.host.get("/a.txt", "If-Modified-Since: " + first.header("Last-Modified") + "\r\n");
  EXPECT_EQ(byDate.statusLine, "HTTP/1.1 304 Not Modified");
  EXPECT_EQ(byDate.header("Etag"), tag);
  Answer unreadableDate = h.host.get("/a.txt", "If-Modified-Since: yesterday\r\n");
  EXPECT_EQ(unreadableDate.statusLine, "HTTP/1.1 200 OK");
}

TEST(CarriedFiles, CarryValidatorsFromTheProgramTime) {
  SiteHost h;
  Answer first = h.host.get("/css/login.css", "Range: bytes=0-1\r\n");
  EXPECT_EQ(first.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(first.body, "body{color:#333}");
  EXPECT_EQ(first.header("Accept-Ranges"), "none");
  EXPECT_EQ(first.header("Content-Type"), "text/css; charset=UTF-8");
  EXPECT_EQ(first.header("Last-Modified"), "Tue, 14 Nov 2023 22:13:20 GMT");
  const std::string tag = first.header("Etag");
  EXPECT_EQ(tag.size(), 32u);
  Answer again = h.host.get("/css/login.css", "If-None-Match: " + tag + "\r\n");
  EXPECT_EQ(again.statusLine, "HTTP/1.1 304 Not Modified");
  EXPECT_EQ(again.header("Etag"), tag);
  EXPECT_EQ(again.header("Last-Modified"), first.header("Last-Modified"));
  Answer root = h.host.get("/", "If-Modified-Since: Tue, 14 Nov 2023 22:13:20 GMT\r\n");
  EXPECT_EQ(root.statusLine, "HTTP/1.1 304 Not Modified");

  // Letter case finds the same file; the tag follows the path as asked.
  Answer upper = h.host.get("/CSS/Login.CSS");
  EXPECT_EQ(upper.body, first.body);
  EXPECT_NE(upper.header("Etag"), tag);

  SiteHost rebuilt(1700000001);
  EXPECT_NE(rebuilt.host.get("/css/login.css").header("Etag"), tag);
  EXPECT_EQ(rebuilt.host.get("/help.html").body, "\xEF\xBB\xBFhelp");
}

TEST(Dispatch, ConfinesPathsToTheDocumentRoot) {
  SiteHost h;
  h.host.dir().write("wwwroot/ok.txt", "ok");
  for (const char* target :
       {"/../webserver.ini", "/%2e%2e/webserver.ini", "/..%5cwebserver.ini",
        "/a/../../webserver.ini", "/..\\webserver.ini", "/%2E%2E%2Fwebserver.ini"}) {
    SCOPED_TRACE(target);
    Answer answer = h.host.get(target);
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(answer.body, "403 Forbidden");
  }
  EXPECT_EQ(h.host.get("/a/../ok.txt").body, "ok");
  EXPECT_EQ(h.host.get("/wwwroot/css/login.css").statusLine, "HTTP/1.1 404 Not Found");
  EXPECT_EQ(h.host.get("/ok.txt%00.css").statusLine, "HTTP/1.1 404 Not Found");
  std::filesystem::create_symlink("/nonexistent/target",
                                  h.host.home() / "wwwroot" / "dangling.txt");
  EXPECT_EQ(h.host.get("/dangling.txt").statusLine, "HTTP/1.1 404 Not Found");
}

TEST(Dispatch, RunsTheDefaultDocumentAndRegisteredPages) {
  SiteHost h;
  for (const char* target : {"/", "/INDEX.VEXA"}) {
    SCOPED_TRACE(target);
    Answer answer = h.host.get(target);
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 302 Moved Temporarily");
    EXPECT_EQ(answer.header("Location"), "http://test/login.vexa");
  }
  Answer css = h.host.get("/css/");
  EXPECT_EQ(css.statusLine, "HTTP/1.1 404 Not Found");
  EXPECT_EQ(css.body, "404 Not Found");
  EXPECT_EQ(css.header("Etag"), "");
  EXPECT_EQ(h.host.get("/nothing.vexa").statusLine, "HTTP/1.1 404 Not Found");

  EXPECT_EQ(h.host.get("/path.vexa").body, "/path.vexa");
  // A disk folder with the default document runs the page of that name; the path gains its "/".
  h.host.dir().write("wwwroot/sub/index.vexa", "");
  EXPECT_EQ(h.host.get("/sub").body, "/sub/");
}

TEST(Dispatch, AFailingPageSendsWhatItWrote) {
  SiteHost h;
  Answer partial = h.host.get("/partial.vexa");
  EXPECT_EQ(partial.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(partial.body, "<p>half");
  Answer silent = h.host.get("/silent.vexa");
  EXPECT_EQ(silent.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(silent.body, "");
}

std::string readLog(const std::filesystem::path& home) {
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(home / "log")) {
    if (entry.path().filename() == host::kFailureLogName) continue;  // a log of its own
    std::ifstream file(entry.path(), std::ios::binary);
    all.append(std::istreambuf_iterator<char>(file), {});
  }
  return all;
}

// The lines of the log once it holds `count` of them. A page that ends its own answer (a
// redirect) is logged just after the client sees the answer end, so the test waits for it.
std::vector<std::string> logLines(const std::filesystem::path& home, std::size_t count) {
  std::vector<std::string> lines;
  for (int attempt = 0; attempt < 200; ++attempt) {
    std::string log = readLog(home);
    lines.clear();
    for (std::size_t pos = 0, end; (end = log.find("\r\n", pos)) != std::string::npos;
         pos = end + 2) {
      lines.push_back(log.substr(pos, end - pos));
    }
    if (lines.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return lines;
}

TEST(RequestLog, WritesOneExactLinePerRequestWhileLogExists) {
  SiteHost h;
  h.host.get("/help.html");  // no log folder yet: nothing written, and none made
  EXPECT_FALSE(std::filesystem::exists(h.host.home() / "log"));
  std::filesystem::create_directory(h.host.home() / "log");
  h.host.get("/");
  h.host.get("/config/x");
  h.host.exchange(
      "POST /partial.vexa?Password=x HTTP/1.1\r\nContent-Type: "
      "application/x-www-form-urlencoded\r\n"
      "Content-Length: 29\r\n\r\nusername=0012&password=secret");
  std::vector<std::string> lines = logLines(h.host.home(), 2);
  ASSERT_EQ(lines.size(), 2u) << readLog(h.host.home());
  std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return a.find("GET:/ ") != std::string::npos && b.find("GET:/ ") == std::string::npos;
  });
  // "YYYY-MM-DD HH:MM:SS 127.0.0.1 GET:/  302 Moved Temporarily Nms"
  EXPECT_EQ(lines[0].size() > 20 ? lines[0].substr(19) : "",
            " 127.0.0.1 GET:/  302 Moved Temporarily " + lines[0].substr(lines[0].rfind(' ') + 1));
  EXPECT_TRUE(lines[0].ends_with("ms"));
  EXPECT_NE(lines[1].find(" 127.0.0.1 POST:/partial.vexa?Password=*** username=0012&password=*** "
                          "200 OK "),
            std::string::npos);
  EXPECT_EQ(readLog(h.host.home()).find("secret"), std::string::npos);
}

TEST(RequestLog, ConcurrentRequestsGiveWholeLines) {
  SiteHost h;
  std::filesystem::create_directory(h.host.home() / "log");
  std::vector<std::thread> clients;
  for (int i = 0; i < 16; ++i) clients.emplace_back([&h] { h.host.get("/help.html"); });
  for (auto& client : clients) client.join();
  std::string log = readLog(h.host.home());
  std::size_t lines = 0;
  for (std::size_t pos = 0; (pos = log.find("GET:/help.html  200 OK ", pos)) != std::string::npos;
       ++pos) {
    ++lines;
  }
  EXPECT_EQ(lines, 16u);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 16);
}

TEST(RequestLog, SkipsALogThatCannotBeWritten) {
  SiteHost h;
  std::filesystem::create_directory(h.host.home() / "log");
  // A folder where the day's file should be: opening it for appending fails.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char day[16];
  std::strftime(day, sizeof day, "%Y%m%d", &local);
  std::filesystem::create_directory(h.host.home() / "log" / (std::string(day) + ".log"));
  EXPECT_EQ(h.host.get("/help.html").statusLine, "HTTP/1.1 200 OK");
}

}  // namespace
