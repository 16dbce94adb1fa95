// The head waiter on Windows: one thread polls the waiting connections with WSAPoll, looking for
// new ones and the end between short polls (WSAPoll cannot watch an event).
#include "HttpServer/net/HeadWaiter.h"

#include <winsock2.h>

#include <algorithm>
#include <vector>

namespace HttpServer::net {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kLookAround{20};  // longest poll between looks for news

}  // namespace

HeadWaiter::HeadWaiter(std::size_t maxHeadBytes, std::function<void(HeadBytes)> ready)
    : maxHeadBytes_(maxHeadBytes), ready_(std::move(ready)), watching_(true) {}

HeadWaiter::~HeadWaiter() { stop(); }

void HeadWaiter::stop() {
  std::deque<HeadBytes> dropped;
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
    dropped.swap(incoming_);
  }
  // Only add() starts the thread, and only before ending_ is set.
  if (thread_.joinable()) thread_.join();
}

void HeadWaiter::add(HeadBytes head) {
  std::lock_guard lock(mutex_);
  if (ending_ || !watching_) return;  // closed unanswered
  // Started on first use: most servers never meet a slow head.
  if (!thread_.joinable()) thread_ = std::thread([this] { watch(); });
  incoming_.push_back(std::move(head));
}

void HeadWaiter::watch() {
  std::vector<HeadBytes> waiting;
  std::vector<WSAPOLLFD> polls;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (ending_) return;
      for (HeadBytes& head : incoming_) waiting.push_back(std::move(head));
      incoming_.clear();
    }
    // Too slow with its head: closed unanswered.
    const Clock::time_point now = Clock::now();
    std::erase_if(waiting, [now](const HeadBytes& head) { return head.deadline <= now; });
    auto timeout = kLookAround;
    for (const HeadBytes& head : waiting) {
      timeout =
          std::min(timeout, std::chrono::ceil<std::chrono::milliseconds>(head.deadline - now));
    }
    if (waiting.empty()) {
      Sleep(static_cast<DWORD>(timeout.count()));
      continue;
    }
    polls.clear();
    for (const HeadBytes& head : waiting) {
      polls.push_back({static_cast<SOCKET>(head.socket.fd()), POLLRDNORM, 0});
    }
    if (WSAPoll(polls.data(), static_cast<ULONG>(polls.size()),
                static_cast<int>(timeout.count())) <= 0) {
      continue;
    }
    std::vector<HeadBytes> still;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      if (polls[i].revents != 0 && readArrivedHead(waiting[i], maxHeadBytes_)) {
        ready_(std::move(waiting[i]));
      } else {
        still.push_back(std::move(waiting[i]));
      }
    }
    waiting.swap(still);
  }
}

}  // namespace HttpServer::net
