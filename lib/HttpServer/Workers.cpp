/*
 * Passes tasks from post() through one locked queue to worker threads, which run them outside the
 * lock. post() either wakes an idle worker or starts a new one. The queue, the counts and the
 * ending flag sit in a State that each thread co-owns, so the destructor can set the flag and
 * return while workers drain the queue.
 */
#include "HttpServer/Workers.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/Thread.h"

namespace HttpServer {

struct Workers::State {
  std::mutex mutex;  // guards the values below
  std::condition_variable work;
  std::deque<std::unique_ptr<Task>> queue;
  std::size_t workers = 0;
  std::size_t idle = 0;
  std::size_t keep = 0;
  std::size_t stackBytes = 0;
  bool ending = false;
};

namespace {

void workerLoop(const std::shared_ptr<Workers::State>& owned) {
  Workers::State& state = *owned;
  std::unique_lock lock(state.mutex);
  for (;;) {
    while (state.queue.empty() && !state.ending) {
      ++state.idle;
      bool woken = state.work.wait_for(lock, Workers::kIdleWorkerEnd,
                                       [&state] { return !state.queue.empty() || state.ending; });
      --state.idle;
      // The lock is held again here, so a time-out means the queue is empty; this leaves the inner
      // loop and the check below ends the worker.
      if (!woken && state.workers > state.keep) break;
    }
    if (state.queue.empty()) break;
    std::unique_ptr<Task> task = std::move(state.queue.front());
    state.queue.pop_front();
    lock.unlock();
    task->run();
    task.reset();  // closes the connection before the worker looks for more work
    lock.lock();
  }
  --state.workers;
}

}  // namespace

Workers::Workers(std::size_t keep, std::size_t stackBytes) : state_(std::make_shared<State>()) {
  state_->keep = keep;
  state_->stackBytes = stackBytes;
}

Workers::~Workers() {
  std::lock_guard lock(state_->mutex);
  state_->ending = true;
  state_->work.notify_all();
}

bool Workers::post(std::unique_ptr<Task> task) {
  std::unique_lock lock(state_->mutex);
  state_->queue.push_back(std::move(task));
  // A notified worker counts as idle until it holds the lock again, hence the comparison: with one
  // idle, a first task wakes it, and a second makes the size 2 and starts a thread.
  if (state_->queue.size() <= state_->idle) {
    state_->work.notify_one();
    return true;
  }
  // Every worker is busy: one more, started outside the lock.
  ++state_->workers;
  lock.unlock();
  if (platform::startThread(state_->stackBytes, [state = state_] { workerLoop(state); })) {
    return true;
  }
  lock.lock();
  --state_->workers;
  if (state_->workers > 0) return true;  // a busy worker will come to it
  state_->queue.pop_back();
  return false;
}

}  // namespace HttpServer
