// The headless front: a view that prints the states the control window would show, and the
// front that carries the server thread's reports to the controller. The main thread's loop and
// the server thread both reach the controller only through call(), one at a time, so the
// reports stay synchronous as they are with the window.
#pragma once

#include <iosfwd>
#include <mutex>
#include <string>

#include "Host.h"
#include "HostController.h"

namespace host {

class ConsoleFront : public HostFront, public HostView {
 public:
  // States go to `out`, error boxes to `err`.
  ConsoleFront(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
  void setController(HostController* controller) { controller_ = controller; }

  // Runs `work` on the controller, with the controller to itself.
  template <class Work>
  void call(Work&& work) {
    std::lock_guard lock(mutex_);
    work(*controller_);
  }

  // HostFront: the server thread's reports.
  void geturl(const std::string& url, std::uint16_t port) override;
  void failed(const std::string& errorText) override;

  // HostView. A stop signal is the user's answer, so confirm() says OK; balloons only repeat
  // the state, which render() has printed.
  void render(const HostLook& look) override;
  void balloon(const std::string&, const std::string&) override {}
  void errorBox(const std::string& title, const std::string& text) override;
  bool confirm(const std::string&, const std::string&) override { return true; }
  void openUrl(const std::string&) override {}
  std::string localAddress() override;
  void stopTimer() override {}
  void pause(std::chrono::milliseconds) override {}
  void quit() override {}

 private:
  std::ostream& out_;
  std::ostream& err_;
  std::mutex mutex_;
  HostController* controller_ = nullptr;
  std::string printed_;  // the status last printed
};

}  // namespace host
