// Turns away cross-site posts: a page of another site can make a signed-in browser post to this
// one, and the browser names that site in the Origin header. Plain functions, any thread.
#pragma once

#include <string_view>

namespace HttpServer {
class Request;
}

namespace host {

// Returns true iff `origin` (an Origin header value) names the host and port of `host` (a Host
// header value: name or address, optional port). A port left out is the default of the origin's
// scheme; names are compared without letter case. "null" and anything that is no origin never
// match.
bool originMatchesHost(std::string_view origin, std::string_view host);

// Returns true iff `request` is a POST with an Origin header that does not name the request's
// host (request.host: the Host header, or what a trusted proxy reported).
bool isCrossSitePost(const HttpServer::Request& request);

}  // namespace host
