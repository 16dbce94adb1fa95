// The machine's address as other machines on the network see it.
#pragma once

#include <string>

namespace host {

// The first IPv4 address of an interface that is up and not loopback; "127.0.0.1" without one.
std::string localAddress();

// The address a server URL ("http://host:port") names; "" for "localhost", which a server
// listening on all interfaces reports.
std::string boundAddress(const std::string& serverUrl);

// "http://" and the local address, with ":" and the port unless it is 80.
std::string localUrl(const std::string& address, unsigned port);

}  // namespace host
