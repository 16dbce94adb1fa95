// Threads that accept connections on one listening socket and serve each one themselves, so the
// common request needs no hand-over between threads. They are about as many as the cores: more
// threads asleep in accept would each be woken for a connection that a busy one takes a moment
// later. Another is started while one of them waits for something other than the CPU (a peer, a
// commit; see WaitHint.h), or when none of them has finished a connection for a while and
// connections are waiting, so a slow request never keeps a new connection waiting long; those
// beyond the kept ones end after a while without connections.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "HttpServer/WaitHint.h"
#include "HttpServer/net/Socket.h"

namespace HttpServer::net {

class Acceptors {
 public:
  // How long one beyond the kept ones waits for a connection before it ends.
  static constexpr std::chrono::milliseconds kIdleEnd{10000};
  // How long every accepting thread may go without finishing a connection, while connections
  // wait, before another is started.
  static constexpr std::chrono::milliseconds kStallTick{10};
  // How long the loop keeps looking for stalls once every thread is back in accept.
  static constexpr std::chrono::milliseconds kRestAfter{1000};

  // Accepting threads that stay, once started, while the loop runs: one per core, at least two.
  static std::size_t keptThreads();

  // `serve` is called on an accepting thread with each accepted connection; false ends the
  // loop of every thread (the connection is then closed). `stopAsked` is asked whenever accept
  // comes back without a connection (out of descriptors, or kIdleEnd without one); true ends the
  // loops too, so a stop needs no connection when none can be made. Threads have `stackBytes` of
  // stack.
  Acceptors(const Socket& listener, std::size_t stackBytes, std::function<bool(Socket)> serve,
            std::function<bool()> stopAsked);
  Acceptors(const Acceptors&) = delete;
  Acceptors& operator=(const Acceptors&) = delete;

  // Starts the accepting threads, watches them for stalls, and returns once `serve` has returned
  // false (or no thread could be started); threads still serving a connection go on with it.
  void run();
  // Waits until every accepting thread has ended.
  void join();

  // The loop of one accepting thread.
  void loop();

 private:
  // Starts one more accepting thread; the lock is held.
  void startOne();
  // Whether a connection waits to be accepted.
  bool connectionWaiting() const;
  // Ends the loop of every thread; the lock is held.
  void endAll();
  // A thread of the loop begins or ends a wait for something other than the CPU.
  void beginWait();
  void endWait();

  const Socket& listener_;
  const std::size_t stackBytes_;
  const std::function<bool(Socket)> serve_;
  const std::function<bool()> stopAsked_;
  const std::size_t kept_;
  const WaitListener waits_;  // heard on every accepting thread
  std::mutex mutex_;          // guards the values below
  std::condition_variable ended_;
  std::condition_variable busy_;  // wakes the watching loop when a rest ends
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;      // in accept
  std::size_t waiting_ = 0;   // in a wait other than for the CPU
  std::uint64_t served_ = 0;  // connections finished, to tell a stall from steady work
  bool resting_ = false;      // the watching loop sleeps until a connection is taken
  bool ending_ = false;
};

}  // namespace HttpServer::net
