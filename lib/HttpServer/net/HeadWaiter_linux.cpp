#include "HttpServer/net/HeadWaiter.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <unordered_map>

namespace HttpServer::net {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kEventsPerWait = 64;

bool watchReadable(int epoll, int fd) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  return ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

}  // namespace

HeadWaiter::HeadWaiter(std::size_t maxHeadBytes, std::function<void(HeadBytes)> ready)
    : maxHeadBytes_(maxHeadBytes),
      ready_(std::move(ready)),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  watching_ = epoll_ >= 0 && wake_ >= 0 && watchReadable(epoll_, wake_);
}

HeadWaiter::~HeadWaiter() {
  stop();
  if (wake_ >= 0) ::close(wake_);
  if (epoll_ >= 0) ::close(epoll_);
}

void HeadWaiter::stop() {
  std::deque<HeadBytes> dropped;
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
    dropped.swap(incoming_);
  }
  std::uint64_t one = 1;
  if (wake_ >= 0 && ::write(wake_, &one, sizeof one) < 0) {
    // The counter cannot overflow here; the thread sees ending_ at its next wake-up anyway.
  }
  // Only add() starts the thread, and only before ending_ is set.
  if (thread_.joinable()) thread_.join();
}

void HeadWaiter::add(HeadBytes head) {
  {
    std::lock_guard lock(mutex_);
    if (ending_ || !watching_) return;  // closed unanswered
    // Started on first use: most servers never meet a slow head.
    if (!thread_.joinable()) thread_ = std::thread([this] { watch(); });
    incoming_.push_back(std::move(head));
  }
  std::uint64_t one = 1;
  if (::write(wake_, &one, sizeof one) < 0) {
    // Only a full counter fails, and then a wake-up is pending already.
  }
}

void HeadWaiter::watch() {
  std::unordered_map<int, HeadBytes> waiting;
  // Deadlines grow with the order of arrival, so the oldest entry expires first. Entries of
  // connections already handed over are skipped when they come up.
  std::deque<std::pair<Clock::time_point, int>> expiries;
  for (;;) {
    const Clock::time_point now = Clock::now();
    while (!expiries.empty() && expiries.front().first <= now) {
      // Too slow with its head: closed unanswered (its socket closes with the entry).
      if (auto it = waiting.find(expiries.front().second);
          it != waiting.end() && it->second.deadline <= now) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it->first, nullptr);
        waiting.erase(it);
      }
      expiries.pop_front();
    }
    int timeout = -1;
    if (!expiries.empty()) {
      timeout = static_cast<int>(
          std::chrono::ceil<std::chrono::milliseconds>(expiries.front().first - now).count());
    }
    epoll_event events[kEventsPerWait];
    int count = ::epoll_wait(epoll_, events, kEventsPerWait, timeout);
    if (count < 0 && errno != EINTR) return;
    for (int i = 0; i < count; ++i) {
      const int fd = events[i].data.fd;
      if (fd == wake_) {
        std::uint64_t ignored;
        if (::read(wake_, &ignored, sizeof ignored) < 0) {
          // Nothing to take: another wake-up already emptied it.
        }
        std::deque<HeadBytes> arrived;
        {
          std::lock_guard lock(mutex_);
          if (ending_) return;
          arrived.swap(incoming_);
        }
        for (HeadBytes& head : arrived) {
          const int connection = head.socket.fd();
          if (!watchReadable(epoll_, connection)) continue;  // cannot be watched: closed
          expiries.emplace_back(head.deadline, connection);
          waiting.emplace(connection, std::move(head));
        }
        continue;
      }
      auto it = waiting.find(fd);
      if (it == waiting.end() || !readArrivedHead(it->second, maxHeadBytes_)) continue;
      ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
      HeadBytes head = std::move(it->second);
      waiting.erase(it);
      ready_(std::move(head));
    }
  }
}

}  // namespace HttpServer::net
