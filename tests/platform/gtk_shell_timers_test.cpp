// The GTK shell's timers on the real main loop: set from any thread, run on the main thread in the
// order they fall due and never early, cancelled from any thread, and never run once the shell is
// gone. Needs a display (run under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/gtk_shell.h"
#include "platform/main_loop_turns.h"

namespace tarvix::linux_platform {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

namespace {

// What a timer saw when it ran.
struct TimerRun {
  std::string name;
  Clock::time_point at;
  bool on_main_thread;
};

class GtkShellTimers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display: this test runs under Xvfb";
    shell_ = std::make_unique<GtkShell>(argc_, argv_, "tarvix-timers", "app");
    // A GLib critical (a source removed twice, a destroyed source attached) fails the test.
    old_mask_ = g_log_set_fatal_mask("GLib", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
  }
  void TearDown() override {
    if (old_mask_) g_log_set_fatal_mask("GLib", *old_mask_);
  }

  // A closure that records its run.
  platform::Closure recording(std::string name) {
    return [this, name = std::move(name)] {
      std::lock_guard lock(mutex_);
      runs_.push_back({name, Clock::now(), shell_->on_main_thread()});
    };
  }
  std::size_t run_count() {
    std::lock_guard lock(mutex_);
    return runs_.size();
  }

  int argc_ = 0;
  char** argv_ = nullptr;
  std::optional<GLogLevelFlags> old_mask_;
  std::unique_ptr<GtkShell> shell_;
  std::mutex mutex_;
  std::vector<TimerRun> runs_;
};

TEST_F(GtkShellTimers, SetFromAWorkerTheyRunOnTheMainThreadInOrderAndNotBeforeTheirDelay) {
  struct Timer {
    std::string name;
    milliseconds delay;
    Clock::time_point due_earliest;  // set-up began plus the delay
    Clock::time_point due_latest;    // set-up ended plus the delay
  };
  std::vector<Timer> timers{{"late", milliseconds(80), {}, {}},
                            {"early", milliseconds(20), {}, {}},
                            {"at once", milliseconds(0), {}, {}}};
  std::thread worker([&] {
    for (Timer& timer : timers) {
      const auto before = Clock::now();
      EXPECT_NE(shell_->post_after(timer.delay, recording(timer.name)), platform::TimerId::None);
      timer.due_earliest = before + timer.delay;
      timer.due_latest = Clock::now() + timer.delay;
    }
  });
  worker.join();
  ASSERT_TRUE(turn_loop_until([&] { return run_count() == timers.size(); }));
  ASSERT_EQ(runs_.size(), timers.size());
  auto find = [&](const std::string& name) {
    return *std::find_if(timers.begin(), timers.end(), [&](const Timer& timer) { return timer.name == name; });
  };
  for (std::size_t index = 0; index < runs_.size(); ++index) {
    SCOPED_TRACE(runs_[index].name);
    const Timer timer = find(runs_[index].name);
    EXPECT_TRUE(runs_[index].on_main_thread);
    EXPECT_GE(runs_[index].at, timer.due_earliest) << "ran before its delay";
    // A timer surely due later than this one ran before it: out of order. (Under load the worker's
    // set-up may take longer than the gaps; only the order the set-up times decide is checked.)
    for (std::size_t later = index + 1; later < runs_.size(); ++later) {
      EXPECT_FALSE(find(runs_[later].name).due_latest < timer.due_earliest) << runs_[later].name << " came after";
    }
  }
}

TEST_F(GtkShellTimers, ACancelledTimerNeverRunsWhicheverThreadCancelsIt) {
  const auto from_main = shell_->post_after(milliseconds(10), recording("cancelled on the main thread"));
  const auto from_worker = shell_->post_after(milliseconds(10), recording("cancelled by a worker"));
  shell_->post_after(milliseconds(40), recording("kept"));
  shell_->cancel_timer(from_main);
  std::thread([&] { shell_->cancel_timer(from_worker); }).join();
  ASSERT_TRUE(turn_loop_until([&] { return run_count() == 1; }));
  EXPECT_EQ(runs_[0].name, "kept");
  // Late cancels, of a timer that ran or was cancelled already, are harmless.
  shell_->cancel_timer(from_main);
  shell_->cancel_timer(platform::TimerId::None);
  // A marker later than every timer: nothing else ran meanwhile.
  bool marker = false;
  shell_->post_after(milliseconds(30), [&] { marker = true; });
  ASSERT_TRUE(turn_loop_until([&] { return marker; }));
  EXPECT_EQ(run_count(), 1u);
}

TEST_F(GtkShellTimers, ATimerSetByATimerKeepsPolling) {
  int probes = 0;
  std::function<void()> probe = [&] {
    if (++probes < 3) shell_->post_after(milliseconds(5), probe);
  };
  shell_->post_after(milliseconds(5), probe);
  ASSERT_TRUE(turn_loop_until([&] { return probes == 3; }));
}

TEST_F(GtkShellTimers, PendingTimersNeverRunOnceTheShellIsGoneAndWhatTheyHoldIsFreed) {
  bool ran = false;
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watched = held;
  shell_->post_after(milliseconds(0), [&ran, held] { ran = true; });
  shell_->post_after(milliseconds(10), [&ran, held = std::move(held)] { ran = true; });
  shell_.reset();
  EXPECT_TRUE(watched.expired());
  // A plain GLib timer later than both: the loop turned past their time.
  bool marker = false;
  g_timeout_add(30, [](gpointer flag) { *static_cast<bool*>(flag) = true; return G_SOURCE_REMOVE; }, &marker);
  ASSERT_TRUE(turn_loop_until([&] { return marker; }));
  EXPECT_FALSE(ran);
}

TEST_F(GtkShellTimers, NoneOnceTheLoopHasEnded) {
  shell_->quit(0);
  bool ran = false;
  EXPECT_EQ(shell_->post_after(milliseconds(0), [&] { ran = true; }), platform::TimerId::None);
  bool marker = false;
  g_timeout_add(20, [](gpointer flag) { *static_cast<bool*>(flag) = true; return G_SOURCE_REMOVE; }, &marker);
  ASSERT_TRUE(turn_loop_until([&] { return marker; }));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace tarvix::linux_platform
