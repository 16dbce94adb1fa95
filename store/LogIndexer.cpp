#include "store/LogIndexer.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>

#include "store/Schema.h"

namespace store {

LogIndexer::LogIndexer(std::shared_ptr<ConnectionPool> pool, std::filesystem::path file, Tell tell,
                       Tell report)
    : pool_(std::move(pool)),
      file_(std::move(file)),
      tell_(std::move(tell)),
      report_(std::move(report)),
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

namespace {

std::string seconds(std::chrono::steady_clock::time_point start) {
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", took.count());
  return text;
}

}  // namespace

void LogIndexer::failed(const std::string& failure) {
  if (failure == failure_) return;
  failure_ = failure;
  report_(
      "the keyword search indexes cannot be kept up to date, searches read the rows they lack "
      "meanwhile: " +
      failure);
}

bool LogIndexer::makeWhole(Database& db) {
  const SearchIndexState state = searchIndexState(db);
  if (state.kind == SearchIndexState::Kind::kWhole) return false;
  const bool damaged = state.kind == SearchIndexState::Kind::kDamaged;
  if (damaged) {
    report_("the keyword search indexes of " + file_.string() + " are damaged (" + state.problem +
            "): making them anew in the background; searches read every row meanwhile");
  } else {
    tell_("making the keyword search indexes of " + file_.string() + " in the background");
  }
  const auto start = std::chrono::steady_clock::now();
  const SearchBuild built = buildSearchIndexes(db);
  const std::string done = "the keyword search indexes were made over " +
                           std::to_string(built.books) + " books in " + seconds(start) +
                           " s; the log is indexed in the background";
  if (damaged) report_(done);
  tell_(done);
  return true;
}

void LogIndexer::look(Database& db, bool first, std::int64_t& lastNewest) {
  // A home without the tables has nothing to index, and the pages fail there anyway.
  if (!hasTables(db)) return;
  if (makeWhole(db)) first = true;
  const LogSearchState state = logSearchState(db);
  // At most this many events (AutoIDs may have gaps); unsigned, as the mark of a new index
  // lies below every AutoID.
  const std::uint64_t tail = state.newest > state.upto ? static_cast<std::uint64_t>(state.newest) -
                                                             static_cast<std::uint64_t>(state.upto)
                                                       : 0;
  const bool idle = first || state.newest == lastNewest;
  lastNewest = state.newest;
  if (tail == 0 || (!idle && tail < kTailBoundEvents)) return;
  const bool told = tail > kToldEvents && logTailEvents(db, state.upto) > kToldEvents;
  if (told) tell_("indexing the log for keyword search in the background");
  const auto start = std::chrono::steady_clock::now();
  const std::int64_t indexed = catchUp(db);
  if (told) {
    tell_("the log's keyword search index took in " + std::to_string(indexed) + " events in " +
          seconds(start) + " s");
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
      look(*db, first, lastNewest);
      if (!failure_.empty()) {
        failure_.clear();
        report_("the keyword search indexes are kept up to date again");
      }
    } catch (const std::exception& failure) {
      // A writer that held the lock too long, a full disk, a file that is no database: the next
      // look tries again, and the readers scan what the index lacks meanwhile.
      failed(failure.what());
    }
  }
}

}  // namespace store
