// Fuzzes the range header and the conditional headers (if-none-match, if-modified-since,
// if-range, if-match, if-unmodified-since, unless-modified-since) on a disk file and a carried
// file. Input: two bytes for the file's size, one for which file, then the header block (lines
// joined by CR LF). Every answer must be whole and agree with itself: the status, the length,
// the range and the bytes of the file.
#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>
#include <string>

#include "FuzzSupport.h"
#include "HttpServer/CarriedFiles.h"
#include "HttpServer/MediaTypes.h"
#include "HttpServer/PageEnd.h"
#include "HttpServer/Request.h"
#include "HttpServer/Response.h"
#include "HttpServer/StaticFiles.h"

namespace {

using namespace HttpServer;

// The disk file gets this as its write time and the carried file's validators are built with it,
// so the same date headers apply to both.
constexpr std::time_t kFileTime = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT
// The whole answer is written before received() reads any of it, so the largest file and its head
// have to fit the socket's buffer.
constexpr std::size_t kMaxFileBytes = 4096;
constexpr std::string_view kPath = "/wwwroot/f.txt";

// The first `size` bytes of a text whose every byte differs from its neighbours.
std::string content(std::size_t size) {
  std::string out(size, '\0');
  // Neighbours differ by 7, or by 8 where i / 26 steps: i = 25 gives 't' and i = 26 gives 'b'. A
  // slice that starts one byte off therefore never matches the expected one.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return out;
}

// A file on disk holding `bytes`, last written at kFileTime.
int diskFile(const std::string& bytes) {
  // Opened on the first call and kept for later runs, which rewrite the same file.
  static const int fd = [] {
    const std::string path = (fuzz::scratchFolder() / "f.txt").string();
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  }();
  fuzz::check(fd >= 0, "the disk file opens");
  // pwrite starts at offset 0 whatever the descriptor's position. The truncation then cuts what a
  // longer earlier run left behind, such as the last 3990 bytes when 10 follow 4000.
  fuzz::check(::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
                  ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0,
              "the disk file is written");
  // Set after the write and the truncation, since both can move the modification time to the
  // present.
  const timespec times[2] = {{kFileTime, 0}, {kFileTime, 0}};
  fuzz::check(::futimens(fd, times) == 0, "the disk file's time is set");
  return fd;
}

std::uint64_t number(std::string_view text) {
  std::uint64_t value = 0;
  // The whole text must be digits that fit 64 bits. An empty text fails too, so a missing field
  // ends as a broken property rather than as 0.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  fuzz::check(ec == std::errc() && end == text.data() + text.size(), "a decimal number");
  return value;
}

// The value of head field `name` ("Name: value"), or "" when there is none.
std::string_view field(std::string_view head, std::string_view name) {
  // The leading CR LF ties the name to the start of a line, so it cannot match inside a value or a
  // longer name. Case must match exactly.
  const std::string key = "\r\n" + std::string(name) + ": ";
  const std::size_t at = head.find(key);
  if (at == std::string_view::npos) return {};
  const std::size_t start = at + key.size();
  return head.substr(start, head.find("\r\n", start) - start);
}

void checkResolvedRange(const Request& request, std::uint64_t size) {
  auto range = request.headers.find("range");
  if (range == request.headers.end()) return;
  const RangeAnswer answer = resolveRange(range->second, size);
  // On an empty file no partial answer can pass, since last < 0 never holds.
  if (answer.kind == RangeAnswer::Kind::Partial) {
    fuzz::check(answer.first <= answer.last && answer.last < size, "a range lies inside the file");
  }
}

void checkAnswer(const std::string& wire, const std::string& file, bool carried) {
  const std::size_t headEnd = wire.find("\r\n\r\n");
  fuzz::check(wire.starts_with("HTTP/1.1 ") && headEnd != std::string::npos, "a whole head");
  // Keeps the CR LF of the last field, where field() looks for the end of a value.
  const std::string_view head = std::string_view(wire).substr(0, headEnd + 2);
  const std::string_view body = std::string_view(wire).substr(headEnd + 4);
  const std::string_view status = head.substr(9, head.find("\r\n") - 9);
  if (status == "304 Not Modified") {
    fuzz::check(body.empty() && field(head, "Content-Type").empty(), "a 304 is a head alone");
    return;
  }
  if (status == "416 Requested Range not satisfiable") {
    fuzz::check(body == status, "a 416's body is its status");
    fuzz::check(!carried, "a carried file ignores ranges");
    fuzz::check(field(head, "Content-Range") == "bytes */" + std::to_string(file.size()),
                "a 416 names the file's length");
    return;
  }
  fuzz::check(number(field(head, "Content-Length")) == body.size(), "the length is the body's");
  if (status == "200 OK") {
    fuzz::check(body == file, "a full answer is the whole file");
    fuzz::check(field(head, "Content-Range").empty(), "a full answer has no range");
    return;
  }
  // Any other status fails here, a 412 included.
  fuzz::check(status == "206 Partial Content" && !carried, "200, 206, 304 or 416");
  const std::string_view range = field(head, "Content-Range");
  fuzz::check(range.starts_with("bytes "), "a byte range");
  const std::size_t dash = range.find('-');
  const std::size_t slash = range.find('/');
  fuzz::check(dash != std::string_view::npos && slash != std::string_view::npos && dash < slash,
              "first-last/size");
  // For "bytes 0-99/4096" dash is 7 and slash is 10, which gives first 0 and last 99. Both ends
  // are inclusive, so the body must hold 100 bytes.
  const std::uint64_t first = number(range.substr(6, dash - 6));
  const std::uint64_t last = number(range.substr(dash + 1, slash - dash - 1));
  fuzz::check(number(range.substr(slash + 1)) == file.size(), "the size is the file's");
  fuzz::check(first <= last && last < file.size(), "the range lies inside the file");
  fuzz::check(body == std::string_view(file).substr(first, last - first + 1),
              "a partial answer is the range's bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const unsigned high = in.byte();
  // The high byte is read in a statement of its own because the operands of | have no fixed order.
  // Sizes run from 0 to 4096; the bytes 0x10 0x01 make 4097, which wraps to an empty file.
  const std::size_t fileBytes = (high << 8 | in.byte()) % (kMaxFileBytes + 1);
  const bool carried = in.byte() & 1;
  const std::string bytes = content(fileBytes);

  Request request({"127.0.0.1", "127.0.0.2", 4000, "/srv/"},
                  *splitRequestLine("GET /f.txt HTTP/1.1"));
  request.parseHeaderBlock(in.rest());
  checkResolvedRange(request, fileBytes);

  fuzz::Connection connection;
  {
    Response response(request, connection.server);
    response.headers["Date"] = "Tue, 05 Mar 2024 06:02:11 GMT";
    try {
      if (carried) {
        const CarriedFile file{kPath, bytes};
        const CarriedValidators validators({&file, 1}, MediaTypes::platform(), kFileTime);
        sendCarriedFile(request, response, file, validators);
      } else {
        sendDiskFile(request, response, diskFile(bytes), kPath, "f.txt", MediaTypes::platform());
      }
      response.close(true);
    } catch (const PageEnd&) {
    }
  }
  checkAnswer(connection.received(), bytes, carried);
  return 0;
}
