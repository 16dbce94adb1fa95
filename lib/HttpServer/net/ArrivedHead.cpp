// The head bytes that have arrived on a connection, read without waiting.
#include "HttpServer/net/HeadWaiter.h"
#include "HttpServer/net/SocketError.h"

namespace HttpServer::net {

namespace {

constexpr std::size_t kReadChunkBytes = 4096;
constexpr std::string_view kHeadEnd = "\r\n\r\n";

}  // namespace

bool readArrivedHead(HeadBytes& head, std::size_t maxHeadBytes) {
  char chunk[kReadChunkBytes];
  for (;;) {
    long n = head.socket.readNow(chunk, sizeof chunk);
    if (n < 0 && lastSocketError() == kWsaWouldBlock) return false;
    if (n <= 0) return true;
    // The end of the head may straddle two reads.
    std::size_t from = head.bytes.size() < 3 ? 0 : head.bytes.size() - 3;
    head.bytes.append(chunk, static_cast<std::size_t>(n));
    if (head.bytes.find(kHeadEnd, from) != std::string::npos) return true;
    if (head.bytes.size() >= maxHeadBytes) return true;
  }
}

}  // namespace HttpServer::net
