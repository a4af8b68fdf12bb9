#include "base/task_pools.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <latch>
#include <optional>
#include <functional>
#include <stdexcept>
#include <string>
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

// A task's job runs on the task's own thread: its value, or the text of what it threw, and no
// thread of any pool waits meanwhile.
TEST(ThreadPool, ATaskRunsItsJobOnItsOwnThread) {
  struct Case {
    const char* name;
    bool throws;
    std::string expected;  // the job's value, or the failure's text
  };
  const Case cases[] = {
      {"a job that ends", false, "copie"},
      {"a job that throws", true, "job failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TaskPools pools;
    auto task = pools.workers.run([&c] {
      const auto task_thread = std::this_thread::get_id();
      std::thread::id job_thread;
      auto done = run_job([&]() -> std::string {
        job_thread = std::this_thread::get_id();
        if (c.throws) throw std::runtime_error("job failed");
        return "copie";
      });
      EXPECT_EQ(job_thread, task_thread);
      return done.ok() ? done.value() : done.error();
    });
    EXPECT_EQ(task.get(), c.expected);
    EXPECT_EQ(pools.workers.threads_started(), 1u);
  }
}

// Work that comes one piece at a time, each once the pool is idle again, never needs a second
// thread: a thread counts as idle as soon as its job is done.
TEST(ThreadPool, WorkAfterIdleGoesToTheThreadThatIsThere) {
  using namespace std::chrono_literals;
  ThreadPool pool(4);
  for (int i = 0; i < 200; ++i) {
    pool.run([] {}).get();
    ASSERT_EQ(pool.wait_until_idle(std::chrono::steady_clock::now() + 60s), 0u);
  }
  EXPECT_EQ(pool.threads_started(), 1u);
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

// Idle once every job is done, queued ones included; a job still running at the deadline is
// counted, with those queued behind it.
TEST(ThreadPool, WaitsUntilIdleOrTellsWhatIsLeftAtTheDeadline) {
  using namespace std::chrono_literals;
  ThreadPool pool(1);
  EXPECT_EQ(pool.wait_until_idle(std::chrono::steady_clock::now()), 0u);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::latch started(1);
  ASSERT_TRUE(pool.submit([&] {
    started.count_down();
    released.wait();
  }));
  ASSERT_TRUE(pool.submit([] {}));
  started.wait();
  EXPECT_EQ(pool.wait_until_idle(std::chrono::steady_clock::now() + 50ms), 2u);
  release.set_value();
  EXPECT_EQ(pool.wait_until_idle(std::chrono::steady_clock::now() + 60s), 0u);
}

// Runs `body` in a child process and waits for its end, `bound` at most: its exit status, or
// nothing when it is still running then (it is killed).
std::optional<int> exit_status_of_child(const std::function<void()>& body, std::chrono::seconds bound) {
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(99);
  }
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  if (pidfd < 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return std::nullopt;
  }
  pollfd ended{pidfd, POLLIN, 0};
  const int ready = ::poll(&ended, 1, static_cast<int>(std::chrono::milliseconds(bound).count()));
  ::close(pidfd);
  if (ready <= 0) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (ready <= 0 || !WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

// The program's end with work still running: tasks that never end do not keep the process alive; the process ends with the program's status once the grace has
// passed, after telling how many tasks it leaves. Work that ends within the grace is waited for.
TEST(TaskPools, AJobStillRunningAtTheEndDoesNotKeepTheProcessAlive) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    bool endless;
    int expected;  // 7: the program's status; 99: the process went on past the call
  } cases[] = {
      {"a job that never ends", true, 7},
      {"a job that ends within the grace", false, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const auto status = exit_status_of_child(
        [&c, &ends] {
          ::close(ends[0]);
          TaskPools pools;
          std::promise<void> never;
          std::shared_future<void> forever = never.get_future().share();
          for (int task = 0; task < 2; ++task) {
            pools.workers.submit([&] {
              if (c.endless) forever.wait();
            });
          }
          finish_jobs_or_end_process(pools, 500ms, 7, [&ends](std::size_t jobs) {
            const std::string told = std::to_string(jobs);
            (void)!::write(ends[1], told.data(), told.size());
          });
        },
        60s);
    ::close(ends[1]);
    char told[16] = {};
    const ssize_t got = ::read(ends[0], told, sizeof told - 1);
    ::close(ends[0]);
    ASSERT_TRUE(status.has_value()) << "the process was still running a minute later";
    EXPECT_EQ(*status, c.expected);
    EXPECT_EQ(std::string(told, got > 0 ? static_cast<std::size_t>(got) : 0), c.endless ? "2" : "");
  }
}

}  // namespace
}  // namespace tarvix
