// The application behind the host: the page registry, the carried document root and the
// dispatcher, built once before the server starts.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Host.h"
#include "HttpServer/CarriedFiles.h"
#include "HttpServer/Dispatcher.h"
#include "HttpServer/Registry.h"
#include "pages/Site.h"
#include "store/LogIndexer.h"

namespace HttpServer {
class Request;
class Response;
}  // namespace HttpServer

namespace host {

// The settings of `config` that the pages read.
pages::SiteSettings siteSettings(const Config& config);

class Application {
 public:
  Application(std::filesystem::path home, std::function<pages::SiteSettings()> settings,
              std::time_t carriedTime = HttpServer::builtInFilesTime());
  // The application on a site the caller built (tests give it their clock and sign-in delay).
  explicit Application(pages::Site site, std::time_t carriedTime = HttpServer::builtInFilesTime());
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Answers one request: dispatches "/wwwroot" followed by the request path.
  void dispatch(HttpServer::Response& response, HttpServer::Request& request) const;

  // Whether the page that dispatch() would run for `request` takes a body (the server's
  // ServerOptions::takesBody).
  bool takesBody(const HttpServer::Request& request) const;

  // Adds a page beside the application's; only before the server starts.
  void addPage(const std::string& path, HttpServer::Registry::Page page);

  const pages::Site& site() const { return site_; }

 private:
  pages::Site site_;
  HttpServer::Registry registry_;
  std::string helpPage_;  // help.html with the site's name, when it is not the default
  std::vector<HttpServer::CarriedFile> files_;
  HttpServer::CarriedFiles carried_;
  HttpServer::Dispatcher dispatcher_;
};

// The host serving the application, reporting to `front`: what either front runs.
class Service {
 public:
  Service(const std::filesystem::path& home, HostFront& front);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  Host& host() { return host_; }

 private:
  std::unique_ptr<Application> application_;    // reads the settings of the host's last start
  std::unique_ptr<store::LogIndexer> indexer_;  // ends before the connections close
  Host host_;                                   // declared last: its thread ends first
};

}  // namespace host
