// The few file operations the standard library lacks or does differently per platform: names
// are std::filesystem paths throughout, so a home whose path holds Chinese characters works on
// both. Thread-safe.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A path and its name in UTF-8, the text of names on the wire, in the settings and in SQLite,
// whatever the platform's own encoding of names.
inline std::filesystem::path pathFromUtf8(std::string_view name) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(name.data()), name.size()));
}
inline std::string utf8Name(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return std::string(reinterpret_cast<const char*>(name.data()), name.size());
}

// `name`, a name of one file or folder made of ASCII letters, digits, '-', '_' and '.', made
// such that the system stores it as it is: Windows drops a name's trailing dots and takes the
// device names (CON, NUL, COM1 and so on, also before a dot) for the devices, so there a trailing
// dot becomes '_' and a device name gains a leading '_'. Unchanged on Linux.
std::string storableName(std::string name);

// The running program's file, or an empty path when the system does not say.
std::filesystem::path executablePath();

// The id of this process.
long processId();

// std::fopen of `file`; nullptr with errno set on failure.
std::FILE* openFile(const std::filesystem::path& file, const char* mode);

// A descriptor of the file named `utf8Name` (UTF-8) opened for reading only, not inherited by
// child processes; -1 with errno set on failure. A name rather than a path: it is on the path
// of every disk file served.
int openForReading(const std::string& utf8Name);

// Whether `fd` is open on a regular file.
bool isRegularFile(int fd);

// Whether the file open as `fd` lies inside the folder `utf8Folder` (UTF-8), both taken with
// every link resolved; false when the system does not say.
bool liesInside(int fd, const std::string& utf8Folder);

// The part below one second of the last modification time of `fd`, in nanoseconds; 0 where the
// system keeps whole seconds or does not say.
long modifiedNanoseconds(int fd);

// Whether the name `utf8Name` (UTF-8) is a folder.
bool isFolder(const std::string& utf8Name);

// Reads up to `size` bytes at `offset` of `fd` without moving its position: the count read, 0 at
// the end, <0 on failure.
long readAt(int fd, char* buffer, std::size_t size, std::uint64_t offset);

// Closes a descriptor of openForReading.
void closeFile(int fd);

enum class Created { created, exists, failed };
// Creates `file` empty, readable and writable by the owner only; never opens one that exists
// (nor follows a link). On `failed` errno tells why.
Created createNewFile(const std::filesystem::path& file);

// Appends `text` to `file` in one write, creating it; a file that cannot be opened is skipped.
// A write cut short (a full disk) is taken back, so that the file never ends in half a line.
// The caller makes sure that appends to one file do not overlap.
void appendOnce(const std::filesystem::path& file, std::string_view text);

// A new file in the system's temporary folder, open for reading and writing, removed when it is
// closed (or the process ends); nullptr on failure. Unlike std::tmpfile on Windows, it needs no
// right to write into the root of a drive.
std::FILE* openTemporaryFile();

// Makes a rename inside `folder` durable, where the platform needs that said.
void syncFolder(const std::filesystem::path& folder);

// What tells one file from another that later takes its name.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  std::int64_t created = 0;  // where the platform has no stable file number
  bool operator==(const FileIdentity&) const = default;
};
// The identity of the file at `file`, or nullopt when none is there.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& file);

}  // namespace platform
