// One connection to the SQLite database file, opened for one request and owned by the thread that
// serves it. Not thread-safe: a connection is never used by two threads at once. Other connections
// (other requests) may use the same file at the same time; SQLite's file locks serialise writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace store {

// How long a statement waits for another connection's lock before it fails with "database is
// locked".
constexpr int kBusyTimeoutMillis = 2000;

// The code (SQLITE_INTERRUPT) of a statement that Database::stopWhen stopped.
constexpr int kStoppedCode = 9;

// A failed open or statement. what() is SQLite's error message; code() its result code.
class DatabaseError : public std::runtime_error {
 public:
  DatabaseError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}

  // SQLite's (extended) result code, e.g. SQLITE_BUSY; SQLITE_MISUSE for a wrong parameter count.
  int code() const { return code_; }

 private:
  int code_;
};

// A value bound to a "?" placeholder; text is bound as UTF-8.
using Param = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
using Params = std::vector<Param>;

// A column value: integer or real number, string (text and blobs).
using Value = nlohmann::json;
// A result row: an object from each column name, as the select list spells it, to its value.
// A NULL column is absent from the row.
using Row = nlohmann::json;

class Database {
 public:
  // Opens `file` for reading and writing, creating a missing file empty (no tables), in
  // write-ahead-log mode with every commit synced. Throws DatabaseError when the file cannot be
  // opened.
  static std::unique_ptr<Database> openDatabase(const std::filesystem::path& file);

 private:
  struct CloseConnection {
    void operator()(sqlite3* db) const noexcept;
  };
  using ConnectionPtr = std::unique_ptr<sqlite3, CloseConnection>;
  // Only openDatabase can make one, yet std::make_unique can call the constructor.
  struct OpenKey {
    explicit OpenKey() = default;
  };

 public:
  Database(OpenKey, ConnectionPtr connection);
  // Rolls back an open transaction, then closes the connection.
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // All result rows of a query, in the database's order; empty when nothing matches.
  std::vector<Row> getTable(std::string_view sql, const Params& params = {});

  // Calls `each` with every result row of a query in turn, in the database's order; one row is
  // held at a time, so a result of any size costs no more memory than its largest row.
  void forEachRow(std::string_view sql, const Params& params,
                  const std::function<void(const Row&)>& each);

  // Calls `each` with every result row of a query in turn, its columns by position as texts:
  // text and blobs as stored, numbers as a Row's dump() writes them, NULL as "". The texts last
  // until `each` returns. Builds no object per row: for exports of any length.
  void forEachRowTexts(std::string_view sql, const Params& params,
                       const std::function<void(std::span<const std::string_view>)>& each);

  // The first result row of a query, or nullopt; later rows are not computed.
  std::optional<Row> stepQuery(std::string_view sql, const Params& params = {});

  // Runs a statement that returns no rows.
  void exec(std::string_view sql, const Params& params = {});

  // Runs every statement of `sql` in turn, without parameters and without caching (schema text).
  void execScript(std::string_view sql);

  // Begins a transaction that reads: the statements until commit or rollback see one snapshot,
  // and the log's read lock is taken once for all of them.
  void beginRead();

  // Begins a transaction that takes the write lock at once, waiting for another writer at most
  // kBusyTimeoutMillis.
  void beginWrite();

  // Writers of connections that share `gate` queue on it in the process instead of polling
  // SQLite's lock with growing sleeps; it is held from beginWrite to commit or rollback.
  void shareWriteGate(std::timed_mutex* gate) { gate_ = gate; }

  // Commits the open transaction.
  void commit();

  // Rolls the open transaction back; does nothing when none is open (SQLite may already have
  // rolled it back after a failed statement).
  void rollback();

  // Copies the write-ahead log into the database file and truncates the log; false when another
  // connection's reader or writer kept it from finishing.
  bool checkpoint();

  // Returns true iff a transaction is open.
  bool inTransaction() const;

  // Makes the statements of this connection fail with kStoppedCode once `stop` returns true;
  // `stop` is asked every kStepsBetweenStopChecks steps of a statement's program, so a quick
  // statement never asks. An empty function asks nothing any more.
  static constexpr int kStepsBetweenStopChecks = 20000;
  void stopWhen(std::function<bool()> stop);

  // How many pages of the database file the connection's statements have asked for since it was
  // opened (from its cache or the file): the work of a search, whatever its plan, in a figure
  // that does not depend on the machine.
  std::int64_t pagesRead() const;

 private:
  struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const noexcept;
  };
  using StatementPtr = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

  // Lets the cache be searched with a string_view without building a string.
  struct SqlHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view sql) const noexcept {
      return std::hash<std::string_view>{}(sql);
    }
  };

  // The cached statement for `sql`, prepared on first use.
  sqlite3_stmt* prepare(std::string_view sql);
  void bind(sqlite3_stmt* statement, const Params& params) const;
  // Throws the connection's current error.
  [[noreturn]] void fail() const;

  // Declared first so that it is closed after every statement is finalized.
  ConnectionPtr connection_;
  std::unordered_map<std::string, StatementPtr, SqlHash, std::equal_to<>> statements_;
  std::timed_mutex* gate_ = nullptr;
  std::function<bool()> stop_;                  // stopWhen's
  std::unique_lock<std::timed_mutex> writing_;  // the gate, while a write transaction is open
};

}  // namespace store
