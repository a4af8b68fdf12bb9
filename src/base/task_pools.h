// The back end's pool of command tasks. A task runs its PDF, font and signing jobs itself, on the
// thread it has: no thread sits waiting for another pool's. A plain std::jthread pool with a
// shared queue; it starts its threads as work arrives (none at start-up, where they would compete
// with the web engine's own start), up to its size.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tarvix {

class ThreadPool {
 public:
  // `threads`: the most threads the pool runs at once.
  explicit ThreadPool(std::size_t threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues `work`; false once the pool is stopping.
  bool submit(std::function<void()> work);

  // Waits until no work is queued or running, or until `deadline`: the count of jobs still queued
  // or running then, 0 when the pool is idle.
  std::size_t wait_until_idle(std::chrono::steady_clock::time_point deadline);

  // How many threads the pool has started so far: it never ends one before it stops.
  std::size_t threads_started();

  // Runs `fn` on the pool and gives its result, or the exception it threw, through a future.
  template <typename Fn>
  auto run(Fn fn) -> std::future<std::invoke_result_t<Fn>> {
    using R = std::invoke_result_t<Fn>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto future = task->get_future();
    if (!submit([task] { (*task)(); })) {
      // A stopped pool still runs the job, on the caller's thread, so no waiter hangs.
      (*task)();
    }
    return future;
  }

 private:
  void work_loop(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::size_t max_threads_;
  std::size_t idle_ = 0;     // threads waiting for work
  std::size_t running_ = 0;  // jobs taken from the queue and not yet done
  std::condition_variable_any done_;
  std::vector<std::jthread> threads_;
};

// Runs a task's job on the calling thread: its result, or the text of the exception it threw,
// so that a job ending abnormally reaches its command as a failure like any other.
template <typename Work>
auto run_job(Work&& work) -> Result<std::invoke_result_t<Work>, std::string> {
  try {
    return std::forward<Work>(work)();
  } catch (const std::exception& failure) {
    return fail(std::string(failure.what()));
  }
}

struct TaskPools {
  TaskPools();
  // The tasks still queued or running at `deadline`; 0 as soon as the pool is idle.
  std::size_t wait_until_idle(std::chrono::steady_clock::time_point deadline);
  ThreadPool workers;
};

// At the program's end, once its window is gone: waits up to `grace` for the pools' jobs. A job
// still running past it (a hostile file's decoding, a task waiting for a dialog no loop will show)
// answers no one, and joining it would keep the process alive, windowless, for as long as it
// runs: `abandoning` is told how many jobs are left, then the process ends at once with `status`.
void finish_jobs_or_end_process(TaskPools& pools, std::chrono::milliseconds grace, int status,
                                const std::function<void(std::size_t jobs)>& abandoning);

}  // namespace tarvix
