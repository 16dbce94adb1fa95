/*
 * Reports a thread's outermost wait to its listener, using a per-thread depth count.
 */
#include "HttpServer/WaitHint.h"

namespace HttpServer {

namespace {

thread_local const WaitListener* threadListener = nullptr;
thread_local int waitDepth = 0;

}  // namespace

void listenToWaits(const WaitListener* listener) { threadListener = listener; }

// Only the scope that finds depth 0 keeps the listener, so the same one hears both begin and end.
WaitScope::WaitScope() : listener_(waitDepth++ == 0 ? threadListener : nullptr) {
  if (listener_) (*listener_)(true);
}

WaitScope::~WaitScope() {
  --waitDepth;
  if (listener_) (*listener_)(false);
}

}  // namespace HttpServer
