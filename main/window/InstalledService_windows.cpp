/*
 * Drives a service through the Windows service manager and reports its state to the front. start()
 * has the manager start it if it is stopped, then hands over to watch() on a thread of its own,
 * which polls the manager, reports the address once the service runs, and reports a failure if it
 * ends before that. The atomics watching_ and detached_ carry the state between the two threads.
 */
#include "window/InstalledService_windows.h"

#include <chrono>

#include "Config.h"
#include "platform/Files.h"
#include "platform/SystemService.h"

namespace host {

namespace {

constexpr std::chrono::milliseconds kWatchPoll{250};

// The home the service was registered with (its --home), or `fallback`.
std::filesystem::path serviceHome(const platform::ServiceState& state,
                                  const std::filesystem::path& fallback) {
  // Ending one short ensures a value follows --home; adding to i rather than subtracting from
  // size() keeps an empty list from wrapping around.
  for (std::size_t i = 0; i + 1 < state.arguments.size(); ++i) {
    if (state.arguments[i] == "--home") return platform::pathFromUtf8(state.arguments[i + 1]);
  }
  return fallback;
}

}  // namespace

InstalledService::InstalledService(std::string name, std::filesystem::path home, HostFront& front)
    : name_(std::move(name)), home_(std::move(home)), front_(front) {}

InstalledService::~InstalledService() { detach(); }

bool InstalledService::installed(const std::string& name) {
  return platform::serviceState(name).status != platform::ServiceStatus::absent;
}

void InstalledService::start() {
  if (watching_) return;
  // A watcher that has finished stays joinable, and assigning a new thread over it would terminate
  // the program.
  if (watcher_.joinable()) watcher_.join();
  watching_ = true;
  const platform::ServiceState state = platform::serviceState(name_);
  if (state.status == platform::ServiceStatus::stopped) {
    const platform::ServiceResult started = platform::startService(name_);
    if (!started.ok) {
      watching_ = false;
      front_.failed(started.message);
      return;
    }
  }
  watcher_ = std::thread([this] { watch(); });
}

void InstalledService::stop() { platform::stopService(name_); }

void InstalledService::writeErrorLog(const std::string& errorText) const {
  appendErrorRecord(home_, std::string(kStartFailedText) + "\r\n" + errorText);
}

void InstalledService::detach() {
  // watch() reads the flag once a round, so the join may wait out a 250 ms sleep.
  detached_ = true;
  if (watcher_.joinable()) watcher_.join();
}

void InstalledService::watch() {
  bool reported = false;
  while (!detached_) {
    const platform::ServiceState state = platform::serviceState(name_);
    if (state.status == platform::ServiceStatus::running && !reported) {
      const Config config = readConfig(serviceHome(state, home_) / "webserver.ini");
      const std::string host = config.ip ? *config.ip : "localhost";
      front_.geturl("http://" + host + ":" + std::to_string(config.port), config.port);
      reported = true;
    } else if (state.status == platform::ServiceStatus::stopped ||
               state.status == platform::ServiceStatus::absent) {
      // Cleared before the report, so threadAlive() is already false while the front handles it.
      watching_ = false;
      if (!reported) {
        front_.failed("服务 " + name_ + " 已停止，退出码 " + std::to_string(state.exitCode) +
                      "\nthe service " + name_ + " stopped with exit code " +
                      std::to_string(state.exitCode));
      }
      return;
    }
    std::this_thread::sleep_for(kWatchPoll);
  }
}

}  // namespace host
