// What the bar hears of the document view's loads: which openings announce a load, and that the
// end of each load reaches the bar before the state that follows it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/temp_folder.h"
#include "shell/page_load.h"
#include "shell/ui_state.h"
#include "tabs/tab_list.h"
#include "viewer/document_opening.h"
#include "viewer/viewer_fixture.h"

namespace tarvix::viewer {
namespace {

constexpr const char* kHomeUrl = "tarvix-app://localhost/index.html";

class DocumentLoadTold : public testing::ViewerFixture {
 protected:
  DocumentLoadTold() {
    // The real push, so that states and load words arrive at the bar's view in one sequence.
    app_.push_ui_state = [this] { shell::push_ui_state(app_); };
  }

  fake::FakeWebView& view(const char* label) { return *shell_.fake_window("main")->fake_web_view(label); }

  // What the bar's view heard, in order: "loading", "loaded", "state", or the unknown event itself.
  std::vector<std::string> heard() {
    std::vector<std::string> words;
    for (const auto& [event, payload] : view("chrome").events) {
      if (event == "tarvix://document-loading" && payload == "true") words.emplace_back("loading");
      else if (event == "tarvix://document-loading" && payload == "false") words.emplace_back("loaded");
      else if (event == "tarvix://ui-state") words.emplace_back("state");
      else words.push_back(event + " " + payload);
    }
    view("chrome").events.clear();
    return words;
  }

  // The engine reports the end of the document view's load, successful or not.
  void finish_load() { shell::handle_page_load(app_, platform::PageLoad{"main", "document", true, view("document").url()}); }
};

TEST_F(DocumentLoadTold, OpeningsThatLoadAPageAnnounceItAndMovesWithinThePageDoNot) {
  const auto a = document("a.pdf");
  const auto b = document("b.pdf");
  const std::string a_url = file_url(a).value();
  struct Case {
    const char* name;
    std::string shown;      // what the document view shows before
    std::uint32_t page;     // the page the reading memory keeps for a.pdf (0: none)
    std::vector<std::string> heard;
  };
  const std::vector<std::string> loading{"loading", "state"};
  const std::vector<std::string> not_loading{"state"};
  const Case cases[] = {
      {"from the home page", kHomeUrl, 0, loading},
      {"from another document", file_url(b).value(), 4, loading},
      {"the same document without a position", a_url, 0, loading},
      {"the same document, its page shown elsewhere", a_url + "#page=2", 3, not_loading},
      {"the same document at the page it shows", a_url + "#page=3", 3, loading},
      {"the same document back to its first page", a_url + "#page=3", 1, loading},
      {"back from an editing page", "tarvix-app://localhost/pdfjs/web/viewer.html?tarvix=caviardage", 3, loading},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view("document").navigate(c.shown);
    memory_.update(a.string(), {.page = c.page});
    heard();
    show_document(app_, a);
    EXPECT_EQ(heard(), c.heard);
    ASSERT_EQ(shell_.run_posted(), 1u);
    const std::string target = c.page >= 2 ? a_url + "#page=" + std::to_string(c.page) : a_url;
    EXPECT_EQ(view("document").navigations.back(), target);
  }
}

TEST_F(DocumentLoadTold, TheBarHearsTheEndOfEachLoadBeforeTheNewState) {
  const auto a = document("a.pdf");
  const auto b = document("b.pdf");
  show_document(app_, a);
  shell_.run_posted();
  finish_load();
  show_document(app_, b);
  shell_.run_posted();
  finish_load();
  EXPECT_EQ(heard(), (std::vector<std::string>{"loading", "state", "loaded", "state", "loading", "state", "loaded", "state"}));
  EXPECT_EQ(view("document").navigations, (std::vector<std::string>{file_url(a).value(), file_url(b).value()}));
}

TEST_F(DocumentLoadTold, EveryFinishedLoadOfTheDocumentViewEndsTheWait) {
  struct Case {
    const char* name;
    platform::PageLoad load;
    std::vector<std::string> heard;
  };
  const std::vector<std::string> ended{"loaded", "state"};
  const Case cases[] = {
      {"a document", {"main", "document", true, "file:///tmp/a.pdf#page=2"}, ended},
      {"the home page", {"main", "document", true, kHomeUrl}, ended},
      {"an editing page", {"main", "document", true, "tarvix-app://localhost/pdfjs/web/viewer.html"}, ended},
      // A load that failed before anything was shown reports no URL.
      {"a failed load", {"main", "document", true, ""}, ended},
      {"a load that starts", {"main", "document", false, "file:///tmp/a.pdf"}, {}},
      {"the bar's own page", {"main", "chrome", true, "tarvix-app://localhost/nocturne.html"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell::handle_page_load(app_, c.load);
    EXPECT_EQ(heard(), c.heard);
  }
}

TEST_F(DocumentLoadTold, FromAWorkerTheWordIsPostedAheadOfTheNavigationAndTheState) {
  const auto a = document("a.pdf");
  shell_.main_thread = false;
  ASSERT_TRUE(show_in_reader(app_, a).ok());
  app_.push_ui_state();
  EXPECT_EQ(heard(), std::vector<std::string>{});
  EXPECT_TRUE(view("document").navigations.empty());
  // One post carries the word and the navigation; the state's own post comes after it.
  EXPECT_EQ(shell_.run_posted(), 2u);
  EXPECT_EQ(heard(), (std::vector<std::string>{"loading", "state"}));
  EXPECT_EQ(view("document").navigations, std::vector<std::string>{file_url(a).value()});
}

// The engine's web process ends on a file URL whose name is not UTF-8: such a document is shown
// through its link, while the tab, the current document and the reading memory keep the real path.
TEST_F(DocumentLoadTold, ADocumentWhoseNameIsNotUtf8IsShownThroughItsLink) {
  testing::ScratchFolder runtime("viewer-runtime");
  std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
  testing::ScopedEnv runtime_folder("XDG_RUNTIME_DIR", runtime.path().c_str());
  const auto latin1 = document("r\xE9sum\xE9.pdf");
  ASSERT_FALSE(file_url(latin1).has_value());
  const auto url = reader_url(latin1);
  ASSERT_TRUE(url.has_value());
  EXPECT_TRUE(url->starts_with("file://" + runtime.path().string() + "/")) << *url;
  EXPECT_TRUE(url->ends_with("/r%EF%BF%BDsum%EF%BF%BD.pdf")) << *url;

  show_document(app_, latin1);
  shell_.run_posted();
  EXPECT_EQ(view("document").navigations, std::vector<std::string>{*url});
  EXPECT_EQ(shown_document_url(), url);
  EXPECT_EQ(state_.current_document.get(), latin1);
  EXPECT_EQ(app_.tabs.tab_list.with([](const tabs::TabList& list) { return list.tabs.at(0).path; }), latin1.string());
  EXPECT_EQ(std::filesystem::read_symlink(std::filesystem::path(url->substr(7)).parent_path() /
                                          ("r\xEF\xBF\xBDsum\xEF\xBF\xBD.pdf")),
            latin1);
}

TEST(NavigationLoadsPage, OnlyAnotherFragmentOfTheShownPageStaysWithinIt) {
  struct Case {
    const char* shown;
    const char* target;
    bool loads;
  };
  const Case cases[] = {
      {"file:///a.pdf", "file:///a.pdf#page=2", false},
      {"file:///a.pdf#page=3", "file:///a.pdf#page=2&zoom=50", false},
      {"file:///a.pdf#", "file:///a.pdf#page=2", false},
      {"file:///a.pdf#page=2", "file:///a.pdf#page=2", true},
      {"file:///a.pdf#page=2", "file:///a.pdf", true},
      {"file:///a.pdf", "file:///a.pdf", true},
      {"file:///a.pdf", "file:///b.pdf#page=2", true},
      {"file:///a.pdf#page=2", "file:///a.pdf.pdf#page=3", true},
      {"tarvix-app://localhost/index.html", "file:///a.pdf#page=2", true},
      {"", "file:///a.pdf#page=2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shown) + " -> " + c.target);
    EXPECT_EQ(navigation_loads_page(c.shown, c.target), c.loads);
  }
}

}  // namespace
}  // namespace tarvix::viewer
