/*
 * Sessions live in a hash map by id, and each entry's expiry is mirrored in an ordered set of
 * (exp, id) pairs, so the entry closest to expiry is found at the front without a scan. Both
 * change together under mutex_; the private prolong() and erase() take no lock and rely on the
 * public caller holding it.
 */
#include "HttpServer/SessionStore.h"

#include <algorithm>
#include <chrono>

namespace HttpServer {

std::int64_t monotonicMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

SessionStore::SessionStore(Clock clock, std::size_t maxSessions)
    : clock_(std::move(clock)), maxSessions_(std::max<std::size_t>(maxSessions, 1)) {}

SessionStore& SessionStore::process() {
  static SessionStore store;
  return store;
}

void SessionStore::prolong(Entries::iterator it, std::int64_t exp) {
  // The old pair is found through the exp the entry still holds, so it goes before exp changes;
  // the other order would leave a stale pair in the index.
  byExpiry_.erase({it->second.exp, it->first});
  it->second.exp = exp;
  byExpiry_.emplace(exp, it->first);
}

void SessionStore::erase(Entries::iterator it) {
  byExpiry_.erase({it->second.exp, it->first});
  entries_.erase(it);
}

std::string SessionStore::getSession(const std::string& id, const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  std::int64_t now = clock_();
  if (it == entries_.end() || now >= it->second.exp) return {};
  prolong(it, now + kLifetimeMillis);
  auto value = it->second.values.find(key);
  return value == it->second.values.end() ? std::string() : value->second;
}

void SessionStore::setSession(const std::string& id, const std::string& key,
                              const std::optional<std::string>& value) {
  if (key == "exp") return;
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) {
    // Removing from a session nobody has must not cost an entry: any client can send any id.
    if (!value) return;
    // The constructor keeps maxSessions_ at 1 or more, so a full store has a front pair to evict.
    if (entries_.size() >= maxSessions_) erase(entries_.find(byExpiry_.begin()->second));
    it = entries_.emplace(id, Entry{}).first;
    // Indexed under the initial exp of 0, the pair that prolong() below replaces.
    byExpiry_.emplace(it->second.exp, id);
  }
  prolong(it, clock_() + kLifetimeMillis);
  if (value) {
    it->second.values[key] = *value;
  } else {
    it->second.values.erase(key);
  }
}

void SessionStore::moveSession(const std::string& from, const std::string& to) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(from);
  if (it == entries_.end() || from == to) {
    if (it != entries_.end()) prolong(it, clock_() + kLifetimeMillis);
    return;
  }
  // Moving takes the values but leaves the integer exp readable in the old entry, where erase()
  // needs it to find the index pair.
  Entry entry = std::move(it->second);
  erase(it);
  // emplace() below would keep an existing entry under `to`, so that one goes first.
  if (auto old = entries_.find(to); old != entries_.end()) erase(old);
  auto moved = entries_.emplace(to, std::move(entry)).first;
  byExpiry_.emplace(moved->second.exp, to);
  prolong(moved, clock_() + kLifetimeMillis);
}

void SessionStore::expSession() {
  std::lock_guard lock(mutex_);
  std::int64_t now = clock_();
  while (!byExpiry_.empty() && byExpiry_.begin()->first < now) {
    entries_.erase(byExpiry_.begin()->second);
    byExpiry_.erase(byExpiry_.begin());
  }
}

bool SessionStore::contains(const std::string& id) {
  std::lock_guard lock(mutex_);
  return entries_.count(id) != 0;
}

std::size_t SessionStore::size() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace HttpServer
