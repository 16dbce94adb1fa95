// Buffered reads from one connection's socket, with a deadline for the head and a stall
// time-out for the body. Owned by the connection thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "HttpServer/net/Socket.h"

namespace HttpServer::net {

class Reader {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Reader(const Socket& socket) : socket_(socket) {}
  // A reader that first hands out `preloaded`, bytes already read from the socket.
  Reader(const Socket& socket, std::string preloaded)
      : socket_(socket), buffer_(std::move(preloaded)) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The bytes up to the next CR LF (which is consumed), or nullopt when the peer closes, the
  // deadline passes or more than `maxBytes` arrive without a line end.
  std::optional<std::string> readLine(std::size_t maxBytes, Clock::time_point deadline);

  // The header lines up to the empty line (which is consumed), joined by CR LF, or nullopt when
  // the peer closes, the deadline passes or the block reaches `maxBytes`.
  std::optional<std::string> readHeaderBlock(std::size_t maxBytes, Clock::time_point deadline);

  // Up to `size` bytes: what is buffered, else one read that waits at most `stall` for data
  // and never past `deadline`. 0 when the peer closed, the wait timed out or reading failed.
  std::size_t read(char* out, std::size_t size, std::chrono::milliseconds stall,
                   Clock::time_point deadline = Clock::time_point::max());

  // Whether a read gave up because no data came within its time.
  bool stalled() const { return stalled_; }

 private:
  // One read from the socket into the buffer; false on close, error or time-out.
  bool fill(std::chrono::milliseconds wait);

  static constexpr std::size_t kReadChunkBytes = 16 * 1024;

  const Socket& socket_;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool stalled_ = false;
};

}  // namespace HttpServer::net
