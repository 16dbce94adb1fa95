// The socket layer on POSIX sockets: errno is turned into Windows Sockets numbers
// (SocketError_linux.cpp), and waits poll the socket beside the cancel signal's eventfd.
#include "HttpServer/net/Socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include "HttpServer/WaitHint.h"
#include "HttpServer/net/Address.h"
#include "HttpServer/net/SocketError.h"

namespace HttpServer::net {

namespace {

// Fills `addr` for `ip`; 0 on success, else a Windows Sockets error number.
int resolveIpv4(const std::optional<std::string>& ip, in_addr& addr) {
  // No address means listening on every local interface.
  if (!ip) {
    addr.s_addr = htonl(INADDR_ANY);
    return 0;
  }
  // Text already in dotted form skips the resolver, so it costs no name lookup.
  if (isDottedQuad(*ip)) return inet_pton(AF_INET, ip->c_str(), &addr) == 1 ? 0 : 10022;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(ip->c_str(), nullptr, &hints, &found); rc != 0) {
    return wsaErrorFromGai(rc);
  }
  // Only the first result is used. The AF_INET hint limits the results to IPv4, which is what
  // makes the cast to sockaddr_in valid.
  addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return 0;
}

std::optional<Endpoint> toEndpoint(const sockaddr_in& sa) {
  // The address is in network order: its bytes come in the order they are written.
  return Endpoint{dottedQuadText(reinterpret_cast<const unsigned char*>(&sa.sin_addr.s_addr)),
                  ntohs(sa.sin_port)};
}

}  // namespace

// Resetting the descriptor makes a second close do nothing, which matters because the system may
// already have given the same number to another socket. The remembered peer goes with it, so
// peerEndpoint cannot report an old address.
void Socket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  peer_ = {};
}

void Socket::shutdownSend() const { ::shutdown(fd_, SHUT_WR); }

std::optional<Socket> Socket::listenOn(const std::optional<std::string>& ip, std::uint16_t port,
                                       int backlog, int& error) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if ((error = resolveIpv4(ip, sa.sin_addr)) != 0) return std::nullopt;
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!s.valid()) {
    error = wsaErrorFromErrno(errno);
    return std::nullopt;
  }
  // Lets a restarted server take its port back from connections still in TIME_WAIT; a port
  // that another socket listens on is still refused.
  int on = 1;
  // Has to come before bind, which is where the option is looked at.
  setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(s.fd(), backlog) != 0) {
    error = wsaErrorFromErrno(errno);
    return std::nullopt;
  }
  error = 0;
  return s;
}

std::optional<Socket> Socket::connectTo(const std::string& host, std::uint16_t port, int& error) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if ((error = resolveIpv4(host, sa.sin_addr)) != 0) return std::nullopt;
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!s.valid() || ::connect(s.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    error = lastSocketError();  // before the close, which may change errno
    return std::nullopt;
  }
  error = 0;
  return s;
}

Socket Socket::accept(AcceptFailure* failure) const {
  int fd;
  sockaddr_in peer{};
  socklen_t length;
  // accept4 overwrites the length, so it is set again before each try. A signal only interrupts
  // the wait and is not reported as a failure.
  do {
    length = sizeof peer;
    fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (failure) {
    if (fd >= 0) {
      *failure = AcceptFailure::none;
    } else if (errno == EINVAL) {
      *failure = AcceptFailure::stopped;  // the listener was shut down
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      *failure = AcceptFailure::timedOut;
    } else {
      *failure = AcceptFailure::other;
    }
  }
  Socket accepted(fd);
  // The address stays in network order while the port is turned into host order, the same forms
  // that peerEndpoint puts into an Endpoint.
  if (fd >= 0 && peer.sin_family == AF_INET)
    accepted.rememberPeer(&peer.sin_addr, ntohs(peer.sin_port));
  return accepted;
}

// On a listener the receive time-out limits accept4, which then fails with EAGAIN and is reported
// as timedOut. The value is split into whole seconds and the rest in microseconds: 1500 ms becomes
// 1 s and 500 * 1000 = 500000 us. Zero means no time-out to the kernel.
void Socket::setAcceptTimeout(std::chrono::milliseconds timeout) const {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  timeval wait{static_cast<time_t>(seconds.count()),
               static_cast<suseconds_t>((timeout - seconds).count() * 1000)};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
}

// Shutting down the listener wakes a blocked accept4 with EINVAL, which accept reports as stopped.
// The descriptor stays open, so its number cannot be reused while another thread is still in
// accept.
void Socket::stopAccepting() const { ::shutdown(fd_, SHUT_RD); }

bool Socket::connectionWaiting() const {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

std::optional<Endpoint> Socket::localEndpoint() const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return std::nullopt;
  return toEndpoint(sa);
}

// The address remembered at accept saves a system call and is still there once the connection is
// gone, when getpeername fails.
std::optional<Endpoint> Socket::peerEndpoint() const {
  if (peer_.known) return Endpoint{dottedQuadText(peer_.address), peer_.port};
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getpeername(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return std::nullopt;
  return toEndpoint(sa);
}

bool Socket::wait(Direction direction, int timeoutMillis) const {
  const short events = direction == Direction::read ? POLLIN : POLLOUT;
  pollfd p[2] = {{fd_, events, 0}, {cancelFd_, POLLIN, 0}};
  // Without a cancel signal only the first entry is polled, and p[1].revents keeps its initial 0
  // for the test at the end.
  nfds_t count = cancelFd_ >= 0 ? 2 : 1;
  // The peer may take long; the accepting loop starts another thread meanwhile if needed.
  std::optional<WaitScope> waiting;
  // A zero time-out only looks and returns at once, so it is not announced as a wait.
  if (timeoutMillis != 0) waiting.emplace();
  int rc;
  do {
    rc = ::poll(p, count, timeoutMillis);
  } while (rc < 0 && errno == EINTR);
  // A raised cancel signal wins even if the socket is ready too. An error or hang-up on the socket
  // also counts as ready; the read or send that follows then reports it. False covers time-out,
  // cancel and a failed poll alike.
  return rc > 0 && p[1].revents == 0 && p[0].revents != 0;
}

// Returns the bytes read, 0 once the peer has finished sending, or -1 with the reason in errno.
long Socket::readSome(char* buffer, std::size_t size) const {
  long n;
  do {
    n = ::recv(fd_, buffer, size, 0);
  } while (n < 0 && errno == EINTR);
  return n;
}

// As readSome, but with nothing to read it returns -1 with EAGAIN or EWOULDBLOCK instead of
// blocking.
long Socket::readNow(char* buffer, std::size_t size) const {
  long n;
  do {
    n = ::recv(fd_, buffer, size, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool Socket::peerClosed() const {
  char byte = 0;
  long n;
  do {
    // Peeking leaves the byte in place for the next read. Unread data hides a close behind it: the
    // result stays false until that data has been read.
    n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Sends both parts in one call and returns how many bytes the kernel took, counted across both.
// With parts of 100 and 50 bytes, a result of 120 means 20 bytes of the second are gone and the
// caller must send the other 30.
long Socket::sendNow(std::string_view first, std::string_view second, bool more) const {
  iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                    {const_cast<char*>(second.data()), second.size()}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = second.empty() ? 1 : 2;
  // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE, which
  // would by default end the process. MSG_MORE lets the kernel hold back a partly filled segment
  // for the data to follow.
  const int flags = MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0);
  long n;
  do {
    n = ::sendmsg(fd_, &message, flags);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  // For non-empty data 0 is kept to mean "no room now, wait and try again", so a send that took
  // nothing without an error becomes -1.
  return n < 0 || (n == 0 && first.size() + second.size() > 0) ? -1 : n;
}

bool isIpAddress(const std::string& text) {
  in_addr v4{};
  in6_addr v6{};
  return inet_pton(AF_INET, text.c_str(), &v4) == 1 || inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

int lastSocketError() { return wsaErrorFromErrno(errno); }

CancelSignal::CancelSignal() : handle_(::eventfd(0, EFD_CLOEXEC)) {}

CancelSignal::~CancelSignal() {
  if (handle_ >= 0) ::close(handle_);
}

// An eventfd takes writes of eight bytes. Socket::wait polls the descriptor but does not read it,
// so one raise ends current waits and later ones too.
void CancelSignal::raise() const {
  std::uint64_t one = 1;
  if (handle_ >= 0 && ::write(handle_, &one, sizeof one) < 0) {
    // The counter cannot overflow from one raise; waits see it readable either way.
  }
}

void Socket::setNoDelay() const {
  int on = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The kernel holds a new connection back from accept until its first data arrives, for about this
// many seconds.
void Socket::deferAccept(int seconds) const {
  setsockopt(fd_, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds);
}

}  // namespace HttpServer::net
