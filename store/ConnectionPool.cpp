#include "store/ConnectionPool.h"

#include "store/WriteTransaction.h"

namespace store {

ConnectionPool::~ConnectionPool() { close(); }

ConnectionPool::Lease ConnectionPool::take(const std::filesystem::path& file) {
  const std::optional<platform::FileIdentity> found = platform::fileIdentity(file);
  const bool exists = found.has_value();
  std::unique_ptr<Database> db;
  std::uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    if (!exists || !identity_.is(file, *found)) {
      // Connections to a deleted or replaced file would read and write the old one.
      idle_.clear();
      identity_ = {file, found.value_or(platform::FileIdentity{})};
      ++generation_;
    }
    if (!idle_.empty()) {
      db = std::move(idle_.back());
      idle_.pop_back();
    }
    generation = generation_;
  }
  if (!db) {
    db = Database::openDatabase(file);
    db->shareWriteGate(&writeGate_);
    if (!exists) {
      // The open created the file: later takes reuse connections only while it stays the same.
      std::lock_guard lock(mutex_);
      const std::optional<platform::FileIdentity> created = platform::fileIdentity(file);
      if (generation == generation_ && created) identity_ = {file, *created};
    }
  }
  return Lease(db.release(), GiveBack{this, generation});
}

void ConnectionPool::GiveBack::operator()(Database* db) const noexcept {
  pool->giveBack(db, generation);
}

void ConnectionPool::giveBack(Database* raw, std::uint64_t generation) noexcept {
  std::unique_ptr<Database> db(raw);
  // What stopped the taker's statements knows nothing of the next taker.
  db->stopWhen({});
  try {
    // A request that ends in the middle of a lending must leave no trace of it.
    db->rollback();
  } catch (...) {
    return;  // a connection that cannot roll back is closed (which rolls back) and not reused
  }
  std::lock_guard lock(mutex_);
  if (generation == generation_ && idle_.size() < kMaxIdleConnections) {
    idle_.push_back(std::move(db));
  }
}

void ConnectionPool::writeTogether(const std::filesystem::path& file,
                                   std::function<void(Database&)> work) {
  Work mine{std::move(work), nullptr, false};
  std::unique_lock lock(batchMutex_);
  waiting_.push_back(&mine);
  while (!mine.done) {
    if (committing_) {
      batchDone_.wait(lock);
      continue;
    }
    // No batch is running: this thread commits everything handed in so far, its own work too.
    committing_ = true;
    std::vector<Work*> batch;
    batch.swap(waiting_);
    lock.unlock();
    commitTogether(file, batch);
    lock.lock();
    committing_ = false;
    for (Work* done : batch) done->done = true;
    batchDone_.notify_all();
  }
  if (mine.failure) std::rethrow_exception(mine.failure);
}

void ConnectionPool::commitTogether(const std::filesystem::path& file,
                                    const std::vector<Work*>& batch) noexcept {
  try {
    auto db = take(file);
    WriteTransaction transaction(*db);
    for (Work* work : batch) {
      db->exec("SAVEPOINT work");
      try {
        work->run(*db);
      } catch (...) {
        work->failure = std::current_exception();
        // Throws when the failure ended the whole transaction; then nothing of the batch stays.
        db->exec("ROLLBACK TO work");
      }
      db->exec("RELEASE work");
    }
    transaction.commit();
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    for (Work* work : batch) {
      if (!work->failure) work->failure = failure;
    }
  }
}

void ConnectionPool::close() {
  std::vector<std::unique_ptr<Database>> closing;
  {
    std::lock_guard lock(mutex_);
    closing.swap(idle_);
  }
  if (!closing.empty()) closing.front()->checkpoint();
  // The last connection to close also removes the emptied log file.
}

}  // namespace store
