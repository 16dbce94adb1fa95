#include "Host.h"

#include <chrono>
#include <ctime>
#include <mutex>

#include "Forwarded.h"
#include "HttpServer/HttpDate.h"
#include "HttpServer/Request.h"
#include "HttpServer/Response.h"
#include "HttpServer/SessionStore.h"
#include "HttpServer/Text.h"
#include "HttpServer/UrlCodec.h"
#include "HttpServer/net/SocketError.h"
#include "SameOrigin.h"
#include "platform/Files.h"
#include "platform/Time.h"

namespace host {

namespace {

// With a queue of one, a browser's handful of parallel connections already overflows it and the
// dropped ones wait a second or more for their retry.
constexpr int kListenBacklog = 128;
constexpr std::size_t kMaxLoggedBodyBytes = 1024;

// Appends `text` to `file` in one write; a file that cannot be opened is skipped. A write cut
// short (a full disk) is taken back, so that the file never ends in half a line.
void appendToFile(const std::filesystem::path& file, const std::string& text) {
  // One append at a time, so that taking a short one back cannot cut off another's line.
  static std::mutex appending;
  std::lock_guard lock(appending);
  platform::appendOnce(file, text);
}

// The fields whose values the request log keeps: what traces a request (the page, the staff
// and book numbers, the action and row), never a person's ID number, phone, name or a password.
bool keptInLog(std::string_view name) {
  static constexpr std::string_view kKept[] = {
      "page", "action", "id", "cid", "bookid", "borrowerid", "format", "overdue", "username"};
  for (const std::string_view kept : kKept) {
    if (HttpServer::iequals(name, kept)) return true;
  }
  return false;
}

}  // namespace

std::string maskPasswords(std::string_view params) {
  std::string out;
  out.reserve(params.size());
  for (bool first = true; first || !params.empty(); first = false) {
    std::size_t amp = params.find('&');
    std::string_view piece = params.substr(0, amp);
    params = amp == std::string_view::npos ? std::string_view() : params.substr(amp + 1);
    if (!first) out += '&';
    std::size_t eq = piece.find('=');
    std::optional<std::string> name =
        eq == std::string_view::npos ? std::nullopt : HttpServer::urlDecode(piece.substr(0, eq));
    if (name && !keptInLog(*name)) {
      out.append(piece.substr(0, eq + 1)).append("***");
    } else {
      out.append(piece);
    }
    if (amp == std::string_view::npos) break;
  }
  return out;
}

std::string requestLogLine(const std::string& time, const std::string& client,
                           const std::string& method, const std::string& target,
                           const std::string& body, const std::string& status, long long millis) {
  std::size_t question = target.find('?');
  std::string maskedTarget = question == std::string::npos
                                 ? target
                                 : target.substr(0, question + 1) +
                                       maskPasswords(std::string_view(target).substr(question + 1));
  // Control bytes of the request are escaped, so that one request is always one line.
  using HttpServer::percentEncodeControls;
  return time + " " + client + " " + percentEncodeControls(method) + ":" +
         percentEncodeControls(maskedTarget) + " " + percentEncodeControls(maskPasswords(body)) +
         " " + status + " " + std::to_string(millis) + "ms\r\n";
}

std::string failureLogLine(const std::string& time, const std::string& client,
                           const std::string& path, const std::string& reason) {
  using HttpServer::percentEncodeControls;
  return time + " " + client + " " + percentEncodeControls(path) + " " +
         percentEncodeControls(reason) + "\r\n";
}

Host::Host(std::filesystem::path home, HostFront& front, Dispatch dispatch)
    : home_(std::move(home)),
      logFolder_(platform::utf8Name(home_ / "log")),
      logFiles_(home_ / "log"),
      front_(front),
      dispatch_(std::move(dispatch)),
      config_(readConfig(home_ / "webserver.ini")) {}

Host::~Host() {
  stop();
  join();
}

void Host::start() {
  if (alive_) return;
  join();
  {
    std::lock_guard lock(mutex_);
    stopAsked_ = false;
  }
  alive_ = true;
  thread_ = std::thread([this] {
    runserver();
    alive_ = false;
  });
}

void Host::join() {
  if (thread_.joinable()) thread_.join();
}

void Host::stop() {
  if (!alive_) return;
  std::string url;
  std::uint16_t port;
  std::string host;
  {
    std::lock_guard lock(mutex_);
    url = serverUrl_;
    port = serverPort_;
    host = serverHost_;
    stopAsked_ = true;
  }
  if (url.empty()) return;
  if (const int error = HttpServer::stopServer(url, port, host); error != 0) {
    writeErrorNote(std::string(kStopWakeUpFailedText) + "\r\n" +
                   HttpServer::socketErrorText(error));
  }
}

Config Host::config() const {
  std::lock_guard lock(mutex_);
  return config_;
}

void Host::runserver() {
  Config config = readConfig(home_ / "webserver.ini");
  {
    std::lock_guard lock(mutex_);
    config_ = config;
    serverUrl_.clear();
  }
  trustProxy_ = config.trustProxy;
  requestLog_ = config.requestLog;
  logFiles_.keepDays(config.logDays);
  if (prepareStart) {
    if (std::optional<std::string> refusal = prepareStart()) {
      front_.failed(*refusal);
      return;
    }
  }
  HttpServer::ServerOptions options = serverOptions;
  if (config.maxUpload) options.limits.maxUploadBytes = *config.maxUpload;
  options.limits.maxConnections = config.maxConnections;
  options.home = home_.string();
  if (!options.home.ends_with('/')) options.home += '/';
  // The server's guard catches what a page throws; the host records it.
  options.failed = [this](const HttpServer::Request& request, const std::string& reason) {
    writeFailureLog(client(request), request.path, reason);
  };
  options.answered = [this](HttpServer::Request& request, const HttpServer::Response& response,
                            std::int64_t millis) { writeRequestLog(request, response, millis); };
  std::string error;
  int errorNumber = 0;
  auto server = HttpServer::Server::create(config.ip, config.port, kListenBacklog, options, error,
                                           &errorNumber);
  if (!server) {
    // A taken port is the one failure an office meets: say what to do, where.
    if (errorNumber == HttpServer::kAddressInUse) {
      error = "端口 " + std::to_string(config.port) + " 已被其他程序占用，请在 ";
      error += platform::utf8Name(home_ / "webserver.ini");
      error += " 中修改 port";
    }
    front_.failed(error);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (stopAsked_) return;
    serverUrl_ = server->getUrl();
    serverPort_ = server->getLocalIp().port;
    const std::string& bound = server->getLocalIp().address;
    serverHost_ = bound == "0.0.0.0" ? "localhost" : bound;
  }
  if (serving) serving();
  front_.geturl(server->getUrl(), server->getLocalIp().port);
  server->run([this](HttpServer::Response& response, HttpServer::Request& request) {
    handle(response, request);
  });
  if (stopped) stopped();
}

void Host::handle(HttpServer::Response& response, HttpServer::Request& request) {
  const std::string* peer = request.env("REMOTE_ADDR");
  if (trustProxy_ && peer && isLoopback(*peer)) applyForwarded(request, response);
  // Before any page runs, so a post from another site changes nothing.
  if (isCrossSitePost(request)) response.errorStatus(403);
  dispatch_(response, request);
}

std::string Host::client(const HttpServer::Request& request) const {
  const std::string* peer = request.env("REMOTE_ADDR");
  if (trustProxy_ && peer && isLoopback(*peer)) {
    if (std::optional<std::string> forwarded = forwardedFor(request)) return *forwarded;
  }
  return peer ? *peer : "";
}

void Host::writeRequestLog(HttpServer::Request& request, const HttpServer::Response& response,
                           std::int64_t millis) const {
  if (!requestLog_ || !logFolderExists()) return;
  std::time_t now = std::time(nullptr);
  const std::optional<std::string>& body = request.postData();
  // The start of a body tells what was sent; all of it would let anyone fill the disk.
  const std::string logged = body ? body->substr(0, kMaxLoggedBodyBytes) : std::string();
  logFiles_.appendRequest(requestLogLine(HttpServer::formatLocalDateTime(now), client(request),
                                         request.method, request.uri, logged, response.status,
                                         millis));
}

bool Host::logFolderExists() const { return platform::isFolder(logFolder_); }

void Host::writeFailureLog(const std::string& client, const std::string& path,
                           const std::string& reason) const {
  if (!logFolderExists()) return;
  logFiles_.appendFailure(
      failureLogLine(HttpServer::formatLocalDateTime(std::time(nullptr)), client, path, reason));
}

void Host::writeErrorLog(const std::string& errorText) const {
  writeErrorRecord(std::string(kStartFailedText) + "\r\n" + errorText);
}

void Host::writeErrorNote(const std::string& text) const { writeErrorRecord(text); }

void Host::writeErrorRecord(const std::string& text) const { appendErrorRecord(home_, text); }

void appendErrorRecord(const std::filesystem::path& home, const std::string& text) {
  // ISO date and time, the same on every platform and in every locale.
  const std::string date = HttpServer::formatLocalDateTime(std::time(nullptr));
  appendToFile(home / "error.log",
               std::string(50, '*') + "\r\n" + date + "\r\n" + text + "\r\n\r\n");
}

}  // namespace host
