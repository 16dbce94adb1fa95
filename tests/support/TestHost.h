// A Host running in the test process on a free port, with a front that records what it is told.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

#include "Host.h"
#include "TestServer.h"

namespace testing_support {

class RecordingFront : public host::HostFront {
 public:
  void geturl(const std::string& url, std::uint16_t port) override;
  void failed(const std::string& errorText) override;
  // Waits for either command; returns the port (0 after a failed start).
  std::uint16_t waitForStart();

  std::string url;
  std::string error;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reported_ = false;
  std::uint16_t port_ = 0;
};

// A home folder with webserver.ini asking for a free port, and a host serving it with `dispatch`.
class TestHost {
 public:
  explicit TestHost(host::Host::Dispatch dispatch, const std::string& extraIni = "");
  ~TestHost();

  std::uint16_t port() const { return port_; }
  const std::filesystem::path& home() const { return home_.path(); }
  const TempDir& dir() const { return home_; }
  host::Host& host() { return *host_; }
  // Sends `bytes` and returns the answer.
  std::string exchange(const std::string& bytes) const;
  // A GET of `target` with the extra header lines `headers` ("Name: value\r\n"...).
  Answer get(const std::string& target, const std::string& headers = "") const;

 private:
  TempDir home_;
  RecordingFront front_;
  std::unique_ptr<host::Host> host_;
  std::uint16_t port_ = 0;
};

}  // namespace testing_support
