/*
 * Checks what happens when the web process behind one of the main window's two views ends. The
 * fixture installs the handlers on an app whose notices go to a fake, then each test fires a
 * view's stored handler directly. The tests check that the view is sent back to its own start page
 * and that one journal line names the view, the kind of end and the URL shown before. An error
 * notice appears only when a document is open. Labels other than the two views are ignored.
 */
#include "shell/web_process_end.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_services.h"
#include "support/app_fixture.h"

namespace tarvix::shell {
namespace {

class ProcessEnd : public testing::AppFixture {
 protected:
  // The notices fake is attached before the handlers are installed, so any notice a handler raises
  // lands in notices_.
  ProcessEnd() : window_(make_main_window()) {
    app_.notices = &notices_;
    install_process_end_handlers(app_);
  }

  // Dereferences without a check, so the label must name a view the main window has, such as
  // "chrome" or "document".
  fake::FakeWebView& view(const char* label) { return *window_.fake_web_view(label); }

  fake::FakeNotices notices_;
  fake::FakeWindow& window_;
};

TEST_F(ProcessEnd, EachViewGoesBackToItsOwnPage) {
  struct Case {
    const char* name;
    const char* view;
    const char* shown_before;
    platform::ProcessEnd end;
    const char* page;
    const char* journal;
  };
  const Case cases[] = {
      {"bar crashed", "chrome", "tarvix-app://localhost/nocturne.html", platform::ProcessEnd::Crashed,
       "tarvix-app://localhost/nocturne.html",
       "processus web terminé (chrome, plantage) : tarvix-app://localhost/nocturne.html"},
      {"document past the limit", "document", "file:///docs/huge.pdf", platform::ProcessEnd::MemoryLimit,
       "tarvix-app://localhost/index.html", "processus web terminé (document, mémoire dépassée) : file:///docs/huge.pdf"},
      {"editing page ended", "document", "tarvix-app://localhost/pdfjs/web/viewer.html?tarvix=caviardage",
       platform::ProcessEnd::Other, "tarvix-app://localhost/index.html",
       "processus web terminé (document, arrêt) : tarvix-app://localhost/pdfjs/web/viewer.html?tarvix=caviardage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakeWebView& target = view(c.view);
    target.navigate(c.shown_before);
    // Counted after the case's own navigation, so the check below sees exactly the one navigation
    // the handler adds.
    const auto navigations = target.navigations.size();
    ASSERT_TRUE(target.process_end_handler);
    // Called on the fake just as the platform would call it when that view's process ends.
    target.process_end_handler(c.end);
    ASSERT_EQ(target.navigations.size(), navigations + 1);
    EXPECT_EQ(target.navigations.back(), c.page);
    ASSERT_FALSE(journal_lines().empty());
    // The line gives the view label, the end kind in French and the URL shown before the end, not
    // the page navigated to afterwards.
    EXPECT_EQ(journal_lines().back(), c.journal);
  }
}

TEST_F(ProcessEnd, TheShownDocumentIsNamedInAnErrorNotice) {
  // A current document and a document title are set so that the notice text and the title reset
  // can be observed.
  state_.current_document.set(std::filesystem::path("/docs/huge.pdf"));
  window_.set_title("huge.pdf – Tarvix");
  view("document").navigate("file:///docs/huge.pdf");
  view("document").process_end_handler(platform::ProcessEnd::MemoryLimit);

  const auto shown = notices_.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, platform::NoticeKind::Error);
  EXPECT_NE(shown[0].text.find("huge.pdf"), std::string::npos) << shown[0].text;
  // With the document's page gone, the title falls back to the bare program name.
  EXPECT_EQ(window_.title, "Tarvix");
  // The bar was not touched: only the document's process ended.
  EXPECT_TRUE(view("chrome").navigations.empty());
  // The tab stays and nothing else of the reading state is dropped.
  EXPECT_EQ(state_.current_document.get(), std::filesystem::path("/docs/huge.pdf"));
}

TEST_F(ProcessEnd, NoDocumentShownNoNotice) {
  // Both views start with nothing shown; each handler still navigates, but no notice appears
  // because no document is current.
  view("document").process_end_handler(platform::ProcessEnd::Crashed);
  view("chrome").process_end_handler(platform::ProcessEnd::Crashed);
  EXPECT_TRUE(notices_.shown().empty());
  EXPECT_EQ(view("document").navigations.back(), "tarvix-app://localhost/index.html");
  EXPECT_EQ(view("chrome").navigations.back(), "tarvix-app://localhost/nocturne.html");
}

TEST_F(ProcessEnd, OtherViewsAreLeftAlone) {
  // No handler knows this label, so nothing may be journalled or shown.
  handle_process_end(app_, "other", platform::ProcessEnd::Crashed);
  EXPECT_TRUE(journal_lines().empty());
  EXPECT_TRUE(notices_.shown().empty());
}

}  // namespace
}  // namespace tarvix::shell
