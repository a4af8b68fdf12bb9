/*
 * Tests ThreadPool: a job runs on a thread other than the caller's, its result or exception
 * reaches the caller through the returned handle, and destroying the pool finishes all queued work
 * first.
 */
#include "lib/task_pools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace tarvix {
namespace {

TEST(ThreadPool, RunsJobsOnOtherThreadsAndGivesTheirResults) {
  ThreadPool pool(2);
  auto caller = std::this_thread::get_id();
  auto job = pool.run([&] { return std::this_thread::get_id() != caller; });
  EXPECT_TRUE(job.get());
}

TEST(ThreadPool, AJobThatThrowsReachesItsWaiter) {
  ThreadPool pool(1);
  auto job = pool.run([]() -> int { throw std::runtime_error("job failed"); });
  EXPECT_THROW(job.get(), std::runtime_error);
}

TEST(ThreadPool, FinishesQueuedWorkBeforeItStops) {
  std::atomic<int> done{0};
  {
    ThreadPool pool(2);
    // Submit must accept all 100 jobs. The pool is destroyed at the closing brace, and every job
    // has run by then.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(pool.submit([&] { ++done; }));
  }
  EXPECT_EQ(done.load(), 100);
}

}  // namespace
}  // namespace tarvix
