// Static files, page dispatch and the request log, through a host on a real socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <span>
#include <thread>

#include "HttpServer/CarriedFiles.h"
#include "HttpServer/Dispatcher.h"
#include "HttpServer/MediaTypes.h"
#include "HttpServer/PageEnv.h"
#include "HttpServer/Registry.h"
#include "TestHost.h"
#include "platform/Files.h"
#include "platform/Time.h"

namespace {

using HttpServer::PageEnv;
using testing_support::Answer;
using testing_support::TestHost;

// The entries differ on purpose: the style sheet has one form only, the page starts with a UTF-8
// byte order mark, and the script has a second, compressed form. "GZIPPED" is no real gzip data.
// Its 7 bytes against the plain 12 let a test tell from the length and the body which form was
// sent.
const HttpServer::CarriedFile kCarried[] = {
    {"/wwwroot/css/login.css", "body{color:#333}"},
    {"/wwwroot/help.html", "\xEF\xBB\xBFhelp"},
    {"/wwwroot/js/app.js", "var app = 1;", "GZIPPED"},
};
// The same root after an upgrade that changed one file.
const HttpServer::CarriedFile kCarriedUpgraded[] = {
    {"/wwwroot/css/login.css", "body{color:#333}"},
    {"/wwwroot/help.html", "\xEF\xBB\xBFhelp, new"},
    {"/wwwroot/js/app.js", "var app = 1;", "GZIPPED"},
};
constexpr std::time_t kBuildTime = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT
// Has to name the same instant as kBuildTime, since the tables compare it as text with
// Last-Modified and send it back in If-Modified-Since. Change both together.
constexpr const char* kBuildDate = "Tue, 14 Nov 2023 22:13:20 GMT";

// A dispatcher over a small carried root and test pages, as the application wires its own.
struct Site {
  // The defaults give the build the tables expect; the upgrade test passes a later time and other
  // files. The pages are registered here, before dispatch() hands the registry to a dispatcher.
  explicit Site(std::time_t carriedTime = kBuildTime,
                std::span<const HttpServer::CarriedFile> files = kCarried)
      : carried(files), types(""), carriedTime(carriedTime) {
    registry.add("/index.vexa", [](PageEnv& env) { env.response.redirect("login.vexa"); });
    // Output first, then the exception: shows what happens to text already written when a page
    // fails. /silent.vexa is the same failure with nothing written.
    registry.add("/partial.vexa", [](PageEnv& env) {
      env.print("<p>half");
      throw std::runtime_error("page failed");
    });
    registry.add("/silent.vexa", [](PageEnv&) { throw std::runtime_error("page failed"); });
    // Echoes the path as the page sees it, so a test can check what the dispatcher made of the
    // target.
    registry.add("/path.vexa", [](PageEnv& env) { env.print(env.request.path); });
    // Registered under the folder's default document; a request for /sub should reach it with the
    // path "/sub/".
    registry.add("/sub/index.vexa", [](PageEnv& env) { env.print(env.request.path); });
  }
  // Call it once per Site: a second call would replace the dispatcher that the first callback
  // still uses. The callback holds this, so the Site must stay in place and outlive the host that
  // runs it.
  host::Host::Dispatch dispatch(const std::filesystem::path& home) {
    dispatcher =
        std::make_unique<HttpServer::Dispatcher>(home, registry, carried, types, carriedTime);
    return [this](HttpServer::Response& response, HttpServer::Request& request) {
      // The environment is new for each request, while the sessions come from the one store of the
      // process and are shared by the hosts of all tests.
      PageEnv env(request, response, HttpServer::SessionStore::process());
      // The prefix puts the target under the document root, where the carried names start too:
      // /css/login.css becomes /wwwroot/css/login.css. A target that already says /wwwroot gets it
      // twice and so finds nothing.
      dispatcher->loadcode(env, "/wwwroot" + request.path);
    };
  }

  // The dispatcher is built from the members above it and is declared last, so it is destroyed
  // before them.
  HttpServer::Registry registry;
  HttpServer::CarriedFiles carried;
  HttpServer::MediaTypes types;
  std::time_t carriedTime;
  std::unique_ptr<HttpServer::Dispatcher> dispatcher;
};

// The home is known only once the host runs, so the dispatcher is made on first use.
struct SiteHost {
  // The callback names host inside host's own initializer. That works because its body runs only
  // when a request comes in, and the tests send their first one after construction.
  explicit SiteHost(std::time_t carriedTime = kBuildTime,
                    std::span<const HttpServer::CarriedFile> files = kCarried)
      : site(carriedTime, files),
        host([this](HttpServer::Response& response, HttpServer::Request& request) {
          // First requests can arrive on several threads at once, as in the concurrency test.
          // call_once lets one of them build the dispatcher and holds the others until inner is
          // set; if building throws, the flag stays open and the next request tries again.
          std::call_once(made, [&] { inner = site.dispatch(host.home()); });
          inner(response, request);
        }) {}
  // Keep host last. It is then constructed after site, made and inner, which its callback uses,
  // and destroyed before them.
  Site site;
  std::once_flag made;
  host::Host::Dispatch inner;
  TestHost host;
};

// Byte i is 'A' + i % 26, so a part cut at a wrong offset shows in the comparison unless it is off
// by a multiple of 26. Offset 500 holds 'G' (500 = 19 * 26 + 6) and offset 999 holds 'L'.
std::string bytes1000() {
  std::string data(1000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('A' + i % 26);
  return data;
}

// One request of a table: method, target, extra header lines; then what the answer must hold.
// A header expected as "" must be absent; `body` is the exact body.
struct Exchange {
  // Each line in headers must bring its own CRLF, because checkExchanges adds only the blank line
  // that ends the head. The status is written without "HTTP/1.1 ".
  std::string method, target, headers;
  std::string status;
  std::vector<std::pair<std::string, std::string>> expected;
  std::string body;
};

// Sends the rows in order, each as an exchange of its own. The checks are EXPECTs, so a failing
// row is reported under its trace and the rest of the table still runs.
void checkExchanges(const TestHost& host, const std::vector<Exchange>& table) {
  for (const Exchange& c : table) {
    SCOPED_TRACE(c.method + " " + c.target + " " + c.headers);
    Answer answer = testing_support::parseAnswer(host.exchange(
        c.method + " " + c.target + " HTTP/1.1\r\nHost: test\r\n" + c.headers + "\r\n"));
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 " + c.status);
    for (const auto& [name, value] : c.expected) {
      EXPECT_EQ(answer.header(name), value) << name;
    }
    // Comparing sizes first gives a short message when a body is cut or too long. For HEAD the
    // expected body is empty although Content-Length still gives the full size.
    EXPECT_EQ(answer.body.size(), c.body.size());
    EXPECT_EQ(answer.body, c.body);
  }
}

// Serves as the status and as the body of a refused range; the comparison is exact, letter case
// included.
const char* const kRangeRefused = "416 Requested Range not satisfiable";

// The validators depend on the file just written, so the test takes them from a first plain GET
// and builds the table's conditions from them.
TEST(DiskFiles, AnswerMethodsRangesAndValidatorsByTheTable) {
  SiteHost h;
  const std::string data = bytes1000();
  h.host.dir().write("wwwroot/data.bin", data);
  Answer whole = h.host.get("/data.bin");
  ASSERT_EQ(whole.statusLine, "HTTP/1.1 200 OK");
  const std::string etag = whole.header("Etag");
  // For 1000 bytes the tag has 43 characters: two quotes, 32 of digest, a dash and 8 for the size.
  // The digits 1, 0, 0, 0 become 31 30 30 30. These are ASSERTs because the table is built from
  // the tag and would mean nothing if its form were wrong.
  ASSERT_EQ(etag.size(), 1 + 32u + 1 + 8 + 1);  // quoted; the size's digits as hex codes
  ASSERT_TRUE(etag.starts_with('"') && etag.ends_with("-31303030\""));
  // The tag without its quotes. The table expects If-Range and If-None-Match to accept this bare
  // form as well.
  const std::string tag = etag.substr(1, etag.size() - 2);
  const std::string date = whole.header("Last-Modified");
  // Two dates on either side of the file's own time: by date alone, the later one would mean
  // unchanged and the earlier one changed.
  const std::string later = "Fri, 01 Jan 2100 00:00:00 GMT";
  const std::string earlier = "Thu, 01 Jan 1970 00:00:00 GMT";

  using H = std::vector<std::pair<std::string, std::string>>;
  // What every whole answer carries. The empty Content-Range matters: a 200 must not describe
  // itself as a part.
  const H full = {{"Content-Length", "1000"},
                  {"Content-Range", ""},
                  {"Etag", etag},
                  {"Accept-Ranges", "bytes"},
                  {"Cache-Control", "no-cache"},
                  {"Content-Type", "application/octet-stream; charset=UTF-8"}};
  // The last position in Content-Range is inclusive, hence the minus one: part(100, 100) expects
  // "bytes 100-199/1000" and a length of 100.
  auto part = [&](std::size_t first, std::size_t count) {
    return H{{"Content-Length", std::to_string(count)},
             {"Content-Range",
              "bytes " + std::to_string(first) + "-" + std::to_string(first + count - 1) + "/1000"},
             {"Etag", etag}};
  };
  const H refused = {{"Content-Range", "bytes */1000"}};
  // A 304 repeats the validators and the caching rule but describes no body, so the type and the
  // length must be absent.
  const H notModified = {{"Content-Type", ""},
                         {"Content-Length", ""},
                         {"Etag", etag},
                         {"Last-Modified", date},
                         {"Cache-Control", "no-cache"}};
  // A suffix range counts from the end: -500 starts at byte 500, and -5000, longer than the file,
  // takes all of it but is still a 206 with bytes 0-999/1000. In the row with the tag "other" and
  // the later date, the date alone would give 304, so its 200 proves that the tag decides. A date
  // that can't be read, "yesterday", counts as no condition.
  checkExchanges(
      h.host,
      {
          {"GET", "/data.bin", "", "200 OK", full, data},
          // HEAD: the head of GET, no body; ranges are for GET alone.
          {"HEAD", "/data.bin", "", "200 OK", full, ""},
          {"HEAD", "/data.bin", "Range: bytes=0-9\r\n", "200 OK", full, ""},
          // Ranges.
          {"GET", "/data.bin", "Range: bytes=0-999\r\n", "206 Partial Content", part(0, 1000),
           data},
          {"GET", "/data.bin", "Range: bytes=999-\r\n", "206 Partial Content", part(999, 1),
           data.substr(999)},
          {"GET", "/data.bin", "Range: bytes=100-199\r\n", "206 Partial Content", part(100, 100),
           data.substr(100, 100)},
          {"GET", "/data.bin", "Range: bytes=-500\r\n", "206 Partial Content", part(500, 500),
           data.substr(500)},
          {"GET", "/data.bin", "Range: bytes=-5000\r\n", "206 Partial Content", part(0, 1000),
           data},
          {"GET", "/data.bin", "Range: bytes=1000-\r\n", kRangeRefused, refused, kRangeRefused},
          {"GET", "/data.bin", "Range: bytes=0-1000\r\n", kRangeRefused, refused, kRangeRefused},
          {"GET", "/data.bin", "Range: bytes=500-100\r\n", kRangeRefused, refused, kRangeRefused},
          {"GET", "/data.bin", "Range: bytes=x-1\r\n", kRangeRefused, refused, kRangeRefused},
          // Several ranges, or a unit other than bytes: the whole file, so nothing goes missing.
          {"GET", "/data.bin", "Range: bytes=0-1,5-6\r\n", "200 OK", full, data},
          {"GET", "/data.bin", "Range: bytes=0-1, 2000-3000\r\n", "200 OK", full, data},
          {"GET", "/data.bin", "Range: items=0-1\r\n", "200 OK", full, data},
          // Range conditions: a stale or weak tag, or a file changed since, gets the whole file.
          {"GET", "/data.bin", "Range: bytes=1-2\r\nIf-Range: " + etag + "\r\n",
           "206 Partial Content", part(1, 2), data.substr(1, 2)},
          {"GET", "/data.bin", "Range: bytes=1-2\r\nIf-Range: " + tag + "\r\n",
           "206 Partial Content", part(1, 2), data.substr(1, 2)},
          {"GET", "/data.bin", "Range: bytes=1-2\r\nIf-Range: " + date + "\r\n",
           "206 Partial Content", part(1, 2), data.substr(1, 2)},
          {"GET", "/data.bin", "Range: bytes=1-2\r\nIf-Range: W/" + etag + "\r\n", "200 OK", full,
           data},
          {"GET", "/data.bin", "Range: bytes=1-2\r\nIf-Range: \"stale\"\r\n", "200 OK", full, data},
          {"GET", "/data.bin", "Range: bytes=1-2\r\nIf-Match: \"x\", " + etag + "\r\n",
           "206 Partial Content", part(1, 2), data.substr(1, 2)},
          {"GET", "/data.bin", "Range: bytes=1-2\r\nIf-Match: \"stale\"\r\n", "200 OK", full, data},
          {"GET", "/data.bin", "Range: bytes=1-2\r\nIf-Unmodified-Since: " + earlier + "\r\n",
           "200 OK", full, data},
          // Validators: If-None-Match in every form; it decides over If-Modified-Since.
          {"GET", "/data.bin", "If-None-Match: " + etag + "\r\n", "304 Not Modified", notModified,
           ""},
          {"GET", "/data.bin", "If-None-Match: " + tag + "\r\n", "304 Not Modified", notModified,
           ""},
          {"GET", "/data.bin", "If-None-Match: W/" + etag + "\r\n", "304 Not Modified", notModified,
           ""},
          {"GET", "/data.bin", "If-None-Match: \"a\", " + etag + ", \"b\"\r\n", "304 Not Modified",
           notModified, ""},
          {"GET", "/data.bin", "If-None-Match: *\r\n", "304 Not Modified", notModified, ""},
          {"HEAD", "/data.bin", "If-None-Match: " + etag + "\r\n", "304 Not Modified", notModified,
           ""},
          {"GET", "/data.bin", "If-None-Match: \"other\"\r\nIf-Modified-Since: " + later + "\r\n",
           "200 OK", full, data},
          {"GET", "/data.bin", "If-Modified-Since: " + date + "\r\n", "304 Not Modified",
           notModified, ""},
          {"GET", "/data.bin", "If-Modified-Since: " + earlier + "\r\n", "200 OK", full, data},
          {"GET", "/data.bin", "If-Modified-Since: yesterday\r\n", "200 OK", full, data},
          // Other methods.
          {"POST",
           "/data.bin",
           "Content-Length: 0\r\n",
           "405 Method Not Allowed",
           {{"Allow", "GET, HEAD"}, {"Etag", ""}},
           "405 Method Not Allowed"},
          {"PUT",
           "/data.bin",
           "Content-Length: 0\r\n",
           "405 Method Not Allowed",
           {{"Allow", "GET, HEAD"}},
           "405 Method Not Allowed"},
          {"DELETE",
           "/data.bin",
           "",
           "405 Method Not Allowed",
           {{"Allow", "GET, HEAD"}},
           "405 Method Not Allowed"},
      });
}

// By date alone the replaced file looks unchanged, because its time is now a year before the one
// the client holds. Only the tag can show that the bytes are new.
TEST(DiskFiles, AReplacedFileWithAnOlderTimeIsSentAgain) {
  SiteHost h;
  const std::filesystem::path file = h.host.home() / "wwwroot" / "a.txt";
  h.host.dir().write("wwwroot/a.txt", "hello");
  Answer first = h.host.get("/a.txt");
  EXPECT_EQ(first.header("Content-Type"), "text/plain; charset=UTF-8");
  // Replaced as `cp -p` would: other bytes, a time from the past.
  h.host.dir().write("wwwroot/a.txt", "hello, again");
  // Set after the write, since writing gives the file the current time.
  std::filesystem::last_write_time(
      file, std::filesystem::last_write_time(file) - std::chrono::hours(24 * 365));
  // Sends both validators, as a browser with a cached copy would. The date condition holds, so a
  // 200 means the tag mismatch won.
  Answer again =
      h.host.get("/a.txt", "If-None-Match: " + first.header("Etag") +
                               "\r\nIf-Modified-Since: " + first.header("Last-Modified") + "\r\n");
  EXPECT_EQ(again.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(again.body, "hello, again");
  EXPECT_NE(again.header("Etag"), first.header("Etag"));
}

// Size and whole second are equal before and after the edit, so the change can show in the tag
// only through the part of the time below a second.
TEST(DiskFiles, ASameSizeEditWithinOneSecondGetsANewTag) {
  SiteHost h;
  const std::filesystem::path file = h.host.home() / "wwwroot" / "a.txt";
  h.host.dir().write("wwwroot/a.txt", "hello");
  // Rounded down first, so that adding 100 ms and 600 ms stays within one second. From a time of
  // x.7 s, adding 600 ms would cross into the next second and change Last-Modified too.
  const auto second =
      std::chrono::floor<std::chrono::seconds>(std::filesystem::last_write_time(file));
  std::filesystem::last_write_time(file, second + std::chrono::milliseconds(100));
  // Reads the time back the way the platform layer reports it. A file that can't be opened counts
  // as 0 and leads to the skip below, and only an opened descriptor is closed.
  const int fd = platform::openForReading(platform::utf8Name(file));
  const long nanoseconds = fd >= 0 ? platform::modifiedNanoseconds(fd) : 0;
  if (fd >= 0) platform::closeFile(fd);
  // 100 ms was just set, so zero means that the fraction was lost and the two versions could not
  // be told apart here.
  if (nanoseconds == 0) GTEST_SKIP() << "this system reports no sub-second modification time here";
  Answer first = h.host.get("/a.txt");
  h.host.dir().write("wwwroot/a.txt", "jello");
  // Has to follow the write, which would otherwise leave its own current time on the file.
  std::filesystem::last_write_time(file, second + std::chrono::milliseconds(600));
  Answer again = h.host.get("/a.txt", "If-None-Match: " + first.header("Etag") + "\r\n");
  EXPECT_EQ(again.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(again.body, "jello");
  // Last-Modified counts whole seconds, so it must stay equal. This shows that the new tag did the
  // work and not the date.
  EXPECT_EQ(again.header("Last-Modified"), first.header("Last-Modified"));
  EXPECT_NE(again.header("Etag"), first.header("Etag"));
  // The tag keeps its form: quoted, a digest, "-", the size's digits as hexadecimal codes.
  EXPECT_EQ(again.header("Etag").size(), 2u + 32 + 1 + 2);
  // The size 5 is the single digit '5', code 35 in hexadecimal, which makes a tag of 37
  // characters.
  EXPECT_TRUE(again.header("Etag").ends_with("-35\""));
}

// Carried files have no time of their own on disk: the date is the build's, and the tag is a
// quoted digest with no size after it.
TEST(CarriedFiles, AnswerMethodsEncodingsAndValidatorsByTheTable) {
  SiteHost h;
  Answer css = h.host.get("/css/login.css");
  const std::string etag = css.header("Etag");
  ASSERT_EQ(etag.size(), 1 + 32u + 1);
  const std::string tag = etag.substr(1, 32);
  Answer js = h.host.get("/js/app.js");
  const std::string jsTag = js.header("Etag");
  // The first 33 characters are the opening quote and the digest. The closing quote is dropped so
  // that "-gz" goes inside the quotes.
  const std::string jsGzipTag = jsTag.substr(0, 33) + "-gz\"";

  using H = std::vector<std::pair<std::string, std::string>>;
  // Accept-Ranges is "none" here, and the row with a Range header gets the whole file as a 200.
  // Vary must be absent because this file has one form, whatever the client accepts.
  const H cssFull = {{"Content-Length", "16"},
                     {"Etag", etag},
                     {"Last-Modified", kBuildDate},
                     {"Cache-Control", "no-cache"},
                     {"Accept-Ranges", "none"},
                     {"Content-Range", ""},
                     {"Content-Type", "text/css; charset=UTF-8"},
                     {"Vary", ""},
                     {"Content-Encoding", ""}};
  const H cssNotModified = {{"Etag", etag},
                            {"Last-Modified", kBuildDate},
                            {"Content-Type", ""},
                            {"Content-Length", ""},
                            {"Cache-Control", "no-cache"}};
  // Vary is due on the plain form too: a shared cache must learn that another Accept-Encoding may
  // get other bytes.
  const H jsPlain = {{"Content-Length", "12"},
                     {"Etag", jsTag},
                     {"Vary", "Accept-Encoding"},
                     {"Content-Encoding", ""},
                     {"Cache-Control", "no-cache"}};
  // The length is that of the compressed form, 7 bytes, and the tag differs from the plain one, so
  // a cached copy of one form can't be confirmed as the other.
  const H jsGzip = {{"Content-Length", "7"},
                    {"Etag", jsGzipTag},
                    {"Vary", "Accept-Encoding"},
                    {"Content-Encoding", "gzip"},
                    {"Cache-Control", "no-cache"}};
  const H jsNotModified = {
      {"Vary", "Accept-Encoding"}, {"Content-Type", ""}, {"Content-Encoding", ""}};
  const H missing = {{"Etag", ""}, {"Last-Modified", ""}, {"Cache-Control", ""}};
  const std::string later = "Fri, 01 Jan 2100 00:00:00 GMT";
  // Carried names match in any letter case. "gzip;q=0" names gzip only to refuse it, so that
  // client gets the plain form. A request for "/" runs the index page, whose redirect must not
  // turn into a 304 because a date was sent.
  checkExchanges(
      h.host,
      {
          {"GET", "/css/login.css", "", "200 OK", cssFull, "body{color:#333}"},
          {"GET", "/CSS/Login.CSS", "", "200 OK", cssFull, "body{color:#333}"},
          {"GET", "/css/login.css", "Range: bytes=0-1\r\n", "200 OK", cssFull, "body{color:#333}"},
          {"HEAD", "/css/login.css", "", "200 OK", cssFull, ""},
          {"GET", "/css/login.css", "If-None-Match: " + etag + "\r\n", "304 Not Modified",
           cssNotModified, ""},
          {"GET", "/css/login.css", "If-None-Match: " + tag + "\r\n", "304 Not Modified",
           cssNotModified, ""},
          {"GET", "/css/login.css", "If-None-Match: W/" + etag + "\r\n", "304 Not Modified",
           cssNotModified, ""},
          {"GET", "/css/login.css", "If-None-Match: \"x\", " + etag + "\r\n", "304 Not Modified",
           cssNotModified, ""},
          {"GET", "/css/login.css", "If-None-Match: *\r\n", "304 Not Modified", cssNotModified, ""},
          {"GET", "/css/login.css", std::string("If-Modified-Since: ") + kBuildDate + "\r\n",
           "304 Not Modified", cssNotModified, ""},
          {"GET", "/css/login.css",
           "If-None-Match: \"old\"\r\nIf-Modified-Since: " + later + "\r\n", "200 OK", cssFull,
           "body{color:#333}"},
          // The compressed form goes to clients that accept it, under a tag of its own.
          {"GET", "/js/app.js", "", "200 OK", jsPlain, "var app = 1;"},
          {"GET", "/js/app.js", "Accept-Encoding: gzip, deflate, br\r\n", "200 OK", jsGzip,
           "GZIPPED"},
          {"GET", "/js/app.js", "Accept-Encoding: br, gzip;q=0\r\n", "200 OK", jsPlain,
           "var app = 1;"},
          {"HEAD", "/js/app.js", "Accept-Encoding: gzip\r\n", "200 OK", jsGzip, ""},
          {"GET", "/js/app.js", "Accept-Encoding: gzip\r\nIf-None-Match: " + jsGzipTag + "\r\n",
           "304 Not Modified", jsNotModified, ""},
          {"GET", "/js/app.js", "If-None-Match: " + jsTag + "\r\n", "304 Not Modified",
           jsNotModified, ""},
          // Validators only for what exists and would be answered 200.
          {"GET", "/nope.css", std::string("If-Modified-Since: ") + kBuildDate + "\r\n",
           "404 Not Found", missing, "404 Not Found"},
          {"GET", "/nope.css", "If-None-Match: *\r\n", "404 Not Found", missing, "404 Not Found"},
          {"GET",
           "/",
           std::string("If-Modified-Since: ") + kBuildDate + "\r\n",
           "302 Moved Temporarily",
           {{"Location", "http://test/login.vexa"}, {"Etag", ""}},
           ""},
          {"HEAD", "/", "", "302 Moved Temporarily", {{"Location", "http://test/login.vexa"}}, ""},
          {"POST",
           "/css/login.css",
           "Content-Length: 0\r\n",
           "405 Method Not Allowed",
           {{"Allow", "GET, HEAD"}, {"Etag", ""}},
           "405 Method Not Allowed"},
          {"OPTIONS",
           "/js/app.js",
           "",
           "405 Method Not Allowed",
           {{"Allow", "GET, HEAD"}},
           "405 Method Not Allowed"},
      });
}

// The validators follow the build: a restart keeps them, an upgrade changes the tag of the
// files it changed and no other.
TEST(CarriedFiles, TagsFollowTheContentAndTheDateTheBuild) {
  // Two hosts with equal inputs stand for one build before and after a restart. Their tags can
  // agree only if nothing particular to a host goes into them.
  SiteHost first;
  SiteHost restarted;
  // One hour later than kBuildTime, hence the 23:13:20 expected below, with only help.html
  // changed.
  SiteHost upgraded(kBuildTime + 3600, kCarriedUpgraded);
  for (const char* path : {"/css/login.css", "/help.html", "/js/app.js"}) {
    SCOPED_TRACE(path);
    Answer before = first.host.get(path);
    Answer again = restarted.host.get(path);
    EXPECT_EQ(again.header("Etag"), before.header("Etag"));
    EXPECT_EQ(again.header("Last-Modified"), before.header("Last-Modified"));
    Answer after = upgraded.host.get(path);
    EXPECT_EQ(after.header("Last-Modified"), "Tue, 14 Nov 2023 23:13:20 GMT");
    // Compares two truths: the tag must differ for help.html and must not differ for the other
    // two. The date moves for all three.
    EXPECT_EQ(after.header("Etag") != before.header("Etag"), std::string(path) == "/help.html");
  }
  EXPECT_EQ(upgraded.host.get("/help.html").body, "\xEF\xBB\xBFhelp, new");
}

// A path that climbs above the root is refused with 403, not merely not found, and the spelling
// makes no difference.
TEST(Dispatch, ConfinesPathsToTheDocumentRoot) {
  SiteHost h;
  h.host.dir().write("wwwroot/ok.txt", "ok");
  // The targets hide the climb in different ways: percent-encoded dots, a backslash plain or
  // encoded, an encoded slash, and a folder that is entered once and left twice.
  for (const char* target :
       {"/../webserver.ini", "/%2e%2e/webserver.ini", "/..%5cwebserver.ini",
        "/a/../../webserver.ini", "/..\\webserver.ini", "/%2E%2E%2Fwebserver.ini"}) {
    SCOPED_TRACE(target);
    Answer answer = h.host.get(target);
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(answer.body, "403 Forbidden");
  }
  // Dots that stay inside the root are resolved and served; the folder "a" need not exist, as this
  // test never makes it.
  EXPECT_EQ(h.host.get("/a/../ok.txt").body, "ok");
  EXPECT_EQ(h.host.get("/wwwroot/css/login.css").statusLine, "HTTP/1.1 404 Not Found");
  // The encoded zero byte must not end the name early, or ok.txt would be found and sent under a
  // .css address.
  EXPECT_EQ(h.host.get("/ok.txt%00.css").statusLine, "HTTP/1.1 404 Not Found");
}

// The link itself exists in the folder, but what it names does not, and that decides.
TEST(Dispatch, AnswersADanglingLinkNotFound) {
  SiteHost h;
  h.host.dir().write("wwwroot/ok.txt", "ok");
  std::error_code failed;
  // The error_code form reports a refusal instead of throwing, so the test can skip.
  std::filesystem::create_symlink("/nonexistent/target", h.host.home() / "wwwroot" / "dangling.txt",
                                  failed);
  // Windows lets only privileged users make links (and Wine none).
  if (failed) GTEST_SKIP() << "this system makes no symbolic link here: " << failed.message();
  EXPECT_EQ(h.host.get("/dangling.txt").statusLine, "HTTP/1.1 404 Not Found");
}

// A link inside the root is served only while what it names stays inside the root, whether the
// link is the file, a folder on its way, or the folder of the default document.
TEST(Dispatch, ServesNoLinkThatLeadsOutOfTheRoot) {
  SiteHost h;
  const std::filesystem::path home = h.host.home();
  h.host.dir().write("wwwroot/ok.txt", "ok");
  h.host.dir().write("wwwroot/in/inner.txt", "inner");
  h.host.dir().write("outside/index.html", "outside");
  std::error_code failed;
  // The first link doubles as the probe. Once it succeeds, the later calls use the throwing form,
  // and a failure there fails the test.
  std::filesystem::create_symlink(home / "webserver.ini", home / "wwwroot" / "ini.txt", failed);
  if (failed) GTEST_SKIP() << "this system makes no symbolic link here: " << failed.message();
  // A relative target is resolved from the link's own folder, so this one also leads to
  // webserver.ini in the home, outside the root.
  std::filesystem::create_symlink("../webserver.ini", home / "wwwroot" / "relative.txt");
  std::filesystem::create_directory_symlink(home / "outside", home / "wwwroot" / "out");
  std::filesystem::create_symlink("ok.txt", home / "wwwroot" / "alias.txt");
  std::filesystem::create_directory_symlink("in", home / "wwwroot" / "inlink");
  // Gives the linked file a known text, which would show up in the body if either link to it were
  // followed.
  h.host.dir().write("webserver.ini", "[SERVER]\nadminpassword=secret\n");

  struct Case {
    const char* target;
    const char* status;
    const char* body;
  };
  // A link that leads out is answered as missing, with 404, unlike the 403 for a climbing path.
  // The last two rows guard the other side: links that stay inside must keep working, for a file
  // and for a folder.
  const Case cases[] = {
      {"/ini.txt", "404 Not Found", "404 Not Found"},
      {"/relative.txt", "404 Not Found", "404 Not Found"},
      {"/out/index.html", "404 Not Found", "404 Not Found"},
      {"/out/", "404 Not Found", "404 Not Found"},
      {"/alias.txt", "200 OK", "ok"},
      {"/inlink/inner.txt", "200 OK", "inner"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Answer answer = h.host.get(c.target);
    EXPECT_EQ(answer.statusLine, std::string("HTTP/1.1 ") + c.status);
    EXPECT_EQ(answer.body, c.body);
  }
}

TEST(Dispatch, RunsTheDefaultDocumentAndRegisteredPages) {
  SiteHost h;
  // Neither target needs a file on disk: the index page comes from the registry, and its name
  // matches in any letter case.
  for (const char* target : {"/", "/INDEX.VEXA"}) {
    SCOPED_TRACE(target);
    Answer answer = h.host.get(target);
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 302 Moved Temporarily");
    EXPECT_EQ(answer.header("Location"), "http://test/login.vexa");
  }
  // A folder without a default document is not listed. The 404 must carry no validators, or a
  // client could keep it and ask to have it confirmed.
  Answer css = h.host.get("/css/");
  EXPECT_EQ(css.statusLine, "HTTP/1.1 404 Not Found");
  EXPECT_EQ(css.body, "404 Not Found");
  EXPECT_EQ(css.header("Etag"), "");
  EXPECT_EQ(css.header("Last-Modified"), "");
  EXPECT_EQ(h.host.get("/nothing.vexa").statusLine, "HTTP/1.1 404 Not Found");

  EXPECT_EQ(h.host.get("/path.vexa").body, "/path.vexa");
  // A disk folder with the default document runs the page of that name; the path gains its "/".
  h.host.dir().write("wwwroot/sub/index.vexa", "");
  // The file on disk is empty, so the text in the body can only come from the registered page.
  EXPECT_EQ(h.host.get("/sub").body, "/sub/");
}

// The exception ends the page but not the answer: the status stays 200 and the client gets what
// was printed before it, which may be nothing.
TEST(Dispatch, AFailingPageSendsWhatItWrote) {
  SiteHost h;
  Answer partial = h.host.get("/partial.vexa");
  EXPECT_EQ(partial.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(partial.body, "<p>half");
  Answer silent = h.host.get("/silent.vexa");
  EXPECT_EQ(silent.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(silent.body, "");
}

// Joins every request log in the folder, so a run that passes midnight into a second day's file is
// still read whole. The order of the files is not fixed. The folder must exist, or the iterator
// throws.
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
  // Polls up to 200 times, 10 ms apart, so for about two seconds. On running out it returns what
  // it has, which is why callers check the count themselves.
  std::vector<std::string> lines;
  for (int attempt = 0; attempt < 200; ++attempt) {
    std::string log = readLog(home);
    // Each attempt reads the log from its start, so lines found earlier must go or they would
    // count twice.
    lines.clear();
    // Only text ended by CRLF counts as a line; a line still being written is left for the next
    // attempt.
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
  // This request must leave no line: three requests follow the making of the folder, but only two
  // lines are expected.
  h.host.get("/config/x");
  h.host.exchange(
      "POST /partial.vexa?Password=x HTTP/1.1\r\nContent-Type: "
      "application/x-www-form-urlencoded\r\n"
      "Content-Length: 29\r\n\r\nusername=0012&password=secret");
  std::vector<std::string> lines = logLines(h.host.home(), 2);
  ASSERT_EQ(lines.size(), 2u) << readLog(h.host.home());
  // The redirect may be logged after the later POST, so the order in the file is open. The sort
  // puts the "GET:/ " line first to give the checks fixed places.
  std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return a.find("GET:/ ") != std::string::npos && b.find("GET:/ ") == std::string::npos;
  });
  // "YYYY-MM-DD HH:MM:SS 127.0.0.1 GET:/  302 Moved Temporarily Nms"
  EXPECT_EQ(lines[0].size() > 20 ? lines[0].substr(19) : "",
            " 127.0.0.1 GET:/  302 Moved Temporarily " + lines[0].substr(lines[0].rfind(' ') + 1));
  EXPECT_TRUE(lines[0].ends_with("ms"));
  // Masking covers the query as well as the body and ignores the letter case of the field name,
  // while username stays readable.
  EXPECT_NE(lines[1].find(" 127.0.0.1 POST:/partial.vexa?Password=*** username=0012&password=*** "
                          "200 OK "),
            std::string::npos);
  EXPECT_EQ(readLog(h.host.home()).find("secret"), std::string::npos);
}

// However large a body, its line holds the first 1 KB of it, masked as a whole body is.
TEST(RequestLog, KeepsTheFirstKilobyteOfABody) {
  SiteHost h;
  std::filesystem::create_directory(h.host.home() / "log");
  // The text before the run of 'a' is 20 bytes long, so the first 1024 bytes of the body end after
  // 1004 of them, and the second password lies far beyond the cut.
  const std::string body = "password=secret&cid=" + std::string(100 * 1024, 'a') + "&password=late";
  h.host.exchange(
      "POST /path.vexa HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body);
  std::vector<std::string> lines = logLines(h.host.home(), 1);
  ASSERT_EQ(lines.size(), 1u);
  // Cut first, then masked: "cid" is one of the fields the log keeps.
  const std::string kept = "password=***&cid=" + std::string(1024 - 20, 'a');
  // The order shows in the count: masking first would shorten the start from 20 to 17 characters
  // and leave 1007 letters before the cut. The spaces around the kept text make the match exact at
  // both ends.
  EXPECT_NE(lines[0].find(" POST:/path.vexa " + kept + " 200 OK "), std::string::npos)
      << lines[0].substr(0, 200);
  EXPECT_LT(lines[0].size(), 1200u);
  EXPECT_EQ(lines[0].find("secret"), std::string::npos);
}

// The requests also race for the host's first use, so the dispatcher is built while other clients
// wait.
TEST(RequestLog, ConcurrentRequestsGiveWholeLines) {
  SiteHost h;
  std::filesystem::create_directory(h.host.home() / "log");
  std::vector<std::thread> clients;
  for (int i = 0; i < 16; ++i) clients.emplace_back([&h] { h.host.get("/help.html"); });
  for (auto& client : clients) client.join();
  std::string log = readLog(h.host.home());
  // Counts unbroken pieces from the method to the status. Two writes mixed into each other would
  // split one and lower the count.
  std::size_t lines = 0;
  for (std::size_t pos = 0; (pos = log.find("GET:/help.html  200 OK ", pos)) != std::string::npos;
       ++pos) {
    ++lines;
  }
  EXPECT_EQ(lines, 16u);
  // With 16 whole pieces and exactly 16 line ends, no line is missing, doubled or broken in two.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 16);
}

TEST(RequestLog, SkipsALogThatCannotBeWritten) {
  SiteHost h;
  std::filesystem::create_directory(h.host.home() / "log");
  // A folder where the day's file should be: opening it for appending fails.
  std::time_t now = std::time(nullptr);
  // The day's file is named after the local date, so the test has to work out the name in local
  // time too.
  std::tm local{};
  platform::localTime(now, local);
  // Room for the eight digits of the date and the closing zero.
  char day[16];
  std::strftime(day, sizeof day, "%Y%m%d", &local);
  std::filesystem::create_directory(h.host.home() / "log" / (std::string(day) + ".log"));
  // A log that can't be opened costs only its line; the client still gets the full answer.
  EXPECT_EQ(h.host.get("/help.html").statusLine, "HTTP/1.1 200 OK");
}

}  // namespace
