// Multipart uploads end to end: spooled below the home's config/temp/, parsed, refused with
// 400 or 413, and the temporary file gone once the answer is finished.
#include "HttpServer/Multipart.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "HttpServer/Request.h"
#include "HttpServer/Response.h"
#include "TestServer.h"
#include "platform/Files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using HttpServer::Request;
using HttpServer::Response;
using testing_support::Client;
using testing_support::exchange;
using testing_support::parseAnswer;
using testing_support::TempDir;
using testing_support::TestServer;

// A server home of its own, so its config/temp/ can be inspected.
class MultipartHttp : public ::testing::Test {
 protected:
  // Each call builds a fresh set, so a test can tighten one limit in its own copy before it starts
  // a server. A `bodyStall` of 2 s keeps an upload that stops arriving from holding a test up for
  // long.
  HttpServer::ServerOptions options() const {
    HttpServer::ServerOptions options;
    options.home = platform::utf8Name(home_.path()) + "/";
    options.limits.bodyStall = 2s;
    return options;
  }
  fs::path temp() const { return home_.path() / "config" / "temp"; }

  // The regular files below config/temp/, relative to it.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> files;
    std::error_code ec;
    // The error_code overloads turn a missing config/temp/ into an ended walk, so "no folder yet"
    // and "no files" both give an empty list. Empty folders are not listed either; a test that
    // cares about those has to look for them itself.
    for (auto it = fs::recursive_directory_iterator(temp(), ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      if (it->is_regular_file()) files.push_back(fs::relative(it->path(), temp()).string());
    }
    return files;
  }
  // The file is removed on the server's thread as the connection ends; wait a little rather
  // than race it.
  std::vector<std::string> leftoversAfterTheAnswer() const {
    // After 3 s the wait gives up and the last listing is returned, so a file that stays behind
    // shows up by name in the failed comparison instead of hanging the test.
    auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!leftovers().empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    return leftovers();
  }

  // Belongs to the fixture, so it outlives the servers, which are locals of the test bodies.
  TempDir home_;
};

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // The `{}` is the end-of-stream iterator. A file that cannot be opened gives "", so comparing
  // with non-empty content also proves that the file was there.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The length is taken from `body` itself, so head and body agree; tests that need a mismatch cut
// the finished string or write their own head.
std::string upload(const std::string& contentType, const std::string& body,
                   const std::string& host = "uploads.test:8080") {
  return "POST /up HTTP/1.1\r\nHost: " + host + "\r\nContent-Type: " + contentType +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Binary content: NUL, CR LF and a near-delimiter in every stretch.
std::string binary(std::size_t size) {
  std::string out;
  // The explicit length 9 is needed because the pattern begins with NUL and would otherwise be an
  // empty string. "\r\n--b\r" followed by \x01 matches a delimiter line up to its last byte, so a
  // parser that stops comparing early would cut the part there.
  const std::string pattern("\0\r\n--b\r\x01\xfe", 9);
  while (out.size() < size) out += pattern;
  // Whole patterns overshoot: for 204800 bytes, 22756 copies make 204804, and the last 4 bytes are
  // cut off.
  out.resize(size);
  return out;
}

// A page that reads the upload only while `reads` is set, so a refusal is seen both at the head
// and from inside a page.
HttpServer::Server::App pageThatMayReadUploads(const std::atomic<bool>& reads) {
  return [&reads](Response& response, Request& request) {
    if (reads) request.postFileData();
    response.write("the page went on");
  };
}

std::string formBody(const std::string& fileContent) {
  return "--b\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nhello\r\n"
         "--b\r\nContent-Disposition: form-data; name=\"doc\"; filename=\"d.bin\"\r\n"
         "Content-Type: application/octet-stream\r\n\r\n" +
         fileContent + "\r\n--b--\r\n";
}

TEST_F(MultipartHttp, APageThatIgnoresTheUploadAnswersNormallyAndLeavesNoFile) {
  TestServer server([](Response& response, Request&) { response.write("ignored"); }, options());
  auto answer = parseAnswer(
      exchange(server.port(), upload("multipart/form-data; boundary=b", formBody("x"))));
  EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(answer.body, "ignored");
  EXPECT_FALSE(fs::exists(temp() / "uploads.test"));  // read past, never spooled
}

TEST_F(MultipartHttp, APageReadsThePartsAndPostDataIsEmpty) {
  const std::string content = binary(200 * 1024);  // several spool pieces
  const std::string body = formBody(content);
  fs::path saved = home_.path() / "saved.bin";
  // The page compares and saves while it runs, because the spooled file is gone once the
  // connection ends. It captures `body` and `saved` by reference, so both are declared before the
  // server.
  TestServer server(
      [&](Response& response, Request& request) {
        const auto& parts = request.postFileData();
        if (!parts) {
          response.write("none;post=[", request.postData().value_or("<absent>"), "]");
          return;
        }
        std::string reason;
        // The spooled file holds the raw body, delimiters and part headers included, so it is
        // compared with `body` and not with `content`.
        bool spooledExactly = readFile(platform::pathFromUtf8(*request.tempUploadPath)) == body;
        bool savedOk = parts->at("doc").save(saved, reason);
        // `reason` is printed straight after the saved flag, so a failed save shows its cause in
        // the mismatch; on success it has to be empty for the text to match. `again` compares
        // addresses: a second call must hand back the same parts, not parse anew. "<absent>" tells
        // missing post data from post data that is present but empty.
        response.write("title=", parts->at("title").value().value_or("?"),
                       ";filename=", parts->at("doc").filename.value_or("?"),
                       ";type=", parts->at("doc").contentType.value_or("?"),
                       ";spooled=", spooledExactly, ";saved=", savedOk, reason,
                       ";again=", &request.postFileData() == &parts, ";post=[",
                       request.postData().value_or("<absent>"), "]");
      },
      options());
  struct Case {
    const char* contentType;
    // nullptr marks a type that is not multipart: the page then finds no parts, and the whole body
    // comes back as its post data.
    const char* answer;
  };
  const Case cases[] = {
      {"multipart/form-data; boundary=b",
       "title=hello;filename=d.bin;type=application/octet-stream;spooled=true;saved=true;"
       "again=true;post=[]"},
      {"Multipart/Form-Data;boundary = b",
       "title=hello;filename=d.bin;type=application/octet-stream;spooled=true;saved=true;"
       "again=true;post=[]"},
      {"text/plain; boundary=b", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contentType);
    // Without this, the file saved by the case before would satisfy the comparison even if this
    // case saved nothing.
    fs::remove(saved);
    auto answer = parseAnswer(exchange(server.port(), upload(c.contentType, body)));
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
    if (c.answer) {
      EXPECT_EQ(answer.body, c.answer);
      EXPECT_EQ(readFile(saved), content);
    } else {
      // EXPECT_TRUE with the first 80 characters keeps a failure from printing 200 KB of binary
      // data twice.
      EXPECT_TRUE(answer.body == "none;post=[" + body + "]") << answer.body.substr(0, 80);
    }
    EXPECT_EQ(leftoversAfterTheAnswer(), std::vector<std::string>{});
  }
}

TEST_F(MultipartHttp, RefusesBadUploadsWith400AndItsText) {
  std::atomic<bool> readsUploads{false};
  TestServer server(pageThatMayReadUploads(readsUploads), options());
  const std::string valid = formBody("x");
  struct Case {
    const char* label;
    std::string contentType;
    std::string body;
    const char* text;
  };
  // The quotes count as part of the boundary, so a body delimited by a plain --b has no boundary
  // line for it. The "cut short" body loses its last 8 bytes, which leaves only the CR of the
  // final "\r\n--b--\r\n" after the content, so the closing boundary is missing altogether.
  const Case cases[] = {
      {"missing boundary", "multipart/form-data", valid,
       "Missing boundary in multipart/form-data!"},
      {"empty boundary", "multipart/form-data; boundary=", valid,
       "Missing boundary in multipart/form-data!"},
      {"quoted boundary", "multipart/form-data; boundary=\"b\"", valid,
       "Request format is invalid: multipart/form-data! no boundary line"},
      {"cut short", "multipart/form-data; boundary=b", valid.substr(0, valid.size() - 8),
       "Request format is invalid: multipart/form-data! closing boundary missing"},
  };
  // The same requests go to one server in both rounds, so the only difference between a 200 and a
  // 400 is whether the page asks for the parts.
  for (bool reads : {false, true}) {
    readsUploads = reads;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (reads ? ", read by the page" : ", ignored"));
      auto answer = parseAnswer(exchange(server.port(), upload(c.contentType, c.body)));
      EXPECT_EQ(answer.header("Connection"), "close");
      if (reads) {
        EXPECT_EQ(answer.statusLine, "HTTP/1.1 400 Bad Request");
        EXPECT_EQ(answer.body, c.text);
      } else {
        // A body no page takes is read past unparsed, so nothing in it can be refused.
        EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(answer.body, "the page went on");
      }
      EXPECT_EQ(leftoversAfterTheAnswer(), std::vector<std::string>{});
    }
  }
}

TEST_F(MultipartHttp, AnUploadThatCannotBeStoredFailsThePageAndTellsOnlyTheServer) {
  // With a regular file at config/temp, no folder for the host can be made below it, which forces
  // the storing to fail on any platform without touching permissions.
  home_.write("config/temp", "a file where the folder belongs");
  std::atomic<bool> readsUploads{false};
  std::mutex mutex;
  std::string reason;
  HttpServer::ServerOptions recording = options();
  // Called on the server's side while the test reads `reason` from its own thread, hence the mutex
  // on both ends.
  recording.failed = [&](const Request&, const std::string& why) {
    std::lock_guard lock(mutex);
    reason = why;
  };
  TestServer server(pageThatMayReadUploads(readsUploads), recording);
  for (bool reads : {false, true}) {
    SCOPED_TRACE(reads ? "read by the page" : "ignored");
    readsUploads = reads;
    auto answer = parseAnswer(
        exchange(server.port(), upload("multipart/form-data; boundary=b", formBody("x"))));
    if (reads) {
      // The client learns nothing of the server's folders.
      EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
      EXPECT_EQ(answer.body, "");
      std::lock_guard lock(mutex);
      EXPECT_EQ(reason,
                "Unable to create directory:" + platform::utf8Name(temp() / "uploads.test"));
    } else {
      EXPECT_EQ(answer.body, "the page went on");  // nothing to store
    }
  }
}

TEST_F(MultipartHttp, HostHeadersStayInsideConfigTemp) {
  // The page answers with the path of its spooled file, so the test can check the place the server
  // really chose.
  TestServer server(
      [](Response& response, Request& request) {
        request.postFileData();
        response.write(request.tempUploadPath.value_or(""));
      },
      options());
  struct Case {
    const char* host;
    const char* folder;
  };
  // Slashes and backslashes turn into "_" and a port is dropped. A name of nothing but dots
  // becomes "_": "...:8080" loses ":8080", and the "..." that remains is replaced. Dots beside
  // other characters may stay, since ".._.." is a single folder name and climbs nowhere.
  const Case cases[] = {
      {"..", "_"},
      {"../..", ".._.."},
      {"..\\..\\..", ".._.._.."},
      {"a/../../../etc", "a_.._.._.._etc"},
      {"/tmp", "_tmp"},
      {"...:8080", "_"},
      {"uploads.test:8080", "uploads.test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    auto answer = parseAnswer(
        exchange(server.port(), upload("multipart/form-data; boundary=b", formBody("x"), c.host)));
    // An ASSERT, because the body of any other answer is not a path and the checks below would
    // mean nothing.
    ASSERT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
    const fs::path file = platform::pathFromUtf8(answer.body);
    // The parent has to be exactly one level below config/temp/. The next check adds that the path
    // has no "." or ".." element, as normalizing would remove those and change it.
    EXPECT_EQ(file.parent_path(), temp() / platform::storableName(c.folder));
    EXPECT_EQ(file.lexically_normal(), file);
  }
  EXPECT_EQ(leftoversAfterTheAnswer(), std::vector<std::string>{});
}

TEST_F(MultipartHttp, AnswersUploadsOverTheLimitWith413AndWritesNothing) {
  std::atomic<int> pageRuns{0};
  auto page = [&pageRuns](Response& response, Request& request) {
    ++pageRuns;
    const auto& parts = request.postFileData();
    response.write(parts ? "parts" : "none");
  };
  HttpServer::ServerOptions limited = options();
  limited.limits.maxUploadBytes = 1000;
  TestServer small(page, limited);
  TestServer standard(page, options());
  // The form takes 178 bytes without file content, so 822 bytes of 'v' bring it to exactly 1000,
  // the limit set above.
  const std::string atLimit = formBody(std::string(1000 - formBody("").size(), 'v'));
  ASSERT_EQ(atLimit.size(), 1000u);
  // Gives a head without a body. The refusals below must therefore come from the announced length
  // alone, before a single body byte arrives.
  auto head = [](const std::string& length) {
    return "POST /up HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; boundary=b\r\n"
           "Content-Length: " +
           length + "\r\n\r\n";
  };
  struct Case {
    const char* label;
    const TestServer& server;
    std::string request;
  };
  // The first case pins the boundary at 1001 against 1000, the second has a length that does not
  // fit in 32 bits, and the third is 16777217, one byte over the default.
  const Case cases[] = {
      {"one byte over a set limit", small, head("1001")},
      {"far over a set limit", small, head("99999999999")},
      {"over the default of 16 MiB", standard, head(std::to_string(16 * 1024 * 1024 + 1))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto answer = parseAnswer(exchange(c.server.port(), c.request));
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 413 Request Entity Too Large");
    EXPECT_EQ(answer.body, "413 Request Entity Too Large");
  }
  // Both checks have to come before the accepted upload below, which runs the page and spools a
  // file.
  EXPECT_EQ(pageRuns, 0);
  EXPECT_FALSE(fs::exists(temp()));

  // A body of exactly the limit is taken: the limit is inclusive.
  auto accepted = parseAnswer(exchange(small.port(), head("1000") + atLimit));
  EXPECT_EQ(accepted.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(accepted.body, "parts");
}

TEST_F(MultipartHttp, AStalledUploadGetsNoAnswerAndLeavesNoFile) {
  HttpServer::ServerOptions stalling = options();
  stalling.limits.bodyStall = 300ms;
  TestServer server([](Response& response, Request&) { response.write("answered"); }, stalling);
  Client client(server.port());
  // The head is 114 bytes long, so the cut at 150 sends all of it and 36 of the 179 body bytes
  // announced. The server then waits for the rest until the 300 ms stall limit passes.
  client.send(upload("multipart/form-data; boundary=b", formBody("x")).substr(0, 150));
  EXPECT_EQ(client.readAll(3s), "");
  EXPECT_FALSE(fs::exists(temp() / "uploads.test"));
}

TEST_F(MultipartHttp, AFailingPageOrAVanishedClientStillRemovesTheFile) {
  std::atomic<bool> spooled{false};
  std::atomic<bool> clientGone{false};
  TestServer server(
      [&](Response& response, Request& request) {
        request.postFileData();
        // Checked inside the page, as only then is the file sure to exist; without it, finding no
        // leftovers could just mean that nothing was ever spooled.
        spooled =
            request.tempUploadPath && fs::exists(platform::pathFromUtf8(*request.tempUploadPath));
        if (request.path == "/fails") throw std::runtime_error("page failed");
        while (!clientGone) std::this_thread::sleep_for(5ms);
        // At most 100 pieces of 64 KiB, 6.25 MiB in all, so the page ends even if the loss of the
        // client is never noticed.
        for (int i = 0; i < 100 && !response.peerGone(); ++i) {
          response.write(std::string(64 * 1024, 'z'));
        }
      },
      options());
  std::string request = upload("multipart/form-data; boundary=b", formBody("x"));

  // The first 8 characters are "POST /up"; replacing them changes the path and leaves headers and
  // body as they were.
  auto failed = parseAnswer(exchange(server.port(), "POST /fails" + request.substr(8)));
  EXPECT_EQ(failed.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(failed.body, "");
  EXPECT_TRUE(spooled);
  EXPECT_EQ(leftoversAfterTheAnswer(), std::vector<std::string>{});

  // The first request left the flag set; the wait below would otherwise end before the second
  // upload is spooled.
  spooled = false;
  {
    // The inner block ends the client's life, and with it the connection, once the page has
    // reported the file or 3 s have passed.
    Client client(server.port());
    client.send(request);
    auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!spooled && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
  }
  // Set whether or not the wait succeeded, because the page would otherwise loop forever.
  clientGone = true;
  EXPECT_TRUE(spooled);
  EXPECT_EQ(leftoversAfterTheAnswer(), std::vector<std::string>{});
}

}  // namespace

namespace {

// A body of `count` parts of one byte each, about 50 bytes a part.
std::string tinyParts(int count) {
  std::string body;
  for (int i = 0; i < count; ++i) {
    body +=
        "--b\r\nContent-Disposition: form-data; name=\"p" + std::to_string(i) + "\"\r\n\r\nx\r\n";
  }
  return body + "--b--\r\n";
}

// How far the peak memory may grow while a request is answered. Spread over 80000 parts it is
// about 314 bytes each, the body included, so keeping a sizable record for every part would break
// it.
constexpr std::size_t kBoundBytes = 24 * 1024 * 1024;

// Answers 404 like a path that no page serves, after reading the parts when `reads`.
HttpServer::Server::App notFound(bool reads) {
  return [reads](Response& response, Request& request) {
    if (reads) request.postFileData();
    response.errorStatus(404);
  };
}

TEST_F(MultipartHttp, ABodyNoPageAsksForIsDiscardedInBoundedMemory) {
  TestServer server(notFound(false), options());
  const std::string request = upload("multipart/form-data; boundary=b", tinyParts(80000));
  // Made after the request text, so that building those 4.5 MB is not counted as growth.
  testing_support::PeakResident peak;
  auto answer = parseAnswer(exchange(server.port(), request));
  EXPECT_EQ(answer.statusLine, "HTTP/1.1 404 Not Found");
  EXPECT_LT(peak.growth(), kBoundBytes);
  EXPECT_FALSE(fs::exists(temp() / "uploads.test"));  // nothing was spooled
}

TEST_F(MultipartHttp, ManyPartsAreRefusedInBoundedMemory) {
  TestServer server(notFound(true), options());
  // At about 4.5 MB the body stays well under the default of 16 MiB, so the 413 expected here is
  // for the number of parts, not for the size.
  const std::string request = upload("multipart/form-data; boundary=b", tinyParts(80000));
  testing_support::PeakResident peak;
  auto answer = parseAnswer(exchange(server.port(), request));
  EXPECT_EQ(answer.statusLine, "HTTP/1.1 413 Request Entity Too Large");
  EXPECT_LT(peak.growth(), kBoundBytes);
}

TEST_F(MultipartHttp, APageGetsAtMostAThousandParts) {
  TestServer server(
      [](Response& response, Request& request) {
        const auto& parts = request.postFileData();
        response.write(parts ? std::to_string(parts->size()) : "none");
      },
      options());
  // 1000 parts are all delivered and 1001 are refused as a whole; the page never gets a shortened
  // list.
  auto most = parseAnswer(
      exchange(server.port(), upload("multipart/form-data; boundary=b", tinyParts(1000))));
  EXPECT_EQ(most.body, "1000");
  auto over = parseAnswer(
      exchange(server.port(), upload("multipart/form-data; boundary=b", tinyParts(1001))));
  EXPECT_EQ(over.statusLine, "HTTP/1.1 413 Request Entity Too Large");
  EXPECT_EQ(over.body, "413 Request Entity Too Large");
  EXPECT_EQ(leftoversAfterTheAnswer(), std::vector<std::string>{});
}

TEST_F(MultipartHttp, AnUploadLeavesNoFolderBehind) {
  TestServer server(
      [](Response& response, Request& request) {
        response.write(request.postFileData() ? "read" : "none");
      },
      options());
  auto answer = parseAnswer(
      exchange(server.port(), upload("multipart/form-data; boundary=b", formBody("x"))));
  // Shows that the upload was read, and so spooled, before its folder is looked for.
  EXPECT_EQ(answer.body, "read");
  const fs::path folder = temp() / "uploads.test";
  // The folder goes after the answer, like the file, so it is polled for in the same way;
  // `leftovers` would not show an empty folder.
  auto deadline = std::chrono::steady_clock::now() + 3s;
  while (fs::exists(folder) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::is_directory(temp()));  // only the host's own folder goes
}

}  // namespace
