// Keeps the search indexes whole and the log's caught up with the log in the background: a
// thread of its own makes the indexes anew where they are missing or damaged
// (store::searchIndexState, looked at every poll) and indexes the events past the index's mark
// (store::indexLogTail) in short write transactions, once the writers have been idle a moment or
// once the unindexed tail grows past a bound, so that lending never pays for the index in its
// own transaction and a reader's scan of the tail stays short. Each distinct failure is reported
// once, and again when it clears. Made and destroyed by one thread; the work runs on its own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "store/ConnectionPool.h"

namespace store {

class LogIndexer {
 public:
  static constexpr std::int64_t kBatchEvents = 1000;       // events per write transaction
  static constexpr std::uint64_t kTailBoundEvents = 4000;  // a longer tail is indexed at once
  static constexpr int kPollMillis = 250;                  // how often it looks; "idle a moment"
  static constexpr int kPauseBetweenBatchesMillis = 2;     // lets waiting writers in
  // A catch-up over more events than this (a new index over an old log) is told.
  static constexpr std::uint64_t kToldEvents = 100000;

  using Tell = std::function<void(const std::string&)>;

  // Starts indexing `file` through `pool`; `tell` gets the lines of progress, `report` those of
  // damage and failures (for the error log). Both are called on the indexer's thread.
  LogIndexer(std::shared_ptr<ConnectionPool> pool, std::filesystem::path file, Tell tell,
             Tell report);
  // Stops after the batch in hand.
  ~LogIndexer();
  LogIndexer(const LogIndexer&) = delete;
  LogIndexer& operator=(const LogIndexer&) = delete;

 private:
  void run();
  // Indexes the whole tail in batches unless stopped; returns how many events it indexed.
  std::int64_t catchUp(Database& db);
  // Waits `millis` or until stopped; returns true iff stopped.
  bool pause(int millis);
  // Makes the indexes anew where searchIndexState finds them missing or damaged; returns true
  // iff it made them.
  bool makeWhole(Database& db);
  // One look: makes the indexes whole, then takes in the tail if it is due.
  void look(Database& db, bool first, std::int64_t& lastNewest);
  // Reports `failure` unless it is the one reported last.
  void failed(const std::string& failure);

  std::shared_ptr<ConnectionPool> pool_;
  std::filesystem::path file_;
  Tell tell_;
  Tell report_;
  std::string failure_;  // the failure reported last; "" once a look succeeds
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once the rest is set
};

}  // namespace store
