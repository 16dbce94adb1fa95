// Slows password guessing down: after kMaxWrongPasswords wrong passwords for one sign-in name
// within kWindowMillis, sign-in for that name pauses for kPauseMillis without checking the
// password. A delay, never a lockout: once the pause is over a correct password works. Kept in
// memory only, for at most kMaxNames names. Thread-safe: every operation takes the lock once.
//
// A check counts from its start: while it runs it counts as a wrong password, so that however
// many checks of one name arrive together, no more start than could be wrong before a pause.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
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

  // One running password check of a name. Ends with wrongPassword() or rightPassword(); one that
  // ends otherwise (an unknown name, a failure) counts for nothing.
  class Check {
   public:
    Check(Check&& other) noexcept;
    Check& operator=(Check&&) = delete;
    Check(const Check&) = delete;
    Check& operator=(const Check&) = delete;
    ~Check();

    // The password was wrong. While the last kMaxWrongPasswords of them lie within the window,
    // each one (the fifth included) starts a pause.
    void wrongPassword();
    // The password was right: the name's wrong passwords are forgotten.
    void rightPassword();

   private:
    friend class SignInDelay;
    Check(SignInDelay* delay, std::string name) : delay_(delay), name_(std::move(name)) {}
    SignInDelay* delay_;  // null once ended
    std::string name_;
  };

  explicit SignInDelay(Clock clock);
  SignInDelay();
  SignInDelay(const SignInDelay&) = delete;
  SignInDelay& operator=(const SignInDelay&) = delete;

  // A check of a password for `name`, or nullopt when sign-in for `name` pauses or the checks
  // running now could start a pause: the password must then not be checked.
  std::optional<Check> startCheck(const std::string& name);

 private:
  enum class Outcome { kWrong, kRight, kNotCounted };

  struct Entry {
    std::deque<std::int64_t> wrong;  // times of the last wrong passwords, oldest first
    std::int64_t pausedUntil = 0;
    std::size_t running = 0;  // checks started and not yet ended
  };

  void endCheck(const std::string& name, Outcome outcome);
  // Drops the entries that neither pause, count nor run any more; the lock is held.
  void sweep(std::int64_t now);
  // Makes room for one more entry when kMaxNames are kept; the lock is held.
  void makeRoom(std::int64_t now);

  Clock clock_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace pages
