/*
 * Starts a Host in the test process and blocks until it reports a port or an error. The report is
 * stored under a mutex and wakes the waiting constructor, which throws on port 0. Requests then go
 * as raw bytes to that port.
 */
#include "TestHost.h"

#include <stdexcept>

namespace testing_support {

void RecordingFront::geturl(const std::string& reportedUrl, std::uint16_t port) {
  std::lock_guard lock(mutex_);
  url = reportedUrl;
  port_ = port;
  reported_ = true;
  changed_.notify_all();
}

void RecordingFront::failed(const std::string& errorText) {
  std::lock_guard lock(mutex_);
  error = errorText;
  reported_ = true;
  changed_.notify_all();
}

std::uint16_t RecordingFront::waitForStart() {
  std::unique_lock lock(mutex_);
  // The flag also covers a report made before this wait begins, whose notification nobody would
  // have received.
  changed_.wait(lock, [this] { return reported_; });
  return port_;
}

TestHost::TestHost(host::Host::Dispatch dispatch, const std::string& extraIni) {
  // `extraIni` follows directly, so its leading keys still belong to [SERVER] until it opens a
  // section of its own.
  home_.write("webserver.ini", "[SERVER]\nport=0\n" + extraIni);
  host_ = std::make_unique<host::Host>(home_.path(), front_, std::move(dispatch));
  host_->start();
  port_ = front_.waitForStart();
  if (port_ == 0) throw std::runtime_error("test host did not start: " + front_.error);
}

TestHost::~TestHost() {
  host_->stop();
  host_->join();
}

std::string TestHost::exchange(const std::string& bytes) const {
  return testing_support::exchange(port_, bytes);
}

Answer TestHost::get(const std::string& target, const std::string& headers) const {
  return parseAnswer(exchange("GET " + target + " HTTP/1.1\r\nHost: test\r\n" + headers + "\r\n"));
}

}  // namespace testing_support
