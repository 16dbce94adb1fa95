// The service host: runs the HTTP server on a thread of its own, dispatches every request into
// the document root and keeps the request and error logs. Start and Stop are called from the
// front's thread; the server thread reports back only through the front's two commands.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Config.h"
#include "HostController.h"
#include "HttpServer/Server.h"
#include "LogFiles.h"

namespace HttpServer {
class Request;
class Response;
}  // namespace HttpServer

namespace host {

// What shows the service state: the control window or the console. Both commands are called on
// the server thread and return only when the front has handled them.
class HostFront {
 public:
  virtual ~HostFront() = default;
  // The server was created and is about to accept.
  virtual void geturl(const std::string& url, std::uint16_t port) = 0;
  // The server could not be created.
  virtual void failed(const std::string& errorText) = 0;
};

class Host : public ServiceThread {
 public:
  using Dispatch = std::function<void(HttpServer::Response&, HttpServer::Request&)>;

  // `home` is the program directory; `dispatch` answers one request (inside the server's guard).
  Host(std::filesystem::path home, HostFront& front, Dispatch dispatch);
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  ~Host() override;

  // Starts the server thread unless it is still alive.
  void start() override;
  // The stop protocol for the running server; the server thread then ends by itself.
  void stop() override;
  // Whether the server thread is still running.
  bool threadAlive() const override { return alive_; }
  // Waits for the server thread to end.
  void join();

  // The server thread body: reads the port, creates the server, reports, serves until stopped.
  void runserver();

  // The per-request handler: the proxy's view, the cross-site check, then dispatch. What it
  // throws is the server's guard's to catch; the host records it (writeFailureLog) and then
  // writes the request-log line.
  void handle(HttpServer::Response& response, HttpServer::Request& request);

  // Appends the error-log record of a failed start to "error.log".
  void writeErrorLog(const std::string& errorText) const override;

  // Appends the line of a request that failed inside (time, `client`, `path`, `reason`) to
  // log/kFailureLogName while the log folder exists: what the client never sees.
  void writeFailureLog(const std::string& client, const std::string& path,
                       const std::string& reason) const;

  // What the last server start read from "webserver.ini"; before the first, what the host read
  // when it was made.
  Config config() const;

  const std::filesystem::path& home() const { return home_; }

  // Appends an error-log record of `text` that is no failed start.
  void writeErrorNote(const std::string& text) const;

  // Lets tests run the server on another session store or with shorter limits.
  HttpServer::ServerOptions serverOptions;

  // Called on the server thread at each start before the server is made; an error text stops
  // the start with it, as a server that cannot be made does. Empty: nothing to prepare.
  std::function<std::optional<std::string>()> prepareStart;

  // Called on the server thread once the server is made, before it accepts, and once it has
  // stopped serving. Empty: nothing to do.
  std::function<void()> serving;
  std::function<void()> stopped;

 private:
  bool logFolderExists() const;
  // The address a log line names: the one the trusted proxy reports, or the peer's.
  std::string client(const HttpServer::Request& request) const;
  // Appends the request-log line of a request the application ran `millis` for.
  void writeRequestLog(HttpServer::Request& request, const HttpServer::Response& response,
                       std::int64_t millis) const;
  void writeErrorRecord(const std::string& text) const;

  std::filesystem::path home_;
  std::string logFolder_;      // home_ / "log", made once: it is checked for every request
  mutable LogFiles logFiles_;  // the request and failure logs in it
  HostFront& front_;
  Dispatch dispatch_;
  std::thread thread_;
  std::atomic<bool> alive_{false};
  std::atomic<bool> trustProxy_{false};  // the running server's trustproxy setting
  std::atomic<bool> requestLog_{true};   // the running server's requestlog setting
  mutable std::mutex mutex_;             // guards the values below
  Config config_;
  std::string serverUrl_;
  std::uint16_t serverPort_ = 80;
  std::string serverHost_ = "localhost";  // where the stop protocol's wake-up connection goes
  bool stopAsked_ = false;                // a stop that came before the server's URL was known
};

// The error-log note of a stop that could not connect to the service to wake it (it then stops
// by itself a little later), before the socket layer's text.
inline constexpr const char* kStopWakeUpFailedText =
    "停止服务时无法连接到服务，服务稍后自行停止，错误信息：";

// Appends one record of `text` to the home's "error.log": a line of stars, the local time, the
// text. Records of any thread never interleave.
void appendErrorRecord(const std::filesystem::path& home, const std::string& text);

// The file in the log folder that records requests that failed inside.
inline constexpr const char* kFailureLogName = "failures.log";

// The failure-log line of one request (with its CR LF), the control bytes of path and reason
// written as "%XX".
std::string failureLogLine(const std::string& time, const std::string& client,
                           const std::string& path, const std::string& reason);

// The request-log line of one request (with its CR LF), "password" values masked and the control
// bytes of method, target and body written as "%XX".
std::string requestLogLine(const std::string& time, const std::string& client,
                           const std::string& method, const std::string& target,
                           const std::string& body, const std::string& status, long long millis);

// `params` ("a=1&b=2") with the value of every parameter replaced by "***" unless its name (any
// letter case) is one that traces a request: page, action, id, cid, bookid, borrowerid, format,
// overdue, username. Passwords, ID numbers, phones and names of people are never kept.
std::string maskPasswords(std::string_view params);

}  // namespace host
