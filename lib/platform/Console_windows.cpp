#include "platform/Console.h"

#include <windows.h>

#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>

namespace platform {

namespace {

bool usable(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// The stream of std::cout or std::cerr on a console: the UTF-8 text goes out as the console's own
// UTF-16, which every console shows whatever its code page (Wine's takes bytes in its own).
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    pending_ += traits_type::to_char_type(c);
    if (c == '\n') sync();
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    pending_.append(text, static_cast<std::size_t>(count));
    if (pending_.find('\n') != std::string::npos) sync();
    return count;
  }
  int sync() override {
    // Up to the last whole character; the rest waits for its other bytes.
    std::size_t whole = pending_.size();
    std::size_t lead = whole;
    while (lead > 0 && (static_cast<unsigned char>(pending_[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead > 0) {
      const auto first = static_cast<unsigned char>(pending_[lead - 1]);
      const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
      if (whole - (lead - 1) < length) whole = lead - 1;
    }
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(whole), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(whole), wide.data(), size);
    DWORD written = 0;
    WriteConsoleW(console_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    pending_.erase(0, whole);
    return 0;
  }

 private:
  HANDLE console_;
  std::string pending_;
};

// Sends `stream` to the console when its handle is one.
void writeWide(std::ostream& stream, DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  if (!GetConsoleMode(handle, &mode)) return;
  static ConsoleBuffer* buffers[2] = {};
  ConsoleBuffer*& buffer = buffers[which == STD_OUTPUT_HANDLE ? 0 : 1];
  if (!buffer) buffer = new ConsoleBuffer(handle);  // for the rest of the process
  stream.rdbuf(buffer);
}

}  // namespace

void useConsole() {
  const bool input = usable(STD_INPUT_HANDLE);
  const bool output = usable(STD_OUTPUT_HANDLE);
  const bool error = usable(STD_ERROR_HANDLE);
  // Denied: the process has a console already (Wine hands on the parent's to every child).
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) {
    // Output that already goes to a file or a pipe needs no console of its own.
    if (output && error) return;
    if (!AllocConsole()) return;
  }
  // The console's handles for the streams that have none.
  if (!output || !error) {
    const HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (!output) SetStdHandle(STD_OUTPUT_HANDLE, screen);
    if (!error) SetStdHandle(STD_ERROR_HANDLE, screen);
  }
  if (!input) std::freopen("CONIN$", "r", stdin);
  SetConsoleOutputCP(CP_UTF8);
  writeWide(std::cout, STD_OUTPUT_HANDLE);
  writeWide(std::cerr, STD_ERROR_HANDLE);
}

}  // namespace platform
