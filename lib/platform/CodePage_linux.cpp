#include "platform/CodePage.h"

#include <iconv.h>

#include <cerrno>

namespace platform {

namespace {

constexpr const char* kLegacyCodePage = "CP936";
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::size_t kConvertChunkBytes = 1024;

// Owns one conversion descriptor; descriptors keep shift state, so each call gets its own.
class Converter {
 public:
  Converter() : cd_(iconv_open("UTF-8", kLegacyCodePage)) {}
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Bytes that CP936 cannot map become U+FFFD one at a time, so one stray byte costs one
  // character and the rest of the text still arrives.
  std::string toUtf8(std::string_view bytes) {
    std::string out;
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char chunk[kConvertChunkBytes];
    while (inLeft > 0) {
      char* outPtr = chunk;
      std::size_t outLeft = sizeof chunk;
      const std::size_t rc = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
      out.append(chunk, static_cast<std::size_t>(outPtr - chunk));
      if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
      // EILSEQ: an unmappable byte; EINVAL: a sequence cut off by the end of the text.
      out += kReplacementUtf8;
      ++in;
      --inLeft;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::optional<std::string> legacyCodePageToUtf8(std::string_view bytes) {
  Converter converter;
  if (!converter.ok()) return std::nullopt;
  return converter.toUtf8(bytes);
}

}  // namespace platform
