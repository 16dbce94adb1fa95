// What a reverse proxy on this machine reports about the request it passes on: the scheme and
// host the browser used, and the client's address. Believed only when the setting trustproxy is
// on and the peer is a loopback address, that is, the proxy itself. Plain functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace HttpServer {
class Request;
class Response;
}  // namespace HttpServer

namespace host {

// Returns true iff `address` (REMOTE_ADDR) is an IPv4 loopback address (127.0.0.0/8) or ::1.
bool isLoopback(std::string_view address);

// Lets the request and its answer speak for the proxy's site: X-Forwarded-Proto ("http" or
// "https") becomes the scheme and X-Forwarded-Host the host, so redirects and the cookie domain
// follow them; on https every cookie, the session's included, is Secure. A value that is not
// well-formed is ignored.
void applyForwarded(HttpServer::Request& request, HttpServer::Response& response);

// The client's address from X-Forwarded-For (the entry the proxy added, the last one), or
// nullopt when there is none or it is no address.
std::optional<std::string> forwardedFor(const HttpServer::Request& request);

}  // namespace host
