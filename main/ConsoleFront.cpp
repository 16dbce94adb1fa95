/*
 * Passes each report to the controller under the front's mutex, and prints status changes and
 * error texts to separate streams.
 */
#include "ConsoleFront.h"

#include <ostream>

#include "LocalUrl.h"

namespace host {

void ConsoleFront::geturl(const std::string& url, std::uint16_t port) {
  call([&](HostController& controller) { controller.geturl(url, port); });
}

void ConsoleFront::failed(const std::string& errorText) {
  call([&](HostController& controller) { controller.failed(errorText); });
}

void ConsoleFront::render(const HostLook& look) {
  // Only the status text is compared, so a changed address alone prints nothing.
  if (look.status == printed_) return;
  printed_ = look.status;
  out_ << look.status;
  if (look.state == ServiceState::running) out_ << " " << look.address;
  out_ << std::endl;
}

void ConsoleFront::errorBox(const std::string&, const std::string& text) {
  err_ << "recordbook: " << text << std::endl;
}

// Without the qualifier the member would call itself.
std::string ConsoleFront::localAddress() { return host::localAddress(); }

}  // namespace host
