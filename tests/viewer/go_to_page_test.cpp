// Moving the viewer to a page: one request in a known session, one retry with a fresh attach when
// the cached session is stale, and the journal lines of the ways it fails.
#include "viewer/go_to_page.h"

#include <gtest/gtest.h>

#include "viewer/viewer_fixture.h"

namespace tarvix::viewer {
namespace {

using testing::ViewerFrameError;
using testing::ViewerFixture;

// Drives go_to_page through the fixture's fake viewer frame, main-loop shell and reading memory,
// checking which requests reach the frame, which session ends up cached and which journal lines
// are written. Each test shows a document to get a generation, calls go_to_page, then runs the
// posted work with run_posted before answering requests by their index. A stale-session answer
// leads to a second posted step that attaches and sends the page again with the fresh session.
class GoToPage : public ViewerFixture {};

TEST_F(GoToPage, AValidCachedSessionSendsOneRequestAndKeepsTheSession) {
  const auto generation = show("/docs/a.pdf");
  go_to_page(bridge_, generation, "viewer-1", 12, true);
  EXPECT_TRUE(frame_.asked().empty()) << "the exchange runs from the main loop";
  shell_.run_posted();
  ASSERT_EQ(frame_.asked(), (std::vector<std::string>{"page viewer-1 12"}));
  // Answering request 0 with success keeps the session it was sent with and writes no journal
  // line.
  frame_.answer_done(0, true);
  EXPECT_EQ(cached_session(), "viewer-1");
  EXPECT_TRUE(journal_lines().empty());
  EXPECT_FALSE(last_page().has_value()) << "the page reaches the memory through the poll only";
}

TEST_F(GoToPage, AStaleCachedSessionIsRetriedOnceWithAFreshAttach) {
  const auto generation = show("/docs/a.pdf");
  go_to_page(bridge_, generation, "old", 2, true);
  shell_.run_posted();
  // The stale answer does not attach at once: the retry is posted, so a second run_posted is
  // needed before the attach appears.
  frame_.answer_failure(0, ViewerFrameError::StaleSession);
  shell_.run_posted();
  ASSERT_EQ(frame_.asked(), (std::vector<std::string>{"page old 2", "attach"}));
  // The attach answer sends the page request again at once, with the fresh session and the same
  // page 2.
  frame_.answer_text(1, "viewer-2");
  ASSERT_EQ(frame_.asked(), (std::vector<std::string>{"page old 2", "attach", "page viewer-2 2"}));
  frame_.answer_done(2, true);
  EXPECT_EQ(cached_session(), "viewer-2");
  // The attach note is the only line; the retried stale failure writes nothing of its own.
  EXPECT_EQ(journal_lines(), (std::vector<std::string>{"lecteur PDF rattaché"}));
}

TEST_F(GoToPage, FailedExchangesEndWithTheirJournalLines) {
  struct Case {
    const char* name;
    std::optional<std::string> cached;
    bool retry_allowed;
    bool refuse_to_send;
    std::vector<std::string> asked;
    std::vector<std::string> journal;
  };
  // Every row where the viewer cannot be reached ends with the same bookmark line; a refused send
  // writes a DevTools line before it.
  const Case cases[] = {
      {"no viewer, nothing cached", std::nullopt, true, false, {"attach"}, {"marque-page : lecteur injoignable"}},
      {"stale session, retry finds no viewer", "old", true, false, {"page old 5", "attach"},
       {"marque-page : lecteur injoignable"}},
      {"stale session, retry not allowed", "old", false, false, {"page old 5"}, {"marque-page : lecteur injoignable"}},
      {"the request cannot be sent", "viewer-1", false, true, {},
       {"DevTools go_to_page : vue document absente", "marque-page : lecteur injoignable"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The journal, requests and refusal are reset for each row, so the lines and requests checked
    // belong to that row alone.
    std::filesystem::remove(journal_path_);
    frame_.requests.clear();
    frame_.refuse_to_send.reset();
    // The refusal's text is what the journal shows after the DevTools prefix.
    if (c.refuse_to_send) frame_.refuse_to_send = testing::ViewerFrameFailure{ViewerFrameError::NoViewer, "vue document absente"};
    const auto generation = show("/docs/a.pdf");
    // A session kept before the call lets the last check show that no failure overwrites or clears
    // it.
    memory_.keep_devtools_session(generation, "kept");
    go_to_page(bridge_, generation, c.cached, 5, c.retry_allowed);
    // Every request that comes is answered by failure; retries are posted again.
    for (std::size_t answered = 0; answered < 4; ++answered) {
      // Four rounds cover the longest row (page, then attach) with room to spare; a round with no
      // new request answers nothing.
      shell_.run_posted();
      if (answered < frame_.requests.size()) {
        // Attach fails with NoViewer and page with StaleSession, so a page failure retries when
        // allowed and the attach failure ends the exchange.
        frame_.answer_failure(answered, frame_.requests[answered].kind == "attach" ? ViewerFrameError::NoViewer
                                                                                   : ViewerFrameError::StaleSession);
      }
    }
    EXPECT_EQ(frame_.asked(), c.asked);
    EXPECT_EQ(journal_lines(), c.journal);
    EXPECT_EQ(cached_session(), "kept") << "a failed exchange leaves the cached session alone";
  }
}

TEST_F(GoToPage, AViewerWithoutPagesTakesNothingButKeepsItsSession) {
  const auto generation = show("/docs/a.pdf");
  go_to_page(bridge_, generation, "viewer-1", 3, true);
  shell_.run_posted();
  // Done with false means the request went through but the page did not move: journalled as
  // without effect, the session kept, and no retry.
  frame_.answer_done(0, false);
  EXPECT_EQ(journal_lines(), (std::vector<std::string>{"lecteur PDF : go_to_page sans effet"}));
  EXPECT_EQ(cached_session(), "viewer-1");
  EXPECT_EQ(frame_.requests.size(), 1u);
}

TEST_F(GoToPage, ASuccessForADocumentNoLongerShownStoresNoSession) {
  const auto generation = show("/docs/a.pdf");
  go_to_page(bridge_, generation, std::nullopt, 4, true);
  shell_.run_posted();
  // With nothing cached, request 0 is the attach; its answer sends the page request as request 1.
  frame_.answer_text(0, "viewer-1");
  // Showing b.pdf moves to a new generation, so the success that follows belongs to a document no
  // longer shown and caches nothing.
  show("/docs/b.pdf");
  frame_.answer_done(1, true);
  EXPECT_FALSE(cached_session().has_value());
}

TEST_F(GoToPage, PagesBeyondTheDocumentAreSentAsTheyAre) {
  const auto generation = show("/docs/a.pdf");
  // Both 0 and 4294967295, the largest 32-bit value, go out unchanged; with retry off each call
  // makes one request.
  for (std::uint32_t page : {0u, 4294967295u}) {
    go_to_page(bridge_, generation, "viewer-1", page, false);
    shell_.run_posted();
  }
  EXPECT_EQ(frame_.asked(), (std::vector<std::string>{"page viewer-1 0", "page viewer-1 4294967295"}));
}

class GoToPageWithoutDocumentView : public testing::AppFixture {};

TEST_F(GoToPageWithoutDocumentView, DoesNothing) {
  testing::FakeViewerFrame frame;
  // On the bare AppFixture, with generation 1 never produced by a show, go_to_page posts no work:
  // run_posted reports 0 tasks and the frame sees no request.
  ViewerBridge bridge(app_, &frame);
  go_to_page(bridge, 1, "viewer-1", 2, true);
  EXPECT_EQ(shell_.run_posted(), 0u);
  EXPECT_TRUE(frame.requests.empty());
}

}  // namespace
}  // namespace tarvix::viewer
