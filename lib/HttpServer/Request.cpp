#include "HttpServer/Request.h"

#include <sys/random.h>

#include <charconv>
#include <stdexcept>

#include "HttpServer/Text.h"
#include "HttpServer/net/Reader.h"

namespace HttpServer {

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string cgiHeaderName(std::string_view name) {
  std::string out = "HTTP_";
  for (char c : name) {
    out += c == '-' ? '_' : (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

}  // namespace

std::optional<RequestLine> splitRequestLine(std::string_view line) {
  auto skipSpace = [&line](std::size_t i) {
    while (i < line.size() && isSpace(line[i])) ++i;
    return i;
  };
  auto skipWord = [&line](std::size_t i) {
    while (i < line.size() && !isSpace(line[i])) ++i;
    return i;
  };
  std::size_t methodStart = skipSpace(0);
  std::size_t methodEnd = skipWord(methodStart);
  std::size_t targetStart = skipSpace(methodEnd);
  std::size_t targetEnd = skipWord(targetStart);
  std::size_t protocolStart = skipSpace(targetEnd);
  if (methodStart == methodEnd || targetStart == targetEnd || protocolStart == line.size()) {
    return std::nullopt;
  }
  std::string_view protocol = line.substr(protocolStart);
  if (!protocol.starts_with("HTTP/")) return std::nullopt;
  return RequestLine{std::string(line.substr(methodStart, methodEnd - methodStart)),
                     std::string(line.substr(targetStart, targetEnd - targetStart)),
                     std::string(protocol)};
}

Request::Request(const ConnectionInfo& connection, const RequestLine& line) {
  std::string target = line.target.starts_with('/') ? line.target : "/" + line.target;
  setEnv("SERVER_NAME", connection.localAddress);
  setEnv("SERVER_PORT", "80");
  setEnv("REMOTE_ADDR", connection.remoteAddress);
  setEnv("REMOTE_PORT", std::to_string(connection.remotePort));
  setEnv("REMOTE_HOST", connection.remoteAddress);
  setEnv("REQUEST_METHOD", line.method);
  setEnv("REQUEST_URI", target);
  setEnv("SERVER_PROTOCOL", line.protocol);
  setEnv("SERVER_SOFTWARE", "vexa server/1.0");
  setEnv("GATEWAY_INTERFACE", "VEXA CGI/1.1");
  setEnv("DOCUMENT_ROOT", connection.documentRoot);
  setEnv("HTTPS", "off");
  std::size_t question = target.find('?');
  if (question != std::string::npos) setEnv("QUERY_STRING", target.substr(question + 1));
  std::string rawPath = target.substr(0, question);
  for (char& c : rawPath) {
    if (c == '\\') c = '/';
  }
  std::optional<std::string> decoded = urlDecode(rawPath);
  badPath = !decoded;
  std::string pathInfo = decoded ? *decoded : rawPath;
  setEnv("PATH_INFO", pathInfo);
  std::string translated = connection.documentRoot + pathInfo.substr(1);
  setEnv("PATH_TRANSLATED", translated);
  setEnv("SCRIPT_NAME", "");
  setEnv("SCRIPT_FILENAME", translated);
}

void Request::setEnv(std::string name, std::string value) {
  for (auto& [existing, old] : environ) {
    if (existing == name) {
      old = std::move(value);
      return;
    }
  }
  environ.emplace_back(std::move(name), std::move(value));
}

const std::string* Request::env(std::string_view name) const {
  for (const auto& [existing, value] : environ) {
    if (existing == name) return &value;
  }
  return nullptr;
}

void Request::parseHeaderBlock(std::string_view block) {
  while (!block.empty()) {
    std::size_t end = block.find("\r\n");
    std::string_view line = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view() : block.substr(end + 2);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;  // not a header field; skipped
    std::string_view name = trim(line.substr(0, colon));
    std::string value(trim(line.substr(colon + 1)));
    headers[toLowerAscii(name)] = value;
    setEnv(cgiHeaderName(name), value);
  }
  setEnv("URL", *env("PATH_INFO"));
  if (auto it = headers.find("content-length"); it != headers.end()) {
    setEnv("CONTENT_LENGTH", it->second);
  }
  if (auto it = headers.find("content-type"); it != headers.end()) {
    setEnv("CONTENT_TYPE", it->second);
  }

  if (auto it = headers.find("cookie"); it != headers.end()) {
    cookies = splitParameters(it->second, Separator::Cookie);
  }
  const std::string* queryString = env("QUERY_STRING");
  get = splitParameters(queryString ? *queryString : std::string(), Separator::Query);
  documentRoot = *env("DOCUMENT_ROOT");
  if (const std::string* v = env("CONTENT_TYPE")) contentType = *v;
  if (const std::string* v = env("CONTENT_LENGTH")) contentLength = *v;
  method = *env("REQUEST_METHOD");
  protocol = *env("SERVER_PROTOCOL");
  auto hostHeader = headers.find("host");
  host = hostHeader != headers.end() && !hostHeader->second.empty() ? hostHeader->second
                                                                    : *env("SERVER_NAME");
  path = *env("PATH_INFO");
  uri = *env("REQUEST_URI");
  url = scheme + "://" + host + *env("URL");
  if (auto it = cookies.find("vexasessid"); it != cookies.end()) sessionId = it->second;
  if (sessionId.empty()) createSessionId();
}

void Request::attachBody(net::Reader* reader, std::chrono::milliseconds stall,
                         std::size_t maxBytes) {
  reader_ = reader;
  stall_ = stall;
  maxBody_ = maxBytes;
}

std::optional<std::uint64_t> Request::announcedLength() const {
  if (!contentLength) return std::nullopt;
  std::uint64_t n = 0;
  const char* first = contentLength->data();
  const char* last = first + contentLength->size();
  auto [end, ec] = std::from_chars(first, last, n);
  if (ec != std::errc() || end != last || first == last) return std::nullopt;
  return n;
}

bool Request::aborted() const { return reader_ && reader_->stalled(); }

bool Request::bodyTooLarge() const {
  std::optional<std::uint64_t> n = announcedLength();
  return n && *n > maxBody_;
}

const std::optional<std::string>& Request::postData() {
  if (bodyRead_) return body_;
  bodyRead_ = true;
  std::optional<std::uint64_t> length = announcedLength();
  if (!length || *length > maxBody_) return body_;
  std::string body(static_cast<std::size_t>(*length), '\0');
  std::size_t got = 0;
  while (got < body.size() && reader_) {
    std::size_t n = reader_->read(body.data() + got, body.size() - got, stall_);
    if (n == 0) break;
    got += n;
  }
  body.resize(got);
  body_ = std::move(body);
  return body_;
}

std::optional<std::string> Request::query(std::string_view name) const {
  std::string key(name);
  if (auto it = get.find(key); it != get.end()) return it->second;
  if (post) {
    if (auto it = post->find(key); it != post->end()) return it->second;
  }
  return std::nullopt;
}

void Request::createSessionId() { sessionId = newSessionId(); }

std::string newSessionId() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Without the random source no id can be trusted; the request fails.
      throw std::runtime_error("no random source for a session id");
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string id;
  for (unsigned char b : bytes) {
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

}  // namespace HttpServer
