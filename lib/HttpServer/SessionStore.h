// Process-wide store of browser sessions, kept in memory only. Thread-safe: every operation
// takes the store's lock once, so two requests of one browser never lose each other's value.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

namespace HttpServer {

// Milliseconds of a clock that never goes back.
std::int64_t monotonicMillis();

class SessionStore {
 public:
  using Clock = std::function<std::int64_t()>;  // monotonic milliseconds

  static constexpr std::int64_t kLifetimeMillis = 1200000;  // 20 minutes after the last use
  static constexpr std::size_t kMaxSessions = 100000;       // then the next to expire go first

  explicit SessionStore(Clock clock = monotonicMillis, std::size_t maxSessions = kMaxSessions);
  SessionStore(const SessionStore&) = delete;
  SessionStore& operator=(const SessionStore&) = delete;

  // The store the server uses unless it is given another one.
  static SessionStore& process();

  // The value under `key`, or "" when the session is unknown, expired or lacks the key.
  // A valid session is prolonged by the lifetime.
  std::string getSession(const std::string& id, const std::string& key);

  // Stores `value` under `key` (nullopt: removes the key) and prolongs the session, creating it
  // when missing; an expired entry not yet swept comes back with its old values. A removal never
  // creates an entry, and "exp" is refused. A new entry beyond the store's limit takes the place
  // of the entry closest to its expiry.
  void setSession(const std::string& id, const std::string& key,
                  const std::optional<std::string>& value);

  // Moves the entry of `from` (if any) to `to` and prolongs it; `from` is gone afterwards.
  void moveSession(const std::string& from, const std::string& to);

  // Removes every session whose expiry lies before now; costs only what it removes.
  void expSession();

  // Whether an entry exists for `id`, valid or not (for tests and diagnostics).
  bool contains(const std::string& id);

  // The number of entries, valid or not.
  std::size_t size();

 private:
  struct Entry {
    std::map<std::string, std::string> values;
    std::int64_t exp = 0;
  };
  using Entries = std::unordered_map<std::string, Entry>;

  // Gives the entry at `it` the expiry `exp`, in the entry and in the index.
  void prolong(Entries::iterator it, std::int64_t exp);
  void erase(Entries::iterator it);

  std::mutex mutex_;
  Entries entries_;
  std::set<std::pair<std::int64_t, std::string>> byExpiry_;  // (exp, id) of every entry
  Clock clock_;
  std::size_t maxSessions_;
};

}  // namespace HttpServer
