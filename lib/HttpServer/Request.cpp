#include "HttpServer/Request.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "HttpServer/PageEnd.h"
#include "HttpServer/Response.h"
#include "HttpServer/SessionStore.h"
#include "HttpServer/StatusText.h"
#include "HttpServer/Text.h"
#include "HttpServer/net/Reader.h"
#include "platform/Files.h"
#include "platform/Random.h"

namespace HttpServer {

namespace {

constexpr std::size_t kBodyPieceBytes = 16 * 1024;  // body bytes read per step
constexpr int kSpoolAttempts = 3;                   // tries to make an upload's file
constexpr std::size_t kSessionIdBytes = 16;
// Room for the connection's variables and those of a browser's usual header fields.
constexpr std::size_t kUsualEnvironSize = 40;
constexpr std::size_t kSessionRandomPoolBytes = 16 * kSessionIdBytes;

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
  // The protocol text comes back in the status line, so a line break there would split it.
  if (std::any_of(protocol.begin(), protocol.end(),
                  [](char c) { return c != '\t' && isControlByte(c); })) {
    return std::nullopt;
  }
  return RequestLine{std::string(line.substr(methodStart, methodEnd - methodStart)),
                     std::string(line.substr(targetStart, targetEnd - targetStart)),
                     std::string(protocol)};
}

Request::Request(const ConnectionInfo& connection, const RequestLine& line) {
  std::string target = line.target.starts_with('/') ? line.target : "/" + line.target;
  // The names here are all different, so each is added with no search for an earlier one.
  environ.reserve(kUsualEnvironSize);
  auto addEnv = [this](std::string_view name, std::string value) {
    environ.emplace_back(std::string(name), std::move(value));
  };
  addEnv("SERVER_NAME", connection.localAddress);
  addEnv("SERVER_PORT", "80");
  addEnv("REMOTE_ADDR", connection.remoteAddress);
  addEnv("REMOTE_PORT", std::to_string(connection.remotePort));
  addEnv("REMOTE_HOST", connection.remoteAddress);
  addEnv("REQUEST_METHOD", line.method);
  addEnv("REQUEST_URI", target);
  addEnv("SERVER_PROTOCOL", line.protocol);
  addEnv("SERVER_SOFTWARE", "vexa server/1.0");
  addEnv("GATEWAY_INTERFACE", "VEXA CGI/1.1");
  addEnv("DOCUMENT_ROOT", connection.documentRoot);
  addEnv("HTTPS", "off");
  std::size_t question = target.find('?');
  if (question != std::string::npos) addEnv("QUERY_STRING", target.substr(question + 1));
  std::string rawPath = target.substr(0, question);
  for (char& c : rawPath) {
    if (c == '\\') c = '/';
  }
  std::optional<std::string> decoded = urlDecode(rawPath);
  badPath = !decoded;
  std::string pathInfo = decoded ? *decoded : rawPath;
  addEnv("PATH_INFO", pathInfo);
  std::string translated = connection.documentRoot + pathInfo.substr(1);
  addEnv("PATH_TRANSLATED", translated);
  addEnv("SCRIPT_NAME", "");
  addEnv("SCRIPT_FILENAME", translated);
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
    std::string lowerName = toLowerAscii(name);
    if (lowerName == "content-length" &&
        (headers.contains(lowerName) || value.find(',') != std::string::npos)) {
      badLength = true;
    }
    headers[std::move(lowerName)] = value;
    setEnv(cgiHeaderName(name), value);
  }
  setEnv("URL", *env("PATH_INFO"));
  // With its length in doubt no byte of a body is read: the answer is 400.
  if (auto it = headers.find("content-length"); it != headers.end() && !badLength) {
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
  // Only an id of the issued form is taken: the id goes back into the head and is a store key.
  if (auto it = cookies.find("vexasessid"); it != cookies.end() && isSessionId(it->second)) {
    sessionId = it->second;
  }
  if (sessionId.empty()) createSessionId();
}

void Request::attachBody(net::Reader* reader, const BodyLimits& limits) {
  reader_ = reader;
  limits_ = limits;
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
  return n && *n > limits_.maxBytes;
}

bool Request::isMultipart() const {
  return contentType && istartsWith(*contentType, "multipart/form-data");
}

bool Request::uploadTooLarge() const {
  std::optional<std::uint64_t> n = announcedLength();
  return n && isMultipart() && *n > limits_.maxUploadBytes;
}

void Request::leaveBody() {
  if (bodyRead_) return;
  bodyRead_ = true;
  body_ = std::string();
  const std::optional<std::uint64_t> length = announcedLength();
  bodyLeft_ = (length && *length > 0) || headers.contains("transfer-encoding");
}

std::size_t Request::readBody(char* out, std::size_t size, std::uint64_t got) {
  if (!reader_) return 0;
  using Clock = net::Reader::Clock;
  const Clock::time_point now = Clock::now();
  if (!bodyStart_) bodyStart_ = now;
  Clock::time_point due = *bodyStart_ + limits_.deadline;
  if (limits_.minRate > 0) {
    // The next byte is due when the pace has reached it; whole seconds and the rest apart, so
    // that no length overflows.
    const std::uint64_t next = got + 1;
    due += std::chrono::seconds(next / limits_.minRate) +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
               static_cast<double>(next % limits_.minRate) / limits_.minRate));
  }
  return reader_->read(out, size, limits_.stall, due);
}

void Request::consumeBody() {
  if (!bodyRead_ && isMultipart()) discardBody();
  postData();  // does nothing when the body was taken
}

void Request::discardBody() {
  bodyRead_ = true;
  body_ = std::string();
  std::optional<std::uint64_t> left = announcedLength();
  // An upload over the limit is answered 413 without reading it.
  if (!left || *left > limits_.maxUploadBytes) return;
  char piece[kBodyPieceBytes];
  for (std::uint64_t done = 0; done < *left;) {
    std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(*left - done, sizeof piece));
    std::size_t got = readBody(piece, want, done);
    if (got == 0) break;  // the client closed, stalled or fell behind
    done += got;
  }
}

void Request::refuse(int code, const std::string& text) {
  if (!response_) throw std::runtime_error(text);
  response_->setStatus(code);
  response_->write(text);
  response_->close();
  throw PageEnd{};  // close() has already raised it
}

std::filesystem::path Request::spoolBody(std::uint64_t length) {
  namespace fs = std::filesystem;
  // In the system's own separators: the folder's name goes into messages.
  fs::path dir = fs::absolute(platform::pathFromUtf8(documentRoot) / "config" / "temp" /
                              platform::storableName(uploadDirName(host)))
                     .make_preferred();
  std::string reason;
  std::optional<fs::path> file;
  // The end of another upload removes the folder when it finds it empty, which may fall between
  // making the folder and making the file; a few tries outlast that.
  for (int attempt = 0; attempt < kSpoolAttempts && !file; ++attempt) {
    std::error_code failed;
    fs::create_directories(dir, failed);
    if (failed || !fs::is_directory(dir, failed)) {
      throw std::runtime_error("Unable to create directory:" + platform::utf8Name(dir));
    }
    file = createUploadFile(dir, monotonicMillis(), platform::processId(), reason);
  }
  if (!file) throw std::runtime_error("Upload failed: " + reason);
  tempUploadPath = platform::utf8Name(*file);  // from here on the response's end removes it
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> out(platform::openFile(*file, "wb"));
  if (!out) throw std::runtime_error("Upload failed: " + std::string(std::strerror(errno)));
  std::string piece(kUploadSpoolBytes, '\0');
  std::uint64_t left = length;
  while (left > 0) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
    std::size_t got = readBody(piece.data(), want, length - left);
    if (got == 0) break;  // the client closed, stalled or fell behind
    if (std::fwrite(piece.data(), 1, got, out.get()) != got) {
      throw std::runtime_error("Upload failed: " + std::string(std::strerror(errno)));
    }
    left -= got;
  }
  if (std::fclose(out.release()) != 0) {
    throw std::runtime_error("Upload failed: " + std::string(std::strerror(errno)));
  }
  return *file;
}

const std::optional<MultipartParts>& Request::postFileData() {
  static const std::optional<MultipartParts> kNone;
  std::optional<std::uint64_t> length = announcedLength();
  if (!contentType || !length) return kNone;
  if (bodyRead_) return parts_;
  if (!isMultipart()) return kNone;
  bodyRead_ = true;
  body_ = std::string();
  if (*length > limits_.maxUploadBytes) refuse(413, statusText(413));
  std::optional<std::string> boundary = multipartBoundary(*contentType);
  if (!boundary) refuse(400, "Missing boundary in multipart/form-data!");
  std::filesystem::path file = spoolBody(*length);
  if (aborted()) return parts_;
  MultipartResult parsed = parseMultipart(file, *boundary);
  if (parsed.tooManyParts) refuse(413, statusText(413));
  if (!parsed.parts) {
    refuse(400, "Request format is invalid: multipart/form-data! " + parsed.reason);
  }
  parts_ = std::move(parsed.parts);
  return parts_;
}

const std::optional<std::string>& Request::postData() {
  if (bodyRead_) return body_;
  bodyRead_ = true;
  std::optional<std::uint64_t> length = announcedLength();
  if (!length || *length > limits_.maxBytes) return body_;
  // Memory follows the bytes that arrive, not the length announced, and the whole body has a
  // deadline, so a client that trickles cannot hold the connection for long.
  std::string body;
  std::size_t got = 0;
  while (got < *length && reader_) {
    std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(*length - got, kBodyPieceBytes));
    body.resize(got + want);
    std::size_t n = readBody(body.data() + got, want, got);
    got += n;
    if (n == 0) break;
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

bool isSessionId(std::string_view text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
         });
}

std::string newSessionId() {
  // Random bytes are fetched for several ids at once: one system call less for most requests.
  thread_local unsigned char pool[kSessionRandomPoolBytes];
  thread_local std::size_t used = sizeof pool;
  if (used + kSessionIdBytes > sizeof pool) {
    // Without the random source no id can be trusted; the request fails.
    if (!platform::secureRandom(pool, sizeof pool)) {
      throw std::runtime_error("no random source for a session id");
    }
    used = 0;
  }
  const unsigned char* bytes = pool + used;
  used += kSessionIdBytes;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string id(2 * kSessionIdBytes, '0');
  for (std::size_t i = 0; i < kSessionIdBytes; ++i) {
    id[2 * i] = kHex[bytes[i] >> 4];
    id[2 * i + 1] = kHex[bytes[i] & 15];
  }
  // Each byte serves one id only.
  std::memset(pool + used - kSessionIdBytes, 0, kSessionIdBytes);
  return id;
}

}  // namespace HttpServer
