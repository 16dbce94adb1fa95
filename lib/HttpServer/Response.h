// The answer to one request. Pages set its fields and call its operations; the head is written
// just before the first body byte or when the response is finished. One answer per connection,
// always with "Connection: close". Owned by the connection thread.
#pragma once

#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "HttpServer/PageEnd.h"

namespace HttpServer {

namespace net {
class Socket;
}
class Request;

// A cookie to set or delete. A plain cookie has only `value`; the empty or absent value deletes.
// A record (`record` true) adds the attributes it holds and falls back to the response defaults.
struct Cookie {
  std::optional<std::string> value;
  bool record = false;
  std::optional<std::time_t> expires;
  std::optional<long long> maxAge;
  std::optional<std::string> domain;
  std::optional<std::string> path;
  std::optional<bool> httpOnly;
  std::optional<bool> secure;

  static Cookie plain(std::string text) {
    Cookie cookie;
    cookie.value = std::move(text);
    return cookie;
  }
};

class Response {
 public:
  // Binds itself to `request`, which answers refused uploads through it.
  Response(Request& request, net::Socket& socket);
  ~Response();
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;

  // Sets `status` to the status text of `code`.
  void setStatus(int code);

  // Writes the head once; later calls do nothing. Consumes the request body first: a refused
  // upload is answered from in here (its own head and text) and ends the page, and a failure
  // to store one is answered like error().
  void open();

  // Writes each value in turn, stopping at the first absent one: text as it stands, JSON
  // objects and arrays as JSON text, numbers in "%.14g" form, booleans as true/false.
  template <class... Values>
  void write(const Values&... values) {
    (void)(writeOne(values) && ...);
  }

  // Writes `length` raw bytes.
  void writeBuffer(const char* buffer, std::size_t length);

  // Writes what the connection takes of `bytes` without waiting for the client, the head first;
  // returns how many of `bytes` it took. All count as taken once the answer has ended or its
  // peer has gone (peerGone()).
  std::size_t writeNow(std::string_view bytes);

  // Sends a head that still waits for its first body bytes.
  void flush();

  // Answers with "Location" set to `url` resolved against the request's URL, and ends the page.
  [[noreturn]] void redirect(std::string_view url, std::optional<std::string> status = {});

  // Status 500 and `value` as the body (objects as pretty JSON). With no further values the
  // page ends; otherwise the further values are written and the page goes on.
  template <class Value, class... More>
  void error(const Value& value, const More&... more) {
    if (isAbsent(value) || ended_) return;
    status = statusText500();
    open();
    writeErrorValue(value);
    if constexpr (sizeof...(More) == 0) {
      close();
    } else {
      write(more...);
    }
  }

  // Answers the status text of `code` as the whole body (or runs its custom handler) and ends
  // the page.
  [[noreturn]] void errorStatus(int code);

  // Finishes the response: head if not yet written, connection closed, temporary upload
  // deleted. Ends the page unless `continueRunning`.
  void close(bool continueRunning = false);

  bool ended() const { return ended_; }
  // Whether the answer has a head only: one to HEAD, or a 304. Body bytes written are dropped.
  bool bodyless() const;
  bool headersWritten() const { return headersWritten_; }
  // Whether the connection accepted everything written so far.
  bool peerGone() const { return peerGone_; }
  // Whether the client has hung up by now, looked at without waiting: work whose answer nobody
  // would read may stop.
  bool clientGone() const;

  std::string status;  // empty: "200 OK"
  std::string contentType = "text/html";
  std::optional<std::string> charset;
  std::map<std::string, std::string> headers;
  std::map<std::string, Cookie> cookies;
  std::optional<std::string> cookieDomain;
  std::optional<std::string> cookiePath;
  std::optional<bool> cookieHttpOnly;
  std::optional<bool> cookieSecure;
  bool sessionCookieSecure = false;  // the session cookie also carries Secure (an https site)
  bool jsonPrettyPrint = false;
  std::map<int, std::function<void()>> customErrors;
  std::string defalutDocument = "index.vexa";

  Request& request;

 private:
  template <class T>
  static bool isAbsent(const T& value) {
    if constexpr (std::is_pointer_v<T>) {
      return value == nullptr;
    } else if constexpr (requires { value.has_value(); }) {
      return !value.has_value();
    } else {
      return false;
    }
  }

  template <class T>
  bool writeOne(const T& value) {
    if constexpr (std::is_pointer_v<T>) {
      if (!value) return false;
      send(std::string_view(value));
    } else if constexpr (requires { value.has_value(); }) {
      if (!value) return false;
      writeOne(*value);
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
      writeJson(value, jsonPrettyPrint);
    } else if constexpr (std::is_same_v<T, bool>) {
      send(value ? "true" : "false");
    } else if constexpr (std::is_arithmetic_v<T>) {
      send(formatNumber(static_cast<double>(value)));
    } else {
      send(std::string_view(value));
    }
    return true;
  }

  template <class T>
  void writeErrorValue(const T& value) {
    if constexpr (std::is_same_v<T, nlohmann::json>) {
      writeJson(value, true);
    } else {
      writeOne(value);
    }
  }

  static std::string formatNumber(double value);
  static std::string statusText500();
  void writeJson(const nlohmann::json& value, bool pretty);
  void send(std::string_view bytes);
  // The head, or nullopt when the status line holds a control byte.
  std::optional<std::string> head();

  net::Socket& socket_;
  std::string pendingHead_;  // written, not yet sent: leaves with the first body bytes
  bool headersWritten_ = false;
  bool consumingBody_ = false;
  bool ended_ = false;
  bool peerGone_ = false;
};

// The "Set-Cookie:" line of `cookie` (without CR LF), with the response defaults applied.
std::string cookieLine(const std::string& name, const Cookie& cookie, const std::string& domain,
                       const std::string& path, std::optional<bool> defaultHttpOnly,
                       std::optional<bool> defaultSecure);

}  // namespace HttpServer
