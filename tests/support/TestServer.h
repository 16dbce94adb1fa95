// An in-process server on 127.0.0.1 and a free port, run on a thread of its own, plus a raw
// socket client. For tests only.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "HttpServer/Server.h"
#include "TestPlatform.h"

namespace testing_support {

// A fresh empty folder below the system's temporary folder, removed at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes `content` to `relative` below the folder, creating parents.
  void write(const std::string& relative, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

class TestServer {
 public:
  explicit TestServer(HttpServer::Server::App app, HttpServer::ServerOptions options = {});
  ~TestServer();  // stops the server by the stop protocol and joins its thread

  std::uint16_t port() const { return port_; }
  const std::string& url() const { return url_; }
  // Stops the server now; returns once run() has returned.
  void stop();

 private:
  std::unique_ptr<HttpServer::Server> server_;
  std::thread thread_;
  std::uint16_t port_ = 0;
  std::string url_;
};

// Connects to 127.0.0.1:`port`, sends `bytes` and returns everything until the server closes.
std::string exchange(std::uint16_t port, const std::string& bytes);

// A connected client socket with small helpers.
class Client {
 public:
  explicit Client(std::uint16_t port);
  ~Client();
  bool send(const std::string& bytes);
  // Everything until the peer closes, or until `timeout` passes.
  std::string readAll(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Whether the peer closed within `timeout` (reading and discarding what comes).
  bool closedWithin(std::chrono::milliseconds timeout);
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// The highest resident memory seen while it lives, sampled every few milliseconds on a thread
// of its own: a test's servers run in the test process, so this bounds what they hold.
class PeakResident {
 public:
  PeakResident();
  ~PeakResident();
  PeakResident(const PeakResident&) = delete;
  PeakResident& operator=(const PeakResident&) = delete;
  // How far the peak so far lies above the reading at construction, in bytes.
  std::size_t growth() const;

 private:
  std::size_t start_;
  std::atomic<std::size_t> peak_;
  std::atomic<bool> done_{false};
  std::thread sampler_;
};

// The parts of an HTTP answer.
struct Answer {
  std::string statusLine;
  std::string head;  // the header lines, without the status line and the final CR LF CR LF
  std::string body;
  // The value of the first header line named `name` (exact name), or "".
  std::string header(const std::string& name) const;
};
Answer parseAnswer(const std::string& raw);

}  // namespace testing_support
