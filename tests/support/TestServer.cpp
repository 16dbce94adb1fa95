/*
 * Gives tests a temporary folder, a server on its own thread, a raw client, a memory sampler and a
 * parser for replies. A server is created on port 0, its real port is read back, and the
 * constructor returns once its running flag is set. Clients then connect to that port, and reads
 * are bounded by a deadline, so a silent server cannot hang a test. Destructors stop the threads,
 * close the sockets and remove the folder.
 */
#include "TestServer.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <stdexcept>

#include "TestPlatform.h"
#include "platform/Files.h"

namespace testing_support {

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  std::random_device random;
  // Chinese characters and a blank in every test's home, as users' folders have them.
  path_ = std::filesystem::temp_directory_path() /
          platform::pathFromUtf8("rbtest 档案-" + std::to_string(platform::processId()) + "-" +
                                 std::to_string(counter++) + "-" + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // With an error code, remove_all reports a failed removal without throwing, which in a
  // destructor would end the process.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& relative, const std::string& content) const {
  std::filesystem::path file = path_ / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

TestServer::TestServer(HttpServer::Server::App app, HttpServer::ServerOptions options) {
  if (options.home.empty()) options.home = std::filesystem::temp_directory_path().string() + "/";
  std::string error;
  server_ = HttpServer::Server::create("127.0.0.1", 0, 16, options, error);
  if (!server_) throw std::runtime_error("test server: " + error);
  port_ = server_->getLocalIp().port;
  url_ = server_->getUrl();
  thread_ = std::thread([this, app = std::move(app)] { server_->run(app); });
  while (!HttpServer::runningFlag(url_)) std::this_thread::yield();
}

TestServer::~TestServer() { stop(); }

void TestServer::stop() {
  // Makes a second call harmless: after an explicit stop() the thread is joined, and the
  // destructor's call returns here.
  if (!thread_.joinable()) return;
  HttpServer::stopServer(url_, port_);
  thread_.join();
}

Client::Client(std::uint16_t port) : fd_(connectLoopback(port)) {
  // Throwing from the constructor means the destructor does not run, so -1 is never passed to
  // closeSocket.
  if (fd_ < 0) throw std::runtime_error("test client: cannot connect");
}

Client::~Client() { closeSocket(fd_); }

bool Client::send(const std::string& bytes) {
  std::size_t sent = 0;
  // One send may take only part of the bytes, so the loop goes on from the first unsent one.
  while (sent < bytes.size()) {
    const long n = sendSome(fd_, bytes.data() + sent, bytes.size() - sent);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

namespace {

// Whether `fd` has something to read (data or the peer's close) before `deadline`.
bool readableBefore(int fd, std::chrono::steady_clock::time_point deadline) {
  // Rounds down to whole milliseconds. Less than 1 ms left becomes 0, and a passed deadline is
  // negative; readableWithin answers false to both.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return readableWithin(fd, left);
}

}  // namespace

std::string Client::readAll(std::chrono::milliseconds timeout) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[65536];
  // The deadline covers the whole read, not each piece. Whatever arrived before the close, a
  // failure or the deadline is returned, and the result does not tell these apart.
  while (readableBefore(fd_, deadline)) {
    const long n = receiveSome(fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

bool Client::closedWithin(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[4096];
  while (readableBefore(fd_, deadline)) {
    // Bytes that still arrive are thrown away; a receive error counts as closed, like the peer's
    // orderly close.
    if (receiveSome(fd_, buffer, sizeof buffer) <= 0) return true;
  }
  return false;
}

std::string exchange(std::uint16_t port, const std::string& bytes) {
  Client client(port);
  client.send(bytes);
  return client.readAll();
}

PeakResident::PeakResident() : start_(residentBytes()), peak_(start_) {
  sampler_ = std::thread([this] {
    // Samples about every 2 ms, so a shorter peak between two samples can be missed.
    while (!done_) {
      std::size_t now = residentBytes();
      if (now > peak_) peak_ = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
}

PeakResident::~PeakResident() {
  done_ = true;
  sampler_.join();
}

std::size_t PeakResident::growth() const {
  // A fresh reading catches growth since the sampler's last round.
  std::size_t now = residentBytes();
  std::size_t peak = std::max<std::size_t>(peak_, now);
  return peak > start_ ? peak - start_ : 0;
}

std::string Answer::header(const std::string& name) const {
  std::size_t pos = 0;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    // The last header line has no line end, because parseAnswer cuts the head before the blank
    // line.
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    // The name must match in case, and the first matching line wins.
    if (line.starts_with(name + ": ")) return line.substr(name.size() + 2);
    pos = end + 2;
  }
  return "";
}

Answer parseAnswer(const std::string& raw) {
  Answer answer;
  std::size_t lineEnd = raw.find("\r\n");
  std::size_t headEnd = raw.find("\r\n\r\n");
  // A reply whose head is not complete gives an Answer with all parts empty.
  if (lineEnd == std::string::npos || headEnd == std::string::npos) return answer;
  answer.statusLine = raw.substr(0, lineEnd);
  // Without header lines both positions are equal, and the unsigned length would wrap round. For
  // "HTTP/1.1 200 OK\r\n\r\nhi" both are 15, so the head is empty and the body starts at 19.
  answer.head = lineEnd == headEnd ? "" : raw.substr(lineEnd + 2, headEnd - lineEnd - 2);
  answer.body = raw.substr(headEnd + 4);
  return answer;
}

}  // namespace testing_support
