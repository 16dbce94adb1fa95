/*
 * Joins the page registry, the carried files and the dispatcher into one application, and ties it
 * to the host's start and stop. A request comes from the host through Service's callback to
 * dispatch(), which picks a session store and hands the prefixed path to the dispatcher. Settings
 * are read through a function that asks the host for its current config, so a restart picks up a
 * changed webserver.ini; only the name in the help page stays as it was at construction.
 */
#include "Application.h"

#include <iostream>
#include <kainjow/mustache.hpp>

#include "HomeSetup.h"
#include "HttpServer/MediaTypes.h"
#include "HttpServer/PageEnv.h"
#include "HttpServer/SessionStore.h"
#include "platform/Files.h"

namespace host {

pages::SiteSettings siteSettings(const Config& config) {
  return pages::SiteSettings{
      config.adminPassword,
      config.overdueDays,
      config.reports,
      config.siteName,
      store::BackupSettings{.folder = platform::pathFromUtf8(config.backupDir),
                            .hour = config.backupHour,
                            .keep = config.backupKeep},
      config.labelSheet};
}

namespace {

constexpr std::string_view kHelpPath = "/wwwroot/help.html";

// The carried files, with help.html naming the site as `siteName` where it names the default;
// `helpPage` keeps that text.
std::vector<HttpServer::CarriedFile> carriedFiles(const std::string& siteName,
                                                  std::string& helpPage) {
  std::vector<HttpServer::CarriedFile> files(HttpServer::builtInFiles().begin(),
                                             HttpServer::builtInFiles().end());
  if (siteName == pages::kDefaultSiteName) return files;
  const std::string from = pages::kDefaultSiteName;
  // The name goes into HTML text, so "A&B" must be inserted as "A&amp;B".
  const std::string to = kainjow::mustache::html_escape<std::string>(siteName);
  for (HttpServer::CarriedFile& file : files) {
    if (file.path != kHelpPath) continue;
    helpPage.assign(file.content);
    // The search resumes behind the inserted text. A site name that contains the default, such as
    // the default with a town in front, would otherwise be found again inside its own replacement
    // and the loop would never end.
    for (std::size_t at = helpPage.find(from); at != std::string::npos;
         at = helpPage.find(from, at + to.size())) {
      helpPage.replace(at, from.size(), to);
    }
    // Set only after the loop, because replace() can move the buffer of helpPage.
    file.content = helpPage;
    file.gzip = {};  // the build compressed the page with the default name
  }
  return files;
}

}  // namespace

Application::Application(std::filesystem::path home, std::function<pages::SiteSettings()> settings,
                         std::time_t carriedTime)
    : Application(pages::Site{.home = std::move(home), .settings = std::move(settings)},
                  carriedTime) {}

Application::Application(pages::Site site, std::time_t carriedTime)
    : site_(std::move(site)),
      // The help page takes the name the settings give when the program starts.
      files_(carriedFiles(pages::siteSettings(site_).siteName, helpPage_)),
      carried_(files_),
      dispatcher_(site_.home, registry_, carried_, HttpServer::MediaTypes::platform(),
                  carriedTime) {
  if (!site_.backups) {
    // The callbacks capture copies of the settings function and the home, not this object, since
    // the shared schedule may outlive it. With no settings function, the default BackupSettings
    // apply.
    site_.backups = std::make_shared<store::BackupSchedule>(
        site_.home / "vazur.db",
        [settings = site_.settings] {
          return settings ? settings().backup : store::BackupSettings{};
        },
        [home = site_.home](const std::string& record) { appendErrorRecord(home, record); },
        site_.clock);
  }
  // Runs after the schedule is set, so the pages are registered with a site that has one.
  pages::registerPages(registry_, site_);
}

void Application::addPage(const std::string& path, HttpServer::Registry::Page page) {
  registry_.add(path, std::move(page));
}

void Application::dispatch(HttpServer::Response& response, HttpServer::Request& request) const {
  HttpServer::SessionStore& sessions =
      request.sessions ? *request.sessions : HttpServer::SessionStore::process();
  HttpServer::PageEnv env(request, response, sessions);
  dispatcher_.loadcode(env, "/wwwroot" + request.path);
}

bool Application::takesBody(const HttpServer::Request& request) const {
  return dispatcher_.takesBody("/wwwroot" + request.path);
}

Service::Service(const std::filesystem::path& home, HostFront& front)
    : host_(home, front, [this](HttpServer::Response& response, HttpServer::Request& request) {
        application_->dispatch(response, request);
      }) {
  host_.prepareStart = [this, home] {
    return prepareHome(home, [this](const std::string& note) { host_.writeErrorNote(note); });
  };
  // Made in the body, not the initializer list: building the application already reads the site
  // name through host_, which is declared last and so is constructed last.
  application_ =
      std::make_unique<Application>(home, [this] { return siteSettings(host_.config()); });
  host_.serverOptions.takesBody = [this](const HttpServer::Request& request) {
    return application_->takesBody(request);
  };
  // The backups run while the server serves: a stopped service leaves the database alone.
  host_.serving = [this, home] {
    application_->site().backups->start();
    // Only once the start has made a missing database whole, which the indexer would else race.
    if (!indexer_) {
      // The host calls serving at each start, so the check above keeps one indexer across
      // restarts; stopped ends only the backups.
      indexer_ = std::make_unique<store::LogIndexer>(
          application_->site().databases, home / "vazur.db",
          [](const std::string& line) { std::cout << "recordbook: " << line << std::endl; },
          [this](const std::string& line) { host_.writeErrorNote(line); });
    }
  };
  host_.stopped = [this] { application_->site().backups->stop(); };
}

}  // namespace host
