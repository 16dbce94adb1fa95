// Connections to a database file that live across requests, each keeping its prepared
// statements. Thread-safe: any thread may take a connection and give it back; a taken connection
// belongs to its taker alone until it is given back.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Files.h"
#include "store/Database.h"

namespace store {

class ConnectionPool {
 public:
  // Idle connections kept beyond this many are closed when given back.
  static constexpr std::size_t kMaxIdleConnections = 8;

  ConnectionPool() = default;
  // Checkpoints and closes the idle connections (close()).
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

 private:
  struct GiveBack {
    ConnectionPool* pool;
    std::uint64_t generation;
    void operator()(Database* db) const noexcept;
  };

 public:
  // A connection that goes back to the pool when the lease ends, its open transaction rolled back.
  using Lease = std::unique_ptr<Database, GiveBack>;

  // An idle connection to `file` as it is now, or a new one (Database::openDatabase, which
  // throws DatabaseError). Idle connections to another file, or to one that was deleted or
  // replaced since, are closed.
  Lease take(const std::filesystem::path& file);

  // Runs `work` in a write transaction on `file`, which it shares with the work that other
  // threads hand in meanwhile, each in its own savepoint: one commit, and one sync of the log,
  // for all of them. Returns once the commit that holds the work is on disk. When `work` throws,
  // its changes are undone, the others' are kept, and the exception is rethrown here; when the
  // commit fails, every work of it fails with that error.
  void writeTogether(const std::filesystem::path& file, std::function<void(Database&)> work);

  // Copies the write-ahead log into the database file, truncates it and closes every idle
  // connection, so the database file alone holds everything. Leased connections are not
  // touched; the pool stays usable.
  void close();

 private:
  struct Identity {
    std::filesystem::path file;
    platform::FileIdentity identity;
    // Whether `name`, found with `found`, is this file. The numbers first, and the name as text:
    // comparing paths part by part costs more than the rest of a take.
    bool is(const std::filesystem::path& name, const platform::FileIdentity& found) const {
      return found == identity && name.native() == file.native();
    }
  };

  void giveBack(Database* db, std::uint64_t generation) noexcept;

  struct Work {
    std::function<void(Database&)> run;
    std::exception_ptr failure;
    bool done = false;
  };
  void commitTogether(const std::filesystem::path& file, const std::vector<Work*>& batch) noexcept;

  std::timed_mutex writeGate_;  // shared by every connection of the pool

  std::mutex batchMutex_;       // guards the two values below
  std::vector<Work*> waiting_;  // handed in, not yet taken into a batch
  bool committing_ = false;     // a thread is running a batch
  std::condition_variable batchDone_;
  std::mutex mutex_;  // guards the values below
  std::vector<std::unique_ptr<Database>> idle_;
  Identity identity_;             // the file the idle connections are open on
  std::uint64_t generation_ = 0;  // bumped when the file changes; older leases are closed
};

}  // namespace store
