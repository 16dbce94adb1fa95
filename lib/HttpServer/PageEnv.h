// What a server page sees while it runs: its request and response and the browser's session.
// Private to the connection thread that runs the page.
#pragma once

#include <optional>
#include <string>

#include "HttpServer/Request.h"
#include "HttpServer/Response.h"
#include "HttpServer/SessionStore.h"

namespace HttpServer {

struct PageEnv {
  PageEnv(Request& request, Response& response, SessionStore& sessions)
      : request(request), response(response), sessions(sessions) {}

  // The value under `key` in the browser's session ("" when absent or expired).
  std::string getSession(const std::string& key) {
    return sessions.getSession(request.sessionId, key);
  }
  // Stores `value` under `key` (nullopt removes the key).
  void setSession(const std::string& key, const std::optional<std::string>& value) {
    sessions.setSession(request.sessionId, key, value);
  }
  // Removes expired sessions.
  void expSession() { sessions.expSession(); }
  // Moves the browser's session to a new id, so an id known before a sign-in is worthless after
  // it; the answer's cookie carries the new id.
  void renewSessionId() {
    std::string fresh = newSessionId();
    sessions.moveSession(request.sessionId, fresh);
    request.sessionId = fresh;
  }
  template <class... Values>
  void print(const Values&... values) {
    response.write(values...);
  }

  Request& request;
  Response& response;
  SessionStore& sessions;
};

}  // namespace HttpServer
