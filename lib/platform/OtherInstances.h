// Closing the other running processes of this program, for `recordbook --close` (an installer
// that replaces or removes the program runs it first). Each of them, headless or with its
// window, stops its service cleanly and ends when asked.
#pragma once

#include <chrono>
#include <cstddef>

namespace platform {

struct ClosingOutcome {
  std::size_t found = 0;  // other processes of this program that this user may stop
  std::size_t left = 0;   // of those, still running at the end
};

// Asks every other process of this program that runs under this user to end, and waits up to
// `patience` for them: on Windows through a named event of each process (StopRequests and the
// control window wait for it), on Linux by SIGTERM.
ClosingOutcome closeOtherInstances(std::chrono::milliseconds patience);

}  // namespace platform
