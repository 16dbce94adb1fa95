#include "store/LogIndexer.h"

#include <chrono>
#include <cstdio>
#include <system_error>

#include "store/Schema.h"

namespace store {

LogIndexer::LogIndexer(std::shared_ptr<ConnectionPool> pool, std::filesystem::path file,
                       std::function<void(const std::string&)> tell)
    : pool_(std::move(pool)),
      file_(std::move(file)),
      tell_(std::move(tell)),
      thread_([this] { run(); }) {}

LogIndexer::~LogIndexer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool LogIndexer::pause(int millis) {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, std::chrono::milliseconds(millis), [this] { return stopping_; });
}

std::int64_t LogIndexer::catchUp(Database& db) {
  std::int64_t indexed = 0;
  for (;;) {
    const std::int64_t events = indexLogTail(db, kBatchEvents);
    indexed += events;
    if (events < kBatchEvents || pause(kPauseBetweenBatchesMillis)) return indexed;
  }
}

void LogIndexer::run() {
  std::int64_t lastNewest = -1;
  // The first look comes at once: a start is a quiet moment, and a new index wants filling.
  for (bool first = true; first || !pause(kPollMillis); first = false) {
    std::error_code missing;
    // Never makes a database file: the pool's open would.
    if (!std::filesystem::is_regular_file(file_, missing)) continue;
    try {
      ConnectionPool::Lease db = pool_->take(file_);
      if (searchIndexesMissing(*db)) continue;
      const LogSearchState state = logSearchState(*db);
      // At most this many events (AutoIDs may have gaps); unsigned, as the mark of a new index
      // lies below every AutoID.
      const std::uint64_t tail =
          state.newest > state.upto
              ? static_cast<std::uint64_t>(state.newest) - static_cast<std::uint64_t>(state.upto)
              : 0;
      const bool idle = first || state.newest == lastNewest;
      lastNewest = state.newest;
      if (tail == 0 || (!idle && tail < kTailBoundEvents)) continue;
      const bool told = tail > kToldEvents && logTailEvents(*db, state.upto) > kToldEvents;
      if (told) tell_("indexing the log for keyword search in the background");
      const auto start = std::chrono::steady_clock::now();
      const std::int64_t indexed = catchUp(*db);
      if (told) {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", took.count());
        tell_("the log's keyword search index took in " + std::to_string(indexed) + " events in " +
              seconds + " s");
      }
    } catch (const std::exception&) {
      // A writer that held the lock too long, or a file that is no database: the next look tries
      // again, and the readers scan the tail meanwhile.
    }
  }
}

}  // namespace store
