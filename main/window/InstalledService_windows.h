// The service of the service manager as the control window drives it when one is installed: the
// window then starts no server of its own; Start and Stop go to the manager, and a watching
// thread reports the service's state to the window as a server thread would.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "Host.h"
#include "HostController.h"

namespace host {

class InstalledService : public ServiceThread {
 public:
  // `name` is the service's; `home` the window's, whose error log records failed starts.
  InstalledService(std::string name, std::filesystem::path home, HostFront& front);
  ~InstalledService() override;
  InstalledService(const InstalledService&) = delete;
  InstalledService& operator=(const InstalledService&) = delete;

  // Whether a service of that name is installed.
  static bool installed(const std::string& name);

  // Has the manager start the service (unless it runs) and watches it until it stops.
  void start() override;
  // Has the manager stop the service; the watching thread sees it end.
  void stop() override;
  // Whether the watching thread still follows a service that has not stopped.
  bool threadAlive() const override { return watching_; }
  void writeErrorLog(const std::string& errorText) const override;
  // The service runs on when the window ends.
  bool outlivesWindow() const override { return true; }

  // Ends the watching thread and leaves the service as it is.
  void detach();

 private:
  void watch();

  std::string name_;
  std::filesystem::path home_;
  HostFront& front_;
  std::atomic<bool> watching_{false};
  std::atomic<bool> detached_{false};
  std::thread watcher_;
};

}  // namespace host
