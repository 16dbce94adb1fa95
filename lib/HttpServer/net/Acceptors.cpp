#include "HttpServer/net/Acceptors.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace HttpServer::net {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kSanitizerStackFactor = 4;  // instrumented frames are much larger
#else
constexpr std::size_t kSanitizerStackFactor = 1;
#endif
constexpr std::chrono::milliseconds kAcceptRetryPause{10};

// The loop the calling thread accepts for, if any; for WaitScope.
thread_local Acceptors* currentLoop = nullptr;
thread_local int waitDepth = 0;

void* acceptingThread(void* arg) {
  currentLoop = static_cast<Acceptors*>(arg);
  currentLoop->loop();
  currentLoop = nullptr;
  return nullptr;
}

}  // namespace

Acceptors::Acceptors(const Socket& listener, std::size_t stackBytes,
                     std::function<bool(Socket)> serve, std::function<bool()> stopAsked)
    : listener_(listener),
      stackBytes_(stackBytes),
      serve_(std::move(serve)),
      stopAsked_(std::move(stopAsked)),
      kept_(keptThreads()) {
  // A blocked accept returns now and then, so that threads beyond the kept ones can end.
  timeval wait{static_cast<time_t>(kIdleEnd.count() / 1000), 0};
  setsockopt(listener_.fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
}

std::size_t Acceptors::keptThreads() {
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

void Acceptors::run() {
  std::unique_lock lock(mutex_);
  // One to begin with; the others come when connections keep it busy.
  startOne();
  auto lastBusy = std::chrono::steady_clock::now();
  std::uint64_t seen = served_;
  while (!ending_ && threads_ != 0) {
    const auto now = std::chrono::steady_clock::now();
    if (idle_ < threads_) lastBusy = now;
    if (now - lastBusy >= kRestAfter) {
      // Nothing served for a while: no ticks until a connection is taken.
      resting_ = true;
      busy_.wait(lock, [this] { return ending_ || threads_ == 0 || !resting_; });
      lastBusy = std::chrono::steady_clock::now();
      seen = served_;
      continue;
    }
    busy_.wait_for(lock, kStallTick, [this] { return ending_ || threads_ == 0; });
    if (ending_ || threads_ == 0) break;
    // Every thread serves, none has finished a connection since the last look, and another
    // connection waits: one more thread takes it.
    if (idle_ == 0 && served_ == seen && connectionWaiting()) startOne();
    seen = served_;
  }
}

void Acceptors::join() {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [this] { return threads_ == 0; });
}

void Acceptors::startOne() {
  ++threads_;
  pthread_attr_t attr;
  bool started = false;
  if (pthread_attr_init(&attr) == 0) {
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, stackBytes_ * kSanitizerStackFactor);
    pthread_t thread;
    started = pthread_create(&thread, &attr, acceptingThread, this) == 0;
    pthread_attr_destroy(&attr);
  }
  // Without a new thread the busy ones take the connections when they are done.
  if (!started) --threads_;
}

void Acceptors::endAll() {
  if (ending_) return;
  ending_ = true;
  // Wakes every thread blocked in accept; they see ending_ and end.
  ::shutdown(listener_.fd(), SHUT_RD);
  ended_.notify_all();
  busy_.notify_all();
}

bool Acceptors::connectionWaiting() const {
  pollfd p{listener_.fd(), POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

void Acceptors::beginWait() {
  std::lock_guard lock(mutex_);
  ++waiting_;
  if (idle_ == 0 && threads_ - waiting_ < kept_) startOne();
}

void Acceptors::endWait() {
  std::lock_guard lock(mutex_);
  --waiting_;
}

WaitScope::WaitScope() : acceptors_(waitDepth++ == 0 ? currentLoop : nullptr) {
  if (acceptors_) acceptors_->beginWait();
}

WaitScope::~WaitScope() {
  --waitDepth;
  if (acceptors_) acceptors_->endWait();
}

void Acceptors::loop() {
  std::unique_lock lock(mutex_);
  while (!ending_) {
    ++idle_;
    lock.unlock();
    Socket connection = listener_.accept();
    const int error = errno;
    lock.lock();
    --idle_;
    if (ending_) break;
    if (!connection.valid()) {
      if (error == EINVAL) break;  // the listener was shut down
      if (stopAsked_()) {
        endAll();
        break;
      }
      if (error == EAGAIN || error == EWOULDBLOCK) {
        if (threads_ > kept_) break;  // idle for a while: one fewer
        continue;
      }
      // Out of descriptors or a connection that died in the queue: try again shortly. More
      // threads would not help: those beyond the kept ones end, and a pausing one counts as
      // idle, so that no new one is started meanwhile.
      if (threads_ > kept_) break;
      ++idle_;
      lock.unlock();
      std::this_thread::sleep_for(kAcceptRetryPause);
      lock.lock();
      --idle_;
      continue;
    }
    if (resting_) {
      resting_ = false;
      busy_.notify_one();
    }
    if (idle_ == 0 && threads_ - waiting_ < kept_) startOne();
    lock.unlock();
    const bool goOn = serve_(std::move(connection));
    lock.lock();
    ++served_;
    if (!goOn) endAll();
  }
  --threads_;
  ended_.notify_all();
  busy_.notify_all();
}

}  // namespace HttpServer::net
