/*
 * Does the file operations through the wide-character runtime and Win32 calls, since names arrive
 * as UTF-8 or as paths and Windows keeps them in UTF-16. Descriptors are those of the C runtime;
 * where it offers too little, the functions fetch the system handle behind the descriptor, which
 * still belongs to the descriptor and is therefore not closed here. Handles that a function opens
 * itself are closed before it returns.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>

namespace platform {

namespace {

// Windows names files in UTF-16; the narrow functions would read UTF-8 as the ANSI code page.
std::wstring wide(const std::string& utf8) { return pathFromUtf8(utf8).wstring(); }

// Widens character by character, which is enough because fopen modes are plain ASCII.
std::wstring wideMode(const char* mode) {
  return std::wstring(mode, mode + std::char_traits<char>::length(mode));
}

}  // namespace

std::string storableName(std::string name) {
  // Dots go first, which also settles some device names: "nul." becomes "nul_", whose stem is no
  // device any more, while "con.txt" still has the stem "CON" and becomes "_con.txt".
  for (auto dot = name.rbegin(); dot != name.rend() && *dot == '.'; ++dot) *dot = '_';
  std::string stem = name.substr(0, name.find('.'));
  std::transform(stem.begin(), stem.end(), stem.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // Exactly four characters ending in 1 to 9: "COM1" matches, "COM10" and "COM0" do not.
  const bool numbered = stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
                        stem[3] >= '1' && stem[3] <= '9';
  if (numbered || stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") {
    name.insert(0, 1, '_');
  }
  return name;
}

std::filesystem::path executablePath() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    // A name that does not fit is cut and the buffer size returned, so only a smaller length
    // proves the name whole; otherwise the buffer doubles and the call is repeated.
    if (length < name.size()) {
      name.resize(length);
      return std::filesystem::path(name);
    }
    name.resize(name.size() * 2);
  }
}

long processId() { return static_cast<long>(GetCurrentProcessId()); }

std::FILE* openFile(const std::filesystem::path& file, const char* mode) {
  return _wfopen(file.c_str(), wideMode(mode).c_str());
}

int openForReading(const std::string& utf8Name) {
  // Without _O_BINARY the runtime would translate line ends in reads through the descriptor.
  return _wopen(wide(utf8Name).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

bool isRegularFile(int fd) {
  struct _stat64 info {};
  return _fstat64(fd, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
}

long modifiedNanoseconds(int fd) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  FILETIME written{};
  if (handle == INVALID_HANDLE_VALUE || !GetFileTime(handle, nullptr, nullptr, &written)) return 0;
  // Counted in 100-nanosecond steps.
  const std::uint64_t ticks = (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) |
                              written.dwLowDateTime;
  // One second is 10000000 steps, so a remainder of 1234567 gives 123456700 ns. The largest
  // result, 999999900, fits the 32-bit long of Windows.
  return static_cast<long>(ticks % 10000000) * 100;
}

namespace {

// The name the system resolves `handle` to (links and junctions followed), or "" if it won't say.
std::wstring finalName(HANDLE handle) {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle, name.data(),
                                                   static_cast<DWORD>(name.size()), 0);
    if (length == 0) return {};
    // On success the length leaves out the terminator and is below the buffer size; when the
    // buffer is too small it is the size needed, terminator included, which the next round uses.
    if (length < name.size()) {
      name.resize(length);
      return name;
    }
    name.resize(length);
  }
}

}  // namespace

bool liesInside(int fd, const std::string& utf8Folder) {
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (file == INVALID_HANDLE_VALUE) return false;
  // Asks for no access rights, as only the name is wanted; CreateFileW opens a folder only with
  // FILE_FLAG_BACKUP_SEMANTICS.
  const HANDLE folder = CreateFileW(wide(utf8Folder).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  std::wstring root = finalName(folder);
  CloseHandle(folder);
  const std::wstring resolved = finalName(file);
  if (root.empty() || resolved.empty()) return false;
  // The closing backslash keeps a folder "www" from matching its sibling "www2". The root of a
  // drive has one already, and a second would match nothing.
  if (root.back() != L'\\') root += L'\\';
  // Names compare as the file system does: without regard to letter case.
  return resolved.size() > root.size() &&
         CompareStringOrdinal(resolved.data(), static_cast<int>(root.size()), root.data(),
                              static_cast<int>(root.size()), TRUE) == CSTR_EQUAL;
}

bool isFolder(const std::string& utf8Name) {
  const DWORD attributes = GetFileAttributesW(wide(utf8Name).c_str());
  // The failure value has all bits set, the directory bit too, so without the first test a missing
  // name would pass as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

long readAt(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return -1;
  OVERLAPPED at{};
  // The 64-bit offset travels in two 32-bit halves; the cast keeps the low one.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  // At most 1 GiB per call, so that the count fits DWORD and the 32-bit long returned; a caller
  // that asks for more gets a short read.
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!ReadFile(handle, buffer, want, &read, &at)) {
    // A read that starts at or past the end is reported as an error here, not as a count of 0, and
    // is turned into the 0 that readAt promises.
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return static_cast<long>(read);
}

void closeFile(int fd) { _close(fd); }

Created createNewFile(const std::filesystem::path& file) {
  const int fd = _wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                        _S_IREAD | _S_IWRITE);
  if (fd >= 0) {
    _close(fd);
    return Created::created;
  }
  return errno == EEXIST ? Created::exists : Created::failed;
}

void appendOnce(const std::filesystem::path& file, std::string_view text) {
  // FILE_APPEND_DATA without the general write right makes the system put the data at the end of
  // the file, wherever that is at the time of the write.
  const HANDLE handle =
      CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER before{};
  const bool sized = GetFileSizeEx(handle, &before) != 0;
  DWORD written = 0;
  const BOOL ok =
      WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  if (sized && (!ok || written < text.size()) && written > 0) {
    // Taken back, so the file never ends in half a line.
    CloseHandle(handle);
    // The append handle has no right to move the end of the file, hence a second one with
    // GENERIC_WRITE, which cuts the file at the size taken before the write.
    const HANDLE again =
        CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (again == INVALID_HANDLE_VALUE) return;
    if (SetFilePointerEx(again, before, nullptr, FILE_BEGIN)) SetEndOfFile(again);
    CloseHandle(again);
    return;
  }
  CloseHandle(handle);
}

std::FILE* openTemporaryFile() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  // A length above MAX_PATH means the folder did not fit and the buffer holds no usable path. With
  // the number 0 GetTempFileNameW picks a free name and creates the file, which reserves it.
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"rb", 0, name) == 0) {
    return nullptr;
  }
  // "T": kept in memory while it fits; "D": removed at close.
  std::FILE* file = _wfopen(name, L"w+bTD");
  // The file exists already from the choice of its name, and without a stream no close would
  // remove it.
  if (file == nullptr) DeleteFileW(name);
  return file;
}

void syncFolder(const std::filesystem::path&) {
  // NTFS journals renames itself; a folder cannot be flushed like a file.
}

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& file) {
  // Opened without access to its contents, sharing everything, so SQLite's own handles are not
  // disturbed.
  const HANDLE handle =
      CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!ok) return std::nullopt;
  const auto created = (static_cast<std::int64_t>(info.ftCreationTime.dwHighDateTime) << 32) |
                       info.ftCreationTime.dwLowDateTime;
  // The creation time tells apart two files when the system gives the index of a deleted file to a
  // new one.
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                      created};
}

}  // namespace platform
