/*
 * Carries out the raw socket, time zone and process measurements of the tests with POSIX calls and
 * /proc. Descriptors go to the caller, who closes them. The send and receive calls hand the
 * system's result straight back, so one call may move fewer bytes than asked.
 */
#include "TestPlatform.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace testing_support {

int connectLoopback(std::uint16_t port, int receiveBufferBytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Set before connecting, because TCP settles its window scaling in the handshake.
  if (receiveBufferBytes > 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

long sendSome(int fd, const char* data, std::size_t size) {
  // Without the flag, sending to a closed peer raises SIGPIPE, which by default ends the whole
  // test process.
  return ::send(fd, data, size, MSG_NOSIGNAL);
}

long receiveSome(int fd, char* buffer, std::size_t size) { return ::recv(fd, buffer, size, 0); }

bool readableWithin(int fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  // A timeout of zero or less is false without polling; a negative one would make poll wait
  // forever.
  return timeout.count() > 0 && ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
}

void shutdownWrite(int fd) { ::shutdown(fd, SHUT_WR); }

void closeSocket(int fd) { ::close(fd); }

bool connectedPair(int& server, int& client) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return false;
  server = fds[0];
  client = fds[1];
  return true;
}

void setTimeZone(const char* zone) {
  if (zone) {
    ::setenv("TZ", zone, 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

bool openFilesCanBeReplaced() { return true; }

std::size_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t sizePages = 0;
  std::size_t residentPages = 0;
  statm >> sizePages >> residentPages;
  // statm counts pages: 2560 resident pages of 4096 bytes give 10485760.
  return residentPages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

double processCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace testing_support
