// The program as a service of the system's service manager, started at boot without anybody
// logged on: on Windows a service of the Service Control Manager; on Linux systemd runs it from
// its unit file, so there these functions only say so.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// What a service is registered as.
struct ServiceSpec {
  std::string name;                    // the manager's key ("recordbook")
  std::string displayName;             // UTF-8
  std::string description;             // UTF-8
  std::vector<std::string> arguments;  // UTF-8, after the executable's own path
};

enum class ServiceStatus { absent, stopped, starting, running, stopping };

// The registered service, as the manager sees it now.
struct ServiceState {
  ServiceStatus status = ServiceStatus::absent;
  std::vector<std::string> arguments;  // its command line after the executable, UTF-8
  unsigned long exitCode = 0;          // the service's own exit code after a stop
};

// What an action came to; `message` says what was done or why it failed (English and Chinese).
struct ServiceResult {
  bool ok = false;
  std::string message;
};

// Registers this executable with `spec` to start at boot and to be restarted after a failure
// (an existing registration of that name is changed to `spec`), then starts it.
ServiceResult installService(const ServiceSpec& spec);
// Stops the service `name` (waiting up to `patience`) and removes its registration.
ServiceResult uninstallService(const std::string& name, std::chrono::milliseconds patience);
// Starts or stops (without waiting) the registered service `name`.
ServiceResult startService(const std::string& name);
ServiceResult stopService(const std::string& name);
// Stops a running service `name` and waits up to `patience` for it; ok when it is not running
// (then `message` is empty when there was nothing to stop).
ServiceResult stopServiceAndWait(const std::string& name, std::chrono::milliseconds patience);
ServiceState serviceState(const std::string& name);

// Runs `serve` as the service `name` under the manager: the manager hears that it runs, its stop
// and shutdown controls come to StopRequests as Ctrl-C would, and serve's status ends it (not 0:
// a failure, after which the manager restarts it). Returns serve's status, or nullopt when the
// process was not started by the manager (nothing has been run then).
std::optional<int> runAsService(const std::string& name, const std::function<int()>& serve);

}  // namespace platform
