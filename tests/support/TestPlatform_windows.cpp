/*
 * Carries out the same socket, time zone and process measurements with Winsock and the Windows
 * process calls. Sockets travel as int and are turned back into SOCKET at each call. A connected
 * pair is built from a short-lived loopback listener. Nothing here calls WSAStartup, so Winsock
 * must already be started in the process when a socket function is used.
 */
#include "TestPlatform.h"

// The socket headers before windows.h, and windows.h before psapi.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <psapi.h>
// clang-format on

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace testing_support {

namespace {

SOCKET native(int fd) { return static_cast<SOCKET>(fd); }

// Winsock takes lengths as int. A larger size is cut to the int maximum, so the call moves only a
// part and the count returned tells the caller how much.
int clampInt(std::size_t size) {
  return static_cast<int>(std::min<std::size_t>(size, std::numeric_limits<int>::max()));
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sa;
}

}  // namespace

int connectLoopback(std::uint16_t port, int receiveBufferBytes) {
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return -1;
  if (receiveBufferBytes > 0) {
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBufferBytes),
                 sizeof receiveBufferBytes);
  }
  sockaddr_in sa = loopback(port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::closesocket(s);
    return -1;
  }
  return static_cast<int>(s);
}

long sendSome(int fd, const char* data, std::size_t size) {
  return ::send(native(fd), data, clampInt(size), 0);
}

long receiveSome(int fd, char* buffer, std::size_t size) {
  return ::recv(native(fd), buffer, clampInt(size), 0);
}

bool readableWithin(int fd, std::chrono::milliseconds timeout) {
  WSAPOLLFD p{native(fd), POLLRDNORM, 0};
  // Only a positive timeout reaches WSAPoll, since a negative one would wait without end. A failed
  // poll also counts as not readable.
  return timeout.count() > 0 && WSAPoll(&p, 1, static_cast<int>(timeout.count())) > 0;
}

void shutdownWrite(int fd) { ::shutdown(native(fd), SD_SEND); }

void closeSocket(int fd) { ::closesocket(native(fd)); }

bool connectedPair(int& server, int& client) {
  // Windows has no socketpair: a loopback listener on a free port, connected once.
  const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) return false;
  sockaddr_in sa = loopback(0);
  int length = sizeof sa;
  // Binding to port 0 lets the system choose a free port, and getsockname then writes the chosen
  // one into `sa`. It is in network byte order, hence the ntohs below.
  bool ok = ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
            ::listen(listener, 1) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &length) == 0;
  client = ok ? connectLoopback(ntohs(sa.sin_port)) : -1;
  // One thread can do both ends: the connect completes against the listener's backlog, and accept
  // then takes the waiting connection.
  const SOCKET accepted = client >= 0 ? ::accept(listener, nullptr, nullptr) : INVALID_SOCKET;
  ::closesocket(listener);
  if (accepted == INVALID_SOCKET) {
    // The client end may be connected although accept failed, so it is closed here and not left to
    // the caller.
    if (client >= 0) closeSocket(client);
    return false;
  }
  // As the server's accept leaves its connections: not blocking.
  u_long on = 1;
  ::ioctlsocket(accepted, FIONBIO, &on);
  server = static_cast<int>(accepted);
  return true;
}

void setTimeZone(const char* zone) {
  _putenv_s("TZ", zone ? zone : "");  // "" removes the variable
  _tzset();
}

bool openFilesCanBeReplaced() { return false; }

std::size_t residentBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.WorkingSetSize;
}

double processCpuSeconds() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  const auto seconds = [](const FILETIME& t) {
    // A FILETIME counts units of 100 nanoseconds in two 32-bit halves. With a high half of 0 and a
    // low half of 15625000 the result is 1.5625 seconds.
    return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                               t.dwLowDateTime) /
           1e7;
  };
  return seconds(kernel) + seconds(user);
}

}  // namespace testing_support
