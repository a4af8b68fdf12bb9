/*
 * A fixed-size thread pool over one mutex-guarded queue, and TaskPools, which holds two such pools
 * of equal size: workers and blocking. submit queues work and wakes one thread. The destructor
 * stops new work, lets the threads drain the queue, then joins them.
 */
#include "lib/task_pools.h"

#include <algorithm>

namespace tarvix {

ThreadPool::ThreadPool(std::size_t threads) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this](std::stop_token stop) { work_loop(stop); });
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so a waiting thread cannot miss it between checking its predicate and
    // sleeping.
    stopping_ = true;
  }
  for (auto& thread : threads_) thread.request_stop();
  wake_.notify_all();
  threads_.clear();  // joins; queued work is finished first
}

bool ThreadPool::submit(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    // Once destruction has begun, the work is dropped and the caller gets false.
    if (stopping_) return false;
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
  return true;
}

void ThreadPool::work_loop(std::stop_token stop) {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // A thread leaves only when stopping_ is set and the queue is empty, so work queued before
      // destruction still runs. The stop token is never consulted.
      if (queue_.empty()) return;  // stopping and drained
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    (void)stop;
    work();
  }
}

namespace {
// hardware_concurrency may return 0, so each pool gets at least 2 threads; on an 8-thread machine,
// each gets 8.
std::size_t worker_count() { return std::max(2u, std::thread::hardware_concurrency()); }
}  // namespace

TaskPools::TaskPools() : workers(worker_count()), blocking(worker_count()) {}

}  // namespace tarvix
