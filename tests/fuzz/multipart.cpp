// Fuzzes the multipart/form-data parser. Input: one byte for the block size, the content type
// up to the first LF, then the body. The body is parsed once in tiny blocks and once whole:
// where the blocks are cut must not change the parts found, and every part's offset and length
// must name its content in the file.
#include "HttpServer/Multipart.h"

#include <fstream>
#include <string>

#include "FuzzSupport.h"

namespace {

using namespace HttpServer;
namespace fs = std::filesystem;

constexpr std::size_t kMaxBlockBytes = 64;  // small blocks cut delimiters and headers anywhere
constexpr std::size_t kMaxParts = 16;

bool sameParts(const MultipartParts& a, const MultipartParts& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    const MultipartPart& x = i->second;
    const MultipartPart& y = j->second;
    if (i->first != j->first || x.name != y.name || x.filename != y.filename ||
        x.contentType != y.contentType || x.fields != y.fields ||
        x.contentOffset != y.contentOffset || x.contentLength != y.contentLength ||
        x.contentValue != y.contentValue) {
      return false;
    }
  }
  return true;
}

void checkFolderName(std::string_view host) {
  const std::string name = uploadDirName(host);
  fuzz::check(!name.empty() && name != "." && name != "..", "the folder name is a name");
  fuzz::check(name.find('/') == std::string::npos, "the folder lies directly below its parent");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::size_t blockBytes = 1 + in.byte() % kMaxBlockBytes;
  const std::string_view contentType = in.line();
  checkFolderName(contentType);
  const std::optional<std::string> boundary = multipartBoundary(contentType);
  if (!boundary) return 0;
  fuzz::check(!boundary->empty(), "a boundary is never empty");

  static const fs::path file = fuzz::scratchFolder() / "body";
  const std::string body(in.rest());
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << body;
    fuzz::check(static_cast<bool>(out.flush()), "the body is written");
  }

  const MultipartResult cut = parseMultipart(file, *boundary, blockBytes, kMaxParts);
  // One block that holds the whole body, without the megabyte buffer of the default.
  const MultipartResult whole = parseMultipart(file, *boundary, body.size() + 1, kMaxParts);
  fuzz::check(cut.parts.has_value() == whole.parts.has_value() && cut.reason == whole.reason &&
                  cut.tooManyParts == whole.tooManyParts,
              "the block size does not change whether a body parses");
  if (!whole.parts) return 0;
  fuzz::check(sameParts(*cut.parts, *whole.parts), "the block size does not change the parts");

  for (const auto& [name, part] : *whole.parts) {
    fuzz::check(
        part.contentOffset <= body.size() && part.contentLength <= body.size() - part.contentOffset,
        "a part lies inside the body");
    const std::string content = body.substr(part.contentOffset, part.contentLength);
    if (part.contentValue) fuzz::check(*part.contentValue == content, "the held content");
    MultipartPart fromFile = part;
    fromFile.contentValue.reset();
    fuzz::check(fromFile.value() == content, "the content read from the file");
  }
  return 0;
}
