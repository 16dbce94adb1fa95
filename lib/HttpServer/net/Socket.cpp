// The parts of the socket layer that do not depend on the platform's socket calls: moving,
// clamped waits and the write loops. Each platform's file gives wait() and sendNow().
#include "HttpServer/net/Socket.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "HttpServer/net/Address.h"

namespace HttpServer::net {

namespace {

// Caps a wait that an int cannot hold: 3000000000 ms becomes 2147483647. Negative values pass
// through, so callers deal with them first.
int clampMillis(long long millis) {
  return static_cast<int>(std::min<long long>(millis, std::numeric_limits<int>::max()));
}

}  // namespace

std::string dottedQuadText(const unsigned char* bytes) {
  std::string text;
  // Room for the longest text, 15 characters.
  text.reserve(16);
  for (int i = 0; i < 4; ++i) {
    if (i > 0) text += '.';
    const unsigned value = bytes[i];
    if (value >= 100) text += static_cast<char>('0' + value / 100);
    // Tests the whole value, not the digit, so the inner zero of 105 is kept while 7 gets no
    // leading zero.
    if (value >= 10) text += static_cast<char>('0' + value / 10 % 10);
    text += static_cast<char>('0' + value % 10);
  }
  return text;
}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed before it is overwritten, or it would leak; release()
    // below leaves `other` without one, so only this socket closes it.
    close();
    cancelFd_ = other.cancelFd_;
    sendStall_ = other.sendStall_;
    peer_ = other.peer_;
    fd_ = other.release();
  }
  return *this;
}

void Socket::rememberPeer(const void* address, std::uint16_t port) {
  peer_.known = true;
  std::memcpy(peer_.address, address, sizeof peer_.address);
  peer_.port = port;
}

int Socket::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void Socket::closeUnread(std::chrono::milliseconds linger, std::size_t maxDropped) {
  if (fd_ < 0) return;
  shutdownSend();
  const auto end = std::chrono::steady_clock::now() + linger;
  char dropped[4096];
  for (std::size_t total = 0; total < maxDropped;) {
    // Worked out anew on each pass, so a peer that keeps sending cannot stretch the linger.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !waitReadable(left)) break;
    const long n = readSome(dropped, sizeof dropped);
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  close();
}

bool Socket::waitReadable(std::chrono::milliseconds timeout) const {
  // A negative time-out becomes 0, since wait() would take it as no limit.
  return wait(Direction::read, clampMillis(std::max<long long>(timeout.count(), 0)));
}

bool Socket::waitWritable() const {
  return wait(Direction::write, sendStall_.count() < 0 ? -1 : clampMillis(sendStall_.count()));
}

long Socket::writeNow(std::string_view data) const { return sendNow(data, {}, false); }

bool Socket::writeAll(std::string_view data, bool more) const {
  // Never blocks inside send, so that a wait for a peer that does not read can be cancelled.
  while (!data.empty()) {
    const long n = sendNow(data, {}, more);
    if (n < 0) return false;
    // Nothing was taken, so wait for room and try the same bytes again. The send stall applies to
    // each wait, not to the whole write, so a slow peer that keeps reading is not cut off.
    if (n == 0 && !waitWritable()) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool Socket::writeAll(std::string_view first, std::string_view second) const {
  while (!first.empty() || !second.empty()) {
    // Once `first` is gone, `second` takes its place as the leading part.
    const long n = first.empty() ? sendNow(second, {}, false) : sendNow(first, second, false);
    if (n < 0) return false;
    if (n == 0 && !waitWritable()) return false;
    auto sent = static_cast<std::size_t>(n);
    if (first.empty()) {
      second.remove_prefix(sent);
    } else if (sent < first.size()) {
      first.remove_prefix(sent);
    } else {
      // The send reached into `second`: with 100 and 50 bytes and 120 sent, 20 come off `second`
      // and `first` is done. Exactly 100 sent takes nothing off `second`.
      second.remove_prefix(sent - first.size());
      first = {};
    }
  }
  return true;
}

}  // namespace HttpServer::net
