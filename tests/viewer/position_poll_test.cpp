// The position poll: when a tick asks the viewer at all, one question in flight at a time, an
// unanswered one that costs its session after the grace, and the timer that keeps the rhythm.
#include "viewer/position_poll.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "viewer/viewer_fixture.h"

namespace tarvix::viewer {
namespace {

using std::chrono::seconds;
using testing::ViewerFixture;

// Checks poll_viewer_position, the per-tick step that may start a position exchange, and
// PositionPoll, the timer that calls it from the shell's main loop. The tick helper runs one tick
// at a given time point and then the work it posted, so requests are visible right after it. Time
// is passed explicitly from t0_, which lets tests step past the five-second grace without waiting.
// The memory's query_started_at marks a question in flight: a tick that finds it set inside the
// grace starts nothing, and one past the grace gives up the session and attaches again.
class PositionPollTick : public ViewerFixture {
 protected:
  // Runs one tick at `now` and the exchange it posted.
  void tick(reading::Clock::time_point now) {
    poll_viewer_position(bridge_, now);
    shell_.run_posted();
  }
  const reading::Clock::time_point t0_ = reading::Clock::now();
};

TEST_F(PositionPollTick, AsksNothingWhereNoDocumentIsRead) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  // Each row breaks one condition for asking: a current document, no annotate or redact editor,
  // and no print preview running.
  const Case cases[] = {
      {"home page: no current document", [this] { state_.current_document.set(std::nullopt); }},
      {"annotation mode", [this] { state_.editor_kind.set(static_cast<std::uint8_t>(EditorKind::Annotate)); }},
      {"redaction mode", [this] { state_.editor_kind.set(static_cast<std::uint8_t>(EditorKind::Redact)); }},
      {"our print operation runs", [this] { app_.print_preview_open = [] { return true; }; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show("/docs/a.pdf");
    // Reset before each row, so only the row's arrange differs from a document being read.
    state_.editor_kind.set(static_cast<std::uint8_t>(EditorKind::None));
    app_.print_preview_open = [] { return false; };
    c.arrange();
    tick(t0_);
    EXPECT_TRUE(frame_.requests.empty());
    // No question was begun in the memory either, so a later tick is not held back by a query that
    // never went out.
    EXPECT_FALSE(memory_.session().query_started_at.has_value());
  }
}

TEST_F(PositionPollTick, AsksNothingBeforeAnyDocumentWasShown) {
  // Only the UI state names a document here; show() is never called, and the tick asks nothing.
  state_.current_document.set(std::filesystem::path("/docs/a.pdf"));
  tick(t0_);
  EXPECT_TRUE(frame_.requests.empty());
}

TEST_F(PositionPollTick, TicksWhileAQuestionIsInFlightStartNothing) {
  show("/docs/a.pdf");
  tick(t0_);
  // With no cached session, the first tick's question starts with an attach.
  ASSERT_EQ(frame_.asked(), (std::vector<std::string>{"attach"}));
  // Ticks at 1 s and 3 s fall inside the grace while the attach is unanswered, so neither makes a
  // request.
  tick(t0_ + seconds(1));
  tick(t0_ + seconds(3));
  EXPECT_EQ(frame_.requests.size(), 1u);

  // The attach answer sends the position request at once as request 1, inside the same exchange;
  // its page 2 reaches the memory.
  frame_.answer_text(0, "viewer-1");
  frame_.answer_text(1, R"({"page":"2","zoom":1})");
  EXPECT_EQ(last_page(), 2u);
  // Once answered the question is over, so the tick at 4 s asks again, now with the cached
  // session.
  tick(t0_ + seconds(4));
  EXPECT_EQ(frame_.asked(), (std::vector<std::string>{"attach", "position viewer-1", "position viewer-1"}));
}

TEST_F(PositionPollTick, AnUnansweredQuestionCostsItsSessionAfterFiveSeconds) {
  const auto generation = show("/docs/a.pdf");
  // A kept session makes the first tick ask for the position directly.
  memory_.keep_devtools_session(generation, "viewer-1");
  tick(t0_);
  ASSERT_EQ(frame_.asked(), (std::vector<std::string>{"position viewer-1"}));
  // At 4999 ms the unanswered question is still within its grace.
  tick(t0_ + std::chrono::milliseconds(4999));
  EXPECT_EQ(frame_.requests.size(), 1u);
  // At exactly 5 s the grace is over: the session is given up and the same tick attaches afresh,
  // so request 1 is an attach.
  tick(t0_ + seconds(5));
  EXPECT_EQ(frame_.asked(), (std::vector<std::string>{"position viewer-1", "attach"}));
}

TEST_F(PositionPollTick, ShowingAnotherDocumentLetsTheNextTickAskAtOnce) {
  show("/docs/a.pdf");
  tick(t0_);
  // Showing b.pdf starts a new generation, which lets the tick at 1 s ask although a's attach is
  // still unanswered.
  show("/docs/b.pdf");
  tick(t0_ + seconds(1));
  EXPECT_EQ(frame_.asked(), (std::vector<std::string>{"attach", "attach"}));
  // The old document's late answer is dropped by its generation.
  frame_.answer_text(0, "viewer-a");
  frame_.answer_text(2, R"({"page":"9"})");
  EXPECT_FALSE(last_page().has_value());
}

TEST_F(PositionPollTick, TheBarFollowsTheViewer) {
  show("/docs/a.pdf");
  tick(t0_);
  frame_.answer_text(0, "viewer-1");
  frame_.answer_text(1, R"({"page":"3","zoom":1})");
  // pushes_ counts UI state pushes; the first recorded page causes one.
  EXPECT_EQ(pushes_, 1);
  tick(t0_ + seconds(1));
  frame_.answer_text(2, R"({"page":"3","zoom":1})");
  EXPECT_EQ(pushes_, 1) << "the same page again changes nothing";
  // The bar's page comes from the memory, which holds the page the viewer answered.
  EXPECT_EQ(memory_.shown_page_and_bookmark().page, 3u);
}

class PositionPollWithoutWindow : public testing::AppFixture {};

TEST_F(PositionPollWithoutWindow, AsksNothing) {
  reading::Memory memory(std::nullopt, reading::LoadedMemory{}, journal_);
  app_.memory = &memory;
  testing::FakeViewerFrame frame;
  ViewerBridge bridge(app_, &frame);
  state_.current_document.set(std::filesystem::path("/docs/a.pdf"));
  // Here the document is both current and begun in the memory, yet on the bare AppFixture the tick
  // asks nothing and begins no question.
  memory.begin_document("/docs/a.pdf");
  poll_viewer_position(bridge, reading::Clock::now());
  shell_.run_posted();
  EXPECT_TRUE(frame.requests.empty());
  EXPECT_FALSE(memory.session().query_started_at.has_value());
}

class PositionPollTimer : public ViewerFixture {};

TEST_F(PositionPollTimer, TicksEachIntervalUntilTheLoopEnds) {
  show("/docs/a.pdf");
  // A one-second interval; start() arms a timer on the shell.
  PositionPoll poll(bridge_, seconds(1));
  poll.start();
  poll.start();
  ASSERT_EQ(shell_.pending_timers(), (std::vector<std::chrono::milliseconds>{seconds(1)})) << "one rhythm, however often started";
  // advance fires the timers that come due and returns how many fired; at 999 ms none has.
  EXPECT_EQ(shell_.advance(std::chrono::milliseconds(999)), 0u);
  EXPECT_EQ(shell_.run_posted(), 0u);
  // The tick at 1 s posts its exchange, which run_posted then carries out.
  EXPECT_EQ(shell_.advance(std::chrono::milliseconds(1)), 1u);
  shell_.run_posted();
  ASSERT_EQ(frame_.asked(), (std::vector<std::string>{"attach"}));
  EXPECT_EQ(shell_.advance(seconds(3)), 3u) << "each tick sets the next";
  shell_.run_posted();
  EXPECT_EQ(frame_.asked(), (std::vector<std::string>{"attach"})) << "one question in flight at most";

  // Once the loop has ended a firing tick does not arm the next, so after the tick armed earlier
  // fires, no timer remains.
  shell_.loop_ended = true;
  EXPECT_EQ(shell_.advance(seconds(1)), 1u);  // the tick set before the loop ended
  EXPECT_TRUE(shell_.pending_timers().empty());
  EXPECT_EQ(shell_.advance(seconds(5)), 0u);
  EXPECT_EQ(shell_.run_posted(), 0u);
}

TEST_F(PositionPollTimer, StoppingOrDestroyingLeavesNoTick) {
  show("/docs/a.pdf");
  PositionPoll stopped(bridge_, seconds(1));
  stopped.start();
  // stop() removes the pending timer.
  stopped.stop();
  EXPECT_TRUE(shell_.pending_timers().empty());
  stopped.start();
  EXPECT_EQ(shell_.pending_timers().size(), 1u) << "started again after a stop";
  stopped.stop();
  {
    // A one-hour interval keeps the timer from firing inside the scope, so only destruction can
    // remove it.
    PositionPoll poll(bridge_, std::chrono::hours(1));
    poll.start();
    EXPECT_EQ(shell_.pending_timers().size(), 1u);
  }
  EXPECT_TRUE(shell_.pending_timers().empty());
  // Two hours later nothing fires, so neither poll left a tick behind.
  EXPECT_EQ(shell_.advance(std::chrono::hours(2)), 0u);
  EXPECT_EQ(shell_.run_posted(), 0u);
  EXPECT_TRUE(frame_.requests.empty());
}

}  // namespace
}  // namespace tarvix::viewer
