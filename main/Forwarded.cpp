#include "Forwarded.h"

#include "HttpServer/Request.h"
#include "HttpServer/Response.h"
#include "HttpServer/Text.h"
#include "HttpServer/net/Socket.h"

namespace host {

namespace {

constexpr std::size_t kMaxHostBytes = 255;

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

const std::string* header(const HttpServer::Request& request, const std::string& name) {
  auto found = request.headers.find(name);
  return found == request.headers.end() ? nullptr : &found->second;
}

// A host name or address with an optional port: nothing that could end a header line or a
// cookie attribute, or change what a Location points at.
bool isHostText(std::string_view text) {
  if (text.empty() || text.size() > kMaxHostBytes) return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

bool isAddress(const std::string& text) { return HttpServer::net::isIpAddress(text); }

}  // namespace

bool isLoopback(std::string_view address) {
  return address.starts_with("127.") || address == "::1" || address.starts_with("::ffff:127.");
}

void applyForwarded(HttpServer::Request& request, HttpServer::Response& response) {
  if (const std::string* proto = header(request, "x-forwarded-proto")) {
    // Proxies append theirs: the first is the one the browser used.
    const std::string_view value = trim(std::string_view(*proto).substr(0, proto->find(',')));
    if (HttpServer::iequals(value, "https") || HttpServer::iequals(value, "http")) {
      request.scheme = HttpServer::iequals(value, "https") ? "https" : "http";
    }
  }
  if (const std::string* forwardedHost = header(request, "x-forwarded-host")) {
    // A chain of proxies lists one host each; the first is the one the browser asked for.
    const std::string_view value =
        trim(std::string_view(*forwardedHost).substr(0, forwardedHost->find(',')));
    if (isHostText(value)) request.host = value;
  }
  request.url = request.scheme + "://" + request.host + *request.env("URL");
  if (request.scheme == "https") {
    response.cookieSecure = true;
    response.sessionCookieSecure = true;
  }
}

std::optional<std::string> forwardedFor(const HttpServer::Request& request) {
  // Earlier entries come from the client and prove nothing; the proxy appends the peer it saw.
  if (const std::string* forwardedFor = header(request, "x-forwarded-for")) {
    const std::size_t comma = forwardedFor->rfind(',');
    const std::string client(
        trim(comma == std::string::npos ? *forwardedFor : forwardedFor->substr(comma + 1)));
    if (isAddress(client)) return client;
  }
  return std::nullopt;
}

}  // namespace host
