// Closing the window and leaving an editing page never give up unsaved work without the user's
// "yes": the page is asked first, and a page that stays silent over unsaved work leads to the
// program's own question, never to a discard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "editor/annotated_copy.h"
#include "i18n/locale.h"
#include "platform/fake/fake_question_dialogs.h"
#include "shell/key_table.h"
#include "shell/leave_watch.h"
#include "shell/mode_commands.h"
#include "shell/modes.h"
#include "app/notices.h"
#include "shell/ui_state.h"
#include "shell/window_events.h"
#include "support/app_fixture.h"
#include "viewer/document_opening.h"

namespace tarvix::shell {
namespace {

namespace fs = std::filesystem;
using i18n::Message;
using platform::EventAnswer;
using platform::WindowEvent;

const std::string kLeaveEvent(kLeaveEditorEvent);
const std::string kQuit = "\"quitter\"";

std::string text(Message message) { return i18n::current_locale().text(message); }

// What the program knows of the page's unsaved work, as the page's commands would have set it.
enum class Unsaved { None, Annotations, Shapes, Frame, EditedLines };

class WindowClose : public testing::AppFixture {
 protected:
  WindowClose()
      : document_path_(fs::temp_directory_path() /
                       ("tarvix-close-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++) + ".pdf")) {
    fs::copy_file(fs::path(TARVIX_SOURCE_DIR) / "tests/fixtures/files/one_page.pdf", document_path_);
    app_.questions = &questions_;
  }
  ~WindowClose() override {
    std::error_code ignored;
    fs::remove(document_path_, ignored);
  }

  void SetUp() override {
    register_mode_commands(registry_, default_mode_hooks({}));
    // The real discard question of the editing pages, put through the fake question service.
    editor::register_annotated_copy_commands(registry_, {});
    watch_leave_answers(registry_);
    window_ = &make_main_window();
    // The test decides when a wait is over and when the program's own question is answered.
    fresh_case();
  }

  fake::FakeWebView& document() { return *window_->fake_web_view("document"); }

  void show(ViewMode mode, Unsaved unsaved = Unsaved::None) {
    EditorKind kind = EditorKind::None;
    if (mode == ViewMode::Annotate) kind = EditorKind::Annotate;
    if (mode == ViewMode::Redact) kind = EditorKind::Redact;
    if (mode == ViewMode::TextEdit) kind = EditorKind::TextEdit;
    state_.editor_kind.set(static_cast<std::uint8_t>(kind));
    state_.current_document.set(mode == ViewMode::Home ? std::nullopt : std::optional<fs::path>(document_path_));
    state_.editor_unsaved.set(unsaved == Unsaved::Annotations || unsaved == Unsaved::EditedLines);
    state_.redaction_zone_count.set(unsaved == Unsaved::Shapes ? 2 : 0);
    app_.signing.signature_frame.set(unsaved == Unsaved::Frame ? std::optional<signing::Placement>(signing::Placement{0, 10, 10, 90, 40})
                                                         : std::nullopt);
    ASSERT_EQ(current_view_mode(state_), mode);
  }

  // A case of a table starts from a window as new and a program that was asked nothing yet.
  void fresh_case() {
    set_leave_fallback(app_, {kLeaveAnswerWait,
                              [this](std::function<void()> ask) { own_questions_.push_back(std::move(ask)); }});
    own_questions_.clear();
    window_->closed = false;
    window_->fullscreen = false;
    document().events.clear();
    document().navigations.clear();
    asked_before_ = questions_.asked().size();
    journal_before_ = journal_lines().size();
  }

  // The titles of the questions put to the user since the case began.
  std::vector<std::string> question_titles() const {
    std::vector<std::string> titles;
    const auto asked = questions_.asked();
    for (std::size_t i = asked_before_; i < asked.size(); ++i) titles.push_back(asked[i].title);
    return titles;
  }

  EventAnswer close_requested() { return handle_window_event(app_, *window_, WindowEvent::CloseRequested); }

  // The page's answers: its own discard question (the user's answer scripted), then leaving.
  bool page_asks(bool user_discards) {
    questions_.script({user_discards});
    auto reply = call("confirm_discard_changes", R"({"edits": true})", registry_);
    EXPECT_NE(reply, nullptr);
    return reply && reply->text() == "true";
  }
  void page_leaves(const std::string& next_json) {
    auto reply = call("leave_editor", "{\"next\":" + next_json + "}", registry_);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->text(), "null");
  }

  // Whether a leave request's wait is running.
  bool waiting() const { return shell_.pending_timers() == std::vector{kLeaveAnswerWait}; }

  // The leave wait ends, not before its time; then what its end posted runs.
  void wait_ends() {
    EXPECT_EQ(shell_.advance(kLeaveAnswerWait - std::chrono::milliseconds(1)), 0u);
    EXPECT_EQ(shell_.advance(std::chrono::milliseconds(1)), 1u);
    shell_.run_posted();
  }

  // The time of any wait passes; the program's own questions are answered as scripted, then what
  // they posted runs.
  void time_passes(std::deque<bool> answers = {}) {
    shell_.advance(kLeaveAnswerWait);
    shell_.run_posted();
    questions_.script(std::move(answers));
    for (auto& ask : std::exchange(own_questions_, {})) ask();
    shell_.run_posted();
  }

  // Whether the journal has `line` since the case began.
  bool journalled(const std::string& line) const {
    const auto lines = journal_lines();
    return std::find(lines.begin() + static_cast<std::ptrdiff_t>(journal_before_), lines.end(), line) != lines.end();
  }

  fs::path document_path_;
  fake::FakeQuestionDialogs questions_;
  CommandRegistry registry_;
  fake::FakeWindow* window_ = nullptr;
  std::vector<std::function<void()>> own_questions_;
  std::size_t asked_before_ = 0;
  std::size_t journal_before_ = 0;
};

TEST_F(WindowClose, WithoutAnEditingPageTheWindowClosesAtOnce) {
  for (ViewMode mode : {ViewMode::Home, ViewMode::Reading}) {
    SCOPED_TRACE(static_cast<int>(mode));
    show(mode);
    EXPECT_EQ(close_requested(), EventAnswer::Proceed);
    EXPECT_TRUE(document().events.empty());
    EXPECT_TRUE(shell_.pending_timers().empty());
  }
}

TEST_F(WindowClose, AnEditingPageSettlesFirstAndItsAnswerDecides) {
  struct Case {
    const char* name;
    ViewMode mode;
    Unsaved unsaved;
    std::optional<bool> user_discards;  // none: the page had nothing to ask
    bool closes;
  };
  const Case cases[] = {
      {"annotate, nothing unsaved", ViewMode::Annotate, Unsaved::None, std::nullopt, true},
      {"annotate, an ink stroke kept", ViewMode::Annotate, Unsaved::Annotations, false, false},
      {"annotate, an ink stroke given up", ViewMode::Annotate, Unsaved::Annotations, true, true},
      {"redaction, shapes kept", ViewMode::Redact, Unsaved::Shapes, false, false},
      {"redaction, shapes given up", ViewMode::Redact, Unsaved::Shapes, true, true},
      {"line editing, an edited line kept", ViewMode::TextEdit, Unsaved::EditedLines, false, false},
      {"line editing, an edited line given up", ViewMode::TextEdit, Unsaved::EditedLines, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_case();
    show(c.mode, c.unsaved);
    EXPECT_EQ(close_requested(), EventAnswer::CancelClose);
    ASSERT_EQ(document().events.size(), 1u);
    EXPECT_EQ(document().events[0], std::make_pair(kLeaveEvent, kQuit));
    EXPECT_FALSE(window_->closed);

    bool leaves = true;
    if (c.user_discards) leaves = page_asks(*c.user_discards);
    if (leaves) page_leaves(kQuit);
    EXPECT_EQ(window_->closed, c.closes);
    // The page answered: the wait is over, its time changes nothing, and nothing else is asked.
    EXPECT_TRUE(shell_.pending_timers().empty());
    time_passes();
    EXPECT_EQ(window_->closed, c.closes);
    EXPECT_TRUE(document().navigations.empty());
    EXPECT_EQ(question_titles().size(), c.user_discards ? 1u : 0u);
    if (c.closes) EXPECT_EQ(close_requested(), EventAnswer::Proceed);  // the close asked again goes through
  }
}

TEST_F(WindowClose, InFullscreenTheAgreedCloseStillStoresTheWindowedGeometry) {
  show(ViewMode::Redact, Unsaved::Shapes);
  window_->fullscreen = true;
  EXPECT_EQ(close_requested(), EventAnswer::CancelClose);
  EXPECT_TRUE(window_->fullscreen) << "the window stays as it was while the user is asked";
  ASSERT_TRUE(page_asks(true));
  page_leaves(kQuit);
  EXPECT_TRUE(window_->closed);
  // The close asked again: fullscreen is left first, then the windowed window closes.
  window_->closed = false;
  EXPECT_EQ(close_requested(), EventAnswer::CancelClose);
  EXPECT_FALSE(window_->fullscreen);
  EXPECT_TRUE(window_->closed);
  EXPECT_EQ(close_requested(), EventAnswer::Proceed);
}

TEST_F(WindowClose, ASilentPageOverUnsavedWorkLeadsToTheProgramsOwnQuestion) {
  struct Case {
    const char* name;
    ViewMode mode;
    Unsaved unsaved;
    bool closing;  // the window's close, else the bar's Read
    std::optional<bool> user_discards;  // none: nothing unsaved, nothing asked
    Message title;
  };
  const Case cases[] = {
      {"close, nothing unsaved", ViewMode::Annotate, Unsaved::None, true, std::nullopt, Message::DiscardTitle},
      {"Read, nothing unsaved", ViewMode::Redact, Unsaved::None, false, std::nullopt, Message::DiscardTitle},
      {"close, annotations kept", ViewMode::Annotate, Unsaved::Annotations, true, false, Message::DiscardTitle},
      {"close, frame given up", ViewMode::Annotate, Unsaved::Frame, true, true, Message::DiscardSignatureTitle},
      {"close, shapes kept", ViewMode::Redact, Unsaved::Shapes, true, false, Message::DiscardZonesTitle},
      {"Read, edited line kept", ViewMode::TextEdit, Unsaved::EditedLines, false, false, Message::DiscardEditsTitle},
      {"Read, edited line given up", ViewMode::TextEdit, Unsaved::EditedLines, false, true, Message::DiscardEditsTitle},
  };
  const std::string reading_url = *viewer::file_url(document_path_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_case();
    show(c.mode, c.unsaved);
    if (c.closing) {
      EXPECT_EQ(close_requested(), EventAnswer::CancelClose);
    } else {
      switch_mode(app_, "lecture");
    }
    ASSERT_TRUE(waiting());
    wait_ends();
    time_passes(c.user_discards ? std::deque<bool>{*c.user_discards} : std::deque<bool>{});

    const bool discarded = c.user_discards.value_or(true);
    if (c.user_discards) {
      EXPECT_EQ(question_titles(), std::vector<std::string>{text(c.title)});
      EXPECT_TRUE(journalled("la page d'édition n'a pas répondu en 5000 ms : travail non enregistré, question à l'utilisateur"));
      EXPECT_EQ(journalled("travail non enregistré gardé"), !discarded);
    } else {
      EXPECT_TRUE(question_titles().empty());
      EXPECT_TRUE(journalled(c.closing ? "la page d'édition n'a pas répondu en 5000 ms : fermeture de la fenêtre"
                                       : "la page d'édition n'a pas répondu en 5000 ms : retour à la lecture"));
    }
    EXPECT_EQ(window_->closed, c.closing && discarded);
    EXPECT_EQ(document().navigations, (!c.closing && discarded ? std::vector<std::string>{reading_url}
                                                              : std::vector<std::string>{}));
  }
}

// Read clicked while the line-editing page reloads after an edit: the page answers late, and the
// user is asked once, whoever asks first.
TEST_F(WindowClose, ThePageAnsweringLateMeetsTheUsersAnswer) {
  show(ViewMode::TextEdit, Unsaved::EditedLines);
  switch_mode(app_, "lecture");
  wait_ends();
  ASSERT_EQ(own_questions_.size(), 1u);
  // While the program's question is up, the page's own question gets "keep" without a second
  // dialog, and the close asked meanwhile starts no wait of its own.
  EXPECT_FALSE(page_asks(true));
  EXPECT_TRUE(questions_.asked().empty());
  EXPECT_EQ(close_requested(), EventAnswer::CancelClose);
  EXPECT_TRUE(shell_.pending_timers().empty());
  // The user keeps the edit: the page's later question about the same request is answered alike.
  time_passes({false});
  EXPECT_EQ(questions_.asked().size(), 1u);
  EXPECT_FALSE(page_asks(true));
  EXPECT_EQ(questions_.asked().size(), 1u);
  EXPECT_FALSE(window_->closed);
  EXPECT_TRUE(document().navigations.empty());

  // A new request is asked afresh, by the page.
  switch_mode(app_, "lecture");
  EXPECT_TRUE(page_asks(true));
  EXPECT_EQ(questions_.asked().size(), 2u);
  page_leaves("null");
  shell_.run_posted();
  EXPECT_EQ(document().navigations, std::vector<std::string>{*viewer::file_url(document_path_)});
}

TEST_F(WindowClose, ThePagesOwnQuestionHoldsTheWaitOfLaterRequests) {
  // A question that stays up until the test answers it, as a user would.
  class HeldQuestion : public platform::QuestionDialogs {
   public:
    bool confirm(const platform::Question&) override {
      asked.set_value();
      return answer.get_future().get();
    }
    std::promise<void> asked;
    std::promise<bool> answer;
  } held;
  app_.questions = &held;
  show(ViewMode::Annotate, Unsaved::Annotations);
  switch_mode(app_, "lecture");
  ASSERT_TRUE(waiting());
  auto responder = std::make_shared<fake::RecordingResponder>();
  auto question = fake::make_call("confirm_discard_changes", "{}", responder);
  ASSERT_TRUE(dispatch_command(app_, registry_, question));
  held.asked.get_future().wait();
  // The user closes the window while the page's question is up: the page folds that request into
  // the question, so no wait may end in a second question.
  EXPECT_TRUE(shell_.pending_timers().empty()) << "the page's question stops the wait";
  EXPECT_EQ(close_requested(), EventAnswer::CancelClose);
  EXPECT_TRUE(shell_.pending_timers().empty());
  held.answer.set_value(false);
  ASSERT_TRUE(responder->wait());
  EXPECT_EQ(responder->text(), "false");
  // Answered: the next request is waited for again.
  EXPECT_EQ(close_requested(), EventAnswer::CancelClose);
  EXPECT_TRUE(waiting());
  app_.questions = &questions_;
}

TEST_F(WindowClose, ThePageCarryingOutMeanwhileOutrunsTheProgramsQuestion) {
  show(ViewMode::Redact, Unsaved::Shapes);
  EXPECT_EQ(close_requested(), EventAnswer::CancelClose);
  wait_ends();
  ASSERT_EQ(own_questions_.size(), 1u);
  page_leaves(kQuit);
  EXPECT_TRUE(window_->closed);
  window_->closed = false;
  time_passes({true});
  EXPECT_FALSE(window_->closed) << "the step was carried out once, by the page's answer";
}

// A yes to the question of a close ends the program with every tab, not only the mode: that
// question says so, whoever asks it, and the question of a later request speaks of that one.
TEST_F(WindowClose, TheQuestionOfACloseSaysThatTheProgramCloses) {
  enum class Request { Close, Read, CtrlE, OtherTab };
  struct Case {
    const char* name;
    ViewMode mode;
    Unsaved unsaved;
    std::vector<Request> requests;  // each asked about and kept, in order; the last question is checked
    bool page_silent;               // the program asks itself once the wait is over
    Message body, ok;
  };
  const Case cases[] = {
      {"close, annotations", ViewMode::Annotate, Unsaved::Annotations, {Request::Close}, false,
       Message::DiscardCloseBody, Message::DiscardCloseOk},
      {"close, shapes", ViewMode::Redact, Unsaved::Shapes, {Request::Close}, false, Message::DiscardZonesCloseBody,
       Message::DiscardCloseOk},
      {"close, an edited line", ViewMode::TextEdit, Unsaved::EditedLines, {Request::Close}, false,
       Message::DiscardEditsCloseBody, Message::DiscardCloseOk},
      {"close, a signature frame", ViewMode::Annotate, Unsaved::Frame, {Request::Close}, false,
       Message::DiscardSignatureCloseBody, Message::DiscardSignatureCloseOk},
      {"Read, shapes", ViewMode::Redact, Unsaved::Shapes, {Request::Read}, false, Message::DiscardZonesBody,
       Message::DiscardZonesOk},
      {"Read after a kept close", ViewMode::Redact, Unsaved::Shapes, {Request::Close, Request::Read}, false,
       Message::DiscardZonesBody, Message::DiscardZonesOk},
      {"close after a kept Read", ViewMode::TextEdit, Unsaved::EditedLines, {Request::Read, Request::Close}, false,
       Message::DiscardEditsCloseBody, Message::DiscardCloseOk},
      {"Ctrl+E after a kept close", ViewMode::Annotate, Unsaved::Annotations, {Request::Close, Request::CtrlE}, false,
       Message::DiscardBody, Message::DiscardOk},
      {"another tab after a kept close", ViewMode::Annotate, Unsaved::Annotations, {Request::Close, Request::OtherTab},
       false, Message::DiscardBody, Message::DiscardOk},
      {"a silent page at a close", ViewMode::Redact, Unsaved::Shapes, {Request::Close}, true,
       Message::DiscardZonesCloseBody, Message::DiscardCloseOk},
      {"a silent page at Read", ViewMode::Redact, Unsaved::Shapes, {Request::Read}, true, Message::DiscardZonesBody,
       Message::DiscardZonesOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_case();
    show(c.mode, c.unsaved);
    for (Request request : c.requests) {
      switch (request) {
        case Request::Close: EXPECT_EQ(close_requested(), EventAnswer::CancelClose); break;
        case Request::Read: switch_mode(app_, "lecture"); break;
        case Request::CtrlE: run_shortcut_action(app_, default_mode_hooks({}), ShortcutAction::ToggleEditor); break;
        case Request::OtherTab: emit_leave_editor(app_, "onglet:2"); break;
      }
      if (c.page_silent) {
        wait_ends();
        time_passes({false});
      } else {
        // The page's own question, with what the page knows of its unsaved work; the user keeps it.
        const char* arguments = c.unsaved == Unsaved::EditedLines ? R"({"edits": true})"
                                : c.unsaved == Unsaved::Shapes    ? R"({"zones": true})"
                                : c.unsaved == Unsaved::Frame     ? R"({"signature": true})"
                                                                  : "{}";
        questions_.script({false});
        auto reply = call("confirm_discard_changes", arguments, registry_);
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->text(), "false");
      }
    }
    const auto asked = questions_.asked();
    ASSERT_EQ(asked.size(), asked_before_ + c.requests.size());
    EXPECT_EQ(asked.back().message, bidi_wrap_lines(text(c.body)));
    EXPECT_EQ(asked.back().ok_label, text(c.ok));
    EXPECT_EQ(asked.back().cancel_label, text(Message::Cancel));
    EXPECT_FALSE(window_->closed);
  }
}

// The bar's Read button took the keys with its click; when the user keeps the work at the question,
// they go on in the page, whose keys (Ctrl+Z...) must work without a click.
TEST_F(WindowClose, WorkKeptAtAQuestionGivesThePageTheKeys) {
  struct Case {
    const char* name;
    bool page_silent;  // the program's own question, else the page's
    bool user_discards;
    int focused;
  };
  const Case cases[] = {
      {"the page's question, kept", false, false, 1},
      {"the page's question, given up", false, true, 0},
      {"the program's own question, kept", true, false, 1},
      {"the program's own question, given up", true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_case();
    show(ViewMode::TextEdit, Unsaved::EditedLines);
    document().focused = 0;
    switch_mode(app_, "lecture");
    if (c.page_silent) {
      wait_ends();
      time_passes({c.user_discards});
    } else {
      EXPECT_EQ(page_asks(c.user_discards), c.user_discards);
      shell_.run_posted();
    }
    EXPECT_EQ(document().focused, c.focused);
  }
}

}  // namespace
}  // namespace tarvix::shell
