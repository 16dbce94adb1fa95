// The headless front: prints the states the control window would show.
#pragma once

#include <atomic>
#include <iosfwd>

#include "Host.h"

namespace host {

class ConsoleFront : public HostFront {
 public:
  explicit ConsoleFront(std::ostream& out) : out_(out) {}
  void setHost(Host* host) { host_ = host; }

  void starting();
  void geturl(const std::string& url, std::uint16_t port) override;
  void failed(const std::string& errorText) override;
  void stopped();

  bool startFailed() const { return failed_; }

 private:
  std::ostream& out_;
  Host* host_ = nullptr;
  std::atomic<bool> failed_{false};
};

}  // namespace host
