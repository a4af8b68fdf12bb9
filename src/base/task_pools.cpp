#include "base/task_pools.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tarvix {

ThreadPool::ThreadPool(std::size_t threads) : max_threads_(std::max<std::size_t>(1, threads)) {
  threads_.reserve(max_threads_);
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  for (auto& thread : threads_) thread.request_stop();
  wake_.notify_all();
  threads_.clear();  // joins; queued work is finished first
}

bool ThreadPool::submit(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(work));
    // One more thread when the waiting ones cannot take all the queued work. Threads are only
    // added while the pool is not stopping, so the destructor sees them all.
    if (idle_ < queue_.size() && threads_.size() < max_threads_) {
      threads_.emplace_back([this](std::stop_token stop) { work_loop(stop); });
    }
  }
  wake_.notify_one();
  return true;
}

std::size_t ThreadPool::threads_started() {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

std::size_t ThreadPool::wait_until_idle(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  done_.wait_until(lock, deadline, [&] { return running_ == 0 && queue_.empty(); });
  return running_ + queue_.size();
}

void ThreadPool::work_loop(std::stop_token stop) {
  (void)stop;
  std::unique_lock lock(mutex_);
  for (;;) {
    // A thread counts as idle from the moment its job is done: work submitted once the pool has
    // been seen idle goes to it, and starts no thread more.
    ++idle_;
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping and drained
    std::function<void()> work = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    work();
    work = nullptr;  // what the job holds goes with it, before it counts as done
    lock.lock();
    --running_;
    done_.notify_all();
  }
}

namespace {
std::size_t worker_count() { return std::max(2u, std::thread::hardware_concurrency()); }
}  // namespace

TaskPools::TaskPools() : workers(worker_count()) {}

std::size_t TaskPools::wait_until_idle(std::chrono::steady_clock::time_point deadline) {
  return workers.wait_until_idle(deadline);
}

void finish_jobs_or_end_process(TaskPools& pools, std::chrono::milliseconds grace, int status,
                                const std::function<void(std::size_t jobs)>& abandoning) {
  const std::size_t left = pools.wait_until_idle(std::chrono::steady_clock::now() + grace);
  if (left == 0) return;
  if (abandoning) abandoning(left);
  std::fflush(nullptr);
  // No destructor, no exit handler: they would wait for the jobs, or pull their data from under them.
  std::_Exit(status);
}

}  // namespace tarvix
