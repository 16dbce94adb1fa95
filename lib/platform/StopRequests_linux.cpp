#include "platform/StopRequests.h"

#include <signal.h>

#include <ctime>

namespace platform {

namespace {

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

StopRequests::StopRequests() {
  // Every thread started from here on leaves them to the waiting thread. A parent may have set
  // them to be ignored (a background job's SIGINT); the service still stops on them.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  const sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool StopRequests::waitFor(std::chrono::milliseconds timeout) {
  const sigset_t set = stopSignals();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  const timespec pause{static_cast<std::time_t>(seconds.count()),
                       static_cast<long>((timeout - seconds).count() * 1000 * 1000)};
  return sigtimedwait(&set, nullptr, &pause) > 0;
}

}  // namespace platform
