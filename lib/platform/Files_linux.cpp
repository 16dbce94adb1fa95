/*
 * Turns each operation into one or a few POSIX calls and keeps nothing between them. The checks on
 * a descriptor from openForReading ask about the open file itself, so a path that is renamed or
 * replaced after the opening cannot change what they and readAt refer to. The caller owns that
 * descriptor until closeFile.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace platform {

std::string storableName(std::string name) { return name; }

std::filesystem::path executablePath() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self;
}

long processId() { return static_cast<long>(::getpid()); }

std::FILE* openFile(const std::filesystem::path& file, const char* mode) {
  return std::fopen(file.c_str(), mode);
}

int openForReading(const std::string& utf8Name) {
  return ::open(utf8Name.c_str(), O_RDONLY | O_CLOEXEC);
}

bool isFolder(const std::string& utf8Name) {
  struct stat info {};
  return ::stat(utf8Name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isRegularFile(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

long modifiedNanoseconds(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? static_cast<long>(info.st_mtim.tv_nsec) : 0;
}

bool liesInside(int fd, const std::string& utf8Folder) {
  char folder[PATH_MAX];
  if (::realpath(utf8Folder.c_str(), folder) == nullptr) return false;
  // The kernel names the file behind the descriptor: no window between the check and the read.
  char file[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), file, sizeof file);
  // readlink adds no terminator and cuts a long name silently, so a result that fills the buffer
  // counts as unknown.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof file) return false;
  std::string_view resolved(file, static_cast<std::size_t>(length));
  std::string_view root(folder);
  // This root already ends in its separator: the test below would look at the 'e' of "/etc" and
  // refuse it.
  if (root == "/") return true;
  // The separator keeps out siblings: with the root "/srv/www", "/srv/www2/a" has the prefix but
  // '2' at index 8.
  return resolved.size() > root.size() && resolved.starts_with(root) &&
         resolved[root.size()] == '/';
}

long readAt(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
  return ::pread(fd, buffer, size, static_cast<off_t>(offset));
}

void closeFile(int fd) { ::close(fd); }

Created createNewFile(const std::filesystem::path& file) {
  // O_EXCL makes the test and the creation one step, so of two processes only one gets `created`.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return Created::created;
  }
  return errno == EEXIST ? Created::exists : Created::failed;
}

void appendOnce(const std::filesystem::path& file, std::string_view text) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  struct stat before {};
  const bool sized = ::fstat(fd, &before) == 0;
  const ssize_t written = ::write(fd, text.data(), text.size());
  // With 100 bytes before and 20 of 50 written, the file is cut from 120 back to 100.
  if (sized && written > 0 && static_cast<std::size_t>(written) < text.size() &&
      ::ftruncate(fd, before.st_size) != 0) {
    // Nothing more can be done about a file that can neither grow nor shrink.
  }
  ::close(fd);
}

std::FILE* openTemporaryFile() { return std::tmpfile(); }

void syncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  // `created` stays 0 here, so equality rests on device and inode.
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino), 0};
}

}  // namespace platform
