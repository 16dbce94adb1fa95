// What the fuzz targets share: reading the fuzzer's bytes as fields, a local connection whose
// far end the target reads, and the check that turns a broken property into a crash that
// libFuzzer saves. Single-threaded, like libFuzzer's runs.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "HttpServer/net/Socket.h"

namespace fuzz {

// Aborts with `what` unless `holds`.
inline void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

// Takes fields off the front of the fuzzer's bytes.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  // The next byte, 0 when none is left.
  unsigned byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<unsigned char>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }

  // The bytes up to the next LF, which is consumed; all that is left when there is none.
  std::string_view line() {
    const std::size_t end = rest_.find('\n');
    std::string_view out = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return out;
  }

  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// Both ends of a local stream connection: `server` for the code under test, `client` for the
// target. Whatever the client sends must fit the socket's buffer, as nobody reads concurrently.
class Connection {
 public:
  Connection() {
    int fds[2];
    check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "a socket pair");
    server = HttpServer::net::Socket(fds[0]);
    client_ = fds[1];
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { ::close(client_); }

  // Sends `bytes` to the server end, then ends the client's sending.
  void sendAndShut(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(client_, bytes.data(), bytes.size());
      check(n > 0, "the request fits the socket buffer");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    ::shutdown(client_, SHUT_WR);
  }

  // Every byte the server end wrote; call once the server end is closed.
  std::string received() const {
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(client_, buffer, sizeof buffer)) > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

  HttpServer::net::Socket server;

 private:
  int client_ = -1;
};

// A new folder below the temporary folder for the target's files; removed when the process ends
// normally.
inline const std::filesystem::path& scratchFolder() {
  struct Folder {
    Folder() {
      std::string pattern = (std::filesystem::temp_directory_path() / "rb-fuzz-XXXXXX").string();
      check(::mkdtemp(pattern.data()) != nullptr, "a scratch folder");
      path = pattern;
    }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
  };
  static const Folder folder;
  return folder.path;
}

// Returns true iff every line break of `head` is a CR LF pair: no value let a lone CR or LF in.
inline bool onlyCrLfBreaks(std::string_view head) {
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '\r' && (i + 1 == head.size() || head[i + 1] != '\n')) return false;
    if (head[i] == '\n' && (i == 0 || head[i - 1] != '\r')) return false;
  }
  return true;
}

}  // namespace fuzz
