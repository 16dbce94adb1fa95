// Static files: on disk (validators, conditional requests, byte ranges, sent in pieces) and
// carried in the program (validators from the build, sent whole, gzip-compressed where the
// build compressed them and the client accepts it). Both answer GET and HEAD only.
#pragma once

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace HttpServer {

class MediaTypes;
class Request;
class Response;
struct CarriedFile;

// What static answers say about caching: a browser may keep the file but asks with its
// validators before each use, so a changed file is seen at once (the URLs carry no version).
inline constexpr std::string_view kStaticCacheControl = "no-cache";

// How a range header applies to a file of `size` bytes.
struct RangeAnswer {
  enum class Kind { Whole, Unsatisfiable, Partial };
  Kind kind = Kind::Unsatisfiable;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

// Resolves a range header against `size`: Partial for one satisfiable byte range ("bytes=b-e",
// "bytes=b-", "bytes=-n"); Whole for a unit other than bytes or for several ranges, which the
// whole file answers; Unsatisfiable for a byte range that does not parse or lies outside.
RangeAnswer resolveRange(std::string_view header, std::uint64_t size);

// Returns true iff the entity-tag list `header` ("*", or tags quoted or not, weak or not, split
// by commas) names one of `tags` (opaque tags, without quotes). Weak comparison unless `strong`,
// under which a weak entry never matches.
bool tagListMatches(std::string_view header, std::initializer_list<std::string_view> tags,
                    bool strong = false);

// Returns true iff an Accept-Encoding value lets the answer be gzip-compressed.
bool acceptsGzip(std::string_view acceptEncoding);

// The entity tag of a disk file (without quotes): MD5 of path and last-modified text, "-", the
// size's digits as their hexadecimal character codes. A time's part below one second
// (`nanoseconds`, when not 0) goes into the digest too: the date alone misses a same-size edit
// within one second.
std::string diskEntityTag(std::string_view dispatchedPath, const std::string& lastModified,
                          std::uint64_t size, long nanoseconds = 0);

// Answers with the disk file `fd` (an open, readable file descriptor). Ends the page with 304,
// 405 or 416 where the request asks for it.
void sendDiskFile(Request& request, Response& response, int fd, std::string_view dispatchedPath,
                  std::string_view fileName, const MediaTypes& types);

// What the answer of one carried file holds, worked out once per file.
struct CarriedHead {
  std::string contentType;
  std::string contentLength;   // decimal
  std::string gzipLength;      // decimal; empty when the file has no compressed form
  std::string tag, gzipTag;    // opaque: MD5 of the content; the compressed form's has "-gz"
  std::string etag, gzipEtag;  // the same, quoted for the head
};

// The validators of the carried files: the last-modified text of the build's time and, for
// every file, a tag from its content, so they change only when the file does. Built once.
class CarriedValidators {
 public:
  CarriedValidators(std::span<const CarriedFile> files, const MediaTypes& types,
                    std::time_t buildTime);

  // The prepared head of `file`, one of the files given.
  const CarriedHead& head(const CarriedFile& file) const;

  std::time_t buildTime() const { return buildTime_; }
  const std::string& lastModified() const { return lastModified_; }

 private:
  std::time_t buildTime_;
  std::string lastModified_;
  std::unordered_map<const CarriedFile*, CarriedHead> heads_;
};

// Answers with the whole carried file (ranges are ignored), or 304 when the request's
// validators match, or 405 for a method other than GET and HEAD; ends the page.
void sendCarriedFile(Request& request, Response& response, const CarriedFile& file,
                     const CarriedValidators& validators);

}  // namespace HttpServer
