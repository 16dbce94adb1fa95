// Threads that run tasks handed over by the accept loop. A task that arrives while every worker
// is busy gets a new worker, so a slow request never keeps a ready one waiting; workers beyond
// the kept ones end after a while without work. Thread-safe. The workers may outlive the object:
// they run the tasks already queued, then end.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

namespace HttpServer {

class Task {
 public:
  virtual ~Task() = default;
  // Runs on a worker thread; must not throw.
  virtual void run() noexcept = 0;
};

class Workers {
 public:
  // How long a worker beyond the kept ones waits for work before it ends.
  static constexpr std::chrono::milliseconds kIdleWorkerEnd{10000};

  // `keep` workers stay once started; every worker has a stack of `stackBytes`.
  Workers(std::size_t keep, std::size_t stackBytes);
  // Lets each worker end once the queue is empty; does not wait for them.
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Queues `task`; false (and the task dropped) when no worker exists and none could be started.
  bool post(std::unique_ptr<Task> task);

  struct State;  // shared by the object and its worker threads

 private:
  std::shared_ptr<State> state_;
};

}  // namespace HttpServer
