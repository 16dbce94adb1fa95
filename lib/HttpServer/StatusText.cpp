/*
 * Builds status text by searching a constant table for the code and joining the decimal number and
 * the phrase found. The result is a fresh string, so nothing in the table is shared with the
 * caller for writing.
 */
#include "HttpServer/StatusText.h"

#include <string_view>

namespace HttpServer {

namespace {

struct Status {
  int code;
  // Views a string literal, which lives for the whole program, so the table owns no memory.
  std::string_view phrase;
};

// RFC 7231 phrases; a few keep the older spellings that existing clients and logs expect.
constexpr Status kStatuses[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Moved Temporarily"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Redirect Keep Verb"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timed-Out"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request, URI Too Large"},
    {415, "Unsupported Media Type"},
    {416, "Requested Range not satisfiable"},
    {417, "Expectation failed"},
    {451, "Unavailable For Legal Reason"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Server Unavailable"},
    {504, "Gateway Timed-Out"},
    {505, "HTTP Version not supported"},
};

constexpr std::string_view kUnknownPhrase = "Unknown Status";

}  // namespace

std::string statusText(int code) {
  // Stands when no row matches, so any int gets an answer: 299 gives "299 Unknown Status".
  std::string_view phrase = kUnknownPhrase;
  // The first match ends the scan, so rows may stand in any order, but a second row for the same
  // code would never be reached.
  for (const auto& status : kStatuses) {
    if (status.code == code) {
      phrase = status.phrase;
      break;
    }
  }
  std::string text = std::to_string(code);
  text += ' ';
  text += phrase;
  return text;
}

}  // namespace HttpServer
