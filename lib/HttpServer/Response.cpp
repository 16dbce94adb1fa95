#include "HttpServer/Response.h"

#include <algorithm>
#include <filesystem>

#include "HttpServer/HttpDate.h"
#include "HttpServer/JsonWriter.h"
#include "HttpServer/Request.h"
#include "HttpServer/StatusText.h"
#include "HttpServer/Text.h"
#include "HttpServer/UriResolve.h"
#include "HttpServer/UrlCodec.h"
#include "HttpServer/net/Socket.h"
#include "platform/Files.h"

namespace HttpServer {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::time_t kDeletedCookieTime = 1;  // one second after the start of 1970
// How long, and for how many bytes, the close after a body left unread waits for the client.
constexpr std::chrono::milliseconds kUnreadBodyLinger{1000};
constexpr std::size_t kUnreadBodyDropBytes = 64 * 1024;

// Ends the line that begins at `start` of `head` with CR LF, or takes it back when it holds a
// control byte other than a tab: no value, whoever set it, may end a line early or start one of
// its own. Returns whether the line stays.
constexpr std::string_view kServerProtocol = "HTTP/1.1";

bool endLine(std::string& head, std::size_t start) {
  std::string_view line = std::string_view(head).substr(start);
  if (std::any_of(line.begin(), line.end(), [](char c) { return c != '\t' && isControlByte(c); })) {
    head.resize(start);
    return false;
  }
  head.append(kCrLf);
  return true;
}

}  // namespace

Response::Response(Request& request, net::Socket& socket) : request(request), socket_(socket) {
  request.response_ = this;
}

Response::~Response() {
  if (request.response_ == this) request.response_ = nullptr;
}

void Response::setStatus(int code) { status = statusText(code); }

std::string Response::statusText500() { return statusText(500); }

std::string Response::formatNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.14g", value);
  return text;
}

std::string cookieLine(const std::string& name, const Cookie& cookie, const std::string& domain,
                       const std::string& path, std::optional<bool> defaultHttpOnly,
                       std::optional<bool> defaultSecure) {
  std::string line = "Set-Cookie:" + percentEncode(name) + "=";
  bool deletes = cookie.record ? !cookie.value : cookie.value.value_or("").empty();
  if (deletes) return line + "deleted; expires=" + formatHttpDate(kDeletedCookieTime);
  line += percentEncode(*cookie.value);
  if (!cookie.record) return line + "; domain=" + domain + "; path=" + path;
  if (cookie.expires) {
    line += "; expires=" + formatHttpDate(*cookie.expires);
  } else if (cookie.maxAge) {
    line += "; max-age=" + std::to_string(*cookie.maxAge);
  }
  line += "; domain=" + cookie.domain.value_or(domain);
  line += "; path=" + cookie.path.value_or(path);
  if (cookie.httpOnly.value_or(defaultHttpOnly.value_or(false))) line += "; HttpOnly";
  if (cookie.secure.value_or(defaultSecure.value_or(false))) line += "; Secure";
  return line;
}

std::optional<std::string> Response::head() {
  if (status.empty()) status = statusText(200);
  std::string out;
  out.reserve(512);
  // The version the server speaks, not the client's text: that may name one it does not.
  out.append(kServerProtocol).append(" ").append(status);
  if (!endLine(out, 0)) return std::nullopt;
  std::size_t start = out.size();
  // A 304 describes the stored copy, whose type a cache must not relabel.
  if (!status.starts_with("304")) {
    out.append("Content-Type: ")
        .append(contentType.empty() ? "text/html" : contentType)
        .append("; charset=")
        .append(charset.value_or("UTF-8"));
    endLine(out, start);
  }
  headers["Connection"] = "close";
  if (!headers.count("Date")) headers["Date"] = formatHttpDate(std::time(nullptr));
  // A browser never reads an answer as another type than the one it says.
  headers["X-Content-Type-Options"] = "nosniff";
  for (const auto& [name, value] : headers) {
    start = out.size();
    out.append(name).append(": ").append(value);
    endLine(out, start);
  }
  if (!cookieDomain) cookieDomain = request.host.substr(0, request.host.find(':'));
  if (!cookiePath) cookiePath = "/";
  for (const auto& [name, cookie] : cookies) {
    start = out.size();
    out.append(cookieLine(name, cookie, *cookieDomain, *cookiePath, cookieHttpOnly, cookieSecure));
    endLine(out, start);
  }
  start = out.size();
  // Host-only (no domain): no other host under the same name receives the session. SameSite=Lax:
  // a page of another site cannot post with the signed-in operator's session.
  out.append("Set-Cookie:VEXASESSID=")
      .append(request.sessionId)
      .append(sessionCookieSecure ? "; path=/; HttpOnly; Secure; SameSite=Lax"
                                  : "; path=/; HttpOnly; SameSite=Lax");
  endLine(out, start);
  out.append(kCrLf);
  return out;
}

void Response::open() {
  if (headersWritten_) return;
  if (!consumingBody_) {
    // Answering a refused upload comes back here while the body is being consumed; that answer
    // then writes its own head.
    consumingBody_ = true;
    try {
      request.consumeBody();
    } catch (const std::exception& failure) {
      error(std::string(failure.what()));
    }
    if (headersWritten_) return;
  }
  headersWritten_ = true;
  if (request.aborted()) {
    // The client stopped sending its body: the connection ends without an answer.
    peerGone_ = true;
    return;
  }
  // The head waits for the first body bytes so that both leave in one system call. A status
  // line that cannot be written leaves the connection unanswered.
  std::optional<std::string> bytes = head();
  if (!bytes) {
    peerGone_ = true;
    return;
  }
  pendingHead_ = std::move(*bytes);
}

void Response::flush() {
  if (pendingHead_.empty()) return;
  if (!peerGone_ && !socket_.writeAll(pendingHead_)) peerGone_ = true;
  pendingHead_.clear();
}

bool Response::bodyless() const { return request.method == "HEAD" || status.starts_with("304"); }

void Response::send(std::string_view bytes) {
  if (ended_) return;
  open();
  if (peerGone_ || bytes.empty() || bodyless()) return;
  bool sent =
      pendingHead_.empty() ? socket_.writeAll(bytes) : socket_.writeAll(pendingHead_, bytes);
  pendingHead_.clear();
  if (!sent) peerGone_ = true;
}

std::size_t Response::writeNow(std::string_view bytes) {
  if (ended_) return bytes.size();
  open();
  if (peerGone_) return bytes.size();
  const std::size_t headBytes = pendingHead_.size();
  const std::string joined = headBytes ? pendingHead_ + std::string(bytes) : std::string();
  const long sent = socket_.writeNow(headBytes ? std::string_view(joined) : bytes);
  if (sent < 0) {
    peerGone_ = true;
    pendingHead_.clear();
    return bytes.size();
  }
  const auto taken = static_cast<std::size_t>(sent);
  if (taken < headBytes) {
    pendingHead_.erase(0, taken);
    return 0;
  }
  pendingHead_.clear();
  return taken - headBytes;
}

void Response::writeBuffer(const char* buffer, std::size_t length) {
  if (buffer) send(std::string_view(buffer, length));
}

void Response::writeJson(const nlohmann::json& value, bool pretty) {
  if (value.is_string()) {
    send(value.get_ref<const std::string&>());
  } else {
    send(toJson(value, pretty));
  }
}

void Response::redirect(std::string_view url, std::optional<std::string> newStatus) {
  status = newStatus ? *newStatus : statusText(302);
  // The base comes from the request, whose path and host may hold any decoded byte.
  headers["Location"] = percentEncodeControls(
      hasScheme(url) ? std::string(url)
                     : resolveReference(request.scheme + "://" + request.host + request.path, url));
  close();
  throw PageEnd{};  // close() has already raised it unless the response had ended
}

void Response::errorStatus(int code) {
  if (auto handler = customErrors.find(code); handler != customErrors.end()) {
    handler->second();
  } else {
    status = statusText(code);
    write(status);
  }
  close();
  throw PageEnd{};
}

bool Response::clientGone() const { return socket_.peerClosed(); }

void Response::close(bool continueRunning) {
  if (!ended_) {
    try {
      open();
    } catch (const PageEnd&) {
      // A refused upload was answered and finished while the head was being written.
      if (!continueRunning) throw;
      return;
    }
    flush();
    // The upload goes before the client can see the answer end.
    if (request.tempUploadPath) {
      std::error_code ignored;
      const std::filesystem::path file = platform::pathFromUtf8(*request.tempUploadPath);
      std::filesystem::remove(file, ignored);
      // The host's folder goes too, unless another upload is still in it.
      std::filesystem::remove(file.parent_path(), ignored);
      request.tempUploadPath.reset();
    }
    // A body left unread would reset the connection before the client has read the answer.
    if (request.bodyLeft()) {
      socket_.closeUnread(kUnreadBodyLinger, kUnreadBodyDropBytes);
    } else {
      socket_.close();
    }
    ended_ = true;
  }
  if (!continueRunning) throw PageEnd{};
}

}  // namespace HttpServer
