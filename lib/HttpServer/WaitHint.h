// The hint "this thread is about to wait for something other than the CPU" (a peer, a commit):
// code anywhere on a serving thread gives it through a WaitScope, and whoever runs the thread (the
// server's accepting loop, which then starts another thread if none is free) listens for it.
// Neither side knows the other. Each thread has its own listener.
#pragma once

#include <functional>

namespace HttpServer {

// Told true when the thread begins such a wait and false when it ends it.
using WaitListener = std::function<void(bool waiting)>;

// Makes `listener` (nullptr: none) hear the calling thread's waits; it must outlive them.
void listenToWaits(const WaitListener* listener);

// While it lives, the calling thread's listener, if any, knows that it waits. Nested scopes
// count once.
class WaitScope {
 public:
  WaitScope();
  ~WaitScope();
  WaitScope(const WaitScope&) = delete;
  WaitScope& operator=(const WaitScope&) = delete;

 private:
  const WaitListener* listener_;
};

}  // namespace HttpServer
