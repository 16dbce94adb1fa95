#include "HttpServer/Workers.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace HttpServer {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kSanitizerStackFactor = 4;  // instrumented frames are much larger
#else
constexpr std::size_t kSanitizerStackFactor = 1;
#endif

}  // namespace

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

void* workerThread(void* arg) {
  std::unique_ptr<std::shared_ptr<Workers::State>> owned(
      static_cast<std::shared_ptr<Workers::State>*>(arg));
  Workers::State& state = **owned;
  std::unique_lock lock(state.mutex);
  for (;;) {
    while (state.queue.empty() && !state.ending) {
      ++state.idle;
      bool woken = state.work.wait_for(lock, Workers::kIdleWorkerEnd,
                                       [&state] { return !state.queue.empty() || state.ending; });
      --state.idle;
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
  return nullptr;
}

}  // namespace

Workers::Workers(std::size_t keep, std::size_t stackBytes) : state_(std::make_shared<State>()) {
  state_->keep = keep;
  state_->stackBytes = stackBytes * kSanitizerStackFactor;
}

Workers::~Workers() {
  std::lock_guard lock(state_->mutex);
  state_->ending = true;
  state_->work.notify_all();
}

bool Workers::post(std::unique_ptr<Task> task) {
  std::unique_lock lock(state_->mutex);
  state_->queue.push_back(std::move(task));
  if (state_->queue.size() <= state_->idle) {
    state_->work.notify_one();
    return true;
  }
  // Every worker is busy: one more, started outside the lock.
  ++state_->workers;
  lock.unlock();
  pthread_attr_t attr;
  bool started = false;
  if (pthread_attr_init(&attr) == 0) {
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, state_->stackBytes);
    auto arg = std::make_unique<std::shared_ptr<State>>(state_);
    pthread_t thread;
    started = pthread_create(&thread, &attr, workerThread, arg.get()) == 0;
    if (started) arg.release();
    pthread_attr_destroy(&attr);
  }
  if (started) return true;
  lock.lock();
  --state_->workers;
  if (state_->workers > 0) return true;  // a busy worker will come to it
  state_->queue.pop_back();
  return false;
}

}  // namespace HttpServer
