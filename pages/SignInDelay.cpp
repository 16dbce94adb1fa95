#include "pages/SignInDelay.h"

#include <algorithm>
#include <utility>

#include "HttpServer/SessionStore.h"

namespace pages {

namespace {

// The wrong passwords of `wrong` that lie within the window at `now`.
std::size_t recentWrong(const std::deque<std::int64_t>& wrong, std::int64_t now) {
  return static_cast<std::size_t>(std::count_if(wrong.begin(), wrong.end(), [now](auto time) {
    return now - time < SignInDelay::kWindowMillis;
  }));
}

}  // namespace

SignInDelay::Check::Check(Check&& other) noexcept
    : delay_(std::exchange(other.delay_, nullptr)), name_(std::move(other.name_)) {}

SignInDelay::Check::~Check() {
  if (delay_) delay_->endCheck(name_, Outcome::kNotCounted);
}

void SignInDelay::Check::wrongPassword() {
  if (delay_) std::exchange(delay_, nullptr)->endCheck(name_, Outcome::kWrong);
}

void SignInDelay::Check::rightPassword() {
  if (delay_) std::exchange(delay_, nullptr)->endCheck(name_, Outcome::kRight);
}

SignInDelay::SignInDelay(Clock clock) : clock_(std::move(clock)) {}

SignInDelay::SignInDelay() : SignInDelay(HttpServer::monotonicMillis) {}

std::optional<SignInDelay::Check> SignInDelay::startCheck(const std::string& name) {
  const std::int64_t now = clock_();
  std::lock_guard lock(mutex_);
  auto found = entries_.find(name);
  if (found == entries_.end()) {
    makeRoom(now);
    found = entries_.emplace(name, Entry{}).first;
  }
  Entry& entry = found->second;
  if (now < entry.pausedUntil) return std::nullopt;
  // Each running check may yet be wrong: with them all wrong, this one must not be past the
  // pause. Alone, a check always starts, as one does after each pause.
  if (entry.running > 0 && entry.running + recentWrong(entry.wrong, now) >= kMaxWrongPasswords) {
    return std::nullopt;
  }
  ++entry.running;
  return Check(this, name);
}

void SignInDelay::endCheck(const std::string& name, Outcome outcome) {
  const std::int64_t now = clock_();
  std::lock_guard lock(mutex_);
  auto found = entries_.find(name);
  if (found == entries_.end()) return;  // kept from going while it runs; only a bug gets here
  Entry& entry = found->second;
  --entry.running;
  switch (outcome) {
    case Outcome::kWrong:
      entry.wrong.push_back(now);
      if (entry.wrong.size() > kMaxWrongPasswords) entry.wrong.pop_front();
      if (entry.wrong.size() == kMaxWrongPasswords && now - entry.wrong.front() < kWindowMillis) {
        entry.pausedUntil = now + kPauseMillis;
      }
      break;
    case Outcome::kRight:
      entry.wrong.clear();
      entry.pausedUntil = 0;
      break;
    case Outcome::kNotCounted:
      break;
  }
  if (entry.running == 0 && entry.wrong.empty() && now >= entry.pausedUntil) entries_.erase(found);
}

void SignInDelay::sweep(std::int64_t now) {
  std::erase_if(entries_, [now](const auto& item) {
    const Entry& entry = item.second;
    return entry.running == 0 && now >= entry.pausedUntil &&
           (entry.wrong.empty() || now - entry.wrong.back() >= kWindowMillis);
  });
}

void SignInDelay::makeRoom(std::int64_t now) {
  if (entries_.size() < kMaxNames) return;
  sweep(now);
  if (entries_.size() < kMaxNames) return;
  // Still full: the entry wronged longest ago makes room, so memory stays bounded whatever is
  // guessed. An entry whose check runs stays; there are no more of those than threads.
  auto lastWrong = [](const Entry& entry) { return entry.wrong.empty() ? 0 : entry.wrong.back(); };
  auto oldest = entries_.end();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->second.running > 0) continue;
    if (oldest == entries_.end() || lastWrong(it->second) < lastWrong(oldest->second)) oldest = it;
  }
  if (oldest != entries_.end()) entries_.erase(oldest);
}

}  // namespace pages
