// The position exchange with the built-in viewer: reading its answer, attaching once and reusing
// the session, failures that still end the exchange, and the race with the opening timer.
#include "viewer/viewer_bridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "viewer/document_opening.h"
#include "viewer/viewer_fixture.h"

namespace tarvix::viewer {
namespace {

using testing::FakeViewerFrame;
using testing::ViewerFrameError;
using testing::ViewerFixture;

// Exercises the bridge's position exchange with the viewer. parse_position_reply turns the
// viewer's JSON text into an optional page and zoom. capture_position attaches when no session is
// cached, asks for the position, records the answer under the generation it started for, and runs
// its continuation once. Failures that reach the frame also run it and clear both the cached
// session and the in-flight query. The OpeningRace tests hook capture to the bridge and check that
// a newly opened document is shown once, either after the viewer's answer or by the
// kCaptureTimeout timer.
TEST(ParsePositionReply, KeepsOnlyUsableParts) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::uint32_t> page;
    std::optional<double> zoom;
  };
  // A page counts only as a JSON string of one unsigned decimal from 1 to 4294967295, with blanks
  // and a plus allowed; a zoom counts only as a positive JSON number. Each part is judged alone,
  // so a bad page can come with a good zoom, while text that is not a JSON object, or an answer
  // too long, yields neither.
  const Case cases[] = {
      {"page with blanks and a zoom", R"({"page":" 12 ","zoom":1.5})", 12, 1.5},
      {"page and zoom of zero", R"({"page":"0","zoom":0})", std::nullopt, std::nullopt},
      {"plus sign, null zoom", R"({"page":"+7","zoom":null})", 7, std::nullopt},
      {"tabs and line feeds around", "{\"page\":\"\\t3\\n\",\"zoom\":2}", 3, 2.0},
      {"largest page", R"({"page":"4294967295"})", 4294967295u, std::nullopt},
      {"page past 32 bits", R"({"page":"4294967296","zoom":1})", std::nullopt, 1.0},
      {"lone sign", R"({"page":"+"})", std::nullopt, std::nullopt},
      {"minus sign", R"({"page":"-3"})", std::nullopt, std::nullopt},
      {"two numbers", R"({"page":"1 2"})", std::nullopt, std::nullopt},
      {"empty page while typing", R"({"page":"","zoom":1.25})", std::nullopt, 1.25},
      {"page as a number is ignored", R"({"page":5,"zoom":1})", std::nullopt, 1.0},
      {"zoom as text is ignored", R"({"page":"2","zoom":"1.5"})", 2, std::nullopt},
      {"negative zoom", R"({"page":"2","zoom":-1})", 2, std::nullopt},
      {"integer zoom", R"({"zoom":3})", std::nullopt, 3.0},
      {"not JSON", "page=3", std::nullopt, std::nullopt},
      {"an array", R"(["3",1.5])", std::nullopt, std::nullopt},
      {"script-like text", R"({"page":"3<script>","zoom":1})", std::nullopt, 1.0},
      {"oversized answer", R"({"page":"3","pad":")" + std::string(8000, 'x') + R"("})", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto report = parse_position_reply(c.text);
    EXPECT_EQ(report.page, c.page);
    EXPECT_EQ(report.zoom, c.zoom);
  }
}

class PositionExchange : public ViewerFixture {
 protected:
  // The continuation only counts its runs, so tests can check it runs exactly once per exchange.
  std::shared_ptr<PendingContinuation> counting_continuation() {
    return std::make_shared<PendingContinuation>([this] { ++continued_; });
  }
  int continued_ = 0;
};

TEST_F(PositionExchange, AttachesOnceThenRecordsTheAnswerAndRunsTheContinuation) {
  const auto generation = show("/docs/a.pdf");
  // Nothing cached: the exchange starts with an attach.
  bridge_.capture_position(kPositionContext, generation, std::nullopt, counting_continuation());
  ASSERT_EQ(frame_.asked(), (std::vector<std::string>{"attach"}));
  // The attach answers with the session text, and the position request follows at once with it.
  frame_.answer_text(0, "viewer-1");
  ASSERT_EQ(frame_.asked(), (std::vector<std::string>{"attach", "position viewer-1"}));
  // The continuation waits for the position answer, not for the attach.
  EXPECT_EQ(continued_, 0);
  // Extra fields such as pages are ignored; page 4 becomes the last page and the document's entry.
  frame_.answer_text(1, R"({"page":"4","pages":9,"zoom":1.25})");

  EXPECT_EQ(continued_, 1);
  EXPECT_EQ(last_page(), 4u);
  EXPECT_EQ(cached_session(), "viewer-1");
  EXPECT_FALSE(memory_.session().query_started_at.has_value());
  EXPECT_EQ(memory_.entry_for("/docs/a.pdf")->page, 4u);
  // The attach and the shown page are both journalled, followed by one UI push.
  EXPECT_EQ(journal_lines(), (std::vector<std::string>{"lecteur PDF rattaché", "page affichée : 4"}));
  EXPECT_EQ(pushes_, 1);
}

TEST_F(PositionExchange, ACachedSessionAsksOnlyForThePosition) {
  const auto generation = show("/docs/a.pdf");
  // A cached session skips the attach; nullptr means no continuation to run.
  bridge_.capture_position(kPositionContext, generation, "viewer-7", nullptr);
  ASSERT_EQ(frame_.asked(), (std::vector<std::string>{"position viewer-7"}));
  frame_.answer_text(0, R"({"page":"2","zoom":1})");
  EXPECT_EQ(last_page(), 2u);
  EXPECT_EQ(cached_session(), "viewer-7");
  const auto lines = journal_lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "lecteur PDF rattaché"), 0);
}

TEST_F(PositionExchange, FailuresEndTheExchangeWithAnEmptyRecord) {
  struct Case {
    const char* name;
    std::optional<std::string> cached;
    // Answers the requests as they come; the last request asked is answered by failure.
    std::vector<std::string> answers_before_failure;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"no viewer to attach to", std::nullopt, {}, {"attach"}},
      {"the cached session is stale", "old", {}, {"position old"}},
      {"the viewer went away after the attach", std::nullopt, {"viewer-2"}, {"attach", "position viewer-2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame_.requests.clear();
    continued_ = 0;
    const auto generation = show("/docs/a.pdf");
    // A query in flight with a cached session, as the poll leaves them.
    ASSERT_TRUE(memory_.begin_position_query(reading::Clock::now()).has_value());
    memory_.keep_devtools_session(generation, "to-be-dropped");
    bridge_.capture_position(kPositionContext, generation, c.cached, counting_continuation());
    for (std::size_t i = 0; i < c.answers_before_failure.size(); ++i) frame_.answer_text(i, c.answers_before_failure[i]);
    // The failure kind matches the situation: stale for a cached session, no viewer after an
    // attach attempt.
    frame_.answer_failure(frame_.requests.size() - 1,
                          c.cached ? ViewerFrameError::StaleSession : ViewerFrameError::NoViewer);

    EXPECT_EQ(frame_.asked(), c.asked);
    EXPECT_EQ(continued_, 1);
    // Every failure here drops the cached session and ends the query without recording a page.
    EXPECT_FALSE(cached_session().has_value());
    EXPECT_FALSE(memory_.session().query_started_at.has_value());
    EXPECT_FALSE(last_page().has_value());
  }
}

TEST_F(PositionExchange, ARequestThatCannotBeSentIsJournalledAndStillEnds) {
  const auto generation = show("/docs/a.pdf");
  // The frame refuses to send, so the failure arrives while capture_position runs and the
  // continuation has already run when it returns.
  frame_.refuse_to_send = testing::ViewerFrameFailure{ViewerFrameError::NoViewer, "vue document absente"};
  bridge_.capture_position(kPositionContext, generation, "viewer-1", counting_continuation());
  EXPECT_EQ(continued_, 1);
  EXPECT_EQ(journal_lines(), (std::vector<std::string>{"DevTools position : vue document absente"}));
  EXPECT_FALSE(cached_session().has_value());
}

TEST_F(PositionExchange, AnAnswerForAnEarlierDocumentChangesNothing) {
  const auto first = show("/docs/a.pdf");
  bridge_.capture_position(kPositionContext, first, "viewer-1", nullptr);
  // A new show raises the generation, so the first exchange's answer is for a replaced document.
  const auto second = show("/docs/b.pdf");
  ASSERT_NE(first, second);
  frame_.answer_text(0, R"({"page":"5","zoom":2})");
  EXPECT_FALSE(last_page().has_value());
  EXPECT_FALSE(cached_session().has_value());
  // Nothing is recorded for a.pdf, and no UI push happens.
  EXPECT_FALSE(memory_.entry_for("/docs/a.pdf").has_value());
  EXPECT_EQ(pushes_, 0);
}

TEST_F(PositionExchange, ASecondReplyFromTheViewerIsIgnored) {
  const auto generation = show("/docs/a.pdf");
  bridge_.capture_position(kPositionContext, generation, "viewer-1", counting_continuation());
  frame_.answer_text(0, R"({"page":"3"})");
  // A second answer to the same request index is ignored: page 3 stays and the continuation does
  // not run again.
  frame_.answer_text(0, R"({"page":"6"})");
  EXPECT_EQ(last_page(), 3u);
  EXPECT_EQ(continued_, 1);
}

TEST_F(PositionExchange, WithoutAViewerLayerTheFailureIsLoggedAndTheTimerIsLeftToContinue) {
  // A bridge with no frame fails before making any request.
  ViewerBridge bridge(app_, nullptr);
  const auto generation = show("/docs/a.pdf");
  bridge.capture_position(kPositionContext, generation, std::nullopt, counting_continuation());
  // Unlike the failures that reach the frame, the continuation does not run; the journal names the
  // unreachable viewer.
  EXPECT_EQ(continued_, 0);
  EXPECT_EQ(journal_lines(),
            (std::vector<std::string>{"Lecture de la page affichée impossible : lecteur PDF intégré inaccessible"}));
}

// Opening another document while one is read: the viewer's answer and the 500 ms timer race to
// show it, and whichever comes second finds nothing left to do.
class OpeningRace : public ViewerFixture {
 protected:
  OpeningRace() {
    // Hooks the app's capture to this bridge and shows the fixture file, so there is a read
    // document whose position the next opening captures.
    app_.capture_viewer_position = position_capture(bridge_);
    show(fixture_);
  }

  std::vector<std::string>& navigations() { return shell_.fake_window("main")->fake_web_view("document")->navigations; }

  // The path is built from TARVIX_SOURCE_DIR, pointing at a one-page PDF in the source tree.
  const std::string fixture_ = std::string(TARVIX_SOURCE_DIR) + "/tests/fixtures/files/one_page.pdf";
};

// One millisecond short of the capture timeout.
constexpr std::chrono::milliseconds kJustBefore = kCaptureTimeout - std::chrono::milliseconds(1);

TEST_F(OpeningRace, TheViewerAnswerRecordsTheOldDocumentThenShowsTheNewOne) {
  const auto old_generation = memory_.session().generation;
  // Opening arms the capture timeout and posts the capture, which attaches first.
  open_document(app_, fixture_);
  EXPECT_EQ(shell_.pending_timers(), std::vector{kCaptureTimeout});
  shell_.run_posted();
  ASSERT_EQ(frame_.asked(), (std::vector<std::string>{"attach"}));
  frame_.answer_text(0, "viewer-1");
  // The answer records the old document's page; the new one is shown on the next run_posted, under
  // a higher generation.
  frame_.answer_text(1, R"({"page":"1","zoom":1})");
  shell_.run_posted();
  ASSERT_EQ(navigations().size(), 1u);
  EXPECT_GT(memory_.session().generation, old_generation);

  EXPECT_TRUE(shell_.pending_timers().empty()) << "the answer stops the timer";
  EXPECT_EQ(shell_.advance(kCaptureTimeout), 0u);
  shell_.run_posted();
  EXPECT_EQ(navigations().size(), 1u) << "the timer must not show the document a second time";
}

TEST_F(OpeningRace, TheTimerShowsTheNewDocumentWhenTheViewerNeverAnswers) {
  open_document(app_, fixture_);
  shell_.run_posted();
  ASSERT_EQ(frame_.asked(), (std::vector<std::string>{"attach"}));
  // With no answer, the new document appears only once the full timeout has passed.
  EXPECT_EQ(shell_.advance(kJustBefore), 0u);
  shell_.run_posted();
  EXPECT_TRUE(navigations().empty()) << "the viewer has the whole timeout to answer";
  EXPECT_EQ(shell_.advance(std::chrono::milliseconds(1)), 1u);
  shell_.run_posted();
  ASSERT_EQ(navigations().size(), 1u);
  // Kept to show that the late answer does not start yet another generation.
  const auto generation_after = memory_.session().generation;

  // The late answer belongs to the replaced document: recorded nowhere, shown nothing.
  frame_.answer_text(0, "viewer-1");
  frame_.answer_text(1, R"({"page":"3","zoom":2})");
  shell_.run_posted();
  EXPECT_EQ(navigations().size(), 1u);
  EXPECT_EQ(memory_.session().generation, generation_after);
  EXPECT_FALSE(last_page().has_value());
}

}  // namespace
}  // namespace tarvix::viewer
