// The two pools of the back end: workers run command tasks, the blocking pool runs PDF, font and
// signing jobs that tasks wait for. Plain std::jthread pools with a shared queue each; a pool starts
// its threads as work arrives (none at start-up, where they would compete with the web engine's
// own start), up to its size.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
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

// Runs `work` on `pool` and waits for it: its result, or the text of the exception it threw.
template <typename Work>
auto run_and_wait(ThreadPool& pool, Work work) -> Result<std::invoke_result_t<Work>, std::string> {
  auto job = pool.run(std::move(work));
  try {
    return job.get();
  } catch (const std::exception& failure) {
    return fail(std::string(failure.what()));
  }
}

struct TaskPools {
  TaskPools();
  // The jobs of both pools still queued or running at `deadline`; 0 as soon as both are idle.
  std::size_t wait_until_idle(std::chrono::steady_clock::time_point deadline);
  ThreadPool workers;
  ThreadPool blocking;
};

// At the program's end, once its window is gone: waits up to `grace` for the pools' jobs. A job
// still running past it (a hostile file's decoding, a task waiting for a dialog no loop will show)
// answers no one, and joining it would keep the process alive, windowless, for as long as it
// runs: `abandoning` is told how many jobs are left, then the process ends at once with `status`.
void finish_jobs_or_end_process(TaskPools& pools, std::chrono::milliseconds grace, int status,
                                const std::function<void(std::size_t jobs)>& abandoning);

}  // namespace tarvix
