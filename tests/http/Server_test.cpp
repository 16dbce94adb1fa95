// The server end to end: a real listening socket on 127.0.0.1 and a raw-socket client.
#include "HttpServer/Server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "HttpServer/Request.h"
#include "HttpServer/Response.h"
#include "HttpServer/SessionStore.h"
#include "HttpServer/net/Acceptors.h"
#include "TestServer.h"

namespace {

using namespace std::chrono_literals;
using HttpServer::Request;
using HttpServer::Response;
using testing_support::Answer;
using testing_support::Client;
using testing_support::exchange;
using testing_support::parseAnswer;
using testing_support::TestServer;

// Echoes what the server parsed, so tests can see it.
void echo(Response& response, Request& request) {
  // The form is optional: post=yes means a form was parsed, even one without fields, and post=no
  // means the handler got none. Fields are written in the order the container holds them, which
  // need not be the order they were sent in.
  response.write("path=", request.path, ";post=", request.post ? "yes" : "no");
  if (request.post) {
    for (const auto& [name, value] : *request.post) response.write(";", name, "=", value);
  }
}

// Port 0 lets the system pick a free port, so the test reads the real one back from the server
// before it can compare URLs or provoke a clash.
TEST(Server, ReportsItsUrlAndAnAddressInUse) {
  std::string error;
  auto any = HttpServer::Server::create(std::nullopt, 0, std::nullopt, {}, error);
  ASSERT_TRUE(any) << error;
  std::uint16_t port = any->getLocalIp().port;
  EXPECT_NE(port, 0);
  EXPECT_EQ(any->getUrl(), "http://localhost:" + std::to_string(port));
  EXPECT_EQ(any->getLocalIp().address, "0.0.0.0");

  // The first server must still be alive here, since it is what occupies the port. The failure
  // comes back as an empty result with the reason in error.
  auto second = HttpServer::Server::create(std::nullopt, port, std::nullopt, {}, error);
  EXPECT_FALSE(second);
  EXPECT_EQ(error, "The specified address is already in use.");

  // A given address appears in the URL as it was written, unlike the localhost used when none is
  // given.
  auto loopback = HttpServer::Server::create("127.0.0.1", 0, std::nullopt, {}, error);
  ASSERT_TRUE(loopback);
  EXPECT_EQ(loopback->getUrl(), "http://127.0.0.1:" + std::to_string(loopback->getLocalIp().port));
}

// A stop that cannot reach the server says why; the server then sees the cleared flag by itself.
TEST(Server, StopSaysWhyItCouldNotWakeTheServer) {
  // Port and URL are copied out of the inner block because the server is destroyed at its end.
  // That closes the socket and leaves a port where nobody listens.
  std::string error;
  std::uint16_t port = 0;
  std::string url;
  {
    auto server = HttpServer::Server::create("127.0.0.1", 0, std::nullopt, {}, error);
    ASSERT_TRUE(server) << error;
    port = server->getLocalIp().port;
    url = server->getUrl();
  }
  // The flag is looked up by URL and outlives the server object, so it still reads as running
  // although the socket is gone.
  ASSERT_TRUE(HttpServer::runningFlag(url));
  // The result is the Winsock number for a refused connection. The flag is cleared all the same,
  // which is what lets a server that could not be woken notice the stop later.
  EXPECT_EQ(HttpServer::stopServer(url, port, "127.0.0.1"), 10061);  // refused: closed
  EXPECT_FALSE(HttpServer::runningFlag(url));
}

TEST(Server, ClosesMalformedRequestsWithoutAnswer) {
  TestServer server(echo);
  // The first line has no version, the second names another protocol, and the third breaks off
  // inside a header field.
  for (const char* bytes : {"GET /\r\n\r\n", "GET / FTP/1.0\r\n\r\n", "GET /x HTTP/1.1\r\nHost"}) {
    SCOPED_TRACE(bytes);
    Client client(server.port());
    client.send(bytes);
    // The third head never reaches its blank line, so the server would go on waiting for it.
    // Shutting down only the sending side tells it that nothing more comes, while the client can
    // still read.
    if (std::string(bytes).ends_with("Host")) testing_support::shutdownWrite(client.fd());
    EXPECT_EQ(client.readAll(), "");
  }
}

TEST(Server, AnswersOneRequestPerConnection) {
  TestServer server(echo);
  // Both requests leave in one send, so the second is already on its way when the first is
  // answered.
  std::string raw = exchange(server.port(),
                             "GET /first HTTP/1.1\r\nHost: x\r\n\r\n"
                             "GET /second HTTP/1.1\r\nHost: x\r\n\r\n");
  auto answer = parseAnswer(raw);
  EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(answer.header("Connection"), "close");
  EXPECT_EQ(answer.body, "path=/first;post=no");
  // The search covers the raw bytes, because a second answer would follow the first one.
  EXPECT_EQ(raw.find("/second"), std::string::npos);
}

TEST(Server, AcceptsARequestWithoutHeaderFields) {
  TestServer server(echo);
  // The blank line follows the request line directly, so the head ends before any field, not even
  // Host.
  auto answer = parseAnswer(exchange(server.port(), "GET /bare HTTP/1.0\r\n\r\n"));
  EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(answer.body, "path=/bare;post=no");
}

// The status line names the version the server speaks, whatever the client wrote.
TEST(Server, AnswersWithItsOwnVersion) {
  TestServer server(echo);
  // A version number that does not exist and a trailing tab both pass. The protocol name still
  // counts: FTP/1.0 is closed without an answer in the test of malformed requests.
  for (const char* version : {"HTTP/1.0", "HTTP/1.1", "HTTP/9.9", "HTTP/1.1\t"}) {
    SCOPED_TRACE(version);
    auto answer = parseAnswer(
        exchange(server.port(), std::string("GET /v ") + version + "\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(answer.body, "path=/v;post=no");
  }
}

// Two lengths leave the body's end in doubt (a proxy may take the other one): refused unread.
TEST(Server, RefusesTwoContentLengths) {
  // Atomic because the handler counts on a server thread while the test reads here. Declared
  // before the server, so it is destroyed after it.
  std::atomic<int> calls{0};
  TestServer server([&calls](Response& response, Request& request) {
    ++calls;
    echo(response, request);
  });
  const std::string form =
      "POST /f HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n";
  // Equal lengths are refused as well as different ones, the field name is matched in either case,
  // and a list of values inside one field counts as two lengths.
  for (const char* lengths :
       {"Content-Length: 3\r\nContent-Length: 3\r\n", "Content-Length: 3\r\ncontent-length: 30\r\n",
        "Content-Length: 3, 3\r\n"}) {
    SCOPED_TRACE(lengths);
    auto answer = parseAnswer(exchange(server.port(), form + lengths + "\r\na=1"));
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(answer.body, "400 Bad Request");
  }
  // Checked before the next request, which does reach the handler. That request differs only in
  // having a single length, so the lengths alone caused the refusals.
  EXPECT_EQ(calls, 0);
  auto one = parseAnswer(exchange(server.port(), form + "Content-Length: 3\r\n\r\na=1"));
  EXPECT_EQ(one.body, "path=/f;post=yes;a=1");
}

TEST(Server, RefusesConfigAndLibPathsAndBadEscapes) {
  std::atomic<int> calls{0};
  TestServer server([&calls](Response& response, Request& request) {
    ++calls;
    echo(response, request);
  });
  // The case of the folder name does not matter, and the folder itself is refused like a path
  // below it. The 403 has an empty body, whereas the 400 further down repeats its status as text.
  for (const char* path : {"/config/temp/x", "/LIB/a.dll", "/Config/"}) {
    SCOPED_TRACE(path);
    auto answer =
        parseAnswer(exchange(server.port(), std::string("GET ") + path + " HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(answer.body, "");
  }
  // "zz" is not a pair of hex digits, so the path cannot be decoded and the request ends before
  // the handler.
  auto bad = parseAnswer(exchange(server.port(), "GET /a%zz HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(bad.statusLine, "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(bad.body, "400 Bad Request");
  EXPECT_EQ(calls, 0);
}

TEST(Server, ParsesUrlEncodedFormsOnly) {
  TestServer server(echo);
  struct Case {
    const char* request;
    const char* body;
  };
  // The first case has a parameter after the media type and an empty body, which is still a form.
  // In the third, %C4%E3 is 你 in GBK, UserName is lowered to username, %3D is decoded only after
  // the split so b is "x=y", and the last & adds no field. The fourth stays unparsed because the
  // method is matched by exact case.
  const Case cases[] = {
      {"POST /f HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n"
       "Content-Length: 0\r\n\r\n",
       "path=/f;post=yes"},
      {"POST /f HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\na=1",
       "path=/f;post=no"},
      {"POST /f HTTP/1.1\r\nContent-Type: Application/X-WWW-Form-Urlencoded\r\n"
       "Content-Length: 24\r\n\r\nUserName=%C4%E3&b=x%3Dy&",
       "path=/f;post=yes;b=x=y;username=你"},
      {"post /f HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Content-Length: 3\r\n\r\na=1",
       "path=/f;post=no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(parseAnswer(exchange(server.port(), c.request)).body, c.body);
  }
}

TEST(Server, TellsWhyAHandlerFailedToTheServerAlone) {
  std::mutex mutex;
  std::vector<std::string> reasons;
  HttpServer::ServerOptions options;
  // Called on a server thread, hence the lock around the shared list.
  options.failed = [&](const Request& request, const std::string& reason) {
    std::lock_guard lock(mutex);
    reasons.push_back(request.path + " " + reason);
  };
  TestServer server(
      [](Response& response, Request& request) {
        // The branches fall through: /half writes first and then reaches the runtime_error like
        // any other path. /odd throws an int, which carries no message, so its reason can only be
        // "unknown failure".
        if (request.path == "/half") response.write("half");
        if (request.path == "/odd") throw 42;
        throw std::runtime_error("boom at /srv/secret");
      },
      options);
  // The client sees an ordinary 200 with whatever was written before the throw, nothing here and
  // "half" below. The exception's text goes to the callback alone.
  Answer quiet = parseAnswer(exchange(server.port(), "GET / HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(quiet.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(quiet.body, "");
  EXPECT_EQ(parseAnswer(exchange(server.port(), "GET /half HTTP/1.1\r\n\r\n")).body, "half");
  EXPECT_EQ(parseAnswer(exchange(server.port(), "GET /odd HTTP/1.1\r\n\r\n")).body, "");
  // Each is told before its answer ends.
  std::lock_guard lock(mutex);
  // The order is fixed because each exchange reads its whole answer before the next request
  // starts.
  EXPECT_EQ(reasons, (std::vector<std::string>{"/ boom at /srv/secret", "/half boom at /srv/secret",
                                               "/odd unknown failure"}));
}

// The host's request log rests on this: every request the application ran is told once, after
// its failure, with the status it ended on; one the server refused itself is not.
TEST(Server, TellsEveryRequestTheApplicationRanAfterItsFailure) {
  std::mutex mutex;
  std::map<std::string, std::vector<std::string>> told;  // by path
  HttpServer::ServerOptions options;
  options.failed = [&](const Request& request, const std::string& reason) {
    std::lock_guard lock(mutex);
    told[request.path].push_back("failed " + reason);
  };
  options.answered = [&](Request& request, const Response& response, std::int64_t millis) {
    std::lock_guard lock(mutex);
    // The limit of 50 ms sits a little below the 60 ms that /slow sleeps, so a coarse timer does
    // not hide the delay.
    told[request.path].push_back("answered " + response.status + (millis >= 50 ? " slow" : ""));
  };
  TestServer server(
      [](Response& response, Request& request) {
        if (request.path == "/slow") std::this_thread::sleep_for(60ms);
        // The error status settles the answer: the "ok" written after it is dropped, and the
        // client gets "404 Not Found".
        if (request.path == "/gone") response.errorStatus(404);
        response.write("ok");
        if (request.path == "/boom") throw std::runtime_error("boom");
      },
      options);
  struct Case {
    const char* path;
    const char* body;
    std::vector<std::string> told;
  };
  // The list for /boom fixes the order, failure first and then the answer, still with 200 because
  // "ok" was written before the throw. The last two paths are refused before the handler runs, so
  // nothing is told for them.
  const Case cases[] = {
      {"/ok", "ok", {"answered 200 OK"}},
      {"/slow", "ok", {"answered 200 OK slow"}},
      {"/gone", "404 Not Found", {"answered 404 Not Found"}},
      {"/boom", "ok", {"failed boom", "answered 200 OK"}},
      {"/a%zz", "400 Bad Request", {}},
      {"/config/x", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Answer answer =
        parseAnswer(exchange(server.port(), std::string("GET ") + c.path + " HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(answer.body, c.body);
  }
  server.stop();  // a page that closed its answer itself is told after the client has it
  // Taken only after stop(), which waits for connections still being served: one of them may need
  // this mutex to report its answer.
  std::lock_guard lock(mutex);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Extracting removes the entry, so whatever is left in the map at the end was told under an
    // unexpected path. A path never told gives an empty handle, which compares as an empty list.
    auto entry = told.extract(c.path);
    EXPECT_EQ(entry ? entry.mapped() : std::vector<std::string>{}, c.told);
  }
  EXPECT_TRUE(told.empty());  // nothing told under another path
}

TEST(Server, KeepsTheSessionIdOfTheCookie) {
  // Declared before the server that points to it, so it outlives the connections using it, and the
  // test can read it directly afterwards.
  HttpServer::SessionStore store;
  HttpServer::ServerOptions options;
  options.sessions = &store;
  TestServer server(
      [](Response& response, Request& request) {
        request.sessions->setSession(request.sessionId, "seen", "yes");
        response.write(request.sessionId);
      },
      options);
  auto first = parseAnswer(exchange(server.port(), "GET / HTTP/1.1\r\nHost: h:1\r\n\r\n"));
  std::string id = first.body;
  ASSERT_EQ(id.size(), 32u);
  EXPECT_NE(first.head.find("Set-Cookie:VEXASESSID=" + id + "; path=/; HttpOnly; SameSite=Lax"),
            std::string::npos);
  // The cookie name comes back in another case than it was set in and is still recognised. The
  // host has also lost its port, which does not change the session.
  auto again = parseAnswer(exchange(
      server.port(), "GET / HTTP/1.1\r\nHost: h\r\nCookie: vexaSESSID=" + id + "\r\n\r\n"));
  EXPECT_EQ(again.body, id);
  // The store is asked directly, so this proves that the id in the cookie is the key the handler's
  // value was saved under.
  EXPECT_EQ(store.getSession(id, "seen"), "yes");
}

// The session cookie goes back only to the host that set it: no domain attribute, whatever the
// Host header holds. A domain taken from "[::1]:8080" was "[", which browsers refuse.
TEST(Server, SetsAHostOnlySessionCookie) {
  // No session store is passed in the options, yet the request still carries an id and the cookie
  // is set.
  TestServer server(
      [](Response& response, Request& request) { response.write(request.sessionId); });
  for (const char* host : {"h", "desk.example.org:8080", "[::1]:8080", "127.0.0.1", ""}) {
    SCOPED_TRACE(host);
    auto answer = parseAnswer(
        exchange(server.port(), std::string("GET / HTTP/1.1\r\nHost: ") + host + "\r\n\r\n"));
    // An assertion, because the id is part of the text searched for next.
    ASSERT_EQ(answer.body.size(), 32u);
    EXPECT_NE(answer.head.find("\r\nSet-Cookie:VEXASESSID=" + answer.body +
                               "; path=/; HttpOnly; SameSite=Lax"),
              std::string::npos)
        << answer.head;
    EXPECT_EQ(answer.head.find("domain="), std::string::npos) << answer.head;
  }
}

TEST(Server, StopEndsRunButFinishesTheRequestInFlight) {
  // Set by the handler and awaited before the stop. Without that wait, the stop could come before
  // the request was accepted, and the client would be closed without an answer.
  std::atomic<bool> entered{false};
  // The sleep keeps the request unfinished while stop() is called, and the large body must then
  // still arrive whole.
  TestServer server([&entered](Response& response, Request&) {
    entered = true;
    std::this_thread::sleep_for(300ms);
    response.write(std::string(100000, 'x'));
  });
  Client slow(server.port());
  slow.send("GET / HTTP/1.1\r\n\r\n");
  while (!entered) std::this_thread::sleep_for(5ms);
  server.stop();  // returns only once run() has returned
  auto answer = parseAnswer(slow.readAll());
  EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(answer.body.size(), 100000u);
  EXPECT_FALSE(HttpServer::runningFlag(server.url()));
}

TEST(Server, PagesThatRunLongDoNotKeepOtherConnectionsWaiting) {
  // More pages held than the server keeps accepting threads, none of them saying it waits.
  const std::size_t held = HttpServer::net::Acceptors::keptThreads() + 2;
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t entered = 0;
  bool released = false;
  TestServer server([&](Response& response, Request& request) {
    if (request.path == "/hold") {
      // Waiting gives the mutex up, so further held pages can enter and be counted. Paths other
      // than /hold never touch it.
      std::unique_lock lock(mutex);
      ++entered;
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
    }
    response.write("done ", request.path);
  });
  auto release = [&] {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  };
  std::vector<std::unique_ptr<Client>> holders;
  for (std::size_t i = 0; i < held; ++i) {
    holders.push_back(std::make_unique<Client>(server.port()));
    holders.back()->send("GET /hold HTTP/1.1\r\n\r\n");
  }
  {
    std::unique_lock lock(mutex);
    // An expectation rather than an assertion: returning here would skip release() and leave the
    // handlers waiting for good while the server is torn down.
    EXPECT_TRUE(changed.wait_for(lock, 10s, [&] { return entered == held; })) << entered;
  }
  Client quick(server.port());
  quick.send("GET /quick HTTP/1.1\r\n\r\n");
  // Read before release(), so the answer arrives while the held pages are still blocked.
  EXPECT_EQ(parseAnswer(quick.readAll(10s)).body, "done /quick");
  release();
  for (auto& holder : holders) EXPECT_EQ(parseAnswer(holder->readAll()).body, "done /hold");
}

TEST(Server, AClientAfterTheFlagIsClearedIsClosedAndEndsTheLoop) {
  TestServer server(echo);
  // Only the flag changes here and nothing wakes the loop, so the server stays in its accept until
  // the next client connects. That client is closed unanswered, and the loop ends.
  HttpServer::setRunningFlag(server.url(), false);
  Client late(server.port());
  late.send("GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(late.readAll(), "");
  server.stop();  // the wake-up connection now finds nobody accepting; stop() still returns
}

// Limits short enough for a test: the head as a whole has 400 ms, while a body may pause for up to
// 300 ms at a time.
HttpServer::ServerOptions shortLimits() {
  HttpServer::ServerOptions options;
  options.limits.headDeadline = 400ms;
  options.limits.bodyStall = 300ms;
  return options;
}

TEST(Server, DropsSlowHeadsAndStalledBodies) {
  TestServer server(echo, shortLimits());
  Client trickle(server.port());
  trickle.send("GET / HTTP/1.1\r\n");
  auto start = std::chrono::steady_clock::now();
  // Lines go out after about 150, 300 and 450 ms. No pause comes near the deadline, but the third
  // line falls after 400 ms, so the limit must count from the start of the head and not from the
  // last byte.
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(150ms);
    trickle.send("X-A: b\r\n");
  }
  EXPECT_TRUE(trickle.closedWithin(2s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);

  // Three of the ten announced bytes arrive and then nothing. The stall limit closes the
  // connection, and the incomplete form gets no answer.
  Client stalled(server.port());
  stalled.send(
      "POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 10\r\n\r\na=1");
  EXPECT_EQ(stalled.readAll(3s), "");
}

TEST(Server, LimitsTheHeadAndTheFormBody) {
  TestServer server(echo);
  // One request line of about 9000 characters is too long by itself.
  EXPECT_EQ(exchange(server.port(), "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n"), "");
  std::string bigHead = "GET / HTTP/1.1\r\n";
  // Each line is only about 105 bytes, but 700 of them make roughly 74 KB, so it is the head as a
  // whole that goes over its limit.
  for (int i = 0; i < 700; ++i)
    bigHead += "X-Filler-" + std::to_string(i) + ": " + std::string(90, 'v') + "\r\n";
  EXPECT_EQ(exchange(server.port(), bigHead + "\r\n"), "");

  // One byte more than 1 MiB is announced and no body is sent, so the refusal rests on the
  // announced length alone. Unlike an oversized head, it gets an answer.
  auto tooLarge = parseAnswer(exchange(server.port(),
                                       "POST / HTTP/1.1\r\nContent-Type: "
                                       "application/x-www-form-urlencoded\r\nContent-Length: "
                                       "1048577\r\n\r\n"));
  EXPECT_EQ(tooLarge.statusLine, "HTTP/1.1 413 Request Entity Too Large");
  EXPECT_EQ(tooLarge.body, "413 Request Entity Too Large");
}

}  // namespace

namespace {

TEST(Server, ARefusedBodyStillGetsItsAnswer) {
  TestServer server(echo);
  // The client sends the whole body before it reads; closing on unread bytes would reset the
  // connection and lose the answer.
  std::string body(3 * 1024 * 1024, 'a');
  testing_support::Client client(server.port());
  // The sending has its own thread because 3 MiB can fill the socket buffers and block until the
  // server reads. The main thread can take the answer meanwhile.
  std::thread sender([&client, &body] {
    client.send(
        "POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body);
  });
  auto answer = parseAnswer(client.readAll());
  // The thread uses client and body by reference, so it must end before they go out of scope.
  sender.join();
  EXPECT_EQ(answer.statusLine, "HTTP/1.1 413 Request Entity Too Large");
}

}  // namespace

namespace {

// The head of a form post with a 5-byte body and its first two bytes.
constexpr const char* kFormHeadAndStart =
    "POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
    "Content-Length: 5\r\n\r\na=";

TEST(Server, AStopReturnsOnlyOnceNoConnectionCanCallTheApplication) {
  // What the application uses is gone as soon as stop() returns, like a host on main's stack.
  auto calls = std::make_unique<std::atomic<int>>(0);
  // The handler keeps the plain pointer, because the owner is reset before the server object is
  // destroyed.
  std::atomic<int>* counter = calls.get();
  HttpServer::ServerOptions options;
  // The grace is how long a stop waits for connections that do not finish. It must be well above
  // the 200 ms after which the finishing clients send their rest.
  options.limits.stopGrace = 1500ms;
  auto server = std::make_unique<TestServer>(
      [counter](Response& response, Request& request) {
        ++*counter;
        // For the finishing clients this is the form field: "a=" and the later "123" make up the 5
        // announced bytes. The plain GET has no such field and gets "-".
        response.write(request.query("a").value_or("-"));
      },
      options);
  constexpr int kFinishing = 3;
  constexpr int kStuck = 2;
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < kFinishing + kStuck; ++i) {
    clients.push_back(std::make_unique<Client>(server->port()));
    clients.back()->send(kFormHeadAndStart);
  }
  // Connections are accepted in order, so once this is answered the others are being served.
  EXPECT_EQ(parseAnswer(exchange(server->port(), "GET / HTTP/1.1\r\n\r\n")).body, "-");
  *counter = 0;

  // Runs while stop() is waiting, so these bodies are completed during the stop and not before it.
  std::thread finisher([&clients] {
    std::this_thread::sleep_for(200ms);
    for (int i = 0; i < kFinishing; ++i) clients[i]->send("123");
  });
  auto start = std::chrono::steady_clock::now();
  server->stop();
  auto took = std::chrono::steady_clock::now() - start;
  // Read first, since the next line frees the counter. From then on a late call of the handler
  // would write to freed memory, which is exactly what stop() has to rule out.
  int seen = *counter;
  calls.reset();
  finisher.join();

  EXPECT_EQ(seen, kFinishing);
  // A little under the 1500 ms of grace, to allow for timer differences.
  EXPECT_GE(took, 1400ms);  // the stuck ones had the grace
  for (int i = 0; i < kFinishing; ++i) {
    auto answer = parseAnswer(clients[i]->readAll(2s));
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(answer.body, "123");
  }
  // The stuck clients never send their last three bytes. Their connections must already be closed
  // by the stop, without the handler having run.
  for (int i = kFinishing; i < kFinishing + kStuck; ++i) {
    EXPECT_TRUE(clients[i]->closedWithin(500ms)) << "a connection still waiting after the stop";
  }
  server.reset();
}

}  // namespace

namespace {

TEST(Server, AFormBodyHasADeadlineForTheWhole) {
  HttpServer::ServerOptions options = shortLimits();
  // Longer than the 300 ms stall limit, so only this deadline can end a body that keeps trickling.
  options.limits.bodyDeadline = 700ms;
  std::atomic<int> calls{0};
  TestServer server(
      [&calls](Response& response, Request& request) {
        ++calls;
        echo(response, request);
      },
      options);
  Client trickle(server.port());
  trickle.send(
      "POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 100\r\n\r\n");
  auto start = std::chrono::steady_clock::now();
  bool closed = false;
  // The wait of up to 100 ms for the close also paces the bytes. At most 60 of the 100 announced
  // are sent, so the form can never complete and be answered.
  for (int i = 0; i < 60 && !closed; ++i) {  // a byte well within every stall, for 6 s
    trickle.send("a");
    closed = trickle.closedWithin(100ms);
  }
  EXPECT_TRUE(closed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(calls, 0);  // no page saw the half form
}

TEST(Server, SlowFormBodiesHoldLittleMemory) {
  TestServer server(echo);
  constexpr int kClients = 64;
  // Shared by both measurements: the first 64 clients stay connected and waiting while the second
  // 64 are added.
  std::vector<std::unique_ptr<Client>> clients;
  // The growth while kClients more clients wait in a form body of `length` bytes, one byte sent.
  auto growthWhileWaiting = [&](const std::string& length) {
    // Created before the clients connect, so their whole cost falls within the growth it reports.
    testing_support::PeakResident peak;
    for (int i = 0; i < kClients; ++i) {
      clients.push_back(std::make_unique<Client>(server.port()));
      // One byte is short of either announced length, so in both measurements every client is left
      // waiting in its body.
      clients.back()->send(
          "POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
          "Content-Length: " +
          length + "\r\n\r\na");
    }
    // Connections are accepted in order; give their threads time to reach the body.
    EXPECT_EQ(parseAnswer(exchange(server.port(), "GET /probe HTTP/1.1\r\n\r\n")).body,
              "path=/probe;post=no");
    std::this_thread::sleep_for(500ms);
    return peak.growth();
  };
  // What waiting connections cost (their threads, far more under some systems than others),
  // then what announcing 1 MiB each adds to that: far below the 64 MiB announced.
  const std::size_t small = growthWhileWaiting("2");
  const std::size_t large = growthWhileWaiting("1048576");
  // Both runs add the same number of clients, so the cost of their threads cancels out. The margin
  // is 64 times 768 KiB, or 48 MiB: buffers reserved at the announced size would take 64 MiB and
  // fail.
  EXPECT_LT(large, small + kClients * 1024u * 1024 * 3 / 4) << "with 2 bytes announced: " << small;
}

}  // namespace
