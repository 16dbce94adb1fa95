/*
 * Serves lines, header blocks and body bytes from one buffer that fill() tops up from the socket.
 * pos_ marks the first byte not yet handed out, so bytes that arrive behind the head stay for
 * read().
 */
#include "HttpServer/net/Reader.h"

#include <algorithm>
#include <cstring>

namespace HttpServer::net {

bool Reader::fill(std::chrono::milliseconds wait) {
  if (pos_ == buffer_.size()) {
    buffer_.clear();
    pos_ = 0;
  }
  if (!socket_.waitReadable(wait)) {
    stalled_ = true;
    return false;
  }
  std::size_t old = buffer_.size();
  buffer_.resize(old + kReadChunkBytes);
  long n = socket_.readSome(buffer_.data() + old, kReadChunkBytes);
  // A close or an error adds no bytes; the max keeps a negative result out of the cast.
  buffer_.resize(old + static_cast<std::size_t>(std::max(0L, n)));
  return n > 0;
}

std::optional<std::string> Reader::readLine(std::size_t maxBytes, Clock::time_point deadline) {
  std::size_t searchFrom = pos_;
  for (;;) {
    std::size_t end = buffer_.find("\r\n", searchFrom);
    if (end != std::string::npos) {
      if (end - pos_ > maxBytes) return std::nullopt;
      std::string line = buffer_.substr(pos_, end - pos_);
      pos_ = end + 2;
      return line;
    }
    // With maxBytes 5, "hello" and a CR are 6 bytes and may still become a line; 7 bytes without a
    // line end cannot.
    if (buffer_.size() - pos_ > maxBytes + 1) return std::nullopt;
    // A CR at the end may be the first half of the line end, so the next search starts on it.
    std::size_t scanned = buffer_.size() - pos_;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    if (!fill(left)) return std::nullopt;
    // Counted from pos_, because fill() moves it to 0 when the buffer was used up.
    searchFrom = pos_ + (scanned > 0 ? scanned - 1 : 0);
  }
}

std::optional<std::string> Reader::readHeaderBlock(std::size_t maxBytes,
                                                   Clock::time_point deadline) {
  std::string block;
  for (;;) {
    // Cannot wrap below zero: a block that reached maxBytes has already returned.
    std::optional<std::string> line = readLine(maxBytes - block.size(), deadline);
    if (!line) return std::nullopt;
    if (line->empty()) return block;
    if (!block.empty()) block += "\r\n";
    block += *line;
    if (block.size() >= maxBytes) return std::nullopt;
  }
}

std::size_t Reader::read(char* out, std::size_t size, std::chrono::milliseconds stall,
                         Clock::time_point deadline) {
  if (pos_ == buffer_.size()) {
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
      stalled_ = true;
      return 0;
    }
    // Rounded up, so that less than a millisecond left still gives a wait of 1 ms, not 0.
    if (left < stall) stall = std::chrono::ceil<std::chrono::milliseconds>(left);
    if (!fill(stall)) return 0;
  }
  std::size_t n = std::min(size, buffer_.size() - pos_);
  std::memcpy(out, buffer_.data() + pos_, n);
  pos_ += n;
  return n;
}

}  // namespace HttpServer::net
