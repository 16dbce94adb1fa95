// A site for page tests: the program's own host and application, served in-process from a
// temporary home that holds vazur.db and webserver.ini, with a session store and a sign-in delay
// on a clock the test moves. Requests are raw HTTP over a socket. Beside it, what the page tests
// expect alike: status lines, content types, the services' JSON replies, the password digest. For
// tests only.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <latch>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Application.h"
#include "Host.h"
#include "HttpServer/Md5.h"
#include "HttpServer/PageEnv.h"
#include "HttpServer/Registry.h"
#include "HttpServer/SessionStore.h"
#include "HttpServer/UrlCodec.h"
#include "TestHost.h"
#include "TestServer.h"
#include "pages/Site.h"
#include "store/Database.h"
#include "store/Schema.h"
#include "store/Statements.h"

namespace testing_support {

// ---- What page tests expect ----

inline constexpr const char* kOk = "HTTP/1.1 200 OK";
inline constexpr const char* kFound = "HTTP/1.1 302 Moved Temporarily";
inline constexpr const char* kHtml = "text/html; charset=UTF-8";
inline constexpr const char* kJson = "text/json; charset=UTF-8";

// A service's JSON reply as the pages write it (the pretty form).
inline std::string jsonReply(const std::string& result, const std::string& alert = "") {
  if (alert.empty()) return "{\r\n    \"result\":\"" + result + "\"\r\n}";
  return "{\r\n    \"alert\":\"" + alert + "\",\r\n    \"result\":\"" + result + "\"\r\n}";
}
inline std::string errorReply(const std::string& alert) { return jsonReply("error", alert); }
inline const std::string kSuccess = jsonReply("success");
inline const std::string kTimeout = jsonReply("timeout");

// The digest an operator's password is stored as: MD5 of staff number, password and "tovel".
inline std::string passwordDigest(const std::string& cid, const std::string& password) {
  return HttpServer::md5Hex(cid + password + "tovel");
}

// Noon local time of the day `year`-`month`-`day`: a fixed clock for the pages.
inline std::time_t localNoon(int year, int month, int day) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

// ---- Requests and the site ----

// The body of a URL-encoded form with `fields` in their order.
inline std::string formBody(std::initializer_list<std::pair<std::string, std::string>> fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += HttpServer::percentEncode(name) + '=' + HttpServer::percentEncode(value);
  }
  return body;
}

// The session id of the answer's "Set-Cookie:VEXASESSID=" line, or "".
inline std::string sessionIdOf(const Answer& answer) {
  constexpr std::string_view kLine = "Set-Cookie:VEXASESSID=";
  std::size_t at = answer.head.find(kLine);
  if (at == std::string::npos) return "";
  at += kLine.size();
  return answer.head.substr(at, answer.head.find(';', at) - at);
}

struct PageSiteOptions {
  std::optional<std::string> adminPasswordSetting;  // what the setting gives the pages
  bool createTables = true;  // false: no tables (a page that opens vazur.db makes it empty)
  std::int64_t overdueDaysSetting = 0;  // what the setting gives; 0: off
  bool reportsSetting = false;
  std::optional<std::time_t> now;  // the pages' clock; nullopt: the system's
  // Pages of the test's own beside the application's, for helpers that pages call.
  std::vector<std::pair<std::string, HttpServer::Registry::Page>> extraPages;
  std::string extraIni;  // more lines of section [SERVER] of webserver.ini ("trustproxy=1\n")
  HttpServer::ServerLimits limits;  // of the host's server
};

class PageSite {
 public:
  explicit PageSite(PageSiteOptions options = {}) : sessions_([this] { return now_.load(); }) {
    if (options.createTables) store::initSchema(*db());
    std::string ini = "[SERVER]\nport=0\n";
    if (options.adminPasswordSetting)
      ini += "adminpassword=" + *options.adminPasswordSetting + "\n";
    if (options.overdueDaysSetting) {
      ini += "overduedays=" + std::to_string(options.overdueDaysSetting) + "\n";
    }
    if (options.reportsSetting) ini += "reports=1\n";
    home_.write("webserver.ini", ini + options.extraIni);

    pages::Site site{.home = home_.path(),
                     .settings = [this] { return host::siteSettings(host_->config()); }};
    site.signInDelay = std::make_shared<pages::SignInDelay>([this] { return now_.load(); });
    if (options.now) site.clock = [now = *options.now] { return now; };
    // The host first: the application reads the settings it holds while being made.
    host_ = std::make_unique<host::Host>(
        home_.path(), front_, [this](HttpServer::Response& response, HttpServer::Request& request) {
          application_->dispatch(response, request);
        });
    // No program time: the carried files' dates stay those of the golden answers.
    application_ = std::make_unique<host::Application>(std::move(site), 0);
    for (auto& [path, page] : options.extraPages) application_->addPage(path, std::move(page));
    host_->serverOptions.sessions = &sessions_;
    host_->serverOptions.limits = options.limits;
    host_->serverOptions.takesBody = [this](const HttpServer::Request& request) {
      return application_->takesBody(request);
    };
    host_->start();
    port_ = front_.waitForStart();
    if (port_ == 0) throw std::runtime_error("page site did not start: " + front_.error);
  }

  // A connection of the test's own to the site's vazur.db.
  std::unique_ptr<store::Database> db() const {
    return store::Database::openDatabase(home_.path() / "vazur.db");
  }

  // Adds record book `cid` named `name`, with an identity and a mobile number.
  void addBook(const std::string& cid, const std::string& name) const {
    db()->exec(store::sql::kAddBook,
               {cid, std::string("110101199001011234"), name, std::string("13800000000")});
  }

  HttpServer::SessionStore& sessions() { return sessions_; }
  // The connections the pages use.
  store::ConnectionPool& databases() { return *application_->site().databases; }
  const std::filesystem::path& home() const { return home_.path(); }
  std::uint16_t port() const { return port_; }
  host::Host& host() { return *host_; }

  // Moves the clock of the sessions and the sign-in delay on by `millis`.
  void advanceClock(std::int64_t millis) { now_ += millis; }

  // A session made directly in the store, holding the values given (nullopt: key not set).
  std::string session(std::optional<std::string> admin,
                      std::optional<std::string> operatorName = std::nullopt) {
    std::string id = HttpServer::newSessionId();
    sessions_.setSession(id, "admin", admin);
    sessions_.setSession(id, "operator", operatorName);
    return id;
  }

  // The administrator's session: "admin" is "Admin" and "role" says administrator.
  std::string adminSession() {
    std::string id = session("Admin");
    sessions_.setSession(id, "role", "administrator");
    return id;
  }

  // The value of `key` in session `id` now.
  std::string sessionValue(const std::string& id, const std::string& key) {
    return sessions_.getSession(id, key);
  }

  // The raw answer to `method` `target`, sending session `sessionId` unless it is empty and, when
  // `form` is given, that URL-encoded form body.
  std::string raw(const std::string& method, const std::string& target,
                  const std::string& sessionId = "",
                  const std::optional<std::string>& form = std::nullopt,
                  const std::string& contentType = "application/x-www-form-urlencoded") {
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: test\r\n";
    if (!sessionId.empty()) request += "Cookie: VEXASESSID=" + sessionId + "\r\n";
    if (form) {
      request += "Content-Type: " + contentType +
                 "\r\nContent-Length: " + std::to_string(form->size()) + "\r\n\r\n" + *form;
    } else {
      request += "\r\n";
    }
    return testing_support::exchange(port_, request);
  }

  Answer get(const std::string& target, const std::string& sessionId = "") {
    return parseAnswer(raw("GET", target, sessionId));
  }

  Answer post(const std::string& target, const std::string& form,
              const std::string& sessionId = "") {
    return parseAnswer(raw("POST", target, sessionId, form));
  }

  // Posts `forms[i]` to `target` from forms.size() threads released together; the answers'
  // bodies, in the order of `forms`.
  std::vector<std::string> postAtOnce(const std::string& target,
                                      const std::vector<std::string>& forms,
                                      const std::string& sessionId) {
    std::vector<std::string> bodies(forms.size());
    std::latch start(static_cast<std::ptrdiff_t>(forms.size()));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < forms.size(); ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        bodies[i] = post(target, forms[i], sessionId).body;
      });
    }
    for (auto& thread : threads) thread.join();
    return bodies;
  }

 private:
  TempDir home_;
  std::atomic<std::int64_t> now_{1000000};
  HttpServer::SessionStore sessions_;
  std::unique_ptr<host::Application> application_;
  RecordingFront front_;
  std::unique_ptr<host::Host> host_;  // last: stopped before the rest goes
  std::uint16_t port_ = 0;
};

}  // namespace testing_support
