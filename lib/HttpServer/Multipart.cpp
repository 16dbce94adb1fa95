/*
 * Splits a spooled multipart body into parts without loading it whole. parseMultipart drives a
 * Window over the file: seekDelimiter skips to the first delimiter, then for each part readHeaders
 * takes the header lines and seekDelimiter passes over the content up to the next delimiter. Small
 * contents are kept in memory on the way; the others are recorded as offset and length, and
 * value() and save() read them back later through readContent. The remaining functions extract the
 * boundary from a content type and name the upload folder and files.
 */
#include "HttpServer/Multipart.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "HttpServer/Text.h"
#include "platform/Files.h"

namespace HttpServer {

namespace {

// unique_ptr does not call its deleter on a null pointer, so a failed open never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string systemReason() { return std::strerror(errno); }

// Compares characters directly instead of calling std::isspace, whose result depends on the locale
// and which is undefined for negative char values.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool isAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The unconsumed bytes of a file from the current position on, refilled one block at a time, so
// at most one block plus a carried remainder is held. It starts with a virtual CR LF so that a
// delimiter on the first line looks like every later one.
class Window {
 public:
  Window(std::FILE* file, std::size_t blockBytes) : file_(file), blockBytes_(blockBytes) {}

  // The view points into buffer_. advance() leaves it valid, since it only moves pos_, but more()
  // changes the buffer, so callers must fetch a new view after it.
  std::string_view rest() const { return std::string_view(buffer_).substr(pos_); }
  // File offset of the current position.
  std::int64_t offset() const { return start_ + static_cast<std::int64_t>(pos_); }
  void advance(std::size_t n) { pos_ += n; }
  bool atEnd() const { return end_; }
  bool failed() const { return failed_; }

  // Drops the consumed bytes and appends the next block; false when no byte came.
  bool more() {
    if (end_) return false;
    buffer_.erase(0, pos_);
    start_ += static_cast<std::int64_t>(pos_);
    pos_ = 0;
    std::size_t old = buffer_.size();
    buffer_.resize(old + blockBytes_);
    std::size_t n = std::fread(buffer_.data() + old, 1, blockBytes_, file_);
    buffer_.resize(old + n);
    // fread comes back short only at the end of the file or on an error, and ferror tells the two
    // apart. If the file ends exactly on a block boundary, it takes one more call, which reads
    // nothing, to set end_.
    if (n < blockBytes_) {
      end_ = true;
      failed_ = std::ferror(file_) != 0;
    }
    return n > 0;
  }

 private:
  std::FILE* file_;
  std::size_t blockBytes_;
  std::string buffer_ = "\r\n";
  // Makes up for the virtual CR LF: once those two bytes are passed, offset() is 0, the first real
  // byte of the file.
  std::int64_t start_ = -2;
  std::size_t pos_ = 0;
  bool end_ = false;
  bool failed_ = false;
};

// NeedMore and NotOne are verdicts of classify that seekDelimiter handles itself; its callers get
// only the other three.
enum class Delimiter { Part, Closing, NeedMore, NotOne, End };

// What the bytes after a "CR LF -- boundary" match make of it: a closing "--", or optional
// blanks and CR LF before a part (`lineBytes` then counts them). A match followed by anything
// else is content that merely looks like a delimiter.
Delimiter classify(std::string_view after, bool atEnd, std::size_t& lineBytes) {
  if (after.starts_with("--")) return Delimiter::Closing;
  std::size_t i = 0;
  while (i < after.size() && (after[i] == ' ' || after[i] == '\t')) ++i;
  // Bounds the run of blanks, which could otherwise keep asking for more data and make the window
  // grow with the file.
  if (i > kMultipartHeaderBytes) return Delimiter::NotOne;
  std::string_view tail = after.substr(i);
  if (tail.starts_with("\r\n")) {
    lineBytes = i + 2;
    return Delimiter::Part;
  }
  // The bytes seen so far may be cut off by the block's end: nothing yet, a CR whose LF is still
  // to come, or the first "-" of a closing "--". At the end of the file no more can follow, so the
  // match is content.
  bool couldGrow = tail.empty() || tail == "\r" || (i == 0 && tail == "-");
  return couldGrow && !atEnd ? Delimiter::NeedMore : Delimiter::NotOne;
}

// Moves past the next delimiter line (a closing one: up to its "--"), handing the bytes passed
// over to `content`; `delimiterAt` gets the delimiter's file offset. Part, Closing or End.
template <class Sink>
Delimiter seekDelimiter(Window& window, std::string_view delimiter, Sink&& content,
                        std::int64_t& delimiterAt) {
  for (;;) {
    std::string_view rest = window.rest();
    std::size_t at = rest.find(delimiter);
    if (at == std::string_view::npos) {
      // The tail may be the start of a delimiter that the next block completes.
      std::size_t pass = rest.size() - std::min(rest.size(), delimiter.size() - 1);
      content(rest.substr(0, pass));
      window.advance(pass);
      // The bytes held back are not handed to content here; parseMultipart treats End as a failed
      // parse, so no part is left short.
      if (!window.more()) return Delimiter::End;
      continue;
    }
    content(rest.substr(0, at));
    // The window now stands on the match itself. After a refill the search finds it again at
    // position 0, so no content is handed over twice.
    window.advance(at);
    std::size_t lineBytes = 0;
    switch (classify(rest.substr(at + delimiter.size()), window.atEnd(), lineBytes)) {
      case Delimiter::NeedMore:
        // The result can be ignored: if no byte came, the window is at its end and the next
        // classify call decides without waiting.
        window.more();
        break;
      case Delimiter::NotOne:
        // Gives up only the leading CR, so a real delimiter that begins inside the false match is
        // still found.
        content(rest.substr(at, 1));
        window.advance(1);
        break;
      case Delimiter::Part:
        delimiterAt = window.offset();
        window.advance(delimiter.size() + lineBytes);
        return Delimiter::Part;
      default:
        delimiterAt = window.offset();
        return Delimiter::Closing;
    }
  }
}

// Reads the header lines of a part up to the empty line into `headers` (lower-case names).
bool readHeaders(Window& window, std::map<std::string, std::string>& headers, std::string& reason) {
  // Counts the bytes of all lines with their CR LF, including the empty line that ends the block.
  std::size_t total = 0;
  for (;;) {
    std::string_view rest = window.rest();
    std::size_t end = rest.find("\r\n");
    if (end == std::string_view::npos) {
      // Checked before each refill, so a header line that never ends is refused instead of being
      // buffered to the end of the file.
      if (total + rest.size() > kMultipartHeaderBytes) {
        reason = "part header too long";
        return false;
      }
      if (!window.more()) {
        reason = window.failed() ? "cannot read the upload" : "body ends inside a part header";
        return false;
      }
      continue;
    }
    total += end + 2;
    if (total > kMultipartHeaderBytes) {
      reason = "part header too long";
      return false;
    }
    std::string_view line = rest.substr(0, end);
    // `line` stays readable after this, as advance() does not touch the buffer.
    window.advance(end + 2);
    if (line.empty()) return true;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      reason = "malformed part header";
      return false;
    }
    // A repeated header replaces the earlier one.
    headers[toLowerAscii(trim(line.substr(0, colon)))] = std::string(trim(line.substr(colon + 1)));
  }
}

// The parameters of a content-disposition value, lower-case names, surrounding quotes removed.
std::map<std::string, std::string> dispositionParameters(std::string_view value) {
  std::map<std::string, std::string> parameters;
  std::size_t start = 0;
  bool quoted = false;
  // Runs one step past the last character so that the final item is handled without a ";" after
  // it. A ";" inside quotes does not split: form-data; name="a;b"; filename=c.txt gives name a;b
  // and filename c.txt.
  for (std::size_t i = 0; i <= value.size(); ++i) {
    if (i < value.size()) {
      if (value[i] == '"') quoted = !quoted;
      if (value[i] != ';' || quoted) continue;
    }
    std::string_view item = trim(value.substr(start, i - start));
    start = i + 1;
    std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) continue;  // the disposition type
    std::string_view text = trim(item.substr(equals + 1));
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
      text = text.substr(1, text.size() - 2);
    }
    parameters[toLowerAscii(trim(item.substr(0, equals)))] = std::string(text);
  }
  return parameters;
}

// Fills name, filename, content type and fields from the part's headers; false when the part
// has no name and so no place in the table.
bool describePart(std::map<std::string, std::string> headers, MultipartPart& part) {
  std::map<std::string, std::string> parameters;
  if (auto it = headers.find("content-disposition"); it != headers.end()) {
    parameters = dispositionParameters(it->second);
  }
  if (auto it = headers.find("content-type"); it != headers.end()) part.contentType = it->second;
  auto name = parameters.find("name");
  if (name == parameters.end()) return false;
  part.name = name->second;
  if (auto it = parameters.find("filename"); it != parameters.end()) part.filename = it->second;
  // The headers go in first and the parameters are laid over them, which is what lets a parameter
  // win. name and filename were copied out above, so moving the values away here does no harm.
  part.fields = std::move(headers);
  for (auto& [key, value] : parameters) part.fields[key] = std::move(value);
  return true;
}

// The content bytes of `part` from its file, handed to `sink` in pieces.
template <class Sink>
bool readContent(const MultipartPart& part, Sink&& sink, std::string& reason) {
  // Opens the file anew for each call, so reading does not depend on the parser's handle, which is
  // closed by then.
  FilePtr in(platform::openFile(part.file, "rb"));
  if (!in || ::fseeko(in.get(), static_cast<off_t>(part.contentOffset), SEEK_SET) != 0) {
    reason = "cannot read " + part.file.string() + ": " + systemReason();
    return false;
  }
  std::string piece(kMultipartCopyBytes, '\0');
  std::uint64_t left = part.contentLength;
  while (left > 0) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
    std::size_t got = std::fread(piece.data(), 1, want, in.get());
    if (got != want) {
      reason = "cannot read " + part.file.string() + ": it ends early";
      return false;
    }
    // A sink that returns false stops the copy and is expected to have set the reason itself, as
    // the writer in save() does.
    if (!sink(std::string_view(piece.data(), got))) return false;
    left -= got;
  }
  return true;
}

}  // namespace

std::optional<std::string> MultipartPart::value() const {
  // Tests whether a value is held, not whether it has bytes: a held empty content is returned as
  // an empty string without touching the file.
  if (contentValue) return contentValue;
  std::string out;
  std::string reason;
  bool read = readContent(
      *this,
      [&out](std::string_view bytes) {
        out.append(bytes);
        return true;
      },
      reason);
  if (!read) return std::nullopt;
  return out;
}

bool MultipartPart::save(const std::filesystem::path& target, std::string& reason) const {
  FilePtr out(platform::openFile(target, "wb"));
  if (!out) {
    reason = "cannot create " + target.string() + ": " + systemReason();
    return false;
  }
  auto write = [&out, &reason, &target](std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size()) return true;
    reason = "cannot write " + target.string() + ": " + systemReason();
    return false;
  };
  bool copied = contentValue ? write(*contentValue) : readContent(*this, write, reason);
  // Buffered bytes may reach the disk only at fclose, so its failure counts as a failed write. It
  // runs even after a failed copy, since the file must be closed before removal; testing `copied`
  // second keeps the first reason. release() prevents a second close by the pointer.
  if (std::fclose(out.release()) != 0 && copied) {
    reason = "cannot write " + target.string() + ": " + systemReason();
    copied = false;
  }
  if (!copied) {
    // A partial copy would pass for the upload.
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
  }
  return copied;
}

MultipartResult parseMultipart(const std::filesystem::path& file, std::string_view boundary,
                               std::size_t blockBytes, std::size_t maxParts) {
  MultipartResult result;
  FilePtr in(platform::openFile(file, "rb"));
  if (!in) {
    result.reason = "cannot open the upload: " + systemReason();
    return result;
  }
  // The leading CR LF belongs to the delimiter, so the line break before a boundary line is not
  // counted as content.
  const std::string delimiter = "\r\n--" + std::string(boundary);
  // At least one byte per block, as a zero-size read could never make progress.
  Window window(in.get(), std::max<std::size_t>(blockBytes, 1));
  MultipartParts parts;
  std::int64_t delimiterAt = 0;
  // Whatever precedes the first boundary line is dropped.
  Delimiter kind = seekDelimiter(
      window, delimiter, [](std::string_view) {}, delimiterAt);
  if (kind == Delimiter::End) {
    result.reason = window.failed() ? "cannot read the upload" : "no boundary line";
    return result;
  }
  std::size_t count = 0;
  std::size_t heldTotal = 0;
  while (kind == Delimiter::Part) {
    // Counts parts without a name too. This and every other early return leave result.parts
    // absent, even if some parts were already complete.
    if (++count > maxParts) {
      result.tooManyParts = true;
      result.reason = "too many parts";
      return result;
    }
    std::map<std::string, std::string> headers;
    if (!readHeaders(window, headers, result.reason)) return result;
    MultipartPart part;
    part.file = file;
    part.contentOffset = static_cast<std::uint64_t>(window.offset());
    std::string held;
    bool holding = true;
    // heldTotal is captured by value and covers the earlier parts only. Once a limit is passed,
    // the swap frees the memory and the rest of this content is ignored. Sixteen parts of 64 KiB
    // fill the 1 MiB total exactly; after them, only empty contents are still held.
    auto keep = [&held, &holding, heldTotal](std::string_view bytes) {
      if (!holding) return;
      std::size_t size = held.size() + bytes.size();
      if (size > kMultipartValueBytes || heldTotal + size > kMultipartHeldBytes) {
        holding = false;
        std::string().swap(held);
      } else {
        held.append(bytes);
      }
    };
    kind = seekDelimiter(window, delimiter, keep, delimiterAt);
    if (kind == Delimiter::End) {
      result.reason = window.failed() ? "cannot read the upload" : "closing boundary missing";
      return result;
    }
    // delimiterAt is the offset of the CR before the boundary line: content starting at 120 with
    // its delimiter at 150 is 30 bytes long.
    part.contentLength = static_cast<std::uint64_t>(delimiterAt) - part.contentOffset;
    if (holding) {
      heldTotal += held.size();
      part.contentValue = std::move(held);
    }
    // std::move is only a cast, so part.name is still intact when it serves as the key; the part
    // is moved by the assignment that follows.
    if (describePart(std::move(headers), part)) parts[part.name] = std::move(part);
  }
  result.parts = std::move(parts);
  return result;
}

std::optional<std::string> multipartBoundary(std::string_view contentType) {
  constexpr std::string_view kWord = "boundary";
  // Goes on to the next occurrence when the word is not followed by "=" or has no value after it.
  // "boundary = xyz" gives "xyz".
  for (std::size_t at = contentType.find(kWord); at != std::string_view::npos;
       at = contentType.find(kWord, at + 1)) {
    std::size_t i = at + kWord.size();
    while (i < contentType.size() && isBlank(contentType[i])) ++i;
    if (i == contentType.size() || contentType[i] != '=') continue;
    ++i;
    while (i < contentType.size() && isBlank(contentType[i])) ++i;
    std::size_t end = i;
    while (end < contentType.size() && !isBlank(contentType[end])) ++end;
    if (end > i) return std::string(contentType.substr(i, end - i));
  }
  return std::nullopt;
}

std::string uploadDirName(std::string_view host) {
  // Without a ":" the whole host is taken. "my host:8080" becomes "my_host", and each byte of a
  // non-ASCII character becomes its own "_".
  std::string name(host.substr(0, host.find(':')));
  for (char& c : name) {
    if (!isAsciiAlnum(c) && c != '-' && c != '.') c = '_';
  }
  // Also true for an empty name. "." and ".." would otherwise lead to the parent folder itself or
  // above it.
  if (name.find_first_not_of('.') == std::string::npos) return "_";
  return name;
}

std::optional<std::filesystem::path> createUploadFile(const std::filesystem::path& dir,
                                                      std::int64_t clockMillis, long pid,
                                                      std::string& reason) {
  std::int64_t number = clockMillis;
  std::string name = std::to_string(number);
  for (;;) {
    std::filesystem::path path = dir / name;
    // Creating the file is itself the test for a free name, so no other caller can slip in between
    // a check and the creation.
    const platform::Created created = platform::createNewFile(path);
    if (created == platform::Created::created) return path;
    if (created == platform::Created::failed) {
      reason = systemReason();
      return std::nullopt;
    }
    // With clock 1000 and pid 42 the names tried are "1000", "421001", "421002" and so on, until
    // one is free or creation fails for another reason.
    ++number;
    name = std::to_string(pid) + std::to_string(number);
  }
}

}  // namespace HttpServer
