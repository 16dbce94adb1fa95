/*
 * Takes the address out of a server URL and builds the URL shown to users from an address and a
 * port.
 */
#include "LocalUrl.h"

#include <string_view>

#include "platform/LocalAddress.h"

namespace host {

std::string localAddress() { return platform::localIpv4Address(); }

std::string boundAddress(const std::string& serverUrl) {
  constexpr std::string_view kScheme = "http://";
  std::string_view rest(serverUrl);
  if (rest.starts_with(kScheme)) rest.remove_prefix(kScheme.size());
  rest = rest.substr(0, rest.rfind(':'));
  return rest == "localhost" ? std::string() : std::string(rest);
}

std::string localUrl(const std::string& address, unsigned port) {
  // Appended piece by piece: g++ 12 at -O2 warns (-Wrestrict) on "literal" + std::string.
  std::string url = "http://";
  url += address;
  if (port != 80) url.append(":").append(std::to_string(port));
  return url;
}

}  // namespace host
