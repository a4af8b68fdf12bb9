// The fake shell's timers: a clock the test moves by hand, timers that run on the test's thread in
// the order they fall due, cancelling, and timers set by timers or from other threads.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/fake_platform.h"

namespace tarvix::fake {
namespace {

using std::chrono::milliseconds;

TEST(FakeShellTimers, RunInTheOrderTheyFallDueAndNeverBefore) {
  // A step advances the fake clock and then compares the full list of names run so far. advance
  // returns how many timers ran in that step only, hence step.ran.size() - before.
  struct Step {
    milliseconds advance;
    std::vector<std::string> ran;  // all the timers run so far
  };
  struct Case {
    const char* name;
    // All of a case's timers are set at time zero.
    std::vector<std::pair<std::string, milliseconds>> timers;  // in the order they are set
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"one timer, a millisecond short then due", {{"a", milliseconds(500)}}, {{milliseconds(499), {}}, {milliseconds(1), {"a"}}}},
      {"set late, due early", {{"late", milliseconds(30)}, {"early", milliseconds(10)}}, {{milliseconds(30), {"early", "late"}}}},
      {"the same instant keeps the order of setting",
       {{"first", milliseconds(10)}, {"second", milliseconds(10)}, {"third", milliseconds(10)}},
       {{milliseconds(10), {"first", "second", "third"}}}},
      {"no delay runs on the next advance, even of nothing", {{"now", milliseconds(0)}}, {{milliseconds(0), {"now"}}}},
      {"steps across three timers",
       {{"c", milliseconds(300)}, {"a", milliseconds(100)}, {"b", milliseconds(200)}},
       {{milliseconds(150), {"a"}}, {milliseconds(49), {"a"}}, {milliseconds(1), {"a", "b"}}, {milliseconds(500), {"a", "b", "c"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeShell shell;
    std::vector<std::string> ran;
    for (const auto& [name, delay] : c.timers) {
      // The name is copied into the callback, and every id must differ from None.
      EXPECT_NE(shell.post_after(delay, [&ran, name = name] { ran.push_back(name); }), platform::TimerId::None);
    }
    for (const Step& step : c.steps) {
      const std::size_t before = ran.size();
      EXPECT_EQ(shell.advance(step.advance), step.ran.size() - before);
      EXPECT_EQ(ran, step.ran);
    }
    // After the last step nothing may still be waiting.
    EXPECT_TRUE(shell.pending_timers().empty());
  }
}

TEST(FakeShellTimers, ListThePendingDelaysSoonestFirst) {
  FakeShell shell;
  shell.post_after(milliseconds(300), [] {});
  shell.post_after(milliseconds(100), [] {});
  shell.advance(milliseconds(50));
  shell.post_after(milliseconds(100), [] {});  // due at 150, after the one due at 100
  // Pending timers are listed by their delay as set, not the time left, in the order they fall
  // due: 100 (due 100), 100 (due 150), 300 (due 300).
  EXPECT_EQ(shell.pending_timers(), (std::vector{milliseconds(100), milliseconds(100), milliseconds(300)}));
}

TEST(FakeShellTimers, ACancelledTimerNeverRunsAndLateCancelsAreHarmless) {
  FakeShell shell;
  std::vector<std::string> ran;
  const auto kept = shell.post_after(milliseconds(10), [&] { ran.push_back("kept"); });
  const auto cancelled = shell.post_after(milliseconds(5), [&] { ran.push_back("cancelled"); });
  // Cancelled before its time, it leaves only the 10 ms timer pending and never runs.
  shell.cancel_timer(cancelled);
  EXPECT_EQ(shell.pending_timers(), std::vector{milliseconds(10)});
  EXPECT_EQ(shell.advance(milliseconds(10)), 1u);
  EXPECT_EQ(ran, std::vector<std::string>{"kept"});
  // Cancelling what has run, what was cancelled, or no timer at all changes nothing.
  shell.cancel_timer(kept);
  shell.cancel_timer(cancelled);
  shell.cancel_timer(platform::TimerId::None);
  EXPECT_EQ(shell.advance(milliseconds(100)), 0u);
  EXPECT_EQ(ran, std::vector<std::string>{"kept"});
}

TEST(FakeShellTimers, NoTwoShellsNameATimerAlike) {
  FakeShell first;
  FakeShell second;
  const auto id = first.post_after(milliseconds(10), [] {});
  bool ran = false;
  // Both shells may hand out ids, yet no id from `first` matches a timer in `second`.
  second.post_after(milliseconds(10), [&] { ran = true; });
  // A name from another shell never cancels this shell's timer.
  second.cancel_timer(id);
  EXPECT_EQ(second.advance(milliseconds(10)), 1u);
  EXPECT_TRUE(ran);
}

TEST(FakeShellTimers, ATimerSetByATimerRunsWithinTheSameAdvanceWhenDue) {
  // A poll that sets itself again every 250 ms, three times.
  FakeShell shell;
  int probes = 0;
  std::function<void()> probe = [&] {
    // Each probe sets the next one until three have run.
    if (++probes < 3) shell.post_after(milliseconds(250), probe);
  };
  shell.post_after(milliseconds(250), probe);
  // Set at 250, due at 500, the second probe also runs within the 600 ms advance. The third is due
  // at 750, 150 ms later, and is listed by its 250 ms delay.
  EXPECT_EQ(shell.advance(milliseconds(600)), 2u);
  EXPECT_EQ(probes, 2);
  EXPECT_EQ(shell.pending_timers(), std::vector{milliseconds(250)});
  EXPECT_EQ(shell.advance(milliseconds(149)), 0u);
  EXPECT_EQ(shell.advance(milliseconds(1)), 1u);
  EXPECT_EQ(probes, 3);
  EXPECT_TRUE(shell.pending_timers().empty());
}

TEST(FakeShellTimers, SetFromAnotherThreadTheyRunOnTheTestsThread) {
  FakeShell shell;
  std::thread::id ran_on;
  platform::TimerId id = platform::TimerId::None;
  // The timer is set on a worker thread, yet the callback runs on the thread that calls advance.
  std::thread worker([&] { id = shell.post_after(milliseconds(20), [&] { ran_on = std::this_thread::get_id(); }); });
  worker.join();
  EXPECT_NE(id, platform::TimerId::None);
  EXPECT_EQ(shell.advance(milliseconds(20)), 1u);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(FakeShellTimers, NoneOnceTheLoopHasEnded) {
  FakeShell shell;
  // Once the loop has ended, post_after answers None and schedules nothing, so later advances run
  // nothing.
  shell.loop_ended = true;
  bool ran = false;
  EXPECT_EQ(shell.post_after(milliseconds(0), [&] { ran = true; }), platform::TimerId::None);
  EXPECT_EQ(shell.advance(milliseconds(10)), 0u);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace tarvix::fake
