// Slows password guessing down: after kMaxWrongPasswords wrong passwords for one sign-in name
// within kWindowMillis, sign-in for that name pauses for kPauseMillis without checking the
// password. A delay, never a lockout: once the pause is over a correct password works. Kept in
// memory only, for at most kMaxNames names. Thread-safe: every operation takes the lock once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace pages {

class SignInDelay {
 public:
  using Clock = std::function<std::int64_t()>;  // monotonic milliseconds

  static constexpr std::size_t kMaxWrongPasswords = 5;
  static constexpr std::int64_t kWindowMillis = 15 * 60 * 1000;
  static constexpr std::int64_t kPauseMillis = 60 * 1000;
  static constexpr std::size_t kMaxNames = 10000;

  explicit SignInDelay(Clock clock);
  SignInDelay();
  SignInDelay(const SignInDelay&) = delete;
  SignInDelay& operator=(const SignInDelay&) = delete;

  // Returns true iff sign-in for `name` is paused now.
  bool paused(const std::string& name);

  // Records a wrong password for `name`. While the last kMaxWrongPasswords of them lie within the
  // window, each one (the fifth included) starts a pause.
  void wrongPassword(const std::string& name);

  // Forgets the wrong passwords of `name`: its password was right.
  void signedIn(const std::string& name);

 private:
  struct Entry {
    std::deque<std::int64_t> wrong;  // times of the last wrong passwords, oldest first
    std::int64_t pausedUntil = 0;
  };

  // Drops the entries that neither pause nor count any more; the lock is held.
  void sweep(std::int64_t now);

  Clock clock_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace pages
