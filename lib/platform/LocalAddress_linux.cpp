/*
 * Walks the interfaces in the order the system lists them and takes the first address that
 * qualifies.
 */
#include "platform/LocalAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace platform {

std::string localIpv4Address() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "127.0.0.1";
  std::string found = "127.0.0.1";
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    // An interface can come without an address, so the pointer is tested before its family.
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
    if (!(it->ifa_flags & IFF_UP) || (it->ifa_flags & IFF_LOOPBACK)) continue;
    char text[INET_ADDRSTRLEN];
    auto* sa = reinterpret_cast<sockaddr_in*>(it->ifa_addr);
    if (inet_ntop(AF_INET, &sa->sin_addr, text, sizeof text)) {
      found = text;
      // Leaves only the loop, because the list must still be freed.
      break;
    }
  }
  freeifaddrs(list);
  return found;
}

}  // namespace platform
