/*
 * Answers requests for files, either from an open descriptor on disk or from bytes carried in
 * memory. Both paths refuse methods other than GET and HEAD, set the validators, let a current
 * client copy end the page with a 304, and only then write the length and body. Headers have to be
 * in place before the first writeBuffer() or errorStatus(), as the head goes out ahead of the
 * first body byte and errorStatus() does not return. Disk files can also be answered in part
 * through resolveRange(); carried files are sent whole, in gzip form where the client accepts it.
 */
#include "HttpServer/StaticFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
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

// The result points into request.headers, so it holds only while that entry stays. A missing
// header gives nullptr; one sent empty gives an empty string.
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
  // from_chars moves its end past all the digits even on overflow, so this test refuses trailing
  // text such as "12x" before the overflow is looked at.
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
  if (ec != std::errc()) return std::nullopt;
  return value;
}

// The opaque part of one entity tag: without W/ and without its quotes (tolerated absent).
struct TagItem {
  std::string_view opaque;
  bool weak = false;
  bool any = false;  // "*"
};

// Calls `visit` with each item of an entity-tag list; stops when it returns true.
template <class Visit>
bool anyTagItem(std::string_view list, Visit visit) {
  std::size_t pos = 0;
  while (pos < list.size()) {
    while (pos < list.size() && (list[pos] == ' ' || list[pos] == '\t' || list[pos] == ',')) {
      ++pos;
    }
    if (pos == list.size()) break;
    TagItem item;
    if (list.substr(pos).starts_with("W/")) {
      item.weak = true;
      pos += 2;
    }
    if (pos < list.size() && list[pos] == '"') {
      // A comma inside quotes belongs to the tag, so "a,b" is one item. Without a closing quote
      // the tag runs to the end of the list, and the min() calls keep pos within it.
      std::size_t end = std::min(list.find('"', pos + 1), list.size());
      item.opaque = list.substr(pos + 1, end - pos - 1);
      pos = std::min(end + 1, list.size());
    } else {
      std::size_t end = std::min(list.find(',', pos), list.size());
      item.opaque = trim(list.substr(pos, end - pos));
      pos = end;
    }
    item.any = !item.weak && item.opaque == "*";
    if (visit(item)) return true;
  }
  return false;
}

// Whether the request's validators say the client's copy is current: If-None-Match decides
// when present, If-Modified-Since only without it.
bool notModified(const Request& request, std::initializer_list<std::string_view> tags,
                 std::time_t time) {
  if (const std::string* noneMatch = header(request, "if-none-match")) {
    return tagListMatches(*noneMatch, tags);
  }
  auto since = dateHeader(request, "if-modified-since");
  // A missing or unreadable date counts as changed, so the file is sent.
  return since && time <= *since;
}

// Whether the range header applies under the if-range / if-match and if-unmodified-since /
// unless-modified-since conditions. Tags compare strongly here: a range is spliced into bytes
// the client already holds.
bool rangeConditionsHold(const Request& request, const std::string& tag,
                         const std::string& lastModified, std::time_t fileTime) {
  // If-Range may hold a date or a tag: a date has to equal the Last-Modified text character for
  // character, a tag is compared strongly. If-Match is looked at only without If-Range. When this
  // function returns false, the caller ignores the range and sends the whole file.
  if (const std::string* ifRange = header(request, "if-range")) {
    if (*ifRange != lastModified && !tagListMatches(*ifRange, {tag}, true)) return false;
  } else if (const std::string* ifMatch = header(request, "if-match")) {
    if (!tagListMatches(*ifMatch, {tag}, true)) return false;
  }
  // The second header is read only when the first is missing; an unreadable date in the first sets
  // no condition and does not fall back to the second.
  std::optional<std::time_t> date = header(request, "if-unmodified-since")
                                        ? dateHeader(request, "if-unmodified-since")
                                        : dateHeader(request, "unless-modified-since");
  return !date || fileTime <= *date;
}

// Ends the page with 405 unless the method reads the file.
void refuseOtherMethods(const Request& request, Response& response) {
  if (request.method == "GET" || request.method == "HEAD") return;
  response.headers["Allow"] = "GET, HEAD";
  response.errorStatus(405);
}

// Tags are kept bare for comparing with TagItem::opaque and get their quotes only for the Etag
// header.
std::string quotedTag(std::string_view tag) {
  std::string out;
  out.reserve(tag.size() + 2);
  out.append(1, '"').append(tag).append(1, '"');
  return out;
}

}  // namespace

bool tagListMatches(std::string_view list, std::initializer_list<std::string_view> tags,
                    bool strong) {
  return anyTagItem(list, [&](const TagItem& item) {
    if (item.any) return true;
    if (item.weak && strong) return false;
    for (std::string_view tag : tags) {
      // A carried file without a gzip form passes an empty gzipTag, which must not match an empty
      // item in the client's list.
      if (!tag.empty() && item.opaque == tag) return true;
    }
    return false;
  });
}

bool acceptsGzip(std::string_view value) {
  // Kept apart so that an explicit gzip entry outweighs "*" wherever it stands: "gzip;q=0, *"
  // leaves gzip false and any true, and the answer is false. With neither listed it is false too.
  std::optional<bool> gzip, any;
  while (!value.empty()) {
    std::size_t comma = std::min(value.find(','), value.size());
    std::string_view item = value.substr(0, comma);
    value.remove_prefix(std::min(comma + 1, value.size()));
    std::size_t semicolon = std::min(item.find(';'), item.size());
    std::string_view coding = trim(item.substr(0, semicolon));
    // A weight of zero (q=0, q=0.000) refuses the coding; any other weight accepts it.
    bool accepted = true;
    std::string params = toLowerAscii(item.substr(semicolon));
    if (std::size_t q = params.find("q="); q != std::string::npos) {
      std::string_view weight = trim(std::string_view(params).substr(q + 2));
      weight = weight.substr(0, weight.find_first_of("; \t"));
      // The weight is judged by its characters, not parsed as a number: "0.000" holds only zeros
      // and dots and refuses, "0.5" holds a 5 and accepts.
      accepted = weight.find_first_not_of("0.") != std::string_view::npos;
    }
    if (iequals(coding, "gzip") || iequals(coding, "x-gzip")) {
      gzip = accepted;
    } else if (coding == "*") {
      any = accepted;
    }
  }
  return gzip.value_or(any.value_or(false));
}

RangeAnswer resolveRange(std::string_view value, std::uint64_t size) {
  const RangeAnswer refused;
  const RangeAnswer whole{RangeAnswer::Kind::Whole, 0, size == 0 ? 0 : size - 1};
  std::size_t equals = value.find('=');
  // A header without "=" or with a unit other than bytes is ignored, not refused.
  if (equals == std::string_view::npos || !iequals(trim(value.substr(0, equals)), "bytes")) {
    return whole;
  }
  // One range, not counting empty list elements; several are answered by the whole file.
  std::string_view set = value.substr(equals + 1);
  std::string_view range;
  // "bytes=0-99,," still counts as one range, while "bytes=0-1,5-6" gets the whole file. "bytes="
  // leaves `range` empty, and the missing dash below refuses it.
  for (std::size_t pos = 0; pos <= set.size();) {
    std::size_t comma = std::min(set.find(',', pos), set.size());
    std::string_view item = trim(set.substr(pos, comma - pos));
    pos = comma + 1;
    if (item.empty()) continue;
    if (!range.empty()) return whole;
    range = item;
  }
  std::size_t dash = range.find('-');
  if (dash == std::string_view::npos) return refused;
  std::string_view firstText = trim(range.substr(0, dash));
  std::string_view lastText = trim(range.substr(dash + 1));
  std::optional<std::uint64_t> b = parseDigits(firstText);
  std::optional<std::uint64_t> e = parseDigits(lastText);
  // Either side may be empty, but not both, and text that is not a number is refused. Ruling out
  // size 0 here keeps size - 1 below from wrapping round.
  if ((!firstText.empty() && !b) || (!lastText.empty() && !e) || (!b && !e) || size == 0) {
    return refused;
  }
  std::uint64_t last = size - 1;
  if (!b) {
    // A suffix: the last e bytes; longer than the file means all of it.
    std::uint64_t count = *e;
    if (count == 0) return refused;
    // With size 1000, "bytes=-200" gives 800 to 999 and "bytes=-5000" gives 0 to 999; the
    // comparison keeps size - count from wrapping below zero.
    return {RangeAnswer::Kind::Partial, count >= size ? 0 : size - count, last};
  }
  if (*b > last || (e && (*e > last || *e < *b))) return refused;
  // An open end runs to the last byte: "bytes=500-" of 1000 bytes gives 500 to 999.
  return {RangeAnswer::Kind::Partial, *b, e ? *e : last};
}

// Built from the path, the time and the size, so no file content is read for it. The nanoseconds
// tell apart two writes within one second, which the Last-Modified text cannot.
std::string diskEntityTag(std::string_view dispatchedPath, const std::string& lastModified,
                          std::uint64_t size, long nanoseconds) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string digested = std::string(dispatchedPath) + lastModified;
  if (nanoseconds != 0) {
    // Appended in two steps: GCC 12 at -O3 takes "." + a temporary for an overlapping copy.
    digested += '.';
    digested += std::to_string(nanoseconds);
  }
  std::string tag = md5Hex(digested) + "-";
  for (char digit : std::to_string(size)) {
    // Each decimal digit of the size becomes the two hex digits of its character code: 120 is
    // written as "313230".
    tag += kHex[static_cast<unsigned char>(digit) >> 4];
    tag += kHex[static_cast<unsigned char>(digit) & 15];
  }
  return tag;
}

// `fd` is read at explicit offsets and is not closed here, so closing it stays with the caller.
void sendDiskFile(Request& request, Response& response, int fd, std::string_view dispatchedPath,
                  std::string_view fileName, const MediaTypes& types) {
  refuseOtherMethods(request, response);
  response.contentType = types.lookup(fileName);
  struct stat info {};
  if (fstat(fd, &info) != 0) response.errorStatus(404);
  const std::time_t fileTime = info.st_mtime;
  const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  const std::string lastModified = formatHttpDate(fileTime);
  const std::string tag =
      diskEntityTag(dispatchedPath, lastModified, size, platform::modifiedNanoseconds(fd));

  response.headers["Etag"] = quotedTag(tag);
  response.headers["Last-Modified"] = lastModified;
  response.headers["Cache-Control"] = kStaticCacheControl;
  if (notModified(request, {tag}, fileTime)) response.errorStatus(304);
  response.headers["Accept-Ranges"] = "bytes";

  std::uint64_t first = 0;
  std::uint64_t count = size;
  // Ranges are defined for GET only; a HEAD gets the head of the whole file.
  if (const std::string* range = header(request, "range");
      range && request.method == "GET" &&
      rangeConditionsHold(request, tag, lastModified, fileTime)) {
    RangeAnswer answer = resolveRange(*range, size);
    if (answer.kind == RangeAnswer::Kind::Unsatisfiable) {
      response.headers["Content-Range"] = "bytes */" + std::to_string(size);
      response.errorStatus(416);
    }
    if (answer.kind == RangeAnswer::Kind::Partial) {
      first = answer.first;
      // Both ends are inclusive: 0 to 99 is 100 bytes, announced as "bytes 0-99/1000" for a file
      // of 1000.
      count = answer.last - answer.first + 1;
      response.setStatus(206);
      response.headers["Content-Range"] = "bytes " + std::to_string(first) + "-" +
                                          std::to_string(answer.last) + "/" + std::to_string(size);
    }
  }
  // Set before count is cleared for an answer without a body, so a HEAD reports the file's length
  // though nothing is read.
  response.headers["Content-Length"] = std::to_string(count);
  if (response.bodyless()) count = 0;

  std::vector<char> buffer(count == 0 ? 0 : kSendPieceBytes);
  std::uint64_t offset = first;
  while (count > 0 && !response.peerGone()) {
    // Asking for at most `count` bytes keeps the body within the announced Content-Length even if
    // the file grows meanwhile. With full reads, 100000 bytes go out as 65535 and then 34465.
    long n =
        platform::readAt(fd, buffer.data(), std::min<std::uint64_t>(count, buffer.size()), offset);
    if (n <= 0) break;  // the file shrank or failed: the answer ends short
    response.writeBuffer(buffer.data(), static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
    count -= static_cast<std::uint64_t>(n);
  }
  response.open();  // an empty file, or a HEAD, still gets its head
}

CarriedValidators::CarriedValidators(std::span<const CarriedFile> files, const MediaTypes& types,
                                     std::time_t buildTime)
    : buildTime_(buildTime), lastModified_(formatHttpDate(buildTime)) {
  // Each file is hashed once, here, so a request only looks up ready header texts. The key is the
  // address of the CarriedFile, so the files have to stay in place as long as this object is used.
  for (const CarriedFile& file : files) {
    CarriedHead head;
    head.contentType = types.lookup(file.path);
    head.contentLength = std::to_string(file.content.size());
    head.tag = md5Hex(file.content);
    head.etag = quotedTag(head.tag);
    if (!file.gzip.empty()) {
      head.gzipLength = std::to_string(file.gzip.size());
      // Another representation, so another tag; either one names the current file.
      head.gzipTag = head.tag + "-gz";
      head.gzipEtag = quotedTag(head.gzipTag);
    }
    heads_.emplace(&file, std::move(head));
  }
}

const CarriedHead& CarriedValidators::head(const CarriedFile& file) const {
  // Needs the very object given to the constructor; at() throws for a copy, whose address is
  // unknown.
  return heads_.at(&file);
}

void sendCarriedFile(Request& request, Response& response, const CarriedFile& file,
                     const CarriedValidators& validators) {
  refuseOtherMethods(request, response);
  const CarriedHead& head = validators.head(file);
  const std::string* acceptEncoding = header(request, "accept-encoding");
  // A client that sends no Accept-Encoding gets the plain bytes.
  const bool gzip = !file.gzip.empty() && acceptEncoding && acceptsGzip(*acceptEncoding);
  response.headers["Etag"] = gzip ? head.gzipEtag : head.etag;
  response.headers["Last-Modified"] = validators.lastModified();
  response.headers["Cache-Control"] = kStaticCacheControl;
  // Sent with the plain form too: a cache has to know that the choice depends on Accept-Encoding
  // before it reuses either form.
  if (!file.gzip.empty()) response.headers["Vary"] = "Accept-Encoding";
  if (notModified(request, {head.tag, head.gzipTag}, validators.buildTime())) {
    response.errorStatus(304);
  }
  // This path never looks at the Range header, and tells the client so.
  response.headers["Accept-Ranges"] = "none";
  response.contentType = head.contentType;
  std::string_view bytes = file.content;
  if (gzip) {
    response.headers["Content-Encoding"] = "gzip";
    bytes = file.gzip;
  }
  response.headers["Content-Length"] = gzip ? head.gzipLength : head.contentLength;
  response.writeBuffer(bytes.data(), bytes.size());
  response.open();  // an empty file still gets its head
}

}  // namespace HttpServer
