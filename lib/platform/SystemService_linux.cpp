/*
 * Answers the service calls without contacting systemd: install, uninstall, start and stop fail
 * with a pointer to the README, while the others report that there is nothing to stop, query or
 * run.
 */
#include "platform/SystemService.h"

namespace platform {

namespace {

ServiceResult useSystemd() {
  return {false,
          "here systemd runs the service from its unit: see \"As a service\" in the README\n"
          "此系统上由 systemd 按其服务文件运行本服务，见 README 的 \"As a service\" 一节"};
}

}  // namespace

ServiceResult installService(const ServiceSpec&) { return useSystemd(); }
ServiceResult uninstallService(const std::string&, std::chrono::milliseconds) {
  return useSystemd();
}
ServiceResult startService(const std::string&) { return useSystemd(); }
ServiceResult stopService(const std::string&) { return useSystemd(); }
// Success with an empty message is the header's answer for nothing to stop.
ServiceResult stopServiceAndWait(const std::string&, std::chrono::milliseconds) {
  return {true, ""};
}
ServiceState serviceState(const std::string&) { return {}; }
std::optional<int> runAsService(const std::string&, const std::function<int()>&) {
  return std::nullopt;
}

}  // namespace platform
