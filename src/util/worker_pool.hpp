#pragma once
// A fixed set of worker threads for commands that answer later (D-Bus calls, starting
// programs). Tasks run in the order posted, on whichever worker is free. `stop` (and the
// destructor) lets the running tasks finish, drops those still queued and joins the
// threads.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace talvero::util {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t thread_count);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a task; false once the pool is shutting down. An exception thrown by the
  // task is swallowed.
  bool post(std::function<void()> task);

  // Takes no more work, destroys the queued tasks without running them, waits for the
  // running ones and joins the threads. A task that posts again meanwhile is refused.
  // Idempotent; not from a worker.
  void stop();

  [[nodiscard]] std::size_t thread_count() const noexcept { return threads_.size(); }

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace talvero::util
