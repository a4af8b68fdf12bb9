#include "base/task_pools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <latch>
#include <stdexcept>
#include <vector>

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
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(pool.submit([&] { ++done; }));
  }
  EXPECT_EQ(done.load(), 100);
}

std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

TEST(ThreadPool, StartsNoThreadBeforeItHasWork) {
  const std::size_t before = thread_count();
  TaskPools pools;
  EXPECT_EQ(thread_count(), before);
  EXPECT_EQ(pools.workers.run([] { return 7; }).get(), 7);
  EXPECT_GT(thread_count(), before);
}

TEST(ThreadPool, GrowsToItsSizeWhenJobsWaitForEachOther) {
  // Each job waits until all have started: only a pool running all of them at once ends.
  struct Case {
    std::size_t size;
    std::size_t jobs;
  };
  for (const Case c : {Case{1, 1}, Case{3, 3}, Case{8, 8}}) {
    SCOPED_TRACE(c.size);
    ThreadPool pool(c.size);
    std::latch all_started(static_cast<std::ptrdiff_t>(c.jobs));
    std::vector<std::future<void>> jobs;
    for (std::size_t i = 0; i < c.jobs; ++i) jobs.push_back(pool.run([&] { all_started.arrive_and_wait(); }));
    for (auto& job : jobs) job.get();
  }
}

TEST(ThreadPool, NoMoreThreadsThanItsSize) {
  const std::size_t before = thread_count();
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  {
    ThreadPool pool(2);
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(pool.submit([&] {
        const int now = ++running;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::yield();
        --running;
      }));
    }
    EXPECT_LE(thread_count(), before + 2);
  }
  EXPECT_LE(most.load(), 2);
}

}  // namespace
}  // namespace tarvix
