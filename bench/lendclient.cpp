// The lending requests of lending.lua, sent by N threads that read each answer to its end, as a
// browser does. wrk takes an answer that ends with its connection for a read error and opens
// and drops one more connection before its next request; this client opens one per request, so
// its figure is the server's own. Each thread works on its own books, alternating a lending and
// a return of the same book. Prints the lend+return pairs per second and the replies other than
// "success".
//
//   lendclient PORT SESSION_ID THREADS SECONDS BOOKS_PER_THREAD
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// One request on a new connection; the whole answer, or "" when the connection failed.
std::string exchange(std::uint16_t port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
      answer.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return answer;
}

std::string lendingRequest(const std::string& session, const std::string& book, bool lending) {
  std::string body = "bookid=" + book + "&bookname=name&borrowerid=1234567890&borrowername=borrower";
  if (lending) body += "&borrowreason=bench";
  return std::string("POST ") + (lending ? "/operateborrow.vexa" : "/operatereturn.vexa") +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Cookie: VEXASESSID=" + session + "\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: lendclient PORT SESSION_ID THREADS SECONDS BOOKS_PER_THREAD\n");
    return 2;
  }
  const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  const std::string session = argv[2];
  const int threads = std::atoi(argv[3]);
  const auto seconds = std::chrono::seconds(std::atoi(argv[4]));
  const int books = std::atoi(argv[5]);

  std::atomic<long> pairs{0};
  std::atomic<long> failures{0};
  const auto end = std::chrono::steady_clock::now() + seconds;
  std::vector<std::thread> clients;
  for (int t = 0; t < threads; ++t) {
    clients.emplace_back([&, t] {
      for (long n = 0; std::chrono::steady_clock::now() < end; ++n) {
        char book[16];
        std::snprintf(book, sizeof book, "B%06ld", t * books + n % books);
        bool paired = true;
        for (bool lending : {true, false}) {
          const std::string answer = exchange(port, lendingRequest(session, book, lending));
          if (answer.find("\"success\"") == std::string::npos) {
            ++failures;
            paired = false;
          }
        }
        if (paired) ++pairs;
      }
    });
  }
  for (auto& client : clients) client.join();
  std::printf("failures %ld\n", failures.load());
  std::printf("pairs/s %.1f\n", static_cast<double>(pairs) / static_cast<double>(seconds.count()));
}
