// The console's requests to stop a headless service: SIGINT and SIGTERM on Linux; Ctrl-C,
// Ctrl-Break, closing the console, logging off or shutting down and `recordbook --close` on
// Windows.
#pragma once

#include <chrono>

namespace platform {

class StopRequests {
 public:
  // From here on the requests no longer end the process but come to waitFor, also when a parent
  // had them ignored. Made once, on the main thread, before any other thread starts.
  StopRequests();
  StopRequests(const StopRequests&) = delete;
  StopRequests& operator=(const StopRequests&) = delete;

  // Waits up to `timeout` for a request; true when one came.
  bool waitFor(std::chrono::milliseconds timeout);
};

}  // namespace platform
