/*
 * Worker threads share one queue and one stop flag, both guarded by the mutex. A posted task wakes
 * one sleeping worker, which takes it from the front and calls it with the mutex released, so a
 * running task can itself post.
 */
#include "util/worker_pool.hpp"

#include <utility>

namespace talvero::util {

WorkerPool::WorkerPool(std::size_t thread_count) {
  if (thread_count == 0) thread_count = 1;
  threads_.reserve(thread_count);
  for (std::size_t i = 0; i < thread_count; ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::stop() {
  std::deque<std::function<void()>> dropped;
  {
    // Setting the flag and emptying the queue under one lock means a concurrent post is either
    // dropped here or refused.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  // Destroyed outside the lock: a task may hold a reply sink, which answers as it goes.
  dropped.clear();
  // A joined thread is no longer joinable, so the destructor can follow an explicit stop.
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
}

bool WorkerPool::post(std::function<void()> task) {
  if (!task) return false;
  {
    const std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

void WorkerPool::run() {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task();
    } catch (...) {
    }
  }
}

}  // namespace talvero::util
