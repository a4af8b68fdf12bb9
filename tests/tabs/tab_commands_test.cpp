/*
 * Tests of the tab commands, sent through the dispatcher or called directly, against hooks that
 * only record what they were asked: to open a document, to show one, or to ask the page to leave
 * an editing mode. The show hook does what a successful showing would do. That lets each test
 * judge closing and selecting by what they leave behind: the tab list, the current document, the
 * revision and the count of UI pushes. Table cases clear the list first, so their ids start again
 * at 1.
 */
#include "tabs/tab_commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/app_fixture.h"
#include "tabs/tab_list.h"

namespace tarvix::tabs {
namespace {

using Kind = fake::RecordingResponder::Kind;

class TabCommands : public testing::AppFixture {
 protected:
  TabCommands() {
    // Opening only records the path and neither changes the list nor pushes, so opened_ alone
    // shows that a document was asked for.
    hooks_.open_document = [this](App&, const std::string& path) { opened_.push_back(path); };
    hooks_.show_document = [this](App& app, const std::string& path) {
      shown_.push_back(path);
      // What a successful showing leaves behind: its tab active, the current document, a new revision.
      app.tabs.tab_list.with([&](TabList& list) { activate_tab_for_path(list, path); });
      app.state.current_document.set(std::filesystem::path(path));
      app.state.bump_revision();
      app.push_ui_state();
    };
    // `next` is what the page is told to do once it has left: "onglet:<id>" for a selection and
    // "fermer:<id>" for a close, as the tests below expect.
    hooks_.emit_leave_editor = [this](App&, const std::string& next) { leave_requests_.push_back(next); };
    // Tests that call close_tab or next_tab directly pass hooks_ themselves; the command tests
    // reach these hooks through the registry.
    register_tab_commands(registry_, hooks_);
  }

  // Tabs for the paths, the one at `active_index` shown.
  void open_tabs(std::vector<std::string> paths, std::size_t active_index) {
    // Showing every path in order gives ids 1, 2, 3 and so on, and the extra showing makes the
    // chosen one active.
    for (const auto& path : paths) hooks_.show_document(app_, path);
    hooks_.show_document(app_, paths[active_index]);
    // Clearing shown_ and pushes_ leaves only what the test's own call causes. The revision is not
    // reset, so tests read it before their call.
    shown_.clear();
    pushes_ = 0;
  }

  void enter_editor(EditorKind kind) { state_.editor_kind.set(static_cast<std::uint8_t>(kind)); }

  std::vector<std::uint64_t> ids() {
    std::vector<std::uint64_t> result;
    for (const Tab& tab : app_.tabs.tab_list.get().tabs) result.push_back(tab.id);
    return result;
  }

  // Tab commands reply null on success. call returns nullptr for a command the registry does not
  // know, and the assertion turns that into a failure.
  void expect_null_reply(const std::string& name, const std::string& args) {
    auto reply = call(name, args, registry_);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->kind(), Kind::Json);
    EXPECT_EQ(reply->text(), "null");
  }

  TabHooks hooks_;
  CommandRegistry registry_;
  std::vector<std::string> opened_;
  std::vector<std::string> shown_;
  std::vector<std::string> leave_requests_;
};

// Closing tab 2 and then opening another file gives id 4, not 2, because ids only grow.
TEST_F(TabCommands, IdsAreNeverGivenTwice) {
  open_tabs({"/d/a.pdf", "/d/b.pdf", "/d/c.pdf"}, 2);
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{1, 2, 3}));
  expect_null_reply("close_tab_request", R"({"id": 2})");
  hooks_.show_document(app_, "/d/d.pdf");
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{1, 3, 4}));
}

TEST_F(TabCommands, ClosingPicksTheFollowingTabOrTheNewLast) {
  struct Case {
    const char* name;
    std::size_t active_index;
    std::uint64_t closed;
    std::vector<std::uint64_t> remaining;
    std::optional<std::uint64_t> active;
    std::vector<std::string> shown;
    int pushes;
  };
  // Tabs a, b and c have ids 1, 2 and 3. Closing the active tab shows the tab after it, or the new
  // last tab when it was the last. Every case expects exactly one push. The revision grows by one
  // per document shown, since the show hook bumps it.
  const Case cases[] = {
      {"active first shows the second", 0, 1, {2, 3}, 2, {"/d/b.pdf"}, 1},
      {"active middle shows the one after it", 1, 2, {1, 3}, 3, {"/d/c.pdf"}, 1},
      {"active last shows the new last", 2, 3, {1, 2}, 2, {"/d/b.pdf"}, 1},
      {"inactive tab: only the list changes", 0, 3, {1, 2}, 1, {}, 1},
      {"unknown id: nothing but a push", 1, 99, {1, 2, 3}, 2, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting the list makes ids start at 1 again for each case.
    app_.tabs.tab_list.set({});
    open_tabs({"/d/a.pdf", "/d/b.pdf", "/d/c.pdf"}, c.active_index);
    const std::uint64_t revision = state_.revision.get();
    close_tab(app_, hooks_, c.closed);
    EXPECT_EQ(ids(), c.remaining);
    EXPECT_EQ(app_.tabs.tab_list.get().active, c.active);
    EXPECT_EQ(shown_, c.shown);
    EXPECT_TRUE(opened_.empty());  // the closed document's position is not recorded again
    EXPECT_EQ(pushes_, c.pushes);
    EXPECT_EQ(state_.revision.get(), revision + c.shown.size());
  }
}

// Closing the only tab navigates the document view back to index.html and resets the window title.
// last_id stays 1, so the next tab gets 2.
TEST_F(TabCommands, ClosingTheOnlyTabShowsTheHomePage) {
  auto& window = make_main_window();
  window.set_title("rapport.pdf – Tarvix");
  open_tabs({"/d/rapport.pdf"}, 0);
  const std::uint64_t revision = state_.revision.get();
  expect_null_reply("close_tab_request", R"({"id": 1})");
  EXPECT_TRUE(app_.tabs.tab_list.get().tabs.empty());
  EXPECT_FALSE(app_.tabs.tab_list.get().active.has_value());
  EXPECT_FALSE(state_.current_document.get().has_value());
  EXPECT_EQ(state_.revision.get(), revision + 1);
  EXPECT_EQ(window.fake_web_view("document")->navigations,
            std::vector<std::string>{"tarvix-app://localhost/index.html"});
  EXPECT_EQ(window.title, "Tarvix");
  EXPECT_EQ(pushes_, 1);
  EXPECT_EQ(app_.tabs.tab_list.get().last_id, 1u);  // the id stays used
}

// The same close with no main window still clears the current document and pushes once.
TEST_F(TabCommands, ClosingTheOnlyTabWithoutAWindowStillClearsTheState) {
  open_tabs({"/d/rapport.pdf"}, 0);
  close_tab(app_, hooks_, 1);
  EXPECT_FALSE(state_.current_document.get().has_value());
  EXPECT_EQ(pushes_, 1);
}

TEST_F(TabCommands, SelectingInAnEditingModeAsksThePageToLeaveFirst) {
  struct Case {
    const char* name;
    EditorKind kind;
  };
  const Case cases[] = {{"annotate", EditorKind::Annotate}, {"redact", EditorKind::Redact},
                        {"edit lines", EditorKind::TextEdit}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app_.tabs.tab_list.set({});
    leave_requests_.clear();
    open_tabs({"/d/a.pdf", "/d/b.pdf"}, 0);
    // In any editing mode a selection only sends "onglet:2". The active tab and the pushes are
    // left as they were.
    enter_editor(c.kind);
    expect_null_reply("select_tab", R"({"id": 2})");
    EXPECT_EQ(leave_requests_, std::vector<std::string>{"onglet:2"});
    EXPECT_TRUE(opened_.empty());
    EXPECT_EQ(app_.tabs.tab_list.get().active, 1u);  // nothing changes until the page leaves
    EXPECT_EQ(pushes_, 0);
  }
}

TEST_F(TabCommands, SelectingWhileReadingOpensTheTabsDocument) {
  open_tabs({"/d/a.pdf", "/d/b.pdf"}, 0);
  // In reading mode the tab's document goes through the open hook, not the show hook.
  expect_null_reply("select_tab", R"({"id": 2})");
  EXPECT_EQ(opened_, std::vector<std::string>{"/d/b.pdf"});
  EXPECT_TRUE(leave_requests_.empty());

  // The largest 64-bit id names no tab, so nothing more is opened; one push is counted over both
  // calls.
  expect_null_reply("select_tab", R"({"id": 18446744073709551615})");  // no such tab
  EXPECT_EQ(opened_.size(), 1u);
  EXPECT_EQ(pushes_, 1);
}

TEST_F(TabCommands, ClosingRequestsDependOnModeAndActiveTab) {
  struct Case {
    const char* name;
    EditorKind kind;
    std::uint64_t closed;
    std::vector<std::string> leave_requests;
    std::vector<std::uint64_t> remaining;
  };
  // Only the active tab, closed while editing, waits for the page ("fermer:1"). Another tab closes
  // at once in any mode, and so does the active tab while reading.
  const Case cases[] = {
      {"active tab while redacting: the page leaves first", EditorKind::Redact, 1, {"fermer:1"}, {1, 2}},
      {"other tab while redacting: closed at once", EditorKind::Redact, 2, {}, {1}},
      {"other tab while annotating: closed at once", EditorKind::Annotate, 2, {}, {1}},
      {"active tab while reading: closed at once", EditorKind::None, 1, {}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app_.tabs.tab_list.set({});
    // Each case starts in reading mode, whatever the previous case entered.
    state_.editor_kind.set(static_cast<std::uint8_t>(EditorKind::None));
    leave_requests_.clear();
    open_tabs({"/d/a.pdf", "/d/b.pdf"}, 0);
    enter_editor(c.kind);
    expect_null_reply("close_tab_request", "{\"id\": " + std::to_string(c.closed) + "}");
    EXPECT_EQ(leave_requests_, c.leave_requests);
    EXPECT_EQ(ids(), c.remaining);
  }
}

TEST_F(TabCommands, NextTabCommandTakesAnyStep) {
  struct Case {
    const char* name;
    const char* args;
    std::vector<std::string> opened;
  };
  // Tab a (index 0) is active. A step of 3 lands on a itself, so nothing is opened. 2^63−1 is 1
  // mod 3, and −2^63 is also 1 in the wrapping modulo, so both open b. No step pushes.
  const Case cases[] = {
      {"forward", R"({"step": 1})", {"/d/b.pdf"}},
      {"backward from the first selects the last", R"({"step": -1})", {"/d/c.pdf"}},
      {"a whole turn does nothing", R"({"step": 3})", {}},
      {"largest step", R"({"step": 9223372036854775807})", {"/d/b.pdf"}},
      {"smallest step", R"({"step": -9223372036854775808})", {"/d/b.pdf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app_.tabs.tab_list.set({});
    opened_.clear();
    open_tabs({"/d/a.pdf", "/d/b.pdf", "/d/c.pdf"}, 0);
    expect_null_reply("next_tab", c.args);
    EXPECT_EQ(opened_, c.opened);
    EXPECT_EQ(pushes_, 0);
  }
}

TEST_F(TabCommands, NextTabInAnEditingModeAsksThePageToLeave) {
  // From the last tab a step of 1 wraps to tab 1, which in an editing mode becomes the request
  // "onglet:1".
  open_tabs({"/d/a.pdf", "/d/b.pdf", "/d/c.pdf"}, 2);
  enter_editor(EditorKind::TextEdit);
  next_tab(app_, hooks_, 1);
  EXPECT_EQ(leave_requests_, std::vector<std::string>{"onglet:1"});
  EXPECT_TRUE(opened_.empty());
}

// With no active tab there is no position to step from, so nothing is opened, requested or pushed.
TEST_F(TabCommands, NextTabWithoutAnActiveTabDoesNothing) {
  open_tabs({"/d/a.pdf", "/d/b.pdf"}, 0);
  app_.tabs.tab_list.with([](TabList& list) { list.active.reset(); });
  next_tab(app_, hooks_, 1);
  EXPECT_TRUE(opened_.empty());
  EXPECT_TRUE(leave_requests_.empty());
  EXPECT_EQ(pushes_, 0);
}

TEST_F(TabCommands, BadArgumentsAreRefusedBeforeAnythingRuns) {
  open_tabs({"/d/a.pdf", "/d/b.pdf"}, 0);
  struct Case {
    const char* name;
    const char* command;
    const char* args;
  };
  // An id must be an unsigned integer and a step a signed 64-bit integer, so -1, a missing id,
  // 2^63 and 1.5 all get error replies. The list stays as it was.
  const Case cases[] = {
      {"negative id", "select_tab", R"({"id": -1})"},
      {"missing id", "close_tab_request", "{}"},
      {"step beyond the 64-bit range", "next_tab", R"({"step": 9223372036854775808})"},
      {"fractional step", "next_tab", R"({"step": 1.5})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = call(c.command, c.args, registry_);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->kind(), Kind::Error);
  }
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{1, 2}));
}

// With every hook empty, selecting and closing still update the list: tab 1 goes and tab 2 ends up
// active.
TEST_F(TabCommands, UnwiredHooksLeaveTheListConsistent) {
  TabHooks none;
  open_tabs({"/d/a.pdf", "/d/b.pdf"}, 0);
  request_select_tab(app_, none, 2);
  close_tab(app_, none, 1);
  EXPECT_EQ(ids(), std::vector<std::uint64_t>{2});
  EXPECT_EQ(app_.tabs.tab_list.get().active, 2u);
}

}  // namespace
}  // namespace tarvix::tabs
