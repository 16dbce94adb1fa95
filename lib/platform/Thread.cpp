/*
 * Starts a detached pthread whose body travels as a heap-allocated std::function: startThread owns
 * it until pthread_create succeeds, threadMain from then on.
 */
#include "platform/Thread.h"

// POSIX threads on both platforms: MinGW-w64's posix flavour carries winpthreads.
#include <pthread.h>

#include <memory>

namespace platform {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kSanitizerStackFactor = 4;  // instrumented frames are much larger
#else
constexpr std::size_t kSanitizerStackFactor = 1;
#endif

void* threadMain(void* arg) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return nullptr;
}

}  // namespace

bool startThread(std::size_t stackBytes, std::function<void()> body) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, stackBytes * kSanitizerStackFactor);
  auto arg = std::make_unique<std::function<void()>>(std::move(body));
  pthread_t thread;
  const bool started = pthread_create(&thread, &attr, threadMain, arg.get()) == 0;
  // The new thread may already have run and deleted the function, so only the pointer is given up
  // here; after a failed create, arg still owns it and frees it.
  if (started) arg.release();
  pthread_attr_destroy(&attr);
  return started;
}

}  // namespace platform
