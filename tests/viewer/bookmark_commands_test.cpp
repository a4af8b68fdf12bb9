// The bar's bookmark commands through the real dispatcher: the bookmark follows the page being
// read, and going to it moves the viewer there.
#include "viewer/bookmark_commands.h"

#include <gtest/gtest.h>

#include "viewer/viewer_fixture.h"

namespace tarvix::reading {
namespace {

using testing::ViewerFixture;

// Each test builds a new fixture, so this registry starts empty and gets the bookmark commands,
// bound to the fixture's bridge, before any call.
class BookmarkCommands : public ViewerFixture {
 protected:
  BookmarkCommands() { register_bookmark_commands(registry_, bridge_); }

  // The viewer reported `page` for the shown document.
  void report_page(std::uint64_t generation, std::uint32_t page) {
    // The report carries only a page, with no zoom. It is recorded under the shown generation and
    // the viewer "viewer-1", the session later seen in frame requests.
    memory_.record_viewer_position(generation, "viewer-1", PositionReport{std::nullopt, page}, Clock::now());
  }

  // The bookmark commands reply JSON null whether or not they acted, so the tests judge their
  // effect by memory, journal, pushes and frame requests.
  void expect_null_reply(const std::string& command) {
    auto reply = call(command, "{}", registry_);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->kind(), fake::RecordingResponder::Kind::Json);
    EXPECT_EQ(reply->text(), "null");
  }

  CommandRegistry registry_;
};

TEST_F(BookmarkCommands, ToggleSetsThenClearsTheBookmarkOnTheReportedPage) {
  const auto generation = show("/docs/a.pdf");
  report_page(generation, 4);
  const int pushes_before = pushes_;

  expect_null_reply("toggle_bookmark");
  EXPECT_EQ(memory_.entry_for("/docs/a.pdf")->bookmark, 4u);
  expect_null_reply("toggle_bookmark");
  EXPECT_FALSE(memory_.entry_for("/docs/a.pdf")->bookmark.has_value());
  // Clearing the bookmark leaves the reading page at 4.
  EXPECT_EQ(memory_.entry_for("/docs/a.pdf")->page, 4u);

  const auto lines = journal_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "marque-page : Some(4)");
  EXPECT_EQ(lines.back(), "marque-page : None");
  // Each toggle that changes the bookmark pushes the UI state once: two toggles, two pushes.
  EXPECT_EQ(pushes_, pushes_before + 2);
}

TEST_F(BookmarkCommands, DoNothingOutsideReadingOrBeforeAPageIsKnown) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  // Each case leaves the commands without a usable page: none reported, the editor in annotation
  // mode, or no current document.
  const Case cases[] = {
      {"no page reported yet", [] {}},
      {"annotation mode", [this] { state_.editor_kind.set(static_cast<std::uint8_t>(EditorKind::Annotate)); }},
      {"home page", [this] { state_.current_document.set(std::nullopt); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The annotation case leaves the editor kind set, so each round resets it first.
    state_.editor_kind.set(static_cast<std::uint8_t>(EditorKind::None));
    const auto generation = show("/docs/" + std::string(c.name) + ".pdf");
    // Only the first case skips the page report, so the other two do nothing for their own reason.
    if (std::string(c.name) != "no page reported yet") report_page(generation, 3);
    c.arrange();
    const int pushes_before = pushes_;
    expect_null_reply("toggle_bookmark");
    expect_null_reply("go_to_bookmark");
    // Posted work is flushed, so a page request that go_to_bookmark queued would appear in the
    // frame's requests.
    shell_.run_posted();
    EXPECT_FALSE(memory_.bookmark_of("/docs/" + std::string(c.name) + ".pdf").has_value());
    EXPECT_EQ(pushes_, pushes_before);
    EXPECT_TRUE(frame_.requests.empty());
  }
}

TEST_F(BookmarkCommands, GoToBookmarkMovesTheViewerToTheBookmarkedPage) {
  const auto generation = show("/docs/a.pdf");
  report_page(generation, 2);
  expect_null_reply("toggle_bookmark");
  // The reading page moves to 7 after page 2 is bookmarked, so the jump must use the bookmark.
  report_page(generation, 7);

  expect_null_reply("go_to_bookmark");
  shell_.run_posted();
  ASSERT_EQ(frame_.asked(), (std::vector<std::string>{"page viewer-1 2"}));
  frame_.answer_done(0, true);
  // After the viewer answers, the fixture expects "viewer-1" as the cached session.
  EXPECT_EQ(cached_session(), "viewer-1");
}

TEST_F(BookmarkCommands, GoToBookmarkWithoutBookmarkAsksNothing) {
  const auto generation = show("/docs/a.pdf");
  report_page(generation, 5);
  expect_null_reply("go_to_bookmark");
  shell_.run_posted();
  EXPECT_TRUE(frame_.requests.empty());
}

}  // namespace
}  // namespace tarvix::reading
