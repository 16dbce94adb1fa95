// The machine's address as other machines on the network see it.
#pragma once

#include <string>

namespace host {

// The first IPv4 address of an interface that is up and not loopback; "127.0.0.1" without one.
std::string localAddress();

// "http://" and the local address, with ":" and the port unless it is 80.
std::string localUrl(const std::string& address, unsigned port);

}  // namespace host
