// The machine's address in the local network, for the address the control window shows.
#pragma once

#include <string>

namespace platform {

// The IPv4 address of the first interface that is up and not the loopback, as dotted text;
// "127.0.0.1" when there is none.
std::string localIpv4Address();

}  // namespace platform
