// One parsed HTTP/1.x request: the CGI-style environment, the header, cookie, query and form
// tables and the derived members. Owned by its connection thread. The body is read lazily
// from the connection, except for URL-encoded forms, which the server parses before any page.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "HttpServer/Multipart.h"
#include "HttpServer/UrlCodec.h"

// Windows' C library names its process environment by a macro `environ`, which would turn the
// member below into a pointer; <cstdlib> above has defined it once and for all, so it goes here.
#ifdef environ
#undef environ
#endif

namespace HttpServer {

namespace net {
class Reader;
}
class DownloadSlots;
class Response;
class SessionStore;

// The three parts of a request line.
struct RequestLine {
  std::string method;
  std::string target;
  std::string protocol;
};

// Splits a request line at runs of white space into method, target and the rest of the line;
// nullopt unless there are three parts and the third begins with "HTTP/" and holds no control
// byte but tabs.
std::optional<RequestLine> splitRequestLine(std::string_view line);

// Where the request came in: both ends of the connection and the server's home folder.
struct ConnectionInfo {
  std::string localAddress;
  std::string remoteAddress;
  std::uint16_t remotePort = 0;
  std::string documentRoot;  // absolute, ends with "/"
};

class Request {
 public:
  using Table = ParamTable;
  using Environ = std::vector<std::pair<std::string, std::string>>;  // in the order set

  // Sets the environment from the connection and the request line.
  Request(const ConnectionInfo& connection, const RequestLine& line);

  // Reads the header block (lines without their CR LF, joined by CR LF) into `headers` and the
  // environment, then builds the tables and derived members and gives the request its session id.
  void parseHeaderBlock(std::string_view block);

  // How the body may be read. Every body, read, spooled or dropped, has one deadline from its
  // first read: `deadline`, and one second more for each `minRate` bytes announced; nor may it
  // fall behind that pace on the way (byte n is due `deadline` + n / `minRate` after the start).
  struct BodyLimits {
    std::chrono::milliseconds stall{0};     // longest wait for the next bytes
    std::chrono::milliseconds deadline{0};  // what any body has, whatever its length
    std::uint64_t minRate = 0;              // bytes per second beyond that; 0: none asked
    std::size_t maxBytes = 0;               // a body read into memory
    std::uint64_t maxUploadBytes = 0;       // a multipart body spooled to disk
  };

  // The body source; without one the request has no body to read.
  void attachBody(net::Reader* reader, const BodyLimits& limits);

  // The value of an environment variable, or nullptr.
  const std::string* env(std::string_view name) const;

  // The body, read once: exactly CONTENT_LENGTH bytes or what arrived before the client closed
  // or the body's time ran out. nullopt without CONTENT_LENGTH, or when the announced length is
  // over the body limit.
  const std::optional<std::string>& postData();

  // The parts of a multipart/form-data body, taken once: the body is spooled to a file below
  // "config/temp/<host>/" in the home folder (`tempUploadPath`) and parsed. nullopt without such
  // a body, or when the body stalled. A body over the upload limit or with too many parts,
  // without a boundary or that does not parse is answered (413, 400) by the bound response,
  // which ends the page. Throws std::runtime_error when the file can't be made. Afterwards
  // postData() gives "".
  const std::optional<MultipartParts>& postFileData();

  // Whether the body stopped arriving for longer than the stall time-out, or fell behind its
  // deadline; such a request is dropped without an answer.
  bool aborted() const;

  // Takes no byte of the body: its page takes none. postData() then gives "" and
  // postFileData() nullopt, and the answer's end closes the connection without reading it.
  void leaveBody();

  // Whether a body was announced and left unread (leaveBody()).
  bool bodyLeft() const { return bodyLeft_; }

  // Whether CONTENT_LENGTH announces more than the body limit.
  bool bodyTooLarge() const;

  // Whether the body is multipart/form-data announced longer than the upload limit.
  bool uploadTooLarge() const;

  // `get[name]` when present, else `post[name]`, else nullopt. `name` in lower case.
  std::optional<std::string> query(std::string_view name) const;

  // Gives the request a new session id.
  void createSessionId();

  // Makes sure the body has been read, so the answer can start. A multipart body that no page
  // took is read past and dropped, never stored or parsed; postData() then gives "".
  void consumeBody();

  Environ environ;
  Table headers;
  Table cookies;
  Table get;
  std::optional<Table> post;
  std::string documentRoot;
  std::optional<std::string> contentType;
  std::optional<std::string> contentLength;
  std::string method;
  std::string protocol;
  std::string host;
  int serverPort = 80;
  std::string path;
  std::string uri;
  std::string scheme = "http";
  std::string url;
  std::string sessionId;
  std::optional<std::string> tempUploadPath;  // in UTF-8
  bool badPath = false;                       // the path held a malformed "%" escape
  bool badLength = false;  // Content-Length given twice or as a list: the body's end is in doubt
  SessionStore* sessions = nullptr;
  DownloadSlots* downloads = nullptr;  // the server's; nullptr: downloads run without a slot

 private:
  void setEnv(std::string name, std::string value);
  std::optional<std::uint64_t> announcedLength() const;
  bool isMultipart() const;
  void discardBody();
  // Up to `size` body bytes after the `got` that arrived: 0 when the client closed, stalled or
  // fell behind the body's pace.
  std::size_t readBody(char* out, std::size_t size, std::uint64_t got);
  std::filesystem::path spoolBody(std::uint64_t length);
  [[noreturn]] void refuse(int code, const std::string& text);

  friend class Response;  // binds itself so that refused uploads can be answered
  Response* response_ = nullptr;

  net::Reader* reader_ = nullptr;
  BodyLimits limits_;
  bool bodyRead_ = false;
  bool bodyLeft_ = false;
  std::optional<std::chrono::steady_clock::time_point> bodyStart_;
  std::optional<std::string> body_;
  std::optional<MultipartParts> parts_;
};

// 32 upper-case hexadecimal digits from the operating system's cryptographic random source.
std::string newSessionId();

// Returns true iff `text` has the form of a session id: 32 hexadecimal digits.
bool isSessionId(std::string_view text);

}  // namespace HttpServer
