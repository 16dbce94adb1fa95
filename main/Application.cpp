#include "Application.h"

#include <sys/stat.h>

#include "HttpServer/MediaTypes.h"
#include "HttpServer/PageEnv.h"
#include "HttpServer/SessionStore.h"

namespace host {

std::time_t programFileTime() {
  struct stat info {};
  return ::stat("/proc/self/exe", &info) == 0 ? info.st_mtime : 0;
}

Application::Application(std::filesystem::path home,
                         std::function<std::optional<std::string>()> adminPasswordSetting,
                         std::function<std::int64_t()> overdueDaysSetting,
                         std::function<bool()> reportsSetting, std::time_t programTime)
    : site_{.home = home,
            .adminPasswordSetting = std::move(adminPasswordSetting),
            .overdueDaysSetting = std::move(overdueDaysSetting),
            .reportsSetting = std::move(reportsSetting)},
      carried_(HttpServer::builtInFiles()),
      dispatcher_(home, registry_, carried_, HttpServer::MediaTypes::platform(), programTime) {
  pages::registerPages(registry_, site_);
}

void Application::dispatch(HttpServer::Response& response, HttpServer::Request& request) const {
  HttpServer::SessionStore& sessions =
      request.sessions ? *request.sessions : HttpServer::SessionStore::process();
  HttpServer::PageEnv env(request, response, sessions);
  dispatcher_.loadcode(env, "/wwwroot" + request.path);
}

Service::Service(const std::filesystem::path& home, HostFront& front)
    : host_(home, front, [this](HttpServer::Response& response, HttpServer::Request& request) {
        application_->dispatch(response, request);
      }) {
  application_ = std::make_unique<Application>(
      home, [this] { return host_.config().adminPassword; },
      [this] { return host_.config().overdueDays; }, [this] { return host_.config().reports; });
}

}  // namespace host
