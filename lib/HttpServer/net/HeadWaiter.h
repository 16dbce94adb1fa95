// The head phase of connections that are slow to send their request head: one thread watches
// them all (epoll and an eventfd on Linux, WSAPoll on Windows), so such a client holds no
// worker. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "HttpServer/net/Socket.h"

namespace HttpServer::net {

// A connection and what it has sent so far of its request.
struct HeadBytes {
  Socket socket;
  std::string bytes;                               // everything read so far
  std::chrono::steady_clock::time_point deadline;  // for the rest of the head
  std::shared_ptr<void> hold;                      // kept until the connection ends
};

// Reads, without waiting, what has arrived on `head.socket`. True once the head is complete, the
// peer closed or failed, or the bytes reached `maxHeadBytes`: the reader of the request then
// decides from the bytes. False while more of the head is to come.
bool readArrivedHead(HeadBytes& head, std::size_t maxHeadBytes);

class HeadWaiter {
 public:
  // `ready` is called on the watching thread (started with the first connection) for each
  // connection whose head became ready (readArrivedHead); connections past their deadline are
  // closed unanswered.
  HeadWaiter(std::size_t maxHeadBytes, std::function<void(HeadBytes)> ready);
  // stop().
  ~HeadWaiter();
  HeadWaiter(const HeadWaiter&) = delete;
  HeadWaiter& operator=(const HeadWaiter&) = delete;

  // Watches `head` until it is ready or its deadline passes; after stop(), closes it unanswered.
  void add(HeadBytes head);

  // Ends the thread; connections still waiting, and any added later, are closed unanswered.
  void stop();

 private:
  void watch();

  const std::size_t maxHeadBytes_;
  const std::function<void(HeadBytes)> ready_;
  int epoll_ = -1;
  int wake_ = -1;          // eventfd: new connections or the end
  bool watching_ = false;  // whether connections can be watched at all
  std::mutex mutex_;       // guards the values below
  std::deque<HeadBytes> incoming_;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace HttpServer::net
