// A connected or listening IPv4 TCP socket. Owns its descriptor; moves, never copies.
// One thread at a time; errors are reported as Windows Sockets numbers (SocketError.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace HttpServer::net {

// Why accept came back without a connection.
enum class AcceptFailure {
  none,
  stopped,   // stopAccepting() was called
  timedOut,  // the accept time-out passed without a connection
  other,     // out of descriptors, or a connection that died in the queue
};

struct Endpoint {
  std::string address;  // dotted IPv4 text
  std::uint16_t port = 0;
};

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept
      : fd_(other.release()),
        cancelFd_(other.cancelFd_),
        sendStall_(other.sendStall_),
        peer_(other.peer_) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { close(); }

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  int release();
  void close();
  // Closes after the answer without taking what the peer still sends: the sending side ends
  // first, then the close waits up to `linger` for the peer's own end, dropping at most
  // `maxDropped` bytes, so that the peer's unread bytes do not reset the connection before it
  // has read the answer.
  void closeUnread(std::chrono::milliseconds linger, std::size_t maxDropped);

  // A listening socket bound to `ip` (nullopt: all interfaces) and `port`, or nullopt with the
  // Windows Sockets error number in `error`.
  static std::optional<Socket> listenOn(const std::optional<std::string>& ip, std::uint16_t port,
                                        int backlog, int& error);
  // A connection to `host`:`port`, or nullopt with the Windows Sockets error number in `error`.
  static std::optional<Socket> connectTo(const std::string& host, std::uint16_t port, int& error);

  // Blocks for the next connection; an invalid socket when accepting failed, and then why in
  // `failure` if given.
  Socket accept(AcceptFailure* failure = nullptr) const;
  // A listener's accept gives up after `timeout` without a connection.
  void setAcceptTimeout(std::chrono::milliseconds timeout) const;
  // Makes every accept of a listener, blocked or to come, fail as `stopped`.
  void stopAccepting() const;
  // Whether a connection waits to be accepted.
  bool connectionWaiting() const;

  std::optional<Endpoint> localEndpoint() const;
  std::optional<Endpoint> peerEndpoint() const;

  // Makes every wait of this socket end, as a failure, once `fd` is readable: how a stopping
  // server cuts off the connections still waiting for their peer. -1: no such descriptor.
  void cancelWith(int fd) { cancelFd_ = fd; }

  // Makes a write fail once the peer has taken nothing for `stall`: a client that stops reading
  // is let go. Negative (the default): no limit.
  void limitSendStall(std::chrono::milliseconds stall) { sendStall_ = stall; }

  // Waits until the socket is readable or `timeout` passed. False on time-out, cancellation or
  // error.
  bool waitReadable(std::chrono::milliseconds timeout) const;
  // Reads what is there, up to `size` bytes: >0 bytes read, 0 peer closed, <0 error.
  long readSome(char* buffer, std::size_t size) const;
  // As readSome, without waiting: <0 with lastSocketError() kWsaWouldBlock when nothing has
  // arrived yet.
  long readNow(char* buffer, std::size_t size) const;
  // Whether the peer has closed the connection or reset it, looked at now without waiting and
  // without taking any byte it sent.
  bool peerClosed() const;
  // Writes what the connection takes of `data` without waiting: the bytes taken (0 when it takes
  // none now), or -1 when the peer has gone.
  long writeNow(std::string_view data) const;
  // Writes all of `data`; false when the peer has gone, took nothing for the send stall, or the
  // wait for it was cancelled (nothing is raised, no SIGPIPE).
  // With `more`, the bytes may wait for the next write so both leave together.
  bool writeAll(std::string_view data, bool more = false) const;
  // Writes all of `first`, then all of `second`, with as few system calls as the kernel allows
  // (one for a head and a small body); false when the peer has gone.
  bool writeAll(std::string_view first, std::string_view second) const;
  // Sends small writes at once; the head is coalesced with the body by `more` instead.
  void setNoDelay() const;
  // A listener's accept then returns once the peer has sent something (or after about `seconds`).
  void deferAccept(int seconds) const;

 private:
  enum class Direction { read, write };

  // Waits until the socket can be read or written until `timeoutMillis` (negative: no limit);
  // false on time-out, cancellation or error.
  bool wait(Direction direction, int timeoutMillis) const;

  // Sends what the connection takes of `first` and then `second` without waiting: the bytes
  // taken (0 when it takes none now), or -1 when the peer has gone. With `more`, the bytes may
  // wait for the next write.
  long sendNow(std::string_view first, std::string_view second, bool more) const;

  // Keeps the peer's address (4 bytes in network order) and port for peerEndpoint.
  void rememberPeer(const void* address, std::uint16_t port);

  // The wait of a write for room in the connection.
  bool waitWritable() const;

  // Ends the sending side: the peer reads the end after what was sent.
  void shutdownSend() const;

  int fd_ = -1;
  int cancelFd_ = -1;
  std::chrono::milliseconds sendStall_{-1};
  // The peer as accept learnt it, which saves asking the system again.
  struct Peer {
    bool known = false;
    unsigned char address[4] = {};  // in network order
    std::uint16_t port = 0;
  } peer_;
};

// Whether `text` is an IPv4 or IPv6 address in the usual text form.
bool isIpAddress(const std::string& text);

// The Windows Sockets number of the calling thread's last failed socket call.
int lastSocketError();

// A signal that ends, as failures, the waits of every socket told to watch it (cancelWith).
// Thread-safe.
class CancelSignal {
 public:
  CancelSignal();
  ~CancelSignal();
  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;

  // What Socket::cancelWith takes; -1 when the platform could not make the signal.
  int handle() const { return handle_; }
  // Ends the waits, those under way and those to come.
  void raise() const;

 private:
  int handle_;
};

}  // namespace HttpServer::net
