/*
 * Tests the link policy. classify_link sorts a URL into Allow, External, Blocked or LocalPdf,
 * given the shown document's URL and the app origin. viewer::file_url and file_url_path convert
 * between paths and file URLs and must round-trip. blocked_link_text shortens long URLs for the
 * user. The LinkHandling fixture installs the policy on the fake document view and checks the
 * journal lines, notices, external opener calls and document navigations that each class leads to.
 */
#include "shell/link_policy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "i18n/locale.h"
#include "i18n/message_format.h"
#include "platform/fake/fake_services.h"
#include "shell/ui_state.h"
#include "support/app_fixture.h"
#include "viewer/document_opening.h"

namespace tarvix::shell {
namespace {

namespace fs = std::filesystem;

// Origin of the app's own pages; links to it are allowed and go to no other host.
const std::string kOrigin = "tarvix-app://localhost";

// Only LocalPdf carries a path; the other classes compare with an empty one.
LinkTarget allow() { return {LinkClass::Allow, {}}; }
LinkTarget external() { return {LinkClass::External, {}}; }
LinkTarget blocked() { return {LinkClass::Blocked, {}}; }
LinkTarget local_pdf(const std::string& path) { return {LinkClass::LocalPdf, path}; }

// From these cases, the only links allowed are our origin, about:blank with or without fragment,
// the shown document with any fragment, and the engine viewer's scheme on the pdfjs host. The
// shown document is matched on its exact spelling, so lowercase escapes make it a LocalPdf link
// with the escapes decoded. file URLs must be on no host or localhost, end in .pdf in any case,
// and decode cleanly. A NUL byte or a broken or cut escape blocks the link.
TEST(LinkPolicy, Classes) {
  struct Case {
    std::string name;
    std::string url;
    std::optional<std::string> shown;
    LinkTarget expected;
  };
  const std::optional<std::string> none;
  // A name with a blank, a percent sign, a hash and an accent, spelled as the engine spells it.
  const std::string odd = "file:///tmp/x%20y%25%23%C3%A9.pdf";
  const std::vector<Case> cases = {
      {"a page of our own origin", kOrigin + "/index.html", none, allow()},
      {"our editing page with a query", kOrigin + "/pdfjs/web/viewer.html?tarvix=caviardage", none, allow()},
      {"our scheme on another host", "tarvix-app://elsewhere/index.html", none, blocked()},
      {"the local host name over http is a real server", "http://localhost/index.html", none, external()},
      {"a web page", "https://example.org/a?b=1#c", none, external()},
      {"a web page with a port and user", "http://user@example.org:8080/", none, external()},
      {"an upper-case scheme", "HTTPS://example.org/", none, external()},
      {"a mail link", "mailto:someone@example.org", none, external()},
      {"about:blank", "about:blank", none, allow()},
      {"about:blank with a fragment", "about:blank#top", none, allow()},
      {"another about page", "about:srcdoc", none, blocked()},
      {"the shown document at another page", "file:///tmp/report.pdf#page=3", "file:///tmp/report.pdf", allow()},
      {"the shown document with an odd name", odd + "#page=2&zoom=150", odd, allow()},
      {"the shown document spelled differently is another link", "file:///tmp/x%20y%25%23%c3%a9.pdf", odd,
       local_pdf("/tmp/x y%#\xC3\xA9.pdf")},
      {"another PDF on disk", "file:///tmp/annex.pdf", "file:///tmp/report.pdf", local_pdf("/tmp/annex.pdf")},
      {"the shown document without a shown URL", "file:///tmp/report.pdf", none, local_pdf("/tmp/report.pdf")},
      {"an upper-case extension, escapes decoded", "file:///tmp/R%C3%A9sum%C3%A9%20final.PDF#x", none,
       local_pdf("/tmp/R\xC3\xA9sum\xC3\xA9 final.PDF")},
      {"file URL on localhost", "file://localhost/tmp/a.pdf", none, local_pdf("/tmp/a.pdf")},
      {"a Word file", "file:///tmp/report.docx", none, blocked()},
      {"a file on another host", "file://server/share/a.pdf", none, blocked()},
      {"a NUL in the name", "file:///tmp/a%00.pdf", none, blocked()},
      {"a broken escape", "file:///tmp/a%zz.pdf", none, blocked()},
      {"a cut escape", "file:///tmp/a.pdf%2", none, blocked()},
      {"data", "data:text/html,<p>x</p>", none, blocked()},
      {"blob", "blob:" + kOrigin + "/5f0c", none, blocked()},
      {"javascript", "javascript:alert(1)", none, blocked()},
      {"ftp", "ftp://example.org/a.pdf", none, blocked()},
      {"the engine's built-in viewer frame", "webkit-pdfjs-viewer://pdfjs/web/viewer.html", none, allow()},
      {"the viewer's scheme on another host", "webkit-pdfjs-viewer://other/x.html", none, blocked()},
      {"not a URL", "report.pdf", none, blocked()},
      {"empty", "", none, blocked()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classify_link(c.url, c.shown, kOrigin), c.expected);
  }
}

// A URL produced by file_url and reported back with a fragment must be recognised as the shown
// document and allowed.
TEST(LinkPolicy, TheShownUrlOfAnOddNameIsTheOneTheViewerIsGiven) {
  // What the reader navigates to must be recognised when the engine reports it back.
  const auto url = viewer::file_url("/tmp/x y%#\xC3\xA9.pdf");
  ASSERT_TRUE(url);
  EXPECT_EQ(*url, "file:///tmp/x%20y%25%23%C3%A9.pdf");
  EXPECT_EQ(classify_link(*url + "#page=4", url, kOrigin), allow());
}

// Each path's URL escapes the characters a URL parser could rewrite, keeps the listed marks as
// they are, and resolves dot segments. Reading it back with file_url_path gives the lexically
// normal path.
TEST(LinkPolicy, FileUrlsEscapeEverythingAParserCouldRewrite) {
  struct Case {
    std::string name;
    std::string path;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"plain", "/tmp/report.pdf", "file:///tmp/report.pdf"},
      {"blank, percent, hash, accent", "/tmp/x y%#\xC3\xA9.pdf", "file:///tmp/x%20y%25%23%C3%A9.pdf"},
      {"backslash, caret, bar, brackets", "/tmp/a\\b^c|d[e].pdf", "file:///tmp/a%5Cb%5Ec%7Cd%5Be%5D.pdf"},
      {"query and brace marks", "/tmp/a?b{c}`d\"e<f>.pdf", "file:///tmp/a%3Fb%7Bc%7D%60d%22e%3Cf%3E.pdf"},
      {"marks no parser touches", "/tmp/a-b_c~d!e$f&g'h(i)j*k+l,m;n=o:p@q.pdf",
       "file:///tmp/a-b_c~d!e$f&g'h(i)j*k+l,m;n=o:p@q.pdf"},
      {"dot segments resolved as the engine does", "/tmp/./a/../b.pdf", "file:///tmp/b.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto url = viewer::file_url(c.path);
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, c.expected);
    // Read back, the URL names the same file.
    EXPECT_EQ(file_url_path(*url), std::optional<fs::path>(fs::path(c.path).lexically_normal()));
  }
}

// The limit counts UTF-8 characters, not bytes. For example, "data:," (6 characters) plus 300 é is
// cut to 6 + 194 é, which is accents plus 88 bytes, or 44 more é. The URL goes into the message's
// {lien} placeholder, and a "{lien}" inside the URL itself is not replaced again.
TEST(LinkPolicy, BlockedLinkTextIsCutAtTwoHundredCharacters) {
  const std::string& pattern = i18n::current_locale().text(i18n::Message::LinkBlocked);
  struct Case {
    std::string name;
    std::string url;
    std::string shown;
  };
  std::string accents;
  for (int i = 0; i < 150; ++i) accents += "\xC3\xA9";  // 150 characters, 300 bytes
  // 18 characters of prefix plus 282, so 300 in all; the "exactly 200" case uses 18 + 182 and is
  // kept whole.
  const std::string long_url = "ftp://example.org/" + std::string(282, 'a');  // 300 characters
  const std::vector<Case> cases = {
      {"short", "ftp://example.org/a", "ftp://example.org/a"},
      {"exactly 200", "ftp://example.org/" + std::string(182, 'b'), "ftp://example.org/" + std::string(182, 'b')},
      {"300 characters", long_url, long_url.substr(0, 200)},
      {"counted in characters, not bytes", "data:," + accents + accents,
       "data:," + accents + accents.substr(0, 2 * 44)},
      {"a placeholder in the link stays as it is", "data:,{lien}", "data:,{lien}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(blocked_link_text(c.url), i18n::format_message(pattern, {{"lien", c.shown}}));
  }
}

// Each fixture gets its own folder, named from the process id and a counter, holding a copied
// annex.pdf. The destructor removes it and restores the no-browser variable.
class LinkHandling : public testing::AppFixture {
 protected:
  LinkHandling()
      : folder_(fs::temp_directory_path() / ("tarvix-links-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(counter_++))) {
    fs::create_directories(folder_);
    fs::copy_file(fs::path(TARVIX_SOURCE_DIR) / "tests/fixtures/files/one_page.pdf", annex_);
  }
  ~LinkHandling() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    restore_browser_variable();
  }

  // The no-browser variable is saved and unset so the fake opener is reached by default. Notices
  // and opener are attached before the policy is installed.
  void SetUp() override {
    window_ = &make_main_window();
    app_.notices = &notices_;
    app_.opener = &opener_;
    const char* saved = std::getenv(kNoBrowserVariable);
    if (saved) saved_browser_variable_ = saved;
    unsetenv(kNoBrowserVariable);
    install_link_policy(app_);
    ASSERT_TRUE(document().navigation_handler);
    ASSERT_TRUE(document().new_window_handler);
  }

  void restore_browser_variable() {
    if (saved_browser_variable_) setenv(kNoBrowserVariable, saved_browser_variable_->c_str(), 1);
  }

  fake::FakeWebView& document() { return *window_->fake_web_view("document"); }

  // Only Home, Reading and Annotate are needed here. Every mode but Home shows annex.pdf.
  void set_mode(ViewMode mode) {
    state_.editor_kind.set(static_cast<std::uint8_t>(mode == ViewMode::Annotate ? EditorKind::Annotate
                                                                                : EditorKind::None));
    state_.current_document.set(mode == ViewMode::Home ? std::nullopt : std::optional<fs::path>(annex_));
    ASSERT_EQ(current_view_mode(state_), mode);
  }

  // Follows a link as the user does; returns whether the navigation went ahead.
  bool follow(const std::string& url, bool gesture = true) {
    const bool allowed = document().navigation_handler({url, gesture});
    shell_.run_posted();
    return allowed;
  }

  std::vector<std::string> notice_texts() const {
    std::vector<std::string> texts;
    for (const auto& notice : notices_.shown()) texts.push_back(notice.text);
    return texts;
  }

  fs::path folder_;
  // Relies on folder_ being declared above, so folder_ is already set when this initializer runs.
  fs::path annex_ = folder_ / "annex.pdf";
  fake::FakeWindow* window_ = nullptr;
  fake::FakeNotices notices_;
  fake::FakeExternalOpener opener_;
  std::optional<std::string> saved_browser_variable_;
};

TEST_F(LinkHandling, OwnPagesGoAheadWithoutAnyTrace) {
  EXPECT_TRUE(follow(kOrigin + "/index.html"));
  EXPECT_TRUE(follow("about:blank"));
  EXPECT_TRUE(journal_lines().empty());
  EXPECT_TRUE(notices_.shown().empty());
}

// An external link is refused in the view, journalled, and handed to the opener. It produces no
// notice and no navigation.
TEST_F(LinkHandling, AWebLinkIsJournalledAndOpenedOutside) {
  EXPECT_FALSE(follow("https://example.org/page#part"));
  EXPECT_EQ(journal_lines(), std::vector<std::string>{"lien externe : https://example.org/page#part"});
  EXPECT_EQ(opener_.opened, std::vector<std::string>{"https://example.org/page#part"});
  EXPECT_TRUE(notices_.shown().empty());
  EXPECT_TRUE(document().navigations.empty());
}

// The variable's presence alone, even with an empty value, stops the opener; the link is still
// journalled.
TEST_F(LinkHandling, WithTheVariableSetEvenEmptyNothingIsOpened) {
  setenv(kNoBrowserVariable, "", 1);
  EXPECT_FALSE(follow("mailto:someone@example.org"));
  EXPECT_EQ(journal_lines(), std::vector<std::string>{"lien externe : mailto:someone@example.org"});
  EXPECT_TRUE(opener_.opened.empty());
}

// Without a user gesture, a second journal line explains why nothing was started.
TEST_F(LinkHandling, WithoutAUserGestureNoProgramStarts) {
  EXPECT_FALSE(follow("https://example.org/", false));
  EXPECT_EQ(journal_lines(), (std::vector<std::string>{"lien externe : https://example.org/",
                                                       "lien externe non ouvert : aucun geste de l'utilisateur"}));
  EXPECT_TRUE(opener_.opened.empty());
}

// The opener's failure text goes only to the journal, with no notice shown.
TEST_F(LinkHandling, AFailedOpenIsOnlyJournalled) {
  opener_.failure = "Operation not supported (0x0000000F)";
  EXPECT_FALSE(follow("https://example.org/"));
  EXPECT_EQ(journal_lines(), (std::vector<std::string>{"lien externe : https://example.org/",
                                                       "lien externe non ouvert : Operation not supported (0x0000000F)"}));
  EXPECT_TRUE(notices_.shown().empty());
}

// A blocked link is journalled and shown as an Information notice that contains the URL.
TEST_F(LinkHandling, ABlockedLinkIsJournalledAndShown) {
  const std::string url = "file://" + (folder_ / "report.docx").string();
  EXPECT_FALSE(follow(url));
  EXPECT_EQ(journal_lines(), std::vector<std::string>{"lien bloqué : " + url});
  ASSERT_EQ(notices_.shown().size(), 1u);
  EXPECT_EQ(notices_.shown()[0].kind, platform::NoticeKind::Information);
  EXPECT_NE(notices_.shown()[0].text.find(url), std::string::npos);
  EXPECT_TRUE(document().navigations.empty());
}

// In reading, the link itself is refused, and the document is then opened through the reader. The
// view is navigated to the file URL, which becomes the shown URL and the current document.
// Following it again, or with a fragment, is then allowed because it is the shown document.
TEST_F(LinkHandling, APdfLinkInReadingOpensItAsADocument) {
  set_mode(ViewMode::Reading);
  const auto url = viewer::file_url(annex_);
  ASSERT_TRUE(url);
  EXPECT_FALSE(follow(*url));
  // The document opens through the reader: its file URL is shown, and its tab is active.
  shell_.run_posted();
  ASSERT_EQ(document().navigations.size(), 1u);
  EXPECT_EQ(document().navigations[0], *url);
  EXPECT_EQ(viewer::shown_document_url(), url);
  EXPECT_EQ(state_.current_document.get(), std::optional<fs::path>(annex_));
  // The reader's own navigation to it then goes ahead.
  EXPECT_TRUE(follow(*url));
  EXPECT_TRUE(follow(*url + "#page=2"));
}

// While editing, a PDF link is refused. The journal gets the decoded path, and a notice asks the
// user to leave the editor first.
TEST_F(LinkHandling, APdfLinkWhileEditingIsRefused) {
  set_mode(ViewMode::Annotate);
  const std::string url = "file:///tmp/other%20one.pdf";
  EXPECT_FALSE(follow(url));
  EXPECT_EQ(journal_lines(), std::vector<std::string>{"lien vers un PDF en mode pdf.js : /tmp/other one.pdf"});
  EXPECT_EQ(notice_texts(), std::vector<std::string>{i18n::current_locale().text(i18n::Message::LeaveEditorFirst)});
  EXPECT_TRUE(document().navigations.empty());
}

// A new-window request never navigates the document view. Own-origin links do nothing, web links
// go to the opener, and other schemes are journalled as blocked.
TEST_F(LinkHandling, NewWindows) {
  struct Case {
    std::string name;
    std::string url;
    std::vector<std::string> journal;
    std::vector<std::string> opened;
  };
  const std::vector<Case> cases = {
      {"own origin: nothing happens", kOrigin + "/index.html", {}, {}},
      {"a web address goes to the browser", "https://example.org/", {"lien externe : https://example.org/"},
       {"https://example.org/"}},
      {"another scheme is blocked", "data:text/html,x", {"lien bloqué : data:text/html,x"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the journal file resets journal_lines for each case.
    fs::remove(journal_path_);
    opener_.opened.clear();
    document().new_window_handler({c.url, true});
    shell_.run_posted();
    EXPECT_EQ(journal_lines(), c.journal);
    EXPECT_EQ(opener_.opened, c.opened);
    EXPECT_TRUE(document().navigations.empty());
  }
}

// The shown document asked for in a new window opens again, and the view is navigated to its URL
// without the fragment.
TEST_F(LinkHandling, TheShownDocumentInANewWindowOpensAgain) {
  set_mode(ViewMode::Reading);
  const auto url = viewer::file_url(annex_);
  ASSERT_TRUE(url);
  EXPECT_FALSE(follow(*url));
  shell_.run_posted();
  document().navigations.clear();
  document().new_window_handler({*url + "#page=1", true});
  shell_.run_posted();
  // The new-window request is drained twice so any work posted by the first drain also runs before
  // checking.
  shell_.run_posted();
  EXPECT_EQ(document().navigations, std::vector<std::string>{*url});
}

}  // namespace
}  // namespace tarvix::shell
