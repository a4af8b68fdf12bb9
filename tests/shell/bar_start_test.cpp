/*
 * Tests when the bar's own page is asked for, in a main window built as start-up builds it with a
 * document: the chrome view starts empty and the document view sits below it. After
 * start_bar_page_after_document, the bar page is navigated to once. That happens when the document
 * view first finishes loading, or when kBarPageLatest elapses if it never does. start_bar_page
 * asks directly, and only the first request navigates.
 */
#include "shell/bar_start.h"

#include <gtest/gtest.h>

#include "shell/page_load.h"
#include "support/app_fixture.h"

namespace tarvix::shell {
namespace {

using std::chrono::milliseconds;

constexpr const char* kBarUrl = "tarvix-app://localhost/nocturne.html";

// The main window as start-up makes it with a document given: the bar has no page yet.
class BarStart : public testing::AppFixture {
 protected:
  BarStart() {
    auto& window = static_cast<fake::FakeWindow&>(shell_.create_window({"main", "Tarvix", 1100, 800, 640, 480, false}));
    window.add_web_view("chrome", "", {0, 0}, {1100, 800});
    window.add_web_view("document", "", {0, 52}, {1100, 714});
    bar_ = window.fake_web_view("chrome");
  }

  // Reports a page load for `view` in the main window; an unfinished load must not bring the bar.
  void document_load(const std::string& url, bool finished = true, const std::string& view = "document") {
    handle_page_load(app_, platform::PageLoad{"main", view, finished, url});
  }

  fake::FakeWebView* bar_ = nullptr;
};

TEST_F(BarStart, TheBarPageComesWithTheEndOfTheDocumentsFirstLoad) {
  start_bar_page_after_document(app_);
  document_load("file:///tmp/a.pdf", false);
  EXPECT_TRUE(bar_->navigations.empty()) << "asked for while the document still loads";

  document_load("file:///tmp/a.pdf");
  EXPECT_EQ(bar_->navigations, std::vector<std::string>{kBarUrl});

  // Later loads and the fallback leave the bar's page alone.
  document_load("file:///tmp/b.pdf");
  // Reaching the fallback deadline after the bar was already asked for adds nothing.
  shell_.advance(kBarPageLatest);
  EXPECT_EQ(bar_->navigations, std::vector<std::string>{kBarUrl});
}

TEST_F(BarStart, ADocumentThatNeverEndsLoadingStillGetsTheBar) {
  start_bar_page_after_document(app_);
  document_load("file:///tmp/endless.pdf", false);
  shell_.advance(kBarPageLatest - milliseconds(1));
  EXPECT_TRUE(bar_->navigations.empty());
  shell_.advance(milliseconds(1));
  EXPECT_EQ(bar_->navigations, std::vector<std::string>{kBarUrl});
}

TEST_F(BarStart, AskedForOnceWhoeverAsksFirst) {
  start_bar_page(app_);
  start_bar_page(app_);
  // After two direct requests, even a finished document load leaves a single navigation.
  document_load("tarvix-app://localhost/index.html");
  EXPECT_EQ(bar_->navigations, std::vector<std::string>{kBarUrl});
  EXPECT_TRUE(state_.bar_page_asked.get());
}

TEST_F(BarStart, TheBarsOwnLoadDoesNotCount) {
  start_bar_page_after_document(app_);
  // A finished load in the chrome view itself does not count as the document's first load.
  document_load("tarvix-app://localhost/nocturne.html", true, "chrome");
  EXPECT_TRUE(bar_->navigations.empty());
}

}  // namespace
}  // namespace tarvix::shell
