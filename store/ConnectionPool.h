// Connections to a database file that live across requests, each keeping its prepared
// statements. Thread-safe: any thread may take a connection and give it back; a taken connection
// belongs to its taker alone until it is given back.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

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

  // Copies the write-ahead log into the database file, truncates it and closes every idle
  // connection, so the database file alone holds everything. Leased connections are not
  // touched; the pool stays usable.
  void close();

 private:
  struct Identity {
    std::filesystem::path file;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
  };

  void giveBack(Database* db, std::uint64_t generation) noexcept;

  std::timed_mutex writeGate_;  // shared by every connection of the pool
  std::mutex mutex_;  // guards the values below
  std::vector<std::unique_ptr<Database>> idle_;
  Identity identity_;           // the file the idle connections are open on
  std::uint64_t generation_ = 0;  // bumped when the file changes; older leases are closed
};

}  // namespace store
