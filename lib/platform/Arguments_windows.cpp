/*
 * Fetches the command line again as UTF-16 and converts each argument to UTF-8, falling back to
 * argv when it cannot be split.
 */
#include "platform/Arguments.h"

// windows.h first: the other Windows headers build on it.
#include <windows.h>

#include <shellapi.h>

namespace platform {

namespace {

std::string utf8(const wchar_t* text) {
  // The length counts the terminator: "abc" gives 4, so out holds 3. Failure (0) and empty text
  // (1) both return an empty string.
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string out(static_cast<std::size_t>(length - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
  return out;
}

}  // namespace

std::vector<std::string> utf8Arguments(int argc, char** argv) {
  SetConsoleOutputCP(CP_UTF8);
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(utf8(wide[i]));
  LocalFree(wide);
  return out;
}

}  // namespace platform
