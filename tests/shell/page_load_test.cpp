/*
 * Tests three parts of the shell that react to the web views. editor_kind_for_url maps a URL to
 * the editing page it shows. handle_page_load, on a finished load of the document view, clears
 * editing state, moves keyboard focus, writes timing lines to the journal and pushes the ui state.
 * handle_window_event handles close, resize and scale events on a fake window. The load helper
 * sends a platform::PageLoad for the main window, by default a finished load in the document view,
 * while pushes_ and the journal come from the shared app fixture.
 */
#include "shell/page_load.h"

#include <gtest/gtest.h>

#include <regex>

#include "shell/leave_watch.h"
#include "shell/window_events.h"
#include "support/app_fixture.h"

namespace tarvix::shell {
namespace {

TEST(EditorKindForUrl, ViewerPageWithItsQuery) {
  struct Case {
    const char* url;
    EditorKind kind;
  };
  // Only the exact viewer path counts, case included. Its query must be absent, empty, or exactly
  // tarvix=caviardage or tarvix=modification, and a fragment may follow. An extra parameter such
  // as &x=1 falls back to Annotate. A viewer path inside a fragment, another path or a file URL
  // gives None.
  const Case cases[] = {
      {"tarvix-app://localhost/pdfjs/web/viewer.html?tarvix=caviardage", EditorKind::Redact},
      {"tarvix-app://localhost/pdfjs/web/viewer.html?tarvix=caviardage#page=2", EditorKind::Redact},
      {"tarvix-app://localhost/pdfjs/web/viewer.html?tarvix=caviardage&x=1", EditorKind::Annotate},
      {"tarvix-app://localhost/pdfjs/web/viewer.html?tarvix=modification", EditorKind::TextEdit},
      {"tarvix-app://localhost/pdfjs/web/viewer.html", EditorKind::Annotate},
      {"tarvix-app://localhost/pdfjs/web/viewer.html?", EditorKind::Annotate},
      {"tarvix-app://localhost/pdfjs/web/Viewer.html?tarvix=caviardage", EditorKind::None},
      {"tarvix-app://localhost/index.html", EditorKind::None},
      {"file:///home/a/doc.pdf#page=3", EditorKind::None},
      {"tarvix-app://localhost/x.html#pdfjs/web/viewer.html", EditorKind::None},
      {"", EditorKind::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(editor_kind_for_url(c.url), c.kind);
  }
}

class PageLoad : public testing::AppFixture {
 protected:
  void load(const std::string& url, bool finished = true, const std::string& web_view = "document") {
    handle_page_load(app_, platform::PageLoad{"main", web_view, finished, url});
  }
};

TEST_F(PageLoad, OnlyFinishedLoadsOfTheDocumentViewCount) {
  // The flag is set beforehand so that a counted load would show up by clearing it.
  state_.editor_unsaved.set(true);
  // An unfinished load and a load in the chrome view are both ignored: no reset, no push and no
  // journal line.
  load("tarvix-app://localhost/pdfjs/web/viewer.html", false);
  load("tarvix-app://localhost/pdfjs/web/viewer.html", true, "chrome");
  EXPECT_TRUE(state_.editor_unsaved.get());
  EXPECT_EQ(pushes_, 0);
  EXPECT_TRUE(journal_lines().empty());
}

TEST_F(PageLoad, ADocumentShownTakesTheKeys) {
  auto& window = make_main_window();
  auto& document = static_cast<fake::FakeWebView&>(*window.web_view("document"));
  // Only finished document-view loads of a file, with or without a fragment, focus the document
  // view. The home page after a document, an editing page and the bar's page do not.
  struct Case {
    const char* name;
    const char* url;
    bool finished;
    const char* view;
    int focused;
  } cases[] = {
      {"the reader's load of a file", "file:///home/a/doc.pdf", true, "document", 1},
      {"the same file at a page", "file:///home/a/doc.pdf#page=3", true, "document", 1},
      {"a load still running", "file:///home/a/doc.pdf", false, "document", 0},
      {"the home page after a document", "tarvix-app://localhost/index.html", true, "document", 0},
      {"an editing page", "tarvix-app://localhost/pdfjs/web/viewer.html?tarvix=caviardage", true, "document", 0},
      {"the bar's page", "tarvix-app://localhost/nocturne.html", true, "chrome", 0},
  };
  // A document has been shown: the home page comes back as the last tab closes.
  state_.bump_revision();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This is reset per case so the count reflects only this load's focus requests.
    document.focused = 0;
    load(c.url, c.finished, c.view);
    EXPECT_EQ(document.focused, c.focused);
  }
  // A view that refuses the focus changes nothing else of the load.
  document.fail_focus = true;
  // Even when focusing fails, the load still pushes the ui state once.
  const int pushes = pushes_;
  load("file:///home/a/doc.pdf");
  EXPECT_EQ(pushes_, pushes + 1);
}

// At start-up without a document the window's keys go to the home page, where Ctrl+O opens a
// file: before, they went nowhere until the user clicked in the window.
TEST_F(PageLoad, TheHomePageTheWindowStartsWithTakesTheKeys) {
  auto& window = make_main_window();
  auto& document = static_cast<fake::FakeWebView&>(*window.web_view("document"));
  struct Case {
    const char* name;
    bool document_shown_before;
    std::vector<int> focused;  // the focus requests after each of two home-page loads
  } cases[] = {
      {"start-up on the home page, then the last tab closed", false, {1, 1}},
      {"start-up with a document, the home page after its tab closed", true, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new process: nothing loaded yet.
    state_.ready_logged.set(false);
    if (c.document_shown_before) state_.bump_revision();
    document.focused = 0;
    std::vector<int> focused;
    // focused holds running totals after each load. So {1, 1} means only the first home-page load
    // asked for focus, and {0, 0} means that once a document had been shown (revision bumped)
    // neither load did.
    for (int i = 0; i < 2; ++i) {
      load("tarvix-app://localhost/index.html");
      focused.push_back(document.focused);
    }
    EXPECT_EQ(focused, c.focused);
  }
}

TEST_F(PageLoad, ReadyLineOnceAtTheFirstHomePage) {
  // Two home-page loads give a single ready line, but each load pushes the ui state.
  load("tarvix-app://localhost/index.html");
  load("tarvix-app://localhost/index.html");
  auto lines = journal_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("fenêtre prête en [0-9]+ ms"))) << lines[0];
  EXPECT_EQ(pushes_, 2);
}

TEST_F(PageLoad, TimingLineOnlyForARecordedRequest) {
  // A recorded request is used up by the load that logs it. The second identical load finds no
  // request and writes nothing.
  state_.requested_load.set(RequestedLoad{Clock::now(), EditorKind::None});
  load("file:///tmp/a.pdf#page=2");
  load("file:///tmp/a.pdf#page=2");  // no new request: no line
  state_.requested_load.set(RequestedLoad{Clock::now(), EditorKind::Redact});
  load("tarvix-app://localhost/pdfjs/web/viewer.html?tarvix=caviardage");
  auto lines = journal_lines();
  ASSERT_EQ(lines.size(), 2u);
  // The label comes from the requested kind: None gives "ouverture" and Redact gives "mode
  // caviardage". The loaded URL follows the colon.
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("ouverture en [0-9]+ ms : file:///tmp/a.pdf#page=2"))) << lines[0];
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex("mode caviardage en [0-9]+ ms : tarvix-app://localhost/pdfjs/web/viewer.html\\?tarvix=caviardage")))
      << lines[1];
  // These file and editor loads do not mark the ready line as written.
  EXPECT_FALSE(state_.ready_logged.get());
}

// The user asks for an editing page while the document's reading load is still under way: the
// reading load ends first and writes nothing; the editing page's load writes its own line.
TEST_F(PageLoad, ALateReadingLoadLeavesTheEditingRequestToItsPage) {
  struct Case {
    EditorKind kind;
    std::string url;
    std::string label;
  };
  const Case cases[] = {
      {EditorKind::Annotate, "tarvix-app://localhost/pdfjs/web/viewer.html", "mode édition"},
      {EditorKind::Redact, "tarvix-app://localhost/pdfjs/web/viewer.html?tarvix=caviardage", "mode caviardage"},
      {EditorKind::TextEdit, "tarvix-app://localhost/pdfjs/web/viewer.html?tarvix=modification",
       "mode modification"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::size_t before = journal_lines().size();
    state_.requested_load.set(RequestedLoad{Clock::now(), c.kind});
    // A file load while an editing kind is requested writes no line and leaves the request in
    // place for the editing page.
    load("file:///tmp/a.pdf");
    EXPECT_EQ(journal_lines().size(), before);
    ASSERT_TRUE(state_.requested_load.get().has_value());
    // The editing page's own load writes the line for the requested kind, then clears the request.
    load(c.url);
    const auto lines = journal_lines();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_TRUE(lines.back().starts_with(c.label + " en ")) << lines.back();
    EXPECT_FALSE(state_.requested_load.get().has_value());
  }
}

TEST_F(PageLoad, ANewPageInheritsNoEditingState) {
  // The signature frame, unsaved flag and zone count are left over from an earlier page. A
  // finished editor load must clear them all, record the new kind and push once.
  app_.signing.signature_frame.set(signing::Placement{1, 1, 1, 2, 2});
  state_.editor_unsaved.set(true);
  state_.redaction_zone_count.set(2);
  load("tarvix-app://localhost/pdfjs/web/viewer.html?tarvix=caviardage");
  // editor_kind is stored as a byte, and editor_kind_from_byte maps it back to the enum.
  EXPECT_EQ(editor_kind_from_byte(state_.editor_kind.get()), EditorKind::Redact);
  EXPECT_FALSE(app_.signing.signature_frame.get().has_value());
  EXPECT_FALSE(state_.editor_unsaved.get());
  EXPECT_EQ(state_.redaction_zone_count.get(), 0u);
  EXPECT_EQ(pushes_, 1);
}

class WindowEvents : public testing::AppFixture {
 protected:
  WindowEvents() { set_leave_fallback(app_, {}); }

  platform::EventAnswer event(platform::WindowEvent event) { return handle_window_event(app_, window_, event); }

  fake::FakeWindow window_{platform::WindowOptions{"main"}};
};

TEST_F(WindowEvents, ClosingInFullscreenLeavesFullscreenFirst) {
  window_.fullscreen = true;
  // A close in fullscreen is cancelled once. The handler leaves fullscreen and asks the window to
  // close again, which the fake records in closed.
  EXPECT_EQ(event(platform::WindowEvent::CloseRequested), platform::EventAnswer::CancelClose);
  EXPECT_FALSE(window_.fullscreen);
  EXPECT_TRUE(window_.closed);  // asked again
  window_.closed = false;
  // The repeated request, now outside fullscreen, proceeds without a further close call.
  EXPECT_EQ(event(platform::WindowEvent::CloseRequested), platform::EventAnswer::Proceed);
  EXPECT_FALSE(window_.closed);
}

TEST_F(WindowEvents, AFailedFullscreenChangeLetsTheCloseGoOn) {
  window_.fullscreen = true;
  window_.fail_fullscreen = true;
  // If leaving fullscreen fails, the close proceeds at once instead of being cancelled and asked
  // again.
  EXPECT_EQ(event(platform::WindowEvent::CloseRequested), platform::EventAnswer::Proceed);
  EXPECT_FALSE(window_.closed);
}

TEST_F(WindowEvents, ResizeAndScaleLayOutAgain) {
  auto& document = static_cast<fake::FakeWebView&>(window_.add_web_view("document", "", {0, 0}, {1, 1}));
  window_.client_size = {800, 600};
  window_.scale = 2.0;
  // ScaleChanged and Resized both lay the document view out again from client_size and scale. The
  // expected position and size are the layout's results for these inputs.
  event(platform::WindowEvent::ScaleChanged);
  EXPECT_EQ(document.position().value(), (platform::Position{0, 104}));
  window_.client_size = {900, 700};
  event(platform::WindowEvent::Resized);
  EXPECT_EQ(document.size().value(), (platform::Size{900, 528}));
}

}  // namespace
}  // namespace tarvix::shell
