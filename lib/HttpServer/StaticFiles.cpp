#include "HttpServer/StaticFiles.h"

#include <sys/stat.h>

#include <charconv>
#include <limits>
#include <vector>

#include "HttpServer/CarriedFiles.h"
#include "HttpServer/HttpDate.h"
#include "HttpServer/Md5.h"
#include "HttpServer/MediaTypes.h"
#include "HttpServer/Request.h"
#include "HttpServer/Response.h"
#include "HttpServer/Text.h"
#include "platform/Files.h"

namespace HttpServer {

namespace {

constexpr std::size_t kSendPieceBytes = 65535;

const std::string* header(const Request& request, const std::string& name) {
  auto it = request.headers.find(name);
  return it == request.headers.end() ? nullptr : &it->second;
}

// The HTTP date of header `name`; absent when missing or unreadable.
std::optional<std::time_t> dateHeader(const Request& request, const std::string& name) {
  const std::string* value = header(request, name);
  return value ? parseHttpDate(*value) : std::nullopt;
}

// A number too large for 64 bits reads as the largest one: it still lies past any file's end.
std::optional<std::uint64_t> parseDigits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
  if (ec != std::errc()) return std::nullopt;
  return value;
}

// The entity of if-range: the text between the first and the last double quote when quoted.
std::string unquote(const std::string& value) {
  std::size_t open = value.find('"');
  std::size_t close = value.rfind('"');
  if (open == std::string::npos || close == open) return value;
  return value.substr(open + 1, close - open - 1);
}

// Whether the range header applies under the if-range / if-match and if-unmodified-since /
// unless-modified-since conditions.
bool rangeConditionsHold(const Request& request, const std::string& tag, std::time_t fileTime) {
  std::optional<std::string> entity;
  if (const std::string* ifRange = header(request, "if-range")) {
    entity = unquote(*ifRange);
  } else if (const std::string* ifMatch = header(request, "if-match")) {
    entity = *ifMatch;
  }
  std::optional<std::time_t> date = header(request, "if-unmodified-since")
                                        ? dateHeader(request, "if-unmodified-since")
                                        : dateHeader(request, "unless-modified-since");
  return (!entity || *entity == tag) && (!date || fileTime <= *date);
}

}  // namespace

RangeAnswer resolveRange(std::string_view value, std::uint64_t size) {
  RangeAnswer refused;
  auto skipSpace = [&value] {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
  };
  if (!value.starts_with("bytes")) return refused;
  value.remove_prefix(5);
  skipSpace();
  if (!value.starts_with('=')) return refused;
  value.remove_prefix(1);
  skipSpace();
  std::size_t dash = value.find('-');
  if (dash == std::string_view::npos) return refused;
  std::string_view firstText = value.substr(0, dash);
  std::string_view rest = value.substr(dash + 1);
  std::string_view lastText = rest.substr(0, rest.find_first_not_of("0123456789"));
  // Only the first range of a list counts; anything else after it must start a new range.
  std::string_view after = rest.substr(lastText.size());
  if (!after.empty() && after.front() != ',' && after.front() != ' ' && after.front() != '\t') {
    return refused;
  }
  std::optional<std::uint64_t> b = parseDigits(firstText);
  std::optional<std::uint64_t> e = parseDigits(lastText);
  if ((!firstText.empty() && !b) || (!b && !e) || size == 0) return refused;
  std::uint64_t last = size - 1;
  if (!b) {
    // A suffix: the last e bytes; longer than the file means all of it.
    std::uint64_t count = *e;
    if (count == 0) return refused;
    return {RangeAnswer::Kind::Partial, count >= size ? 0 : size - count, last};
  }
  if (*b > last || (e && (*e > last || *e < *b))) return refused;
  return {RangeAnswer::Kind::Partial, *b, e ? *e : last};
}

std::string diskEntityTag(std::string_view dispatchedPath, const std::string& lastModified,
                          std::uint64_t size) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string tag = md5Hex(std::string(dispatchedPath) + lastModified) + "-";
  for (char digit : std::to_string(size)) {
    tag += kHex[static_cast<unsigned char>(digit) >> 4];
    tag += kHex[static_cast<unsigned char>(digit) & 15];
  }
  return tag;
}

void sendDiskFile(Request& request, Response& response, int fd, std::string_view dispatchedPath,
                  std::string_view fileName, const MediaTypes& types) {
  response.contentType = types.lookup(fileName);
  struct stat info {};
  if (fstat(fd, &info) != 0) response.errorStatus(404);
  const std::time_t fileTime = info.st_mtime;
  const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  const std::string lastModified = formatHttpDate(fileTime);
  const std::string tag = diskEntityTag(dispatchedPath, lastModified, size);

  if (const std::string* noneMatch = header(request, "if-none-match");
      noneMatch && *noneMatch == tag) {
    response.errorStatus(304);
  }
  response.headers["Etag"] = tag;
  if (auto since = dateHeader(request, "if-modified-since"); since && fileTime <= *since) {
    response.errorStatus(304);
  }
  response.headers["Last-Modified"] = lastModified;
  response.headers["Accept-Ranges"] = "bytes";

  std::uint64_t first = 0;
  std::uint64_t count = size;
  if (const std::string* range = header(request, "range");
      range && rangeConditionsHold(request, tag, fileTime)) {
    RangeAnswer answer = resolveRange(*range, size);
    if (answer.kind == RangeAnswer::Kind::Unsatisfiable) response.errorStatus(416);
    first = answer.first;
    count = answer.last - answer.first + 1;
    response.setStatus(206);
  }
  response.headers["Content-Length"] = std::to_string(count);
  response.headers["Content-Range"] = size == 0 ? "bytes */0"
                                                : "bytes " + std::to_string(first) + "-" +
                                                      std::to_string(first + count - 1) + "/" +
                                                      std::to_string(size);

  std::vector<char> buffer(kSendPieceBytes);
  std::uint64_t offset = first;
  while (count > 0 && !response.peerGone()) {
    long n =
        platform::readAt(fd, buffer.data(), std::min<std::uint64_t>(count, buffer.size()), offset);
    if (n <= 0) break;  // the file shrank or failed: the answer ends short
    response.writeBuffer(buffer.data(), static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
    count -= static_cast<std::uint64_t>(n);
  }
  if (size == 0) response.open();
}

CarriedValidators::CarriedValidators(std::span<const CarriedFile> files, const MediaTypes& types,
                                     std::time_t programTime)
    : programTime_(programTime), lastModified_(formatHttpDate(programTime)) {
  for (const CarriedFile& file : files) {
    prepared_.emplace(file.path,
                      Prepared{md5Hex(std::string(file.path) + lastModified_),
                               {types.lookup(file.path), std::to_string(file.content.size())}});
  }
}

std::string CarriedValidators::tag(std::string_view dispatchedPath) const {
  if (auto found = prepared_.find(dispatchedPath); found != prepared_.end()) {
    return found->second.tag;
  }
  return md5Hex(std::string(dispatchedPath) + lastModified_);
}

const CarriedHead& CarriedValidators::head(const CarriedFile& file) const {
  return prepared_.at(file.path).head;
}

void setCarriedValidators(Request& request, Response& response, std::string_view dispatchedPath,
                          const CarriedValidators& validators) {
  const std::string tag = validators.tag(dispatchedPath);
  response.headers["Etag"] = tag;
  response.headers["Last-Modified"] = validators.lastModified();
  if (const std::string* noneMatch = header(request, "if-none-match");
      noneMatch && *noneMatch == tag) {
    response.errorStatus(304);
  }
  if (auto since = dateHeader(request, "if-modified-since");
      since && validators.programTime() <= *since) {
    response.errorStatus(304);
  }
}

void sendCarriedFile(Response& response, const CarriedFile& file, const CarriedHead& head) {
  response.headers["Accept-Ranges"] = "none";
  response.headers["Content-Length"] = head.contentLength;
  response.contentType = head.contentType;
  response.writeBuffer(file.content.data(), file.content.size());
  response.open();  // an empty file still gets its head
}

}  // namespace HttpServer
