/*
 * Turns the user's commands, the server thread's reports and a periodic tick into changes of one
 * HostLook, which goes whole to the view after each change. The service is only asked to start or
 * stop here; that its thread has ended is learned by polling in tick. Once exit has set closing_,
 * start, stop, the reports and the ticks return at once, so nothing redraws a window that is going
 * away.
 */
#include "HostController.h"

#include "LocalUrl.h"

namespace host {

HostController::HostController(ServiceThread& service, HostView& view)
    : service_(service), view_(view) {}

void HostController::launch() {
  std::string address = view_.localAddress();
  urlLocal_ = "http://" + address;
  look_ = HostLook{ServiceState::starting,
                   kStatusStarting,
                   kAddressPrefix + address,
                   false,
                   kInitialTrayTip,
                   false,
                   false,
                   true};
  view_.render(look_);
  service_.start();
}

void HostController::start() {
  if (closing_) return;
  look_.state = ServiceState::starting;
  look_.status = kStatusStarting;
  look_.startEnabled = false;
  look_.openEnabled = true;
  view_.render(look_);
  // After a stop the old thread may still be ending, and the service starts nothing while it
  // lives. The press is then only remembered: tick enables Start again once that thread is gone,
  // and the user presses it anew.
  startPending_ = service_.threadAlive();
  if (!startPending_) service_.start();
}

void HostController::stop() {
  if (closing_) return;
  look_.stopEnabled = false;
  view_.render(look_);
  // The look does not turn to stopped here; that waits until tick finds the thread gone.
  if (service_.threadAlive()) service_.stop();
}

void HostController::open() {
  if (look_.openEnabled) view_.openUrl(urlLocal_);
}

void HostController::exit() {
  if (closing_) return;
  if (service_.threadAlive() && !service_.outlivesWindow()) {
    if (!view_.confirm(kExitTitle, kExitQuestion)) return;
    // Set before the stop and the pause, so that a report or tick arriving meanwhile cannot change
    // the look or raise a balloon.
    closing_ = true;
    service_.stop();
    view_.stopTimer();
    look_.state = ServiceState::stopped;
    look_.status = kStatusStopped;
    look_.trayActive = false;
    look_.trayTip = kStatusStopped;
    view_.render(look_);
    view_.balloon(kBalloonTitle, kStatusStopped);
    view_.pause(kExitPause);
  }
  closing_ = true;
  closed_ = true;
  view_.quit();
}

void HostController::geturl(const std::string& url, std::uint16_t port) {
  // A report that comes while the program closes is no longer shown.
  if (closing_) return;
  boundAddress_ = boundAddress(url);
  urlLocal_ = localUrl(shownAddress(), port);
  isRunning_ = true;
  look_ = HostLook{ServiceState::running, kStatusRunning, urlLocal_, true,
                   kStatusRunning,        false,          true,      true};
  view_.render(look_);
  view_.balloon(kBalloonTitle, kBalloonStarted);
}

void HostController::failed(const std::string& errorText) {
  if (closing_) return;
  look_.state = ServiceState::failed;
  look_.status = kStatusFailed;
  look_.startEnabled = true;
  look_.openEnabled = false;
  view_.render(look_);
  // The box returns only when the user closes it, so the failed look is drawn first.
  view_.errorBox(kErrorTitle, std::string(kStartFailedText) + "\n" + errorText);
  service_.writeErrorLog(errorText);
}

void HostController::tick() {
  if (closing_ || service_.threadAlive()) return;
  // Only geturl sets isRunning_, so a thread that ends after a failed start leaves the failed look
  // in place.
  if (isRunning_) {
    isRunning_ = false;
    showStopped();
  } else if (startPending_) {
    // That Start started nothing; the user can press it again now that the old thread is gone.
    startPending_ = false;
    showStopped();
  }
}

std::string HostController::shownAddress() {
  return boundAddress_.empty() ? view_.localAddress() : boundAddress_;
}

void HostController::showStopped() {
  // openEnabled, the last member, is left out and takes its default, false.
  look_ = HostLook{ServiceState::stopped,
                   kStatusStopped,
                   kAddressPrefix + shownAddress(),
                   false,
                   kStatusStopped,
                   true,
                   false};
  view_.render(look_);
  view_.balloon(kBalloonTitle, kStatusStopped);
}

}  // namespace host
