// Request bodies that come slowly, or to a page that takes none: every body has one deadline and
// a minimum rate, on any URL and before sign-in, and a body no page takes is never waited for.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PageSite.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Client;
using testing_support::PageSite;
using testing_support::PageSiteOptions;
using testing_support::parseAnswer;

constexpr const char* kBoundary = "----slowbody";

// The head of a multipart upload of `length` bytes to `path`.
std::string multipartHead(const std::string& path, std::uint64_t length) {
  return "POST " + path + " HTTP/1.1\r\nHost: test\r\nContent-Type: multipart/form-data; " +
         "boundary=" + kBoundary + "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// A site whose bodies have 1 s and then must come at 2,000 bytes a second, with room for
// `connections` connections: a trickle falls behind at once, and the stall (30 s) never counts.
PageSiteOptions slowBodies(int connections) {
  PageSiteOptions options;
  options.extraIni = "maxconnections=" + std::to_string(connections) + "\n";
  options.limits.bodyDeadline = 1s;
  options.limits.minBodyRate = 2000;
  return options;
}

TEST(SlowBodies, TricklingUploadsOnAnyUrlAreCutAndOthersAreServedAgain) {
  // Pages that take a body, before sign-in: the upload services, the sign-in form, a list.
  const std::vector<std::string> paths = {"/adminusersimport.vexa", "/checkloginoperate.vexa",
                                          "/login.vexa", "/viewbooks.vexa"};
  const int kSlow = static_cast<int>(paths.size());
  PageSite site(slowBodies(kSlow));
  std::vector<std::unique_ptr<Client>> slow;
  for (const std::string& path : paths) {
    slow.push_back(std::make_unique<Client>(site.port()));
    slow.back()->send(multipartHead(path, 4 * 1024 * 1024) + "--" + kBoundary + "\r\n");
  }
  const auto start = std::chrono::steady_clock::now();
  // Every connection is taken: a new one is closed unanswered.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(testing_support::exchange(site.port(), "GET /login.vexa HTTP/1.1\r\n\r\n"), "");
  // A byte every 100 ms, well within every stall, far below the rate.
  std::vector<bool> cut(slow.size(), false);
  std::size_t open = slow.size();
  while (open > 0 && std::chrono::steady_clock::now() - start < 10s) {
    for (std::size_t i = 0; i < slow.size(); ++i) {
      if (cut[i]) continue;
      slow[i]->send("x");
      if (slow[i]->closedWithin(25ms)) {
        cut[i] = true;
        --open;
      }
    }
  }
  const auto took = std::chrono::steady_clock::now() - start;
  for (std::size_t i = 0; i < slow.size(); ++i) {
    EXPECT_TRUE(cut[i]) << paths[i] << " still reads its upload after 10 s";
  }
  EXPECT_LT(took, 5s) << "the uploads outlived their deadline";
  // Their connections serve others again.
  EXPECT_EQ(site.get("/login.vexa").statusLine, testing_support::kOk);
}

TEST(SlowBodies, AnUploadThatKeepsThePaceIsTaken) {
  PageSite site(slowBodies(4));
  // 6,000 bytes in 3 s: at the rate, past the first second's grace, and then taken whole.
  const std::string body = std::string("--") + kBoundary + "\r\n" +
                           "Content-Disposition: form-data; name=\"step\"\r\n\r\n" +
                           std::string(6000, 'a') + "\r\n--" + kBoundary + "--\r\n";
  Client client(site.port());
  client.send(multipartHead("/adminusersimport.vexa", body.size()));
  for (std::size_t sent = 0; sent < body.size(); sent += 500) {
    client.send(body.substr(sent, 500));
    std::this_thread::sleep_for(240ms);
  }
  // Nobody is signed in: the service answers for the page, after the body has come whole.
  const testing_support::Answer answer = parseAnswer(client.readAll(5s));
  EXPECT_EQ(answer.statusLine, testing_support::kOk);
  EXPECT_EQ(answer.body, testing_support::kTimeout);
}

TEST(SlowBodies, ABodyToAUrlWhosePageTakesNoneIsNotWaitedFor) {
  PageSite site(slowBodies(8));
  struct Case {
    std::string head;
    std::string status;
  };
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  // Each announces a body and sends none of it.
  const std::vector<Case> cases = {
      {"GET /css/login.css HTTP/1.1\r\nContent-Length: 100000\r\n" + form, "HTTP/1.1 200 OK"},
      {"POST /js/common.js HTTP/1.1\r\nContent-Length: 100000\r\n" + form,
       "HTTP/1.1 405 Method Not Allowed"},
      {"POST /nothing.vexa HTTP/1.1\r\nContent-Length: 100000\r\n" + form,
       "HTTP/1.1 404 Not Found"},
      {"POST /config/webserver.ini HTTP/1.1\r\nContent-Length: 100000\r\n" + form,
       "HTTP/1.1 403 Forbidden"},
      {multipartHead("/css/login.css", 4 * 1024 * 1024), "HTTP/1.1 405 Method Not Allowed"},
  };
  for (const Case& c : cases) {
    std::string head = c.head;
    if (!head.ends_with("\r\n\r\n")) head += "Host: test\r\n\r\n";
    Client client(site.port());
    const auto start = std::chrono::steady_clock::now();
    client.send(head);
    const testing_support::Answer answer = parseAnswer(client.readAll(5s));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(answer.statusLine, c.status) << head;
    // Answered at once and closed, though the body never came (the deadline is 1 s + 50 s).
    EXPECT_LT(took, 1500ms) << head;
  }
  // A page that takes a body waits for it.
  Client client(site.port());
  client.send("POST /checkloginoperate.vexa HTTP/1.1\r\nHost: test\r\nContent-Length: 100\r\n" +
              form + "\r\n");
  EXPECT_FALSE(testing_support::readableWithin(client.fd(), 700ms))
      << "the sign-in answered before its form came";
}

TEST(SlowBodies, TheAnswerToABodyLeftUnreadReachesAClientThatKeepsSending) {
  PageSite site(slowBodies(8));
  Client client(site.port());
  client.send("GET /css/login.css HTTP/1.1\r\nHost: test\r\nContent-Length: 300000\r\n\r\n");
  // The client sends its body while the answer comes: the close must not reset the answer away.
  client.send(std::string(60000, 'a'));
  const testing_support::Answer answer = parseAnswer(client.readAll(5s));
  EXPECT_EQ(answer.statusLine, testing_support::kOk);
  EXPECT_FALSE(answer.body.empty());
}

}  // namespace
