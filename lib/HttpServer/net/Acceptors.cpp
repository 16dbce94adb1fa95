#include "HttpServer/net/Acceptors.h"

#include <algorithm>
#include <thread>

#include "platform/Thread.h"

namespace HttpServer::net {

namespace {

constexpr std::chrono::milliseconds kAcceptRetryPause{10};

}  // namespace

Acceptors::Acceptors(const Socket& listener, std::size_t stackBytes,
                     std::function<bool(Socket)> serve, std::function<bool()> stopAsked)
    : listener_(listener),
      stackBytes_(stackBytes),
      serve_(std::move(serve)),
      stopAsked_(std::move(stopAsked)),
      kept_(keptThreads()),
      waits_([this](bool waiting) { waiting ? beginWait() : endWait(); }) {
  // A blocked accept returns now and then, so that threads beyond the kept ones can end.
  listener_.setAcceptTimeout(kIdleEnd);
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
  const bool started = platform::startThread(stackBytes_, [this] {
    listenToWaits(&waits_);
    loop();
    listenToWaits(nullptr);
  });
  // Without a new thread the busy ones take the connections when they are done.
  if (!started) --threads_;
}

void Acceptors::endAll() {
  if (ending_) return;
  ending_ = true;
  // Wakes every thread blocked in accept; they see ending_ and end.
  listener_.stopAccepting();
  ended_.notify_all();
  busy_.notify_all();
}

bool Acceptors::connectionWaiting() const { return listener_.connectionWaiting(); }

void Acceptors::beginWait() {
  std::lock_guard lock(mutex_);
  ++waiting_;
  if (idle_ == 0 && threads_ - waiting_ < kept_) startOne();
}

void Acceptors::endWait() {
  std::lock_guard lock(mutex_);
  --waiting_;
}

void Acceptors::loop() {
  std::unique_lock lock(mutex_);
  while (!ending_) {
    ++idle_;
    lock.unlock();
    AcceptFailure failure = AcceptFailure::none;
    Socket connection = listener_.accept(&failure);
    lock.lock();
    --idle_;
    if (ending_) break;
    if (!connection.valid()) {
      if (failure == AcceptFailure::stopped) break;
      if (stopAsked_()) {
        endAll();
        break;
      }
      if (failure == AcceptFailure::timedOut) {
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
