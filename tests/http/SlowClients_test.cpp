// Clients of a long download that stop reading or hang up: they are let go, and they hold
// neither the database's read snapshot nor the CPU.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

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

std::string csvRequest(const std::string& session) {
  return "GET /operationlog.vexa?format=csv HTTP/1.1\r\nHost: test\r\nCookie: VEXASESSID=" +
         session + "\r\n\r\n";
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

}  // namespace
