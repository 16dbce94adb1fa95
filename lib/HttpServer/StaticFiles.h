// Static files: on disk (validators, conditional requests, byte ranges, sent in pieces) and
// carried in the program (validators from the program file's time, sent whole).
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace HttpServer {

class MediaTypes;
class Request;
class Response;
struct CarriedFile;

// How a range header applies to a file of `size` bytes.
struct RangeAnswer {
  enum class Kind { Unsatisfiable, Partial };
  Kind kind = Kind::Unsatisfiable;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

// Resolves the first range of `header` ("bytes=b-e", "bytes=b-", "bytes=-n") against `size`.
RangeAnswer resolveRange(std::string_view header, std::uint64_t size);

// The entity tag of a disk file: MD5 of path and last-modified text, "-", the size's digits as
// their hexadecimal character codes.
std::string diskEntityTag(std::string_view dispatchedPath, const std::string& lastModified,
                          std::uint64_t size);

// Answers with the disk file `file` (an open, readable file descriptor). Ends the page with 304
// or 416 where the request asks for it.
void sendDiskFile(Request& request, Response& response, int fd, std::string_view dispatchedPath,
                  std::string_view fileName, const MediaTypes& types);

// What the head of a carried file holds, worked out once per file.
struct CarriedHead {
  std::string contentType;
  std::string contentLength;  // decimal
};

// The carried-file validators of one program: the last-modified text of the program's time and
// the entity tag of every carried file under its own path, built once.
class CarriedValidators {
 public:
  CarriedValidators(std::span<const CarriedFile> files, const MediaTypes& types,
                    std::time_t programTime);

  // The head fields of `file`.
  const CarriedHead& head(const CarriedFile& file) const;
  // The entity tag of `dispatchedPath` (prepared for each file's own spelling of its path).
  std::string tag(std::string_view dispatchedPath) const;

  std::time_t programTime() const { return programTime_; }
  const std::string& lastModified() const { return lastModified_; }

 private:
  std::time_t programTime_;
  std::string lastModified_;
  struct Prepared {
    std::string tag;
    CarriedHead head;
  };
  std::unordered_map<std::string_view, Prepared> prepared_;  // by the file's own path
};

// Sets the carried-file validators for `dispatchedPath` and answers a matching conditional
// request with 304 (ending the page).
void setCarriedValidators(Request& request, Response& response, std::string_view dispatchedPath,
                          const CarriedValidators& validators);

// Answers with the whole carried file; ranges are ignored.
void sendCarriedFile(Response& response, const CarriedFile& file, const CarriedHead& head);

}  // namespace HttpServer
