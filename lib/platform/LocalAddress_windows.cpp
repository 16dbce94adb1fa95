/*
 * Fetches the adapter list into one buffer and returns the first IPv4 address of an adapter that
 * is up; the entries are linked by pointers into that buffer, which must outlive the walk.
 */
#include "platform/LocalAddress.h"

// The socket headers first: iphlpapi.h builds on them.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <vector>

namespace platform {

std::string localIpv4Address() {
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  // A call that finds the buffer too small writes the needed size to `size`. The list can grow
  // before the next call, so there are up to three tries.
  for (int attempt = 0; attempt < 3 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    rc = GetAdaptersAddresses(
        AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
        nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (rc != NO_ERROR) return "127.0.0.1";
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter;
       adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) {
      continue;
    }
    for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
      const sockaddr* address = unicast->Address.lpSockaddr;
      if (!address || address->sa_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN];
      const auto* sa = reinterpret_cast<const sockaddr_in*>(address);
      if (inet_ntop(AF_INET, &sa->sin_addr, text, sizeof text)) return text;
    }
  }
  return "127.0.0.1";
}

}  // namespace platform
