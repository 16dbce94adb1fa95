// The HTTP server: one listening IPv4 socket, an accept loop that gathers each connection's
// request head without a thread, and worker threads that each take a connection whose head has
// arrived, read its one request, run the application's handler and close the connection. Create
// it on one thread and run it there; any thread may stop it through the stop protocol.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "HttpServer/net/Socket.h"

namespace HttpServer {

class Request;
class Response;
class SessionStore;

// Limits of one connection.
struct ServerLimits {
  std::chrono::milliseconds headDeadline{15000};  // request line and header block, from accept
  std::chrono::milliseconds bodyStall{30000};     // longest wait for the next body bytes
  std::chrono::milliseconds bodyDeadline{60000};  // a whole form body, from its first read
  std::chrono::milliseconds sendStall{30000};     // longest wait for the client to take bytes
  std::size_t maxConnections = 1000;              // open at once; more are closed unanswered
  std::size_t maxRequestLineBytes = 8 * 1024;
  std::size_t maxHeaderBlockBytes = 64 * 1024;
  std::size_t maxFormBodyBytes = 1024 * 1024;
  std::uint64_t maxUploadBytes = 16 * 1024 * 1024;  // multipart bodies; more is answered 413
  std::size_t threadStackBytes = 256 * 1024;        // of each worker
  // How long a stop waits for the requests in flight before it cuts off the connections that
  // still wait for their client.
  std::chrono::milliseconds stopGrace{3000};
};

struct ServerOptions {
  std::string home;                  // the program directory, absolute, with a trailing "/"
  SessionStore* sessions = nullptr;  // nullptr: the process-wide store
  ServerLimits limits;
  // Told on the connection's thread why the application failed (anything but the end-of-page
  // signal); the client gets only what was written before. Empty: the failure goes unrecorded.
  std::function<void(const Request&, const std::string& reason)> failed;
  // Told on the connection's thread, after `failed`, of every request that reached the
  // application, failed or not, with how long it ran (milliseconds, `failed` included), before
  // the answer ends. Empty: nothing is told.
  std::function<void(Request&, const Response&, std::int64_t millis)> answered;
};

class Server {
 public:
  // Called on the connection's thread for every request that reaches the application. The
  // server's guard catches what escapes it: the end-of-page signal ends it, anything else goes
  // to ServerOptions::failed.
  using App = std::function<void(Response&, Request&)>;

  // A server bound to `ip` (nullopt: all interfaces; dotted text; or a host name) and `port`
  // (nullopt: any free port), listening with `backlog` (nullopt: 1). On failure, nullptr, the
  // socket layer's error text in `error` and, where asked, its number (SocketError.h) in
  // `*errorNumber`. The running flag of getUrl() is raised here, not in
  // run(), so a stop that comes before run() is not lost.
  static std::unique_ptr<Server> create(const std::optional<std::string>& ip,
                                        std::optional<std::uint16_t> port,
                                        std::optional<int> backlog, ServerOptions options,
                                        std::string& error, int* errorNumber = nullptr);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // "http://<address>:<port>", with "localhost" for all interfaces; the key of the running flag.
  const std::string& getUrl() const { return url_; }

  // The bound address and the real port.
  const net::Endpoint& getLocalIp() const { return bound_; }

  // Serves connections with `app` until the running flag of getUrl() is cleared and the next
  // connection arrives (the stop protocol). Returns once no connection can call `app` any more:
  // requests in flight get the stop grace to finish, then waits for their client are cut off.
  void run(App app);

  // Accepts connections and hands each valid one to `handler` until it returns false; then the
  // listening socket is closed.
  void forever(const std::function<bool(net::Socket)>& handler);

 private:
  Server(net::Socket listener, net::Endpoint bound, ServerOptions options);

  net::Socket listener_;
  net::Endpoint bound_;
  std::string url_;
  ServerOptions options_;
};

// The process-wide running flags, keyed by server URL. Each read and write is atomic.
void setRunningFlag(const std::string& key, bool running);
bool runningFlag(const std::string& key);

// The stop protocol: clears the running flag of `url`, then wakes the accept loop with a
// connection to `host`:`port` (a server bound to one address is not reached through localhost).
// Returns 0, or the Windows Sockets number of why no wake-up connection could be made; the loop
// then sees the flag by itself within Acceptors::kIdleEnd.
int stopServer(const std::string& url, std::uint16_t port, const std::string& host = "localhost");

}  // namespace HttpServer
