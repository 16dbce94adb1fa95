#include "HttpServer/Server.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "HttpServer/Request.h"
#include "HttpServer/Response.h"
#include "HttpServer/SessionStore.h"
#include "HttpServer/Text.h"
#include "HttpServer/Workers.h"
#include "HttpServer/net/Acceptors.h"
#include "HttpServer/net/HeadWaiter.h"
#include "HttpServer/net/Reader.h"
#include "HttpServer/net/SocketError.h"

namespace HttpServer {

namespace {

constexpr std::chrono::milliseconds kAcceptRetryPause{10};
constexpr int kWakeUpTries = 100;
constexpr std::chrono::milliseconds kWakeUpRetryPause{20};
// Above the longest head the reader accepts (line ends included), so that a head handed over
// at this size is refused by the reader, not cut short.
constexpr std::size_t kHeadSlackBytes = 64;

std::mutex flagsMutex;
std::map<std::string, bool> flags;

// The open connections of one run, and the signal that cuts off their waits for the client
// when the run ends.
class Connections {
 public:
  Connections() = default;
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // Readable once the waits are cut off; -1 when no descriptor could be made.
  int cancelFd() const { return cancel_.handle(); }

  // Counts a new connection; false (and nothing counted) when `max` are open.
  bool tryEnter(std::size_t max) {
    std::lock_guard lock(mutex_);
    if (open_ >= max) return false;
    ++open_;
    return true;
  }

  void leave() {
    std::lock_guard lock(mutex_);
    if (--open_ == 0) idle_.notify_all();
  }

  // Waits up to `grace` for every connection to end; then cuts off the waits of the rest, which
  // then end at once, and waits for them.
  void drain(std::chrono::milliseconds grace) {
    std::unique_lock lock(mutex_);
    if (idle_.wait_for(lock, grace, [this] { return open_ == 0; })) return;
    cancel_.raise();
    idle_.wait(lock, [this] { return open_ == 0; });
  }

 private:
  net::CancelSignal cancel_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t open_ = 0;
};

// What a connection thread needs; shared so the threads may outlive the server object.
struct Shared {
  Shared(Server::App app, ServerOptions options)
      : app(std::move(app)), options(std::move(options)) {}

  const Server::App app;
  const ServerOptions options;
  Connections connections;
};

bool isFormPost(const Request& request) {
  if (request.method != "POST" || !request.contentType) return false;
  return toLowerAscii(*request.contentType).find("application/x-www-form-urlencoded") !=
         std::string::npos;
}

// The one guard of a request: runs `step`, which the end-of-page signal ends; any other failure
// is told to `failed`. What a failure says stays in the server: the client gets what was written
// before it.
void guarded(const Request& request, const ServerOptions& options,
             const std::function<void()>& step) {
  try {
    try {
      step();
    } catch (const PageEnd&) {
    } catch (const std::exception& failure) {
      if (options.failed) options.failed(request, failure.what());
    } catch (...) {
      if (options.failed) options.failed(request, "unknown failure");
    }
  } catch (const PageEnd&) {
  }
}

// Runs the application and finishes the answer; every failure ends in an answer or a close.
void answer(Request& request, Response& response, const Server::App& app,
            const ServerOptions& options) {
  std::optional<std::int64_t> appStart;
  guarded(request, options, [&] {
    if (request.badLength) response.errorStatus(400);
    // Refused before any page runs, so nothing of it reaches the disk.
    if (request.uploadTooLarge()) response.errorStatus(413);
    if (isFormPost(request)) {
      if (request.bodyTooLarge()) response.errorStatus(413);
      const auto& body = request.postData();
      // A body cut off by its time-out or by a stop is dropped unanswered; no page sees half
      // a form.
      if (request.aborted()) response.close();
      if (body) request.post = splitParameters(*body, Separator::Form);
    }
    if (request.badPath) response.errorStatus(400);
    if (istartsWith(request.path, "/config/") || istartsWith(request.path, "/lib/")) {
      response.setStatus(403);
    } else {
      appStart = monotonicMillis();
      app(response, request);
    }
  });
  if (appStart && options.answered) {
    const std::int64_t millis = monotonicMillis() - *appStart;
    guarded(request, options, [&] { options.answered(request, response, millis); });
  }
  try {
    response.close(true);
  } catch (...) {
    // Finishing can only fail while reading the rest of the body; the socket still closes.
  }
}

void serveConnection(net::HeadBytes head, Shared& shared) {
  net::Socket& socket = head.socket;
  socket.cancelWith(shared.connections.cancelFd());
  const ServerLimits& limits = shared.options.limits;
  socket.limitSendStall(limits.sendStall);
  net::Reader reader(socket, std::move(head.bytes));
  std::optional<std::string> line = reader.readLine(limits.maxRequestLineBytes, head.deadline);
  if (!line) return;
  std::optional<RequestLine> parts = splitRequestLine(*line);
  if (!parts) return;

  ConnectionInfo info;
  info.documentRoot = shared.options.home;
  if (auto local = socket.localEndpoint()) info.localAddress = local->address;
  if (auto peer = socket.peerEndpoint()) {
    info.remoteAddress = peer->address;
    info.remotePort = peer->port;
  }
  Request request(info, *parts);

  std::optional<std::string> block =
      reader.readHeaderBlock(limits.maxHeaderBlockBytes, head.deadline);
  if (!block) return;
  request.sessions = shared.options.sessions;
  request.attachBody(&reader, {limits.bodyStall, limits.bodyDeadline, limits.maxFormBodyBytes,
                               limits.maxUploadBytes});
  request.parseHeaderBlock(*block);

  Response response(request, socket);
  answer(request, response, shared.app, shared.options);
}

// One connection whose head has arrived, served on the thread that runs it.
class ConnectionTask : public Task {
 public:
  ConnectionTask(net::HeadBytes head, std::shared_ptr<Shared> shared)
      : head_(std::move(head)), shared_(std::move(shared)) {}

  void run() noexcept override {
    try {
      serveConnection(std::move(head_), *shared_);
    } catch (...) {
      // A connection must never take the process down; its socket closes on the way out.
    }
  }

 private:
  net::HeadBytes head_;
  std::shared_ptr<Shared> shared_;
};

// Keeps a connection counted as open while it exists; goes with the connection, answered or
// dropped, so nothing of it calls the application any more.
struct Counted {
  explicit Counted(std::shared_ptr<Shared> shared) : shared(std::move(shared)) {}
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  ~Counted() { shared->connections.leave(); }
  std::shared_ptr<Shared> shared;
};

}  // namespace

void setRunningFlag(const std::string& key, bool running) {
  std::lock_guard lock(flagsMutex);
  flags[key] = running;
}

bool runningFlag(const std::string& key) {
  std::lock_guard lock(flagsMutex);
  auto it = flags.find(key);
  return it != flags.end() && it->second;
}

int stopServer(const std::string& url, std::uint16_t port, const std::string& host) {
  setRunningFlag(url, false);
  // Out of descriptors (a flood of connections), the wake-up cannot be made at once; they come
  // free as the waiting connections end. Meanwhile the accept loop sees the flag by itself.
  int error = 0;
  for (int tries = 0; tries < kWakeUpTries; ++tries) {
    if (net::Socket::connectTo(host, port, error)) return 0;
    if (error != kWsaTooManySockets && error != kWsaNoBufferSpace) return error;
    std::this_thread::sleep_for(kWakeUpRetryPause);
  }
  return error;
}

std::unique_ptr<Server> Server::create(const std::optional<std::string>& ip,
                                       std::optional<std::uint16_t> port,
                                       std::optional<int> backlog, ServerOptions options,
                                       std::string& error, int* errorNumber) {
  int code = 0;
  std::optional<net::Socket> listener =
      net::Socket::listenOn(ip, port.value_or(0), backlog.value_or(1), code);
  std::optional<net::Endpoint> bound;
  if (listener) {
    bound = listener->localEndpoint();
    if (!bound) code = net::lastSocketError();
  }
  if (!listener || !bound) {
    error = socketErrorText(code);
    if (errorNumber) *errorNumber = code;
    return nullptr;
  }
  if (!options.sessions) options.sessions = &SessionStore::process();
  // Accepted connections inherit it: small answers leave at once, with no call per connection.
  listener->setNoDelay();
  // The head then comes with the connection, so it is served with no hand-over.
  listener->deferAccept(1);
  return std::unique_ptr<Server>(new Server(std::move(*listener), *bound, std::move(options)));
}

Server::Server(net::Socket listener, net::Endpoint bound, ServerOptions options)
    : listener_(std::move(listener)), bound_(std::move(bound)), options_(std::move(options)) {
  std::string address = bound_.address == "0.0.0.0" ? "localhost" : bound_.address;
  url_ = "http://" + address + ":" + std::to_string(bound_.port);
  setRunningFlag(url_, true);
}

void Server::forever(const std::function<bool(net::Socket)>& handler) {
  while (listener_.valid()) {
    net::Socket connection = listener_.accept();
    if (!connection.valid()) {
      // Out of descriptors or a connection that died in the queue: try again shortly.
      std::this_thread::sleep_for(kAcceptRetryPause);
      continue;
    }
    if (!handler(std::move(connection))) break;
  }
  listener_.close();
}

void Server::run(App app) {
  auto shared = std::make_shared<Shared>(std::move(app), options_);
  const ServerLimits& limits = options_.limits;
  const std::size_t maxHeadBytes =
      limits.maxRequestLineBytes + limits.maxHeaderBlockBytes + kHeadSlackBytes;
  // Connections slow to send their head wait in the head waiter; once it is there, a worker of
  // the pool serves them.
  Workers workers(0, limits.threadStackBytes);
  net::HeadWaiter slowHeads(maxHeadBytes, [&workers, &shared](net::HeadBytes head) {
    // Without a worker the connection is closed unanswered.
    workers.post(std::make_unique<ConnectionTask>(std::move(head), shared));
  });
  net::Acceptors acceptors(
      listener_, limits.threadStackBytes,
      [&](net::Socket connection) {
        if (!runningFlag(url_)) return false;
        // Beyond the limit a connection is closed at once, and accepting goes on.
        if (!shared->connections.tryEnter(limits.maxConnections)) return true;
        net::HeadBytes head{std::move(connection),
                            {},
                            net::Reader::Clock::now() + limits.headDeadline,
                            std::make_shared<Counted>(shared)};
        // The head has usually arrived with the connection: served right here, with no hand-over.
        if (net::readArrivedHead(head, maxHeadBytes)) {
          // A connection that ended without sending a byte is closed with no further wait.
          if (!head.bytes.empty()) ConnectionTask(std::move(head), shared).run();
        } else {
          slowHeads.add(std::move(head));
        }
        return true;
      },
      [this] { return !runningFlag(url_); });
  acceptors.run();
  // Heads still on their way are dropped; requests in flight get the grace, and the caller may
  // destroy what `app` uses once this returns.
  slowHeads.stop();
  shared->connections.drain(limits.stopGrace);
  acceptors.join();
  listener_.close();
}

}  // namespace HttpServer
