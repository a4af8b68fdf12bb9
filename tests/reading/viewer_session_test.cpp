// Which of the viewer's answers are believed, and what they change, for one shown document.
#include "reading/viewer_session.h"

#include <gtest/gtest.h>

#include <limits>

namespace tarvix::reading {
namespace {

using std::chrono::milliseconds;

// Time zero of every scenario; each report's at_ms is added to it in milliseconds, so an at_ms of
// 5000 lands exactly five seconds after it.
const Clock::time_point kStart = Clock::time_point() + std::chrono::hours(1);

// One viewer answer: when it arrives after kStart, the page and zoom it reports (either may be
// missing), and the change apply_position_report must return for it.
struct Report {
  int at_ms;
  std::optional<std::uint32_t> page;
  std::optional<double> zoom;
  // What the answer should change; `zoom` nested: outer = changed, inner = new stored zoom.
  std::optional<std::uint32_t> changed_page;
  std::optional<std::optional<double>> changed_zoom;
};

// A document opened with a remembered page and optional zoom, then fed its reports in order
// against a single session.
struct Scenario {
  const char* name;
  std::uint32_t remembered_page;
  std::optional<double> remembered_zoom;
  std::vector<Report> reports;
};

// Expected zoom change that clears the stored zoom: the outer optional is set (a change), the
// inner is empty. A plain {} instead means no zoom change at all.
const std::optional<std::optional<double>> kZoomNone = std::optional<double>();
// Expected zoom change that stores `value` as the new zoom.
std::optional<std::optional<double>> zoom_to(double value) { return std::optional<double>(value); }

TEST(ApplyPositionReport, BelievesTheViewerOnlyOnceItHasHadTimeToRestore) {
  // The rows encode a grace of 5000 ms: at 4999 ms a differing page is still withheld, at 5000 ms
  // it is believed. Zoom answers within a small tolerance of the stored or default value (1.5004
  // against 1.5, 1.0009 against 1.0) count as equal. Page 0, zoom 0.0, NaN and negative zoom are
  // dropped. A remembered page of 1 leaves nothing to wait for, so page 1 at 0 ms is written at
  // once.
  const Scenario scenarios[] = {
      {"remembered page and zoom are waited for",
       40,
       1.5,
       {
           {0, 1, 1.0, {}, {}},
           {900, 1, 1.0, {}, {}},
           {1500, 40, {}, 40, {}},
           {1600, {}, 1.5004, {}, {}},  // settles the zoom target; within the tolerance of what is stored
           {1700, 41, 1.75, 41, zoom_to(1.75)},
       }},
      {"a page the viewer never reaches is believed after the grace",
       40,
       {},
       {
           {0, 1, {}, {}, {}},
           {4999, 1, {}, {}, {}},
           {5000, 1, {}, 1, {}},
           {5100, 1, {}, {}, {}},  // the same page again writes nothing
       }},
      {"the grace counts from the first differing answer",
       12,
       {},
       {
           {0, 3, {}, {}, {}},
           {3000, 4, {}, {}, {}},
           {5000, 4, {}, 4, {}},
       }},
      {"a zoom the viewer never reaches is believed after the grace",
       1,
       2.0,
       {
           {0, 1, 1.0, 1, {}},
           {5000, {}, 1.0, {}, zoom_to(1.0)},  // opened with a zoom: even the default is stored
           {6000, {}, 1.0003, {}, {}},
           {7000, {}, 1.3, {}, zoom_to(1.3)},
       }},
      {"a document without entry keeps the viewer's default out of the memory",
       0,
       {},
       {
           {0, 1, 1.0, 1, {}},
           {1000, 1, 1.0, {}, {}},
           {2000, 1, 1.25, {}, zoom_to(1.25)},
           {3000, 1, 1.2505, {}, {}},
           {4000, 1, 1.0009, {}, kZoomNone},
           {5000, 2, 1.0, 2, {}},
       }},
      {"unusable parts of an answer are ignored",
       0,
       {},
       {
           {0, 0, 0.0, {}, {}},
           {10, {}, std::numeric_limits<double>::quiet_NaN(), {}, {}},
           {20, {}, -1.0, {}, {}},
           {30, 5, 1.0, 5, {}},
       }},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    ViewerSession session;
    // Every scenario uses this path, which the returned change must carry.
    reset_viewer_session(session, "/d/doc.pdf", s.remembered_page, s.remembered_zoom);
    for (const Report& r : s.reports) {
      SCOPED_TRACE("answer at " + std::to_string(r.at_ms) + " ms");
      // Passing the session's own generation marks the answer as belonging to the document just
      // reset; "S1" is the devtools session the answer came through.
      auto change = apply_position_report(session, session.generation, "S1", PositionReport{r.zoom, r.page},
                                          kStart + milliseconds(r.at_ms));
      // A change is expected exactly when a page or zoom change is listed; otherwise the call must
      // return an empty optional.
      const bool expect_change = r.changed_page || r.changed_zoom;
      ASSERT_EQ(change.has_value(), expect_change);
      if (change) {
        EXPECT_EQ(change->path, "/d/doc.pdf");
        EXPECT_EQ(change->page, r.changed_page);
        EXPECT_EQ(change->zoom, r.changed_zoom);
      }
      EXPECT_EQ(session.devtools_session, "S1");
    }
  }
}

TEST(ResetViewerSession, StartsANewGenerationWithRestoreTargets) {
  struct Case {
    const char* name;
    std::uint32_t page;
    std::optional<double> zoom;
    RestoreStage page_stage;
    RestoreStage zoom_stage;
  };
  // Page 0 and page 1 both leave the page settled, since there is nothing to restore; from page 2
  // on the page restore is pending. Any zoom makes the zoom restore pending.
  const Case cases[] = {
      {"no entry", 0, {}, RestoreStage::Settled, RestoreStage::Settled},
      {"page 1", 1, {}, RestoreStage::Settled, RestoreStage::Settled},
      {"page 2", 2, {}, RestoreStage::Pending, RestoreStage::Settled},
      {"zoom only", 1, 0.5, RestoreStage::Settled, RestoreStage::Pending},
      {"page and zoom", 12, 1.25, RestoreStage::Pending, RestoreStage::Pending},
  };
  // The session starts with leftovers from an earlier document so the test can see each reset
  // clear them.
  ViewerSession session;
  session.devtools_session = "old";
  session.query_started_at = kStart;
  session.last_page = 7;
  session.default_zoom = 1.0;
  std::uint64_t generation = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_viewer_session(session, c.name, c.page, c.zoom);
    // Each reset raises the generation by one; a fresh session starts at 0, so the first reset
    // gives 1.
    EXPECT_EQ(session.generation, ++generation);
    EXPECT_EQ(session.shown_path, c.name);
    EXPECT_EQ(session.page_target, c.page);
    EXPECT_EQ(session.page_restore.stage, c.page_stage);
    EXPECT_EQ(session.zoom_restore.stage, c.zoom_stage);
    EXPECT_EQ(session.stored_zoom, c.zoom);
    EXPECT_EQ(session.opened_with_zoom, c.zoom.has_value());
    // All four per-document leftovers are cleared by every reset.
    EXPECT_FALSE(session.devtools_session || session.query_started_at || session.last_page || session.default_zoom);
    // Refilled so the next reset has a page to clear.
    session.last_page = 3;
  }
}

TEST(ApplyPositionReport, AnswersForAnEarlierDocumentChangeNothing) {
  ViewerSession session;
  reset_viewer_session(session, "/d/old.pdf", 0, {});
  const std::uint64_t old_generation = session.generation;
  reset_viewer_session(session, "/d/new.pdf", 0, {});
  session.query_started_at = kStart;
  session.devtools_session = "current";
  const ViewerSession before = session;
  // An answer tagged with the earlier generation returns nothing and touches no field, not even
  // the devtools session.
  EXPECT_FALSE(apply_position_report(session, old_generation, "late", PositionReport{1.5, 9}, kStart));
  EXPECT_EQ(session.devtools_session, before.devtools_session);
  EXPECT_EQ(session.query_started_at, before.query_started_at);
  EXPECT_EQ(session.last_page, before.last_page);
}

TEST(ApplyPositionReport, AFailedExchangeOnlyClearsTheQueryAndTheSession) {
  ViewerSession session;
  reset_viewer_session(session, "/d/doc.pdf", 0, {});
  session.query_started_at = kStart;
  session.devtools_session = "S1";
  session.last_page = 4;
  // A missing devtools session means the exchange failed: the pending query and the session are
  // dropped, but the last believed page stays.
  EXPECT_FALSE(apply_position_report(session, session.generation, std::nullopt, PositionReport{}, kStart));
  EXPECT_FALSE(session.query_started_at);
  EXPECT_FALSE(session.devtools_session);
  EXPECT_EQ(session.last_page, 4u);
}

TEST(ApplyPositionReport, NothingIsWrittenBeforeADocumentIsShown) {
  ViewerSession session;
  // Generation 0 equals that of a session never reset, so the answer is not discarded as stale.
  EXPECT_FALSE(apply_position_report(session, 0, "S1", PositionReport{1.5, 3}, kStart));
  EXPECT_EQ(session.last_page, 3u);  // believed, but there is no document to remember it for
  EXPECT_EQ(session.devtools_session, "S1");
}

}  // namespace
}  // namespace tarvix::reading
