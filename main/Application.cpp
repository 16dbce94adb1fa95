#include "Application.h"

#include "HttpServer/MediaTypes.h"
#include "HttpServer/PageEnv.h"
#include "HttpServer/SessionStore.h"

namespace host {

Application::Application(std::filesystem::path home, std::function<pages::SiteSettings()> settings,
                         std::time_t carriedTime)
    : site_{.home = home, .settings = std::move(settings)},
      carried_(HttpServer::builtInFiles()),
      dispatcher_(home, registry_, carried_, HttpServer::MediaTypes::platform(), carriedTime) {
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
