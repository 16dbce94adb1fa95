/*
 * Finds the processes that run the same executable through /proc, sends each SIGTERM and then
 * polls until they are gone or the patience runs out.
 */
#include "platform/OtherInstances.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace platform {

namespace {

constexpr std::chrono::milliseconds kPoll{100};

}  // namespace

ClosingOutcome closeOtherInstances(std::chrono::milliseconds patience) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::vector<pid_t> asked;
  const pid_t own = getpid();
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto pid = static_cast<pid_t>(std::atol(name.c_str()));
    // Another user's process shows no executable.
    std::error_code unreadable;
    // A link that cannot be read yields an empty path. Were `self` empty as well, such processes
    // would compare equal and be signalled, hence the test.
    if (pid == own || self.empty() ||
        std::filesystem::read_symlink(entry.path() / "exe", unreadable) != self) {
      continue;
    }
    if (kill(pid, SIGTERM) == 0) asked.push_back(pid);
  }
  ClosingOutcome outcome;
  outcome.found = asked.size();
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    outcome.left = 0;
    // Signal 0 delivers nothing and only tells whether the process can still be signalled. The
    // count starts afresh each round.
    for (pid_t pid : asked) outcome.left += kill(pid, 0) == 0 ? 1 : 0;
    if (outcome.left == 0 || std::chrono::steady_clock::now() >= deadline) return outcome;
    std::this_thread::sleep_for(kPoll);
  }
}

}  // namespace platform
