// multipart/form-data bodies (RFC 7578, RFC 2046) spooled to a file: the parser, which reads the
// file in blocks so memory stays bounded whatever the body size, the parts it finds, and the
// naming rules of the temporary upload files. Pure functions over files; safe from any thread
// as long as no two threads use the same file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace HttpServer {

// Limits of multipart handling.
constexpr std::size_t kMultipartBlockBytes = 1024 * 1024;  // file bytes read per parse step
constexpr std::size_t kMultipartValueBytes = 64 * 1024;    // contents up to this are held in memory
constexpr std::size_t kMultipartHeldBytes = 1024 * 1024;   // held contents of all parts together
constexpr std::size_t kMultipartMaxParts = 1000;           // parts of one body; more are refused
constexpr std::size_t kMultipartHeaderBytes = 16 * 1024;   // longest header block of one part
constexpr std::size_t kMultipartCopyBytes = 64 * 1024;     // piece size of save() and value()
constexpr std::size_t kUploadSpoolBytes = 65535;           // connection-to-file piece size

// One part of a parsed body. Offsets refer to `file`, which must exist for value() and save()
// of a part whose content is not held.
struct MultipartPart {
  std::string name;                        // name parameter of content-disposition
  std::optional<std::string> filename;     // filename parameter, when present
  std::optional<std::string> contentType;  // the part's content-type header, when present
  // Every header under its lower-case name, then every content-disposition parameter under its
  // lower-case name with surrounding quotes removed (a parameter wins over a header of its name).
  std::map<std::string, std::string> fields;
  std::uint64_t contentOffset = 0;
  std::uint64_t contentLength = 0;
  std::optional<std::string> contentValue;  // the content, when it was small enough to keep
  std::filesystem::path file;

  // The content: the held value, else the bytes read from `file`; nullopt when they can't be read.
  std::optional<std::string> value() const;

  // Copies the content into `target` (created or truncated). Returns true, or false with the
  // reason in `reason`.
  bool save(const std::filesystem::path& target, std::string& reason) const;
};

// Part name -> part; a later part of the same name replaces an earlier one.
using MultipartParts = std::map<std::string, MultipartPart>;

struct MultipartResult {
  std::optional<MultipartParts> parts;  // absent when the body does not parse
  std::string reason;                   // why it does not parse
  bool tooManyParts = false;            // the body has more parts than allowed
};

// Parses `file` as a multipart body delimited by `boundary` (taken as it stands), reading at most
// `blockBytes` per step. Only parts with a content-disposition name parameter enter the table;
// a body of more than `maxParts` parts is refused, so memory stays bounded whatever it holds.
MultipartResult parseMultipart(const std::filesystem::path& file, std::string_view boundary,
                               std::size_t blockBytes = kMultipartBlockBytes,
                               std::size_t maxParts = kMultipartMaxParts);

// The boundary of a content type: the first run of non-blank characters after "boundary", "="
// and optional white space, quotes and all; nullopt when there is none.
std::optional<std::string> multipartBoundary(std::string_view contentType);

// The folder name for uploads to `host`: the host up to its first ":", with every character
// other than a letter, digit, "-" and "." replaced by "_"; "_" for a name of dots only or none,
// so the folder always lies directly below its parent.
std::string uploadDirName(std::string_view host);

// Creates a new empty file in `dir`, named `clockMillis` in decimal or, while a file of the name
// exists, `pid` followed by the next number. Returns its path, or nullopt with the system's
// reason in `reason`. Creation is exclusive, so concurrent callers never share a name.
std::optional<std::filesystem::path> createUploadFile(const std::filesystem::path& dir,
                                                      std::int64_t clockMillis, long pid,
                                                      std::string& reason);

}  // namespace HttpServer
