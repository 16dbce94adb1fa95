#include "LocalUrl.h"

#include "platform/LocalAddress.h"

namespace host {

std::string localAddress() { return platform::localIpv4Address(); }

std::string localUrl(const std::string& address, unsigned port) {
  // Appended piece by piece: g++ 12 at -O2 warns (-Wrestrict) on "literal" + std::string.
  std::string url = "http://";
  url += address;
  if (port != 80) url.append(":").append(std::to_string(port));
  return url;
}

}  // namespace host
