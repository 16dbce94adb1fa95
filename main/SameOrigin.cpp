/*
 * Decides whether a POST comes from a page of another site by comparing its Origin header with the
 * host the request was sent to. Both are split into name and port, and a port left out is filled
 * in from the origin's scheme before they are compared. Text that cannot be split counts as no
 * match.
 */
#include "SameOrigin.h"

#include <charconv>
#include <optional>

#include "HttpServer/Request.h"
#include "HttpServer/Text.h"

namespace host {

namespace {

struct Authority {
  std::string_view name;
  // Empty when the text names no port, so that the caller can put in the scheme's default.
  std::optional<unsigned> port;
};

// "name", "name:port", "[v6]" or "[v6]:port"; nullopt when it is none of these.
std::optional<Authority> splitAuthority(std::string_view text) {
  Authority authority;
  std::string_view rest;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // The brackets stay in the name, and the colons inside them are not taken for the port's.
    authority.name = text.substr(0, close + 1);
    rest = text.substr(close + 1);
  } else {
    const std::size_t colon = text.find(':');
    authority.name = text.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
  }
  if (authority.name.empty()) return std::nullopt;
  if (!rest.empty()) {
    if (rest.front() != ':' || rest.size() == 1) return std::nullopt;
    rest.remove_prefix(1);
    unsigned port = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), port);
    // The whole rest must be digits: "80x" stops early and is refused, as is 65536.
    if (error != std::errc() || end != rest.data() + rest.size() || port > 65535) {
      return std::nullopt;
    }
    authority.port = port;
  }
  return authority;
}

}  // namespace

bool originMatchesHost(std::string_view origin, std::string_view host) {
  origin = HttpServer::trim(origin);
  const std::size_t separator = origin.find("://");
  // An origin of "null" ends here as no match.
  if (separator == std::string_view::npos) return false;
  const std::string_view scheme = origin.substr(0, separator);
  unsigned defaultPort;
  if (HttpServer::iequals(scheme, "http")) {
    defaultPort = 80;
  } else if (HttpServer::iequals(scheme, "https")) {
    defaultPort = 443;
  } else {
    return false;
  }
  std::optional<Authority> from = splitAuthority(origin.substr(separator + 3));
  std::optional<Authority> to = splitAuthority(HttpServer::trim(host));
  return from && to && HttpServer::iequals(from->name, to->name) &&
         from->port.value_or(defaultPort) == to->port.value_or(defaultPort);
}

bool isCrossSitePost(const HttpServer::Request& request) {
  if (request.method != "POST") return false;
  auto origin = request.headers.find("origin");
  // A POST without an Origin header is not counted as cross-site; one whose origin cannot be
  // parsed is.
  return origin != request.headers.end() && !originMatchesHost(origin->second, request.host);
}

}  // namespace host
