#include "Application.h"

#include "HttpServer/MediaTypes.h"
#include "HttpServer/PageEnv.h"
#include "HttpServer/SessionStore.h"
#include "platform/Files.h"

namespace host {

std::time_t programFileTime() {
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(platform::executablePath(), ec);
  if (ec) return 0;
  return std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
}

Application::Application(std::filesystem::path home, std::function<pages::SiteSettings()> settings,
                         std::time_t programTime)
    : site_{.home = home, .settings = std::move(settings)},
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
  application_ = std::make_unique<Application>(home, [this] {
    const Config& config = host_.config();
    return pages::SiteSettings{config.adminPassword, config.overdueDays, config.reports};
  });
}

}  // namespace host
