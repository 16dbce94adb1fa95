// Fuzzes what the server makes of the bytes of one connection: the request line, the header
// block, the environment, cookie, query and form splitting with URL decoding (the GBK fallback
// included), a multipart body spooled below the home folder and parsed, and the head of the
// answer written back. The first byte says where the bytes already read end and the socket's
// begin, so line ends fall across reads too.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "HttpServer/Multipart.h"
#include "HttpServer/PageEnd.h"
#include "HttpServer/Request.h"
#include "HttpServer/Response.h"
#include "HttpServer/UrlCodec.h"
#include "HttpServer/net/Reader.h"

namespace {

using namespace HttpServer;
namespace fs = std::filesystem;

// Small enough for the fuzzer's inputs to reach them.
constexpr std::size_t kMaxLineBytes = 512;
constexpr std::size_t kMaxBlockBytes = 2048;
constexpr std::size_t kMaxBodyBytes = 4096;
constexpr std::size_t kMaxInputBytes = 64 * 1024;  // fits the socket buffer
constexpr std::chrono::milliseconds kWait{1000};   // never waited for: the client has shut

bool hasUpperCase(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Names are lower-cased and every decoded text is UTF-8, whatever the bytes were.
void checkTable(const ParamTable& table) {
  for (const auto& [name, value] : table) {
    fuzz::check(!hasUpperCase(name), "parameter names are lower case");
    fuzz::check(isValidUtf8(name) && isValidUtf8(value), "decoded parameters are UTF-8");
  }
}

void checkDecoding(std::string_view bytes) {
  if (std::optional<std::string> decoded = urlDecode(bytes)) {
    fuzz::check(isValidUtf8(*decoded), "decoded text is UTF-8");
  }
  checkTable(splitParameters(bytes, Separator::Cookie));
  checkTable(splitParameters(bytes, Separator::Query));
  checkTable(splitParameters(bytes, Separator::Form));
}

// Runs what the server runs for a request that reached the application: the form, a multipart
// body taken as an upload page would (or, for a page that takes none, no body), and a short
// answer.
void answer(Request& request, Response& response, bool takesBody) {
  try {
    try {
      if (!takesBody) request.leaveBody();
      // A body that is not multipart is left for postData().
      if (const auto& parts = request.postFileData()) {
        for (const auto& [name, part] : *parts) {
          fuzz::check(part.value().has_value(), "a parsed part can be read");
        }
      }
      if (const auto& body = request.postData()) {
        request.post = splitParameters(*body, Separator::Form);
        checkTable(*request.post);
      }
      response.write("ok");
    } catch (const PageEnd&) {
    } catch (const std::exception& failure) {
      response.error(std::string(failure.what()));
    }
    response.close(true);
  } catch (const PageEnd&) {
  }
}

void checkAnswer(const std::string& wire) {
  if (wire.empty()) return;  // a status line that would have split was not written
  // The server answers in the version it speaks, whatever the client's request line said.
  fuzz::check(wire.starts_with("HTTP/1.1 "), "the answer starts with the status");
  const std::size_t headEnd = wire.find("\r\n\r\n");
  fuzz::check(headEnd != std::string::npos, "the head ends with an empty line");
  fuzz::check(fuzz::onlyCrLfBreaks(std::string_view(wire).substr(0, headEnd + 4)),
              "no request byte breaks a head line");
}

// Uploads go below config/temp/ of the home folder, and nothing of them outlives the answer.
void checkNothingLeft(const fs::path& home) {
  for (const auto& entry : fs::directory_iterator(home)) {
    fuzz::check(entry.path().filename() == "config", "uploads stay in config/");
  }
  const fs::path temp = home / "config" / "temp";
  fuzz::check(!fs::exists(temp) || fs::is_empty(temp), "the upload is removed with the answer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInputBytes) return 0;
  fuzz::Input in(data, size);
  const std::uint8_t first = in.byte();
  const std::size_t preloadedBytes = std::min<std::size_t>(first * 4, in.rest().size());
  const bool takesBody = (first & 1) == 0;
  const std::string_view bytes = in.rest();
  checkDecoding(bytes);

  fuzz::Connection connection;
  connection.sendAndShut(bytes.substr(preloadedBytes));
  net::Reader reader(connection.server, std::string(bytes.substr(0, preloadedBytes)));
  const auto deadline = net::Reader::Clock::now() + kWait;
  std::optional<std::string> line = reader.readLine(kMaxLineBytes, deadline);
  if (!line) return 0;
  std::optional<RequestLine> parts = splitRequestLine(*line);
  if (!parts) return 0;
  fuzz::check(parts->protocol.starts_with("HTTP/"), "the protocol is HTTP");

  static const fs::path home = fuzz::scratchFolder() / "home";
  fs::create_directories(home);
  Request request({"127.0.0.1", "127.0.0.2", 4000, home.string() + "/"}, *parts);
  std::optional<std::string> block = reader.readHeaderBlock(kMaxBlockBytes, deadline);
  if (!block) return 0;
  request.attachBody(&reader, {.stall = kWait,
                               .deadline = kWait,
                               .minRate = kMaxBodyBytes,
                               .maxBytes = kMaxBodyBytes,
                               .maxUploadBytes = kMaxBodyBytes});
  request.parseHeaderBlock(*block);
  checkTable(request.cookies);
  checkTable(request.get);
  fuzz::check(request.uri.starts_with('/'), "the target starts with a slash");
  fuzz::check(request.badPath || isValidUtf8(request.path), "a decoded path is UTF-8");
  fuzz::check(isSessionId(request.sessionId), "every request has a session id");

  Response response(request, connection.server);
  response.headers["Date"] = "Tue, 05 Mar 2024 06:02:11 GMT";
  answer(request, response, takesBody);
  fuzz::check(!request.tempUploadPath, "the upload is forgotten with the answer");
  fuzz::check(takesBody || !request.post || request.post->empty(),
              "a page that takes no body gets none");
  checkAnswer(connection.received());
  checkNothingLeft(home);
  return 0;
}
