/*
 * Runs submitted tasks on threads that are started on demand and then kept until the pool is
 * destroyed. submit and the workers share the task queue and the idle count under one mutex.
 */
#include "platform/foundation/thread_pool.h"

#include <utility>

namespace ns::detail {

ThreadPool& ThreadPool::shared() {
  static ThreadPool pool;
  return pool;
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_)
    thread.join();
}

void ThreadPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    // Compares with the queue length because a woken worker still counts as idle until it runs:
    // with one idle worker and two queued tasks, 1 < 2 starts another thread.
    if (idle_ < tasks_.size() && threads_.size() < kMaxThreads) {
      threads_.emplace_back([this] { work(); });
    }
  }
  wake_.notify_one();
}

void ThreadPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    --idle_;
    if (tasks_.empty()) return;  // stopping, and nothing left to run
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    // Destroys the task's captures while unlocked, so a destructor that calls submit does not
    // deadlock.
    task = nullptr;
    lock.lock();
  }
}

}  // namespace ns::detail
