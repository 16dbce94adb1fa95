// The legacy code page of form text that is not UTF-8: CP936 (GBK). Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// `bytes` read as CP936, in UTF-8. A byte that CP936 cannot map becomes U+FFFD on its own, so one
// stray byte costs one character and the rest still arrives. Nullopt when the platform lacks
// the code page.
std::optional<std::string> legacyCodePageToUtf8(std::string_view bytes);

}  // namespace platform
