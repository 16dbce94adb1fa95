#include "pages/SignInDelay.h"

#include <algorithm>

#include "HttpServer/SessionStore.h"

namespace pages {

SignInDelay::SignInDelay(Clock clock) : clock_(std::move(clock)) {}

SignInDelay::SignInDelay() : SignInDelay(HttpServer::monotonicMillis) {}

bool SignInDelay::paused(const std::string& name) {
  const std::int64_t now = clock_();
  std::lock_guard lock(mutex_);
  auto found = entries_.find(name);
  return found != entries_.end() && now < found->second.pausedUntil;
}

void SignInDelay::wrongPassword(const std::string& name) {
  const std::int64_t now = clock_();
  std::lock_guard lock(mutex_);
  auto found = entries_.find(name);
  if (found == entries_.end()) {
    if (entries_.size() >= kMaxNames) sweep(now);
    // Still full: the oldest entry makes room, so memory stays bounded whatever is guessed.
    if (entries_.size() >= kMaxNames) {
      auto oldest = std::min_element(entries_.begin(), entries_.end(), [](auto& a, auto& b) {
        return a.second.wrong.back() < b.second.wrong.back();
      });
      entries_.erase(oldest);
    }
    found = entries_.emplace(name, Entry{}).first;
  }
  Entry& entry = found->second;
  entry.wrong.push_back(now);
  if (entry.wrong.size() > kMaxWrongPasswords) entry.wrong.pop_front();
  if (entry.wrong.size() == kMaxWrongPasswords && now - entry.wrong.front() < kWindowMillis) {
    entry.pausedUntil = now + kPauseMillis;
  }
}

void SignInDelay::signedIn(const std::string& name) {
  std::lock_guard lock(mutex_);
  entries_.erase(name);
}

void SignInDelay::sweep(std::int64_t now) {
  std::erase_if(entries_, [now](const auto& item) {
    const Entry& entry = item.second;
    return now >= entry.pausedUntil && now - entry.wrong.back() >= kWindowMillis;
  });
}

}  // namespace pages
