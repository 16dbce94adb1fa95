#include "store/Backup.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/Files.h"
#include "store/Database.h"

namespace store {

namespace {

// How long the copy waits in all for writers that hold the database (each step also waits up to
// kBusyTimeoutMillis inside SQLite).
constexpr auto kBackupPatience = std::chrono::seconds(60);
constexpr auto kBusyPause = std::chrono::milliseconds(50);
constexpr int kTemporaryNameAttempts = 100;  // names tried beside the target

struct CloseConnection {
  void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;

[[noreturn]] void fail(const std::string& what, int code) { throw DatabaseError(what, code); }

Connection open(const std::filesystem::path& file, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(reinterpret_cast<const char*>(file.u8string().c_str()), &raw,
                                 flags | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection connection(raw);
  if (rc != SQLITE_OK) {
    fail((raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)) + std::string(": ") +
             file.string(),
         rc);
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyTimeoutMillis);
  return connection;
}

// The temporary file: created by us (never an existing file followed through a link), removed
// unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::filesystem::path& target) {
    // The name only has to be free: createNewFile never takes over an existing file.
    const std::string stem =
        target.filename().string() + "." + std::to_string(platform::processId());
    for (int attempt = 0;; ++attempt) {
      std::filesystem::path name = target;
      name.replace_filename(stem + "." + std::to_string(attempt));
      const platform::Created created = platform::createNewFile(name);
      if (created == platform::Created::created) {
        path_ = std::move(name);
        return;
      }
      if (created == platform::Created::failed || attempt == kTemporaryNameAttempts) {
        fail("cannot create a file beside " + target.string() + ": " + std::strerror(errno),
             SQLITE_CANTOPEN);
      }
    }
  }
  ~TemporaryFile() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove(path_, ignored);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void renameTo(const std::filesystem::path& target) {
    std::error_code ec;
    std::filesystem::rename(path_, target, ec);
    if (ec)
      fail("cannot rename the copy to " + target.string() + ": " + ec.message(), SQLITE_CANTOPEN);
    path_.clear();
  }

 private:
  std::filesystem::path path_;
};

// `file` made absolute, with every link resolved, also one in its last part that points to a
// file not yet made (a write through it would make that file).
std::filesystem::path resolved(const std::filesystem::path& file) {
  constexpr int kMaxLinks = 40;
  std::error_code ec;
  std::filesystem::path at = std::filesystem::absolute(file, ec);
  for (int links = 0; links < kMaxLinks && std::filesystem::is_symlink(at, ec); ++links) {
    const std::filesystem::path to = std::filesystem::read_symlink(at, ec);
    if (ec) break;
    at = to.is_absolute() ? to : std::filesystem::weakly_canonical(at.parent_path(), ec) / to;
  }
  return std::filesystem::weakly_canonical(at, ec);
}

// The database file's own name, or the name of the side file of it that `target` is, or
// nullopt: SQLite keeps a live database's recent changes in "-wal", its shared index in "-shm"
// and a rollback's pages in "-journal", so writing over any of them corrupts it.
std::optional<std::string> databaseFileAt(const std::filesystem::path& source,
                                          const std::filesystem::path& target) {
  const std::filesystem::path to = resolved(target);
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::filesystem::path file = source;
    file += suffix;
    std::error_code ec;
    if (resolved(file) == to || std::filesystem::equivalent(file, target, ec)) {
      return file.filename().string();
    }
  }
  return std::nullopt;
}

}  // namespace

void backupDatabase(const std::filesystem::path& source, const std::filesystem::path& target) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(source, ec)) {
    fail("no database at " + source.string(), SQLITE_CANTOPEN);
  }
  if (const std::optional<std::string> file = databaseFileAt(source, target)) {
    fail(*file == source.filename().string()
             ? "the copy would overwrite the database itself: " + target.string()
             : "the copy would overwrite " + *file +
                   ", a file of the live database: " + target.string(),
         SQLITE_MISUSE);
  }
  Connection from = open(source, SQLITE_OPEN_READONLY);
  TemporaryFile temporary(target);
  {
    Connection to = open(temporary.path(), SQLITE_OPEN_READWRITE);
    sqlite3_backup* backup = sqlite3_backup_init(to.get(), "main", from.get(), "main");
    if (backup == nullptr) fail(sqlite3_errmsg(to.get()), sqlite3_extended_errcode(to.get()));
    // All pages in one step: the copy is one read transaction, so it is one snapshot and writers
    // (which WAL lets go on) never force it to start over.
    const auto giveUp = std::chrono::steady_clock::now() + kBackupPatience;
    int rc = sqlite3_backup_step(backup, -1);
    while ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) &&
           std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(kBusyPause);
      rc = sqlite3_backup_step(backup, -1);
    }
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
      fail(std::string("the copy failed: ") + sqlite3_errstr(rc), rc);
    }
    // A copy of a WAL database is itself in WAL mode; fold everything into the one file.
    sqlite3_wal_checkpoint_v2(to.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  }
  temporary.renameTo(target);
  platform::syncFolder(std::filesystem::absolute(target).parent_path());
}

}  // namespace store
