// Clients of a long download that stop reading or hang up: they are let go, and they hold
// neither the database's read snapshot nor the CPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "HttpServer/Download.h"
#include "PageSite.h"
#include "store/Statements.h"

namespace {

using namespace std::chrono_literals;
using testing_support::PageSite;
using testing_support::PageSiteOptions;

// `count` events of about 3,700 bytes each in the CSV: a download far beyond what the sockets'
// buffers hold, in few rows, so that reading them is quick also with the sanitizers.
void addEvents(PageSite& site, int count) {
  site.db()->exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
      "INSERT INTO OperationLog (CIDBook, NameBook, CIDOperator, NameOperator, CIDBorrow, "
      "NameBorrow, Operation, TimeOP, BorrowReason, Signature) "
      "SELECT printf('B%06d', i), '员工' || i, '1000000001', '操作员', printf('%010d', i), "
      "'借书人' || i, '借出', '2024-03-05 14:02:11', hex(zeroblob(1800)), 'SIG' FROM n",
      {std::int64_t{count}});
}

std::string csvRequest(const std::string& session, const std::string& format = "csv") {
  return "GET /operationlog.vexa?format=" + format +
         " HTTP/1.1\r\nHost: test\r\nCookie: VEXASESSID=" + session + "\r\n\r\n";
}

constexpr int kEvents = 2000;
constexpr std::size_t kCsvBytes = kEvents * 3600;  // at least

// The whole answer to `request`, read as fast as it comes.
std::string download(std::uint16_t port, const std::string& request) {
  testing_support::Client client(port);
  client.send(request);
  return client.readAll(120s);
}

// A connection with a small receive buffer that sends `request` and then reads nothing.
int stuckClient(std::uint16_t port, const std::string& request) {
  constexpr int kSmallReceiveBufferBytes = 4096;
  const int fd = testing_support::connectLoopback(port, kSmallReceiveBufferBytes);
  if (fd < 0) return -1;
  if (testing_support::sendSome(fd, request.data(), request.size()) !=
      static_cast<long>(request.size())) {
    testing_support::closeSocket(fd);
    return -1;
  }
  return fd;
}

TEST(SlowClients, AStuckCsvReaderLetsGoOfTheSnapshotAndThenOfTheConnection) {
  PageSiteOptions options;
  options.extraIni = "maxconnections=1\n";  // so that a held connection shows: others are refused
  PageSite site(options);
  addEvents(site, kEvents);
  // A signed-in operator is one that Operators holds.
  site.db()->exec(store::sql::kAddOperator,
                  {std::string("0000000001"), std::string("王五"), std::string()});
  const std::string session = site.session("0000000001", "王五");
  const auto start = std::chrono::steady_clock::now();
  const int stuck = stuckClient(site.port(), csvRequest(session));
  ASSERT_GE(stuck, 0);

  // Once the rows are read, a write and a checkpoint empty the write-ahead log: no reader holds
  // an old snapshot, though the client has taken almost nothing.
  bool checkpointed = false;
  for (int tries = 0; tries < 100 && !checkpointed; ++tries) {
    std::this_thread::sleep_for(200ms);
    auto db = site.db();
    db->exec("INSERT INTO Operators (CID, Name) VALUES (?, 'x')", {std::int64_t{tries}});
    checkpointed = db->checkpoint();
  }
  EXPECT_TRUE(checkpointed) << "the stuck download still holds its read snapshot";
  // From here on the server has nothing to do but wait for the client.
  const auto rowsRead = std::chrono::steady_clock::now();
  const std::string probe = "GET /login.vexa HTTP/1.1\r\nHost: test\r\n\r\n";
  EXPECT_EQ(testing_support::exchange(site.port(), probe), "")
      << "the stuck connection was let go too early to tell";

  // After the send stall (30 s) the connection ends and its slot serves others.
  bool served = false;
  while (!served && std::chrono::steady_clock::now() - rowsRead < 45s) {
    std::this_thread::sleep_for(500ms);
    served =
        testing_support::parseAnswer(testing_support::exchange(site.port(), probe)).statusLine ==
        testing_support::kOk;
  }
  EXPECT_TRUE(served) << "the stuck client still holds its connection after 45 s";
  EXPECT_GE(std::chrono::steady_clock::now() - start, 25s) << "let go before the stall passed";
  testing_support::closeSocket(stuck);
}

TEST(SlowClients, AReaderThatPausesGetsEveryByteInOrder) {
  PageSite site;
  addEvents(site, kEvents);
  // A signed-in operator is one that Operators holds.
  site.db()->exec(store::sql::kAddOperator,
                  {std::string("0000000001"), std::string("王五"), std::string()});
  const std::string request = csvRequest(site.session("0000000001", "王五"));
  const std::string fast = testing_support::parseAnswer(download(site.port(), request)).body;
  ASSERT_GT(fast.size(), kCsvBytes);
  // Meanwhile the rows are read to the end and most of the file waits for the client.
  testing_support::Client slow(site.port());
  slow.send(request);
  std::this_thread::sleep_for(2s);
  const std::string paused = testing_support::parseAnswer(slow.readAll(60s)).body;
  EXPECT_EQ(paused.size(), fast.size());
  EXPECT_TRUE(paused == fast) << "the paused download differs from the fast one";
}

TEST(SlowClients, DownloadsWhoseClientHungUpStopProducingRows) {
  // Rows enough that two whole downloads cost far more than twenty starts of one.
  constexpr int kManyEvents = 4 * kEvents;
  PageSite site;
  addEvents(site, kManyEvents);
  // A signed-in operator is one that Operators holds.
  site.db()->exec(store::sql::kAddOperator,
                  {std::string("0000000001"), std::string("王五"), std::string()});
  const std::string request = csvRequest(site.session("0000000001", "王五"));

  double before = testing_support::processCpuSeconds();
  for (int i = 0; i < 2; ++i) {
    ASSERT_GT(download(site.port(), request).size(), 4 * kCsvBytes);
  }
  const double wholeTwo = testing_support::processCpuSeconds() - before;

  before = testing_support::processCpuSeconds();
  std::vector<std::thread> clients;
  for (int i = 0; i < 20; ++i) {
    clients.emplace_back([&] {
      testing_support::Client client(site.port());
      client.send(request);
      char first = 0;
      EXPECT_EQ(testing_support::receiveSome(client.fd(), &first, 1), 1);
    });  // hangs up with the rest unread
  }
  for (auto& client : clients) client.join();
  // A stop waits for every page still running.
  site.host().stop();
  site.host().join();
  const double hungUpTwenty = testing_support::processCpuSeconds() - before;
  EXPECT_LT(hungUpTwenty, wholeTwo) << "20 hung-up downloads took " << hungUpTwenty
                                    << " s of CPU, 2 whole ones " << wholeTwo << " s";
}

// The largest Download::keptBytes() while it lives, sampled every few milliseconds.
class KeptPeak {
 public:
  KeptPeak()
      : sampler_([this] {
          while (!done_) {
            peak_ = std::max<std::uint64_t>(peak_, HttpServer::Download::keptBytes());
            std::this_thread::sleep_for(2ms);
          }
        }) {}
  ~KeptPeak() {
    done_ = true;
    sampler_.join();
  }
  std::uint64_t peak() const { return peak_; }

 private:
  std::atomic<bool> done_{false};
  std::atomic<std::uint64_t> peak_{0};
  std::thread sampler_;
};

TEST(SlowClients, ExportsBeyondTheCapWaitInOrderOrGet503AndKeepOneFileAtMost) {
  PageSiteOptions options;
  options.extraIni = "maxexports=1\n";
  options.limits.sendStall = 2s;  // so that a stuck client gives its slot back soon
  options.limits.maxWaitingDownloads = 2;
  options.limits.downloadWait = 30s;
  PageSite site(options);
  addEvents(site, kEvents);
  site.addBook("0012345678", "张三");
  site.db()->exec(store::sql::kAddOperator,
                  {std::string("0000000001"), std::string("王五"), std::string()});
  const std::string session = site.session("0000000001", "王五");
  const std::string request = csvRequest(session);
  KeptPeak kept;

  // The first runs, its rows going to its file; the next two wait in turn.
  const int running = stuckClient(site.port(), request);
  ASSERT_GE(running, 0);
  for (int i = 0; i < 500 && HttpServer::Download::keptBytes() == 0; ++i) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GT(HttpServer::Download::keptBytes(), 0u) << "the first export never began";
  const int second = stuckClient(site.port(), request);
  ASSERT_GE(second, 0);
  std::this_thread::sleep_for(300ms);
  testing_support::Client third(site.port());
  third.send(request);
  std::this_thread::sleep_for(300ms);

  // One more finds the line full: told at once when to come back.
  auto start = std::chrono::steady_clock::now();
  const testing_support::Answer refused =
      testing_support::parseAnswer(testing_support::exchange(site.port(), request));
  EXPECT_EQ(refused.statusLine, "HTTP/1.1 503 Server Unavailable");
  EXPECT_EQ(refused.header("Retry-After"), "10");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // A workbook waits in the same line.
  EXPECT_EQ(testing_support::parseAnswer(
                testing_support::exchange(site.port(), csvRequest(session, "xlsx")))
                .statusLine,
            "HTTP/1.1 503 Server Unavailable");
  // The desk still looks up at once.
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(site.get("/getnamebycid.vexa?cid=0012345678", session).statusLine,
            testing_support::kOk);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

  // The third gets its turn after the second, whose answer has then begun, and all of it.
  ASSERT_TRUE(testing_support::readableWithin(third.fd(), 60s)) << "the third never got a turn";
  const bool secondBegun = testing_support::readableWithin(second, 1ms);
  const testing_support::Answer whole = testing_support::parseAnswer(third.readAll(60s));
  EXPECT_TRUE(secondBegun) << "the third went before the second: " << whole.statusLine;
  EXPECT_EQ(whole.statusLine, testing_support::kOk);
  EXPECT_GT(whole.body.size(), kCsvBytes);
  EXPECT_TRUE(whole.body.starts_with("\xEF\xBB\xBF"));
  // Never more in temporary files than one export, though three clients took none of theirs.
  EXPECT_LE(kept.peak(), whole.body.size());
  EXPECT_GT(kept.peak(), whole.body.size() / 2) << "the stuck exports kept nothing: no test";
  testing_support::closeSocket(running);
  testing_support::closeSocket(second);
}

}  // namespace
