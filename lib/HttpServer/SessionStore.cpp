#include "HttpServer/SessionStore.h"

#include <chrono>

namespace HttpServer {

std::int64_t monotonicMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

SessionStore::SessionStore(Clock clock) : clock_(std::move(clock)) {}

SessionStore& SessionStore::process() {
  static SessionStore store;
  return store;
}

std::string SessionStore::getSession(const std::string& id, const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  std::int64_t now = clock_();
  if (it == entries_.end() || now >= it->second.exp) return {};
  it->second.exp = now + kLifetimeMillis;
  auto value = it->second.values.find(key);
  return value == it->second.values.end() ? std::string() : value->second;
}

void SessionStore::setSession(const std::string& id, const std::string& key,
                              const std::optional<std::string>& value) {
  if (key == "exp") return;
  std::lock_guard lock(mutex_);
  Entry& entry = entries_[id];
  entry.exp = clock_() + kLifetimeMillis;
  if (value) {
    entry.values[key] = *value;
  } else {
    entry.values.erase(key);
  }
}

void SessionStore::moveSession(const std::string& from, const std::string& to) {
  std::lock_guard lock(mutex_);
  auto node = entries_.extract(from);
  if (node.empty()) return;
  node.key() = to;
  node.mapped().exp = clock_() + kLifetimeMillis;
  entries_.insert_or_assign(to, std::move(node.mapped()));
}

void SessionStore::expSession() {
  std::lock_guard lock(mutex_);
  std::int64_t now = clock_();
  std::erase_if(entries_, [now](const auto& item) { return item.second.exp < now; });
}

bool SessionStore::contains(const std::string& id) {
  std::lock_guard lock(mutex_);
  return entries_.count(id) != 0;
}

}  // namespace HttpServer
