// The socket layer on Windows Sockets. Connections are non-blocking from accept on, so that a
// write never blocks inside send and a wait for the peer can be cut off; reads wait in WSAPoll.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "HttpServer/net/Socket.h"
// After the socket headers.
#include <iphlpapi.h>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "HttpServer/WaitHint.h"
#include "HttpServer/net/Address.h"
#include "HttpServer/net/SocketError.h"

namespace HttpServer::net {

namespace {

// How often a blocked accept looks whether it was stopped.
constexpr int kAcceptSliceMillis = 50;

// Windows Sockets are started once for the process and never ended: the process ends first.
const bool started = [] {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();

SOCKET native(int fd) { return static_cast<SOCKET>(fd); }

int fromNative(SOCKET s) { return s == INVALID_SOCKET ? -1 : static_cast<int>(s); }

// Per listener: its accept time-out and whether accepting was stopped. Windows wakes no
// blocked accept on shutdown, so accept waits in slices and looks here.
struct ListenerState {
  int timeoutMillis = -1;
  bool stopped = false;
};
std::mutex listenersMutex;
std::map<int, ListenerState> listeners;

ListenerState listenerState(int fd) {
  std::lock_guard lock(listenersMutex);
  auto it = listeners.find(fd);
  return it == listeners.end() ? ListenerState{} : it->second;
}

// Fills `addr` for `ip`; 0 on success, else a Windows Sockets error number.
int resolveIpv4(const std::optional<std::string>& ip, in_addr& addr) {
  if (!ip) {
    addr.s_addr = htonl(INADDR_ANY);
    return 0;
  }
  if (isDottedQuad(*ip)) return inet_pton(AF_INET, ip->c_str(), &addr) == 1 ? 0 : WSAEINVAL;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(ip->c_str(), nullptr, &hints, &found); rc != 0) return rc;
  addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return 0;
}

std::optional<Endpoint> toEndpoint(const sockaddr_in& sa) {
  // The address is in network order: its bytes come in the order they are written.
  return Endpoint{dottedQuadText(reinterpret_cast<const unsigned char*>(&sa.sin_addr.s_addr)),
                  ntohs(sa.sin_port)};
}

bool wouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK; }

void setNonBlocking(int fd) {
  u_long on = 1;
  ioctlsocket(native(fd), FIONBIO, &on);
}

// Whether a socket listens on the port of `sa`, at its address or at every address.
bool someoneListens(const sockaddr_in& sa) {
  std::vector<unsigned char> buffer(sizeof(MIB_TCPTABLE));
  for (int tries = 0; tries < 4; ++tries) {
    ULONG size = static_cast<ULONG>(buffer.size());
    auto* table = reinterpret_cast<MIB_TCPTABLE*>(buffer.data());
    const DWORD rc = GetTcpTable(table, &size, FALSE);
    if (rc == ERROR_INSUFFICIENT_BUFFER) {
      buffer.resize(size);
      continue;  // the table grew meanwhile
    }
    if (rc != NO_ERROR) return false;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_TCPROW& row = table->table[i];
      const bool sameAddress = row.dwLocalAddr == INADDR_ANY || sa.sin_addr.s_addr == INADDR_ANY ||
                               row.dwLocalAddr == sa.sin_addr.s_addr;
      if (row.dwState == MIB_TCP_STATE_LISTEN && sameAddress &&
          static_cast<u_short>(row.dwLocalPort) == sa.sin_port) {
        return true;
      }
    }
    return false;
  }
  return false;
}

}  // namespace

bool isIpAddress(const std::string& text) {
  in_addr v4{};
  in6_addr v6{};
  return inet_pton(AF_INET, text.c_str(), &v4) == 1 || inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

int lastSocketError() { return WSAGetLastError(); }

void Socket::close() {
  if (fd_ < 0) return;
  {
    std::lock_guard lock(listenersMutex);
    listeners.erase(fd_);
  }
  ::closesocket(native(fd_));
  fd_ = -1;
  peer_ = {};
}

void Socket::shutdownSend() const { ::shutdown(native(fd_), SD_SEND); }

std::optional<Socket> Socket::listenOn(const std::optional<std::string>& ip, std::uint16_t port,
                                       int backlog, int& error) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if ((error = resolveIpv4(ip, sa.sin_addr)) != 0) return std::nullopt;
  Socket s(fromNative(::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                   WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT)));
  if (!s.valid()) {
    error = WSAGetLastError();
    return std::nullopt;
  }
  // A port that another socket listens on is refused, as on Linux; Windows would otherwise let
  // a second program share it.
  BOOL on = TRUE;
  setsockopt(native(s.fd()), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
             sizeof on);
  if (::bind(native(s.fd()), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    error = WSAGetLastError();
    // Windows (and Wine) may refuse an exclusive bind of a port that another socket listens on
    // with WSAEACCES, which also stands for a port the system reserves.
    if (error == WSAEACCES && someoneListens(sa)) error = WSAEADDRINUSE;
    return std::nullopt;
  }
  if (::listen(native(s.fd()), backlog) != 0) {
    error = WSAGetLastError();
    return std::nullopt;
  }
  // Several threads accept after one poll: the one that finds the connection gone must not
  // block (it would never see the stop).
  setNonBlocking(s.fd());
  error = 0;
  return s;
}

std::optional<Socket> Socket::connectTo(const std::string& host, std::uint16_t port, int& error) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if ((error = resolveIpv4(host, sa.sin_addr)) != 0) return std::nullopt;
  Socket s(fromNative(::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                   WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT)));
  if (!s.valid() || ::connect(native(s.fd()), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    error = WSAGetLastError();  // before the close, which may change it
    return std::nullopt;
  }
  setNonBlocking(s.fd());
  error = 0;
  return s;
}

Socket Socket::accept(AcceptFailure* failure) const {
  AcceptFailure why = AcceptFailure::other;
  Socket accepted;
  for (int waited = 0;;) {
    const ListenerState state = listenerState(fd_);
    if (state.stopped) {
      why = AcceptFailure::stopped;
      break;
    }
    if (state.timeoutMillis >= 0 && waited >= state.timeoutMillis) {
      why = AcceptFailure::timedOut;
      break;
    }
    WSAPOLLFD p{native(fd_), POLLRDNORM, 0};
    const int rc = WSAPoll(&p, 1, kAcceptSliceMillis);
    if (rc < 0) break;
    if (rc == 0) {
      waited += kAcceptSliceMillis;
      continue;
    }
    sockaddr_in peer{};
    int length = sizeof peer;
    accepted =
        Socket(fromNative(::accept(native(fd_), reinterpret_cast<sockaddr*>(&peer), &length)));
    if (accepted.valid()) {
      why = AcceptFailure::none;
      if (peer.sin_family == AF_INET) accepted.rememberPeer(&peer.sin_addr, ntohs(peer.sin_port));
      setNonBlocking(accepted.fd());
      // Accepted sockets inherit the listener's options, but not TCP_NODELAY on every version.
      accepted.setNoDelay();
    } else if (wouldBlock()) {
      continue;  // another thread took it
    }
    break;
  }
  if (failure) *failure = why;
  return accepted;
}

void Socket::setAcceptTimeout(std::chrono::milliseconds timeout) const {
  std::lock_guard lock(listenersMutex);
  listeners[fd_].timeoutMillis =
      static_cast<int>(std::min<long long>(timeout.count(), std::numeric_limits<int>::max()));
}

void Socket::stopAccepting() const {
  std::lock_guard lock(listenersMutex);
  listeners[fd_].stopped = true;
}

bool Socket::connectionWaiting() const {
  WSAPOLLFD p{native(fd_), POLLRDNORM, 0};
  return WSAPoll(&p, 1, 0) > 0 && (p.revents & POLLRDNORM) != 0;
}

std::optional<Endpoint> Socket::localEndpoint() const {
  sockaddr_in sa{};
  int len = sizeof sa;
  if (getsockname(native(fd_), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return std::nullopt;
  return toEndpoint(sa);
}

std::optional<Endpoint> Socket::peerEndpoint() const {
  if (peer_.known) return Endpoint{dottedQuadText(peer_.address), peer_.port};
  sockaddr_in sa{};
  int len = sizeof sa;
  if (getpeername(native(fd_), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return std::nullopt;
  return toEndpoint(sa);
}

bool Socket::wait(Direction direction, int timeoutMillis) const {
  const short events = direction == Direction::read ? POLLRDNORM : POLLWRNORM;
  WSAPOLLFD p[2] = {{native(fd_), events, 0}, {native(cancelFd_), POLLRDNORM, 0}};
  const ULONG count = cancelFd_ >= 0 ? 2 : 1;
  // The peer may take long; the accepting loop starts another thread meanwhile if needed.
  std::optional<WaitScope> waiting;
  if (timeoutMillis != 0) waiting.emplace();
  const int rc = WSAPoll(p, count, timeoutMillis);
  return rc > 0 && p[1].revents == 0 && p[0].revents != 0;
}

long Socket::readSome(char* buffer, std::size_t size) const {
  const int want = static_cast<int>(std::min<std::size_t>(size, std::numeric_limits<int>::max()));
  for (;;) {
    const int n = ::recv(native(fd_), buffer, want, 0);
    if (n >= 0 || !wouldBlock()) return n;
    if (!wait(Direction::read, -1)) return -1;
  }
}

long Socket::readNow(char* buffer, std::size_t size) const {
  const int want = static_cast<int>(std::min<std::size_t>(size, std::numeric_limits<int>::max()));
  return ::recv(native(fd_), buffer, want, 0);
}

bool Socket::peerClosed() const {
  char byte = 0;
  const int n = ::recv(native(fd_), &byte, 1, MSG_PEEK);
  return n == 0 || (n == SOCKET_ERROR && !wouldBlock());
}

long Socket::sendNow(std::string_view first, std::string_view second, bool) const {
  WSABUF parts[2] = {{static_cast<ULONG>(first.size()), const_cast<char*>(first.data())},
                     {static_cast<ULONG>(second.size()), const_cast<char*>(second.data())}};
  DWORD sent = 0;
  if (WSASend(native(fd_), parts, second.empty() ? 1 : 2, &sent, 0, nullptr, nullptr) != 0) {
    return wouldBlock() ? 0 : -1;
  }
  return sent == 0 && first.size() + second.size() > 0 ? -1 : static_cast<long>(sent);
}

void Socket::setNoDelay() const {
  BOOL on = TRUE;
  setsockopt(native(fd_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

void Socket::deferAccept(int) const {
  // Windows has no such option; the head of a connection accepted early waits in the head
  // waiter, as a slow one does on Linux.
}

CancelSignal::CancelSignal() : handle_(-1) {
  // A datagram socket bound to the loopback: sending itself one byte makes it readable, which
  // is all a WSAPoll of the waiting sockets can watch.
  SOCKET s = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::closesocket(s);
    return;
  }
  handle_ = fromNative(s);
}

CancelSignal::~CancelSignal() {
  if (handle_ >= 0) ::closesocket(native(handle_));
}

void CancelSignal::raise() const {
  if (handle_ < 0) return;
  sockaddr_in self{};
  int len = sizeof self;
  if (getsockname(native(handle_), reinterpret_cast<sockaddr*>(&self), &len) != 0) return;
  const char one = 1;
  ::sendto(native(handle_), &one, 1, 0, reinterpret_cast<sockaddr*>(&self), sizeof self);
}

}  // namespace HttpServer::net
