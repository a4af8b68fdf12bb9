/*
 * Tests the shell's mode commands: switching between and leaving the editors, the open dialog,
 * find, print, save-copy, fullscreen and the about notice. It also tests the timer that falls back
 * to reading when an editing page does not answer a leave request. The Modes fixture copies a
 * one-page PDF into a fresh temporary folder, replaces the mode hooks with recorders, and
 * registers the commands together with a stub discard answer. Each case first shapes the state
 * with set_mode and clears recorded effects with forget_effects, then calls a command. It runs
 * posted main-loop work with run_posted and, for timers, moves the fake clock with advance, before
 * checking navigations, page events, titles, notices and journal lines.
 */
#include "shell/modes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/app_context.h"
#include "files/file_error.h"
#include "i18n/locale.h"
#include "i18n/message_format.h"
#include "platform/fake/fake_services.h"
#include "shell/mode_commands.h"
#include "app/notices.h"
#include "shell/page_load.h"
#include "shell/ui_state.h"
#include "support/app_fixture.h"
#include "tabs/tab_list.h"
#include "viewer/document_opening.h"
#include "editor/annotated_copy.h"

namespace tarvix::shell {
namespace {

namespace fs = std::filesystem;
using Kind = fake::RecordingResponder::Kind;
using i18n::Message;

const std::string kOrigin = "tarvix-app://localhost";
// Every editor page is this viewer page; the annotate editor loads it bare, and the other editors
// add a ?tarvix= query carrying their mode word.
const std::string kViewer = kOrigin + "/pdfjs/web/viewer.html";
// Separator placed between the parts of a window title, as in editor_title and in the checks of
// the reading title.
const std::string kDash = " \xE2\x80\x93 ";
// Advancing the fake clock by this much leaves the leave-answer timer one millisecond short of
// firing.
constexpr std::chrono::milliseconds kJustBeforeFallback = kLeaveAnswerWait - std::chrono::milliseconds(1);

// Expected texts are taken from the current locale, so the tests hold in whatever locale is
// active.
std::string text(Message message) { return i18n::current_locale().text(message); }

// The open dialog: records what it was asked and on which thread, and stays open until the test
// gives the user's answer.
class ScriptedDialogs : public platform::Dialogs {
 public:
  // Save requests are cancelled at once; these tests script only the open dialog.
  void choose_save_path(const platform::SaveRequest&, platform::SaveAnswer answered) override { answered(std::nullopt); }
  // Records the request and the calling thread and keeps the answer, then returns before any
  // answer is given, as a dialog that does not block would.
  void choose_open_path(const platform::OpenRequest& request, platform::OpenAnswer answered) override {
    requests.push_back(request);
    thread = std::this_thread::get_id();
    pending = std::move(answered);
  }

  // True while a request is waiting for answer().
  bool open() const { return static_cast<bool>(pending); }
  // The user chooses `chosen` (nullopt: cancels); the answer runs where the main loop would run it.
  void answer(std::optional<std::string> chosen) {
    // The answer is taken out before it runs, so open() is false from then on, and a second
    // answer() without a new request fails.
    platform::OpenAnswer answered = std::exchange(pending, nullptr);
    ASSERT_TRUE(answered) << "no open dialog to answer";
    answered(std::move(chosen));
  }

  std::vector<platform::OpenRequest> requests;
  std::thread::id thread;
  platform::OpenAnswer pending;
};

class Modes : public testing::AppFixture {
 protected:
  // The process id and a counter keep the folders of concurrent test runs, and of successive
  // fixtures in one run, apart.
  Modes()
      : folder_(fs::temp_directory_path() / ("tarvix-modes-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(counter_++))) {
    fs::create_directories(folder_);
    const fs::path source = fs::path(TARVIX_SOURCE_DIR) / "tests/fixtures/files/one_page.pdf";
    // report_ and annex_ are valid PDFs; notes_ has a .pdf name but plain-text content, which the
    // not-a-PDF case relies on.
    fs::copy_file(source, report_);
    fs::copy_file(source, annex_);
    std::ofstream(notes_) << "not a document\n";

    app_.notices = &notices_;
    app_.dialogs = &dialogs_;
    // Both opening hooks append to opened_, so a test sees one list whichever road opened a
    // document; show_document feeds shown_, which the tab-closing cases check.
    hooks_.tabs.open_document = [this](App&, const std::string& path) { opened_.push_back(path); };
    hooks_.tabs.show_document = [this](App&, const std::string& path) { shown_.push_back(path); };
    hooks_.open_document = [this](App&, const fs::path& path) { opened_.push_back(path.string()); };
    // Counts each call and answers with find_error_ when a test has set it, otherwise with Done.
    hooks_.open_reader_find = [this](App&, std::function<void(Result<Done, std::string>)> answered) {
      ++find_calls_;
      if (find_error_) return answered(fail(*find_error_));
      answered(Done{});
    };
    // Follows the same pattern for printing: print_calls_ counts the calls, and setting
    // print_error_ makes the start fail.
    hooks_.print_shown_document = [this](App&) -> Result<Done, std::string> {
      ++print_calls_;
      if (print_error_) return fail(*print_error_);
      return Done{};
    };
    set_leave_fallback(app_, {});
  }

  ~Modes() override {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  void SetUp() override {
    register_mode_commands(registry_, hooks_);
    // Stands in for the discard question of the editor commands: the page's other answer.
    registry_.set(commands::confirm_discard_changes,
                  [](CommandContext& context, const DiscardArgs&) { context.reply(Json(true)); });
    // Runs after the stub is in place; the fallback tests expect a confirm_discard_changes call to
    // end the leave wait, just as a leave_editor call does.
    watch_leave_answers(registry_);
    window_ = &make_main_window();
  }

  // The web view labelled "document" in the main window, where editor pages load and where page
  // events are sent.
  fake::FakeWebView& document() { return *window_->fake_web_view("document"); }

  // The state that makes `mode` the mode shown, with report.pdf as the document where one is needed.
  void set_mode(ViewMode mode) {
    // Home and Reading both use EditorKind::None; they differ only in whether a current document
    // is set.
    EditorKind kind = EditorKind::None;
    if (mode == ViewMode::Annotate) kind = EditorKind::Annotate;
    if (mode == ViewMode::Redact) kind = EditorKind::Redact;
    if (mode == ViewMode::TextEdit) kind = EditorKind::TextEdit;
    state_.editor_kind.set(static_cast<std::uint8_t>(kind));
    if (mode == ViewMode::Home) {
      state_.current_document.set(std::nullopt);
    } else {
      state_.current_document.set(report_);
    }
    // Confirms that current_view_mode derives the wanted mode from these two values; an ASSERT
    // here ends only this helper, not the test.
    ASSERT_EQ(current_view_mode(state_), mode);
  }

  // Clears what a command leaves behind, so each case sees only its own effects; notices are not
  // cleared, so tests compare their count before and after.
  void forget_effects() {
    document().navigations.clear();
    document().events.clear();
    window_->title.clear();
    state_.requested_load.set(std::nullopt);
    opened_.clear();
    shown_.clear();
  }

  // Every mode command tested here replies JSON null on success; the early return keeps a missing
  // reply from being dereferenced.
  std::shared_ptr<fake::RecordingResponder> expect_null_reply(const std::string& name, const std::string& args = "{}") {
    auto reply = call(name, args, registry_);
    EXPECT_NE(reply, nullptr);
    if (!reply) return reply;
    EXPECT_EQ(reply->kind(), Kind::Json) << reply->text();
    EXPECT_EQ(reply->text(), "null");
    return reply;
  }

  std::vector<fake::FakeNotices::Notice> notices() const { return notices_.shown(); }

  // For example, AnnotateTitle with "rapport.pdf" gives the title text, the separator,
  // "rapport.pdf", the separator again, then "Tarvix".
  static std::string editor_title(Message title, const std::string& file) {
    return text(title) + kDash + file + kDash + "Tarvix";
  }

  fs::path folder_;
  fs::path report_ = folder_ / "rapport.pdf";
  fs::path annex_ = folder_ / "annexe.pdf";
  fs::path notes_ = folder_ / "notes.pdf";
  fake::FakeNotices notices_;
  ScriptedDialogs dialogs_;
  ModeHooks hooks_;
  CommandRegistry registry_;
  fake::FakeWindow* window_ = nullptr;
  std::vector<std::string> opened_;
  std::vector<std::string> shown_;
  int find_calls_ = 0;
  int print_calls_ = 0;
  std::optional<std::string> find_error_;
  std::optional<std::string> print_error_;
};

// What a command made of the document zone.
struct ZoneEffect {
  std::vector<std::string> navigations;
  std::vector<std::pair<std::string, std::string>> events;
};

// Listed in the same order as the by_mode columns below, so index m picks the column for
// kAllModes[m].
constexpr std::array<ViewMode, 5> kAllModes{ViewMode::Home, ViewMode::Reading, ViewMode::Annotate, ViewMode::Redact,
                                            ViewMode::TextEdit};

TEST_F(Modes, SwitchModeFollowsTheWholeMatrix) {
  // A leave event carries the requested word only when that word names another editor; it carries
  // null for anything else, including reading, home, wrong case, a trailing blank and the empty
  // word.
  enum class Act { Nothing, EnterAnnotate, EnterRedact, EnterTextEdit, LeaveWithWord, LeaveWithoutPayload };
  struct Row {
    const char* word;
    std::array<Act, 5> by_mode;  // accueil, lecture, edition, caviardage, modification
  };
  using enum Act;
  // Editor words are matched exactly, so "Edition" and "caviardage " act as unknown words. Home
  // ignores every word, Reading reacts only to editor words, and an editor ignores its own word.
  const Row rows[] = {
      {"edition", {Nothing, EnterAnnotate, Nothing, LeaveWithWord, LeaveWithWord}},
      {"caviardage", {Nothing, EnterRedact, LeaveWithWord, Nothing, LeaveWithWord}},
      {"modification", {Nothing, EnterTextEdit, LeaveWithWord, LeaveWithWord, Nothing}},
      {"lecture", {Nothing, Nothing, LeaveWithoutPayload, LeaveWithoutPayload, LeaveWithoutPayload}},
      {"accueil", {Nothing, Nothing, LeaveWithoutPayload, LeaveWithoutPayload, LeaveWithoutPayload}},
      {"Edition", {Nothing, Nothing, LeaveWithoutPayload, LeaveWithoutPayload, LeaveWithoutPayload}},
      {"caviardage ", {Nothing, Nothing, LeaveWithoutPayload, LeaveWithoutPayload, LeaveWithoutPayload}},
      {"", {Nothing, Nothing, LeaveWithoutPayload, LeaveWithoutPayload, LeaveWithoutPayload}},
  };
  for (const Row& row : rows) {
    for (std::size_t m = 0; m < kAllModes.size(); ++m) {
      const ViewMode mode = kAllModes[m];
      SCOPED_TRACE(std::string("\"") + row.word + "\" in " + std::string(mode_word(mode)));
      // set_mode runs before forget_effects, so effects that come from shaping the state are not
      // counted against the command.
      set_mode(mode);
      forget_effects();
      expect_null_reply("switch_mode", to_json_text(Json{{"mode", row.word}}));

      ZoneEffect expected;
      std::string title;
      switch (row.by_mode[m]) {
        case Nothing: break;
        case EnterAnnotate:
          // Entering annotate navigates to the bare viewer page and sets an editor title naming
          // rapport.pdf.
          expected.navigations = {kViewer};
          title = editor_title(Message::AnnotateTitle, "rapport.pdf");
          break;
        case EnterRedact:
          expected.navigations = {kViewer + "?tarvix=caviardage"};
          title = editor_title(Message::RedactTitle, "rapport.pdf");
          break;
        case EnterTextEdit:
          expected.navigations = {kViewer + "?tarvix=modification"};
          title = editor_title(Message::EditTextTitle, "rapport.pdf");
          break;
        case LeaveWithWord: expected.events = {{"tarvix://leave-editor", "\"" + std::string(row.word) + "\""}}; break;
        case LeaveWithoutPayload: expected.events = {{"tarvix://leave-editor", "null"}}; break;
      }
      EXPECT_EQ(document().navigations, expected.navigations);
      EXPECT_EQ(document().events, expected.events);
      EXPECT_EQ(window_->title, title);
      // Only entering an editor starts the page-load timing.
      EXPECT_EQ(state_.requested_load.get().has_value(), !expected.navigations.empty());
      EXPECT_TRUE(notices().empty());
      // The mode follows the page load, never the request.
      EXPECT_EQ(current_view_mode(state_), mode);
    }
  }
}

TEST_F(Modes, EditorPagesAreRecognisedByThePageLoadHandler) {
  for (EditorKind kind : {EditorKind::Annotate, EditorKind::Redact, EditorKind::TextEdit}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // Each editor's page URL must map back to the same kind, so the page-load handler can tell
    // which editor has loaded.
    const auto url = editor_page_url(app_, kind);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(editor_kind_for_url(*url), kind);
  }
  EXPECT_FALSE(editor_page_url(app_, EditorKind::None).has_value());
  // app_page_url gives the same URL whether or not the page name has a leading slash.
  EXPECT_EQ(app_page_url(app_, "index.html"), kOrigin + "/index.html");
  EXPECT_EQ(app_page_url(app_, "/index.html"), kOrigin + "/index.html");
}

TEST_F(Modes, EnteringAnEditorWithoutADocumentOnlyInforms) {
  // Home leaves no current document, so even the redaction editor answers with the annotate notice
  // under the error title.
  set_mode(ViewMode::Home);
  enter_editor(app_, EditorKind::Redact);
  EXPECT_TRUE(document().navigations.empty());
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices()[0].kind, platform::NoticeKind::Information);
  EXPECT_EQ(notices()[0].title, text(Message::ErrorTitle));
  EXPECT_EQ(notices()[0].text, text(Message::AnnotateNeedsDocument));
}

TEST_F(Modes, EnteringAnEditorWithoutADocumentViewIsSilent) {
  // The window is created without web views; with no document view, entering an editor shows no
  // notice and leaves the title empty.
  fake::FakeShell bare_shell;
  App bare = test_app(state_, bare_shell, pools_, journal_, slices_);
  bare.notices = &notices_;
  bare_shell.create_window({"main", "Tarvix", 1100, 800, 640, 480, false});
  state_.current_document.set(report_);
  enter_editor(bare, EditorKind::Annotate);
  EXPECT_TRUE(notices().empty());
  EXPECT_EQ(bare_shell.fake_window("main")->title, "");
}

TEST(TabNumber, ParsesDigitsWithOneOptionalPlus) {
  struct Case {
    const char* name;
    std::string_view input;
    std::optional<std::uint64_t> expected;
  };
  // Accepts one optional plus followed by ASCII digits up to UINT64_MAX; blanks, minus signs, a
  // second plus and overflow all give nullopt.
  const Case cases[] = {
      {"plain", "7", 7},
      {"leading plus", "+7", 7},
      {"leading zeros", "007", 7},
      {"largest", "18446744073709551615", UINT64_MAX},
      {"one past the largest", "18446744073709551616", std::nullopt},
      {"far past the largest", "99999999999999999999", std::nullopt},
      {"empty", "", std::nullopt},
      {"lone plus", "+", std::nullopt},
      {"lone minus", "-", std::nullopt},
      {"negative", "-1", std::nullopt},
      {"two pluses", "++7", std::nullopt},
      {"trailing letter", "7a", std::nullopt},
      {"leading blank", " 7", std::nullopt},
      {"trailing blank", "7 ", std::nullopt},
      {"non-ASCII digit", "\xD9\xA7", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_tab_number(c.input), c.expected);
  }
}

TEST_F(Modes, LeaveEditorCarriesOutTheAgreedStep) {
  // Editor means navigating to another editor page, Activated means opening a tab's document,
  // Closed means removing a tab, and Reading means navigating back to report_ in the viewer.
  enum class Outcome { Editor, Activated, Closed, Reading };
  struct Case {
    const char* name;
    std::string args;
    Outcome outcome;
    std::string navigation;            // Editor
    std::vector<std::string> opened;   // Activated
    std::vector<std::uint64_t> tabs;   // the tab ids afterwards
    std::vector<std::string> shown;    // Closed: the document shown in place of the closed one
  };
  const std::string report = report_.string();
  const std::string annex = annex_.string();
  // Tab ids 3 and 7 hold report_ and annex_, and the cases treat tab 3 as the active one.
  const std::vector<std::uint64_t> all{3, 7};
  // Numbers are read as parse_tab_number reads them: "+7" and "3" work, while empty, negative,
  // lettered, overflowing or blank-led numbers fall back to reading. An id that fits but names no
  // tab opens nothing and changes no tab.
  const Case cases[] = {
      {"another editor", R"({"next":"edition"})", Outcome::Editor, kViewer, {}, all, {}},
      {"redaction", R"({"next":"caviardage"})", Outcome::Editor, kViewer + "?tarvix=caviardage", {}, all, {}},
      {"line editing", R"({"next":"modification"})", Outcome::Editor, kViewer + "?tarvix=modification", {}, all, {}},
      {"tab with plus", R"({"next":"onglet:+7"})", Outcome::Activated, "", {annex}, all, {}},
      {"tab", R"({"next":"onglet:3"})", Outcome::Activated, "", {report}, all, {}},
      {"unknown tab only pushes", R"({"next":"onglet:18446744073709551615"})", Outcome::Activated, "", {}, all, {}},
      {"close a tab that is not active", R"({"next":"fermer:7"})", Outcome::Closed, "", {}, {3}, {}},
      {"close the active tab", R"({"next":"fermer:3"})", Outcome::Closed, "", {}, {7}, {annex}},
      {"tab without number", R"({"next":"onglet:"})", Outcome::Reading, "", {}, all, {}},
      {"negative tab", R"({"next":"onglet:-1"})", Outcome::Reading, "", {}, all, {}},
      {"tab with letter", R"({"next":"onglet:7a"})", Outcome::Reading, "", {}, all, {}},
      {"tab past the largest", R"({"next":"onglet:18446744073709551616"})", Outcome::Reading, "", {}, all, {}},
      {"close with lone plus", R"({"next":"fermer:+"})", Outcome::Reading, "", {}, all, {}},
      {"close with a blank", R"({"next":"fermer: 3"})", Outcome::Reading, "", {}, all, {}},
      {"null", R"({"next":null})", Outcome::Reading, "", {}, all, {}},
      {"missing", R"({})", Outcome::Reading, "", {}, all, {}},
      {"reading word", R"({"next":"lecture"})", Outcome::Reading, "", {}, all, {}},
      {"editor word in other case", R"({"next":"Edition"})", Outcome::Reading, "", {}, all, {}},
  };
  const std::string reading_url = *viewer::file_url(report_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_mode(ViewMode::Annotate);
    // The tab list is reset for each case, because the closing cases shrink it.
    app_.tabs.tab_list.set(tabs::TabList{3, {{report, 3}, {annex, 7}}, 7});
    forget_effects();
    pushes_ = 0;
    // Taken before the call, to show that returning to reading does not bump the revision.
    const std::uint64_t revision = state_.revision.get();
    expect_null_reply("leave_editor", c.args);
    // The step's effects are checked only after the posted main-loop work has run.
    shell_.run_posted();

    std::vector<std::string> navigations;
    if (c.outcome == Outcome::Editor) navigations = {c.navigation};
    if (c.outcome == Outcome::Reading) navigations = {reading_url};
    EXPECT_EQ(document().navigations, navigations);
    EXPECT_EQ(opened_, c.opened);
    EXPECT_EQ(shown_, c.shown);
    std::vector<std::uint64_t> ids;
    for (const auto& tab : app_.tabs.tab_list.get().tabs) ids.push_back(tab.id);
    EXPECT_EQ(ids, c.tabs);
    // Leaving an editor is not an entry: no timing, and reading again changes no revision.
    EXPECT_FALSE(state_.requested_load.get().has_value());
    EXPECT_EQ(state_.revision.get(), revision);
    EXPECT_TRUE(document().events.empty());
    // Reading restores the plain title, while another editor's title shows the file between
    // separators.
    if (c.outcome == Outcome::Reading) EXPECT_EQ(window_->title, "rapport.pdf" + kDash + "Tarvix");
    if (c.outcome == Outcome::Editor) EXPECT_NE(window_->title.find(kDash + "rapport.pdf" + kDash), std::string::npos);
  }
}

TEST_F(Modes, LeaveEditorReportsWhyReadingCannotResume) {
  struct Case {
    const char* name;
    std::optional<fs::path> document;
    bool delete_first;
    std::string expected;
  };
  // The cases run in order: the second one deletes report_, which stays deleted for the third, so
  // that one uses notes_ instead.
  const Case cases[] = {
      {"no current document", std::nullopt, false, text(Message::AnnotateNeedsDocument)},
      {"file deleted meanwhile", report_, true,
       files::file_error_message(files::FileError{files::FileErrorKind::NotFound, report_})},
      {"not a PDF", notes_, false, files::file_error_message(files::FileError{files::FileErrorKind::NotPdf, notes_})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_.editor_kind.set(static_cast<std::uint8_t>(EditorKind::Redact));
    state_.current_document.set(c.document);
    if (c.delete_first) fs::remove(report_);
    forget_effects();
    // A failed leave replies with an error whose text is the reason shown to the user.
    auto reply = call("leave_editor", R"({"next":null})", registry_);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->kind(), Kind::Error);
    EXPECT_EQ(reply->text(), c.expected);
    shell_.run_posted();
    // The editing page stays: nothing navigates it away.
    EXPECT_TRUE(document().navigations.empty());
  }
  // The NotFound text contains a {fichier} placeholder and the formatted message has none, so the
  // expected error really names the file.
  EXPECT_NE(text(Message::NotFound).find("{fichier}"), std::string::npos);
  EXPECT_EQ(files::file_error_message(files::FileError{files::FileErrorKind::NotFound, report_}).find("{fichier}"),
            std::string::npos);
}

TEST_F(Modes, LeaveEditorWithoutADocumentViewRepliesInvalidCopy) {
  fake::FakeShell bare_shell;
  App bare = test_app(state_, bare_shell, pools_, journal_, slices_);
  auto& window = bare_shell.create_window({"main", "Tarvix", 1100, 800, 640, 480, false});
  // With only a "chrome" view, leave_editor finds no document view and reports NoDocumentView,
  // whose text is InvalidCopy.
  window.add_web_view("chrome", kOrigin + "/nocturne.html", {0, 0}, {1100, 800});
  state_.current_document.set(report_);
  auto left = leave_editor(bare, hooks_, std::nullopt);
  ASSERT_FALSE(left.ok());
  EXPECT_EQ(left.error().kind, LeaveEditorErrorKind::NoDocumentView);
  EXPECT_EQ(error_text(left.error()), text(Message::InvalidCopy));
}

TEST_F(Modes, OpenDialogIsRefusedInEveryEditingMode) {
  // Each editing mode refuses with one information notice, and the dialog is never requested in
  // any of them.
  for (ViewMode mode : {ViewMode::Annotate, ViewMode::Redact, ViewMode::TextEdit}) {
    SCOPED_TRACE(std::string(mode_word(mode)));
    set_mode(mode);
    const std::size_t before = notices().size();
    expect_null_reply("open_file_dialog");
    ASSERT_EQ(notices().size(), before + 1);
    EXPECT_EQ(notices().back().kind, platform::NoticeKind::Information);
    EXPECT_EQ(notices().back().text, text(Message::LeaveEditorFirst));
  }
  EXPECT_TRUE(dialogs_.requests.empty());
}

// The dialog is shown from the main thread, which it leaves free: the command answers at once and
// other commands are answered while the user chooses. The answer comes back on the main thread.
TEST_F(Modes, OpenDialogAnswersOnTheMainLoopAndOpensTheChosenFile) {
  // entered_while_open changes the mode between the request and the answer. The mode at answer
  // time decides the outcome: entering Redact refuses the file, while showing a document still
  // lets it open.
  struct Case {
    const char* name;
    ViewMode mode;
    std::optional<std::string> answer;
    std::optional<ViewMode> entered_while_open;
    std::vector<std::string> opened;
    bool refused;
  };
  const std::string annex = annex_.string();
  const Case cases[] = {
      {"home, file chosen", ViewMode::Home, annex, std::nullopt, {annex}, false},
      {"reading, file chosen", ViewMode::Reading, annex, std::nullopt, {annex}, false},
      {"cancelled", ViewMode::Reading, std::nullopt, std::nullopt, {}, false},
      {"editor entered while choosing", ViewMode::Reading, annex, ViewMode::Redact, {}, true},
      {"document shown while choosing", ViewMode::Home, annex, ViewMode::Reading, {annex}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_mode(c.mode);
    forget_effects();
    dialogs_.requests.clear();
    const std::size_t notices_before = notices().size();

    expect_null_reply("open_file_dialog");
    ASSERT_EQ(dialogs_.requests.size(), 1u);
    EXPECT_EQ(dialogs_.thread, std::this_thread::get_id());
    EXPECT_TRUE(dialogs_.open());
    EXPECT_TRUE(opened_.empty());  // the command does not wait for the user
    expect_null_reply("save_copy_request");  // nor does the next one wait for the dialog
    if (c.entered_while_open) set_mode(*c.entered_while_open);
    // Answers after the optional mode change; run_posted then delivers the outcome on this thread.
    dialogs_.answer(c.answer);
    shell_.run_posted();

    const platform::OpenRequest& request = dialogs_.requests[0];
    // The dialog is attached to the main window and offers PDF files with the extension in either
    // case.
    EXPECT_EQ(request.parent_window, "main");
    EXPECT_EQ(request.title, i18n::current_locale().interface_text("accueil", "bouton"));
    // Rules out a title that is just the bare key word.
    EXPECT_NE(request.title, "bouton");
    EXPECT_EQ(request.filter.name, text(Message::PdfFilter));
    EXPECT_EQ(request.filter.extensions, (std::vector<std::string>{"pdf", "PDF"}));
    EXPECT_EQ(opened_, c.opened);
    // Only the refused case adds a notice, and that notice is the leave-first one.
    ASSERT_EQ(notices().size(), notices_before + (c.refused ? 1 : 0));
    if (c.refused) EXPECT_EQ(notices().back().text, text(Message::LeaveEditorFirst));
  }
}

TEST_F(Modes, OpenDialogWithoutMainWindowAsksNothing) {
  // bare_shell has no window at all, so open_file_dialog asks nothing.
  fake::FakeShell bare_shell;
  App bare = test_app(state_, bare_shell, pools_, journal_, slices_);
  bare.dialogs = &dialogs_;
  state_.current_document.set(std::nullopt);
  open_file_dialog(bare, hooks_);
  EXPECT_TRUE(dialogs_.requests.empty());
}

TEST_F(Modes, ChosenFileOpensThroughTheReadingRoad) {
  // The program's own hooks: the real opening road.
  ModeHooks real = default_mode_hooks({});
  set_mode(ViewMode::Home);
  forget_effects();
  open_file_dialog(app_, real);
  // The chosen path is fed to the real opening, not to the recording hooks.
  dialogs_.answer(annex_.string());
  // The opening posts its navigation, some of its steps from other threads: the main loop's work
  // is run as it comes, until the navigation.
  shell_.run_posted();
  while (document().navigations.empty() && shell_.wait_for_posted(std::chrono::seconds(10))) shell_.run_posted();
  EXPECT_EQ(document().navigations, std::vector<std::string>{*viewer::file_url(annex_)});
  // The real road sets the current document and the reading title.
  EXPECT_EQ(state_.current_document.get(), std::optional<fs::path>(annex_));
  EXPECT_EQ(window_->title, "annexe.pdf" + kDash + "Tarvix");
}

TEST_F(Modes, FindGoesToTheEditingPageOrTheBuiltInViewer) {
  struct Case {
    ViewMode mode;
    int find_calls;
    std::vector<std::pair<std::string, std::string>> events;
  };
  const Case cases[] = {
      {ViewMode::Home, 0, {}},
      {ViewMode::Reading, 1, {}},
      {ViewMode::Annotate, 0, {{"tarvix://find", "null"}}},
      {ViewMode::Redact, 0, {{"tarvix://find", "null"}}},
      {ViewMode::TextEdit, 0, {{"tarvix://find", "null"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(mode_word(c.mode)));
    set_mode(c.mode);
    forget_effects();
    find_calls_ = 0;
    expect_null_reply("find_in_document");
    EXPECT_EQ(find_calls_, c.find_calls);
    EXPECT_EQ(document().events, c.events);
  }
  EXPECT_TRUE(notices().empty());
  // A successful find leaves no notice and no journal line.
  EXPECT_TRUE(journal_lines().empty());
}

TEST_F(Modes, FindFailuresGoToTheJournalOnly) {
  set_mode(ViewMode::Reading);
  // A failed find is written to the journal with the hook's reason and is shown to no one.
  find_error_ = "no viewer frame";
  expect_null_reply("find_in_document");
  // A registry built without a find hook still answers the call, and journals the same prefix
  // followed by its own reason.
  hooks_.open_reader_find = nullptr;
  CommandRegistry unwired;
  register_mode_commands(unwired, hooks_);
  ASSERT_NE(call("find_in_document", "{}", unwired), nullptr);
  const auto lines = journal_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Ouverture de la recherche impossible : no viewer frame");
  EXPECT_TRUE(lines[1].starts_with("Ouverture de la recherche impossible : "));
  EXPECT_TRUE(notices().empty());
}

TEST_F(Modes, PrintIsOnlyForReading) {
  struct Case {
    ViewMode mode;
    int print_calls;
    std::optional<Message> notice;
  };
  // Only Reading prints; Home lacks a document, and each editor has its own blocked notice.
  const Case cases[] = {
      {ViewMode::Home, 0, Message::AnnotateNeedsDocument},
      {ViewMode::Reading, 1, std::nullopt},
      {ViewMode::Annotate, 0, Message::EditorPrintBlocked},
      {ViewMode::Redact, 0, Message::RedactPrintBlocked},
      {ViewMode::TextEdit, 0, Message::EditTextPrintBlocked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(mode_word(c.mode)));
    set_mode(c.mode);
    print_calls_ = 0;
    const std::size_t before = notices().size();
    expect_null_reply("print_document");
    EXPECT_EQ(print_calls_, c.print_calls);
    ASSERT_EQ(notices().size(), before + (c.notice ? 1 : 0));
    if (c.notice) {
      EXPECT_EQ(notices().back().kind, platform::NoticeKind::Information);
      EXPECT_EQ(notices().back().text, text(*c.notice));
    }
  }
}

TEST_F(Modes, PrintThatCannotStartIsShownAndJournalled) {
  set_mode(ViewMode::Reading);
  print_error_ = "print operation refused";
  expect_null_reply("print_document");
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices()[0].kind, platform::NoticeKind::Error);
  // The notice joins PrintFailed and the reason with a blank line, and the journal gets its own
  // prefix followed by the same reason.
  EXPECT_EQ(notices()[0].text, text(Message::PrintFailed) + "\n\nprint operation refused");
  EXPECT_EQ(journal_lines(),
            std::vector<std::string>{"Ouverture de l'aperçu avant impression impossible : print operation refused"});
}

TEST_F(Modes, SaveCopyRequestReachesOnlyEditingPages) {
  for (ViewMode mode : kAllModes) {
    SCOPED_TRACE(std::string(mode_word(mode)));
    set_mode(mode);
    forget_effects();
    expect_null_reply("save_copy_request");
    std::vector<std::pair<std::string, std::string>> expected;
    // Only the modes that is_editing_mode accepts get the event; the others get nothing.
    if (is_editing_mode(mode)) expected = {{"tarvix://save-copy", "null"}};
    EXPECT_EQ(document().events, expected);
  }
}

TEST_F(Modes, LeaveRequestsOfTheTabsAreJsonStrings) {
  // Words are sent as JSON strings, with their inner quotes escaped.
  emit_leave_editor(app_, "onglet:7");
  emit_leave_editor(app_, "a \"quoted\" name");
  EXPECT_EQ(document().events, (std::vector<std::pair<std::string, std::string>>{
                                    {"tarvix://leave-editor", "\"onglet:7\""},
                                    {"tarvix://leave-editor", R"("a \"quoted\" name")"}}));
}

TEST_F(Modes, FullscreenTogglesAndTheZoneFollows) {
  struct Case {
    const char* name;
    std::optional<BarMetrics> bars;
    platform::Position windowed_position;
    platform::Size windowed_size;
  };
  // In a window, the document view sits between the bars. The designed bars put it at y 52 with
  // height 714 in the 800-pixel window, leaving 34 below. Measured bars of 117 and 43 give y 117
  // and a height of 800 - 117 - 43 = 640.
  const Case cases[] = {
      {"designed heights", std::nullopt, {0, 52}, {1100, 714}},
      {"measured bars", BarMetrics{117, 43}, {0, 117}, {1100, 640}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app_.bar.bar_metrics.set(c.bars);
    window_->fullscreen = false;

    expect_null_reply("toggle_fullscreen");
    EXPECT_TRUE(window_->fullscreen);
    // Fullscreen gives the whole window to the document view.
    EXPECT_EQ(document().position().value(), (platform::Position{0, 0}));
    EXPECT_EQ(document().size().value(), (platform::Size{1100, 800}));

    expect_null_reply("toggle_fullscreen");
    EXPECT_FALSE(window_->fullscreen);
    EXPECT_EQ(document().position().value(), c.windowed_position);
    EXPECT_EQ(document().size().value(), c.windowed_size);
    // The chrome view keeps the full window in both states.
    EXPECT_EQ(window_->fake_web_view("chrome")->size().value(), (platform::Size{1100, 800}));
  }
}

TEST_F(Modes, RefusedFullscreenKeepsTheLayout) {
  // A windowed layout set by hand, which a refused toggle must leave unchanged.
  ASSERT_TRUE(document().set_position({0, 52}).ok());
  ASSERT_TRUE(document().set_size({1100, 714}).ok());
  window_->fail_fullscreen = true;
  expect_null_reply("toggle_fullscreen");
  EXPECT_FALSE(window_->fullscreen);
  EXPECT_EQ(document().position().value(), (platform::Position{0, 52}));
  EXPECT_EQ(document().size().value(), (platform::Size{1100, 714}));
}

TEST_F(Modes, AboutShowsTheVersionUnderItsOwnTitle) {
  expect_null_reply("show_about");
  ASSERT_EQ(notices().size(), 1u);
  const auto notice = notices()[0];
  EXPECT_EQ(notice.kind, platform::NoticeKind::Information);
  EXPECT_EQ(notice.title, text(Message::AboutTitle));
  EXPECT_NE(notice.title, text(Message::ErrorTitle));
  const std::string version = config::package_identity().version;
  ASSERT_FALSE(version.empty());
  // The body is AboutBody with {version} filled in, then passed through bidi_wrap_lines.
  EXPECT_EQ(notice.text, bidi_wrap_lines(i18n::format_message(text(Message::AboutBody), {{"version", version}})));
  EXPECT_NE(notice.text.find(version), std::string::npos);
  EXPECT_EQ(notice.text.find("{version}"), std::string::npos);
}

}  // namespace
}  // namespace tarvix::shell

namespace tarvix::shell {
namespace {

// Each leave request starts a timer of kLeaveAnswerWait. A page answer through leave_editor or
// confirm_discard_changes cancels it. When the reading page is already shown, the timer keeps
// running but its end does nothing.
TEST_F(Modes, AnUnansweredLeaveRequestFallsBackToReading) {
  enum class Answer { None, LeaveForAnotherEditor, DiscardQuestion, PageAlreadyGone };
  struct Case {
    const char* name;
    std::string request;  // the bar's switch_mode argument, or "onglet:3" from the tab row
    Answer answer;
    bool falls_back;
  };
  const Case cases[] = {
      {"Read, no answer", R"({"mode":"lecture"})", Answer::None, true},
      {"another mode, no answer", R"({"mode":"caviardage"})", Answer::None, true},
      {"a tab, no answer", "onglet:3", Answer::None, true},
      {"the page leaves itself", R"({"mode":"caviardage"})", Answer::LeaveForAnotherEditor, false},
      {"the page asks the user", R"({"mode":"lecture"})", Answer::DiscardQuestion, false},
      {"reading already shown", R"({"mode":"lecture"})", Answer::PageAlreadyGone, false},
  };
  const std::string reading_url = *viewer::file_url(report_);
  // The journal line written when the wait ends without an answer.
  const std::string fallback_line = "la page d'édition n'a pas répondu en 5000 ms : retour à la lecture";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_mode(ViewMode::Annotate);
    forget_effects();
    const std::size_t journal_before = journal_lines().size();
    // Tab requests go out directly as an event and the others go through switch_mode; both start
    // the same wait.
    if (c.request.starts_with("onglet:")) {
      emit_leave_editor(app_, c.request);
    } else {
      expect_null_reply("switch_mode", c.request);
    }
    ASSERT_EQ(document().events.size(), 1u);
    // Each request gives exactly one event and one timer.
    EXPECT_EQ(shell_.pending_timers(), std::vector{kLeaveAnswerWait});

    std::vector<std::string> navigations;
    if (c.answer == Answer::LeaveForAnotherEditor) {
      expect_null_reply("leave_editor", R"({"next":"caviardage"})");
      navigations.push_back(kViewer + "?tarvix=caviardage");
    }
    if (c.answer == Answer::DiscardQuestion) {
      auto reply = call("confirm_discard_changes", "{}", registry_);
      ASSERT_NE(reply, nullptr);
    }
    // Reading is shown before the timer ends, so the timer's end must not navigate again.
    if (c.answer == Answer::PageAlreadyGone) set_mode(ViewMode::Reading);

    // The page's answer stops the wait; a page that never answers meets its end, not before.
    EXPECT_EQ(shell_.pending_timers().empty(), c.answer == Answer::LeaveForAnotherEditor ||
                                                   c.answer == Answer::DiscardQuestion);
    // Nothing fires one millisecond early, and no fallback line has been written yet.
    EXPECT_EQ(shell_.advance(kJustBeforeFallback), 0u);
    shell_.run_posted();
    const auto before_end = journal_lines();
    EXPECT_EQ(std::find(before_end.begin() + journal_before, before_end.end(), fallback_line), before_end.end());
    // The last millisecond ends the wait; only the unanswered cases navigate to reading and
    // journal the line.
    shell_.advance(std::chrono::milliseconds(1));
    shell_.run_posted();
    if (c.falls_back) navigations.push_back(reading_url);
    EXPECT_EQ(document().navigations, navigations);
    const auto lines = journal_lines();
    const bool journalled = std::find(lines.begin() + journal_before, lines.end(), fallback_line) != lines.end();
    EXPECT_EQ(journalled, c.falls_back);
  }
}

TEST_F(Modes, OnlyTheLatestLeaveRequestFallsBack) {
  set_mode(ViewMode::Annotate);
  forget_effects();
  expect_null_reply("switch_mode", R"({"mode":"caviardage"})");
  // 1000 ms of the first wait pass before the second request.
  shell_.advance(std::chrono::milliseconds(1000));
  expect_null_reply("switch_mode", R"({"mode":"lecture"})");
  // The first wait was replaced by the second, which starts afresh.
  EXPECT_EQ(shell_.pending_timers(), std::vector{kLeaveAnswerWait});
  // 1000 ms plus kJustBeforeFallback is past the end of the first wait, so nothing firing here
  // shows the first timer was dropped.
  EXPECT_EQ(shell_.advance(kJustBeforeFallback), 0u);
  shell_.run_posted();
  EXPECT_TRUE(document().navigations.empty());
  // The second wait ends now, firing one timer and causing one navigation to reading.
  EXPECT_EQ(shell_.advance(std::chrono::milliseconds(1)), 1u);
  shell_.run_posted();
  EXPECT_EQ(document().navigations, std::vector<std::string>{*viewer::file_url(report_)});
  // Nothing is left to end the same wait again.
  EXPECT_TRUE(shell_.pending_timers().empty());
  // Another full wait fires nothing and adds no navigation.
  EXPECT_EQ(shell_.advance(kLeaveAnswerWait), 0u);
  shell_.run_posted();
  EXPECT_EQ(document().navigations.size(), 1u);
}

}  // namespace
}  // namespace tarvix::shell
