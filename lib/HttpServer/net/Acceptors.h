// Threads that accept connections on one listening socket and serve each one themselves, so the
// common request needs no hand-over between threads. While every one of them is busy, another is
// started, so a slow request never keeps a new connection waiting; those beyond the kept ones
// end after a while without connections.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

#include "HttpServer/net/Socket.h"

namespace HttpServer::net {

class Acceptors {
 public:
  // Accepting threads that stay, once started, while the loop runs.
  static constexpr std::size_t kKept = 4;
  // How long one beyond the kept ones waits for a connection before it ends.
  static constexpr std::chrono::milliseconds kIdleEnd{10000};

  // `serve` is called on an accepting thread with each accepted connection; false ends the
  // loop of every thread (the connection is then closed). `stopAsked` is asked whenever accept
  // comes back without a connection (out of descriptors, or kIdleEnd without one); true ends the
  // loops too, so a stop needs no connection when none can be made. Threads have `stackBytes` of
  // stack.
  Acceptors(const Socket& listener, std::size_t stackBytes, std::function<bool(Socket)> serve,
            std::function<bool()> stopAsked);
  Acceptors(const Acceptors&) = delete;
  Acceptors& operator=(const Acceptors&) = delete;

  // Starts the accepting threads and returns once `serve` has returned false (or no thread could
  // be started); threads still serving a connection go on with it.
  void run();
  // Waits until every accepting thread has ended.
  void join();

  // The loop of one accepting thread.
  void loop();

 private:
  // Starts one more accepting thread; the lock is held.
  void startOne();
  // Ends the loop of every thread; the lock is held.
  void endAll();

  const Socket& listener_;
  const std::size_t stackBytes_;
  const std::function<bool(Socket)> serve_;
  const std::function<bool()> stopAsked_;
  std::mutex mutex_;  // guards the values below
  std::condition_variable ended_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool ending_ = false;
};

}  // namespace HttpServer::net
