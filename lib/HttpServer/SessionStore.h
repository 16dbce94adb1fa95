// Process-wide store of browser sessions, kept in memory only. Thread-safe: every operation
// takes the store's lock once, so two requests of one browser never lose each other's value.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace HttpServer {

// Milliseconds of a clock that never goes back.
std::int64_t monotonicMillis();

class SessionStore {
 public:
  using Clock = std::function<std::int64_t()>;  // monotonic milliseconds

  static constexpr std::int64_t kLifetimeMillis = 1200000;  // 20 minutes after the last use

  explicit SessionStore(Clock clock = monotonicMillis);
  SessionStore(const SessionStore&) = delete;
  SessionStore& operator=(const SessionStore&) = delete;

  // The store the server uses unless it is given another one.
  static SessionStore& process();

  // The value under `key`, or "" when the session is unknown, expired or lacks the key.
  // A valid session is prolonged by the lifetime.
  std::string getSession(const std::string& id, const std::string& key);

  // Stores `value` under `key` (nullopt: removes the key) and prolongs the session, creating it
  // when missing; an expired entry not yet swept comes back with its old values. "exp" is refused.
  void setSession(const std::string& id, const std::string& key,
                  const std::optional<std::string>& value);

  // Moves the entry of `from` (if any) to `to` and prolongs it; `from` is gone afterwards.
  void moveSession(const std::string& from, const std::string& to);

  // Removes every session whose expiry lies before now.
  void expSession();

  // Whether an entry exists for `id`, valid or not (for tests and diagnostics).
  bool contains(const std::string& id);

 private:
  struct Entry {
    std::map<std::string, std::string> values;
    std::int64_t exp = 0;
  };

  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  Clock clock_;
};

}  // namespace HttpServer
