/*
 * Drives the set_language command through a fixture whose settings store, question dialogs,
 * single-instance guard and program starter are fakes, then checks what was written, asked, shown
 * and started. A known code is stored under "Langue" unless the language came from the
 * environment. A restart is asked for only when the code differs from the French being spoken, and
 * is replaced by a notice while an editing page is shown. Accepting releases the guard, starts a
 * new process with the open tabs and posts the quit; in reading mode the viewer's position is
 * captured first, bounded by a timer.
 */
#include "restart/language_change.h"

#include <gtest/gtest.h>

#include <chrono>

#include "i18n/locale.h"
#include "platform/fake/fake_question_dialogs.h"
#include "platform/fake/fake_services.h"
#include "viewer/document_opening.h"
#include "viewer/viewer_fixture.h"
#include "support/process_language.h"

namespace tarvix::restart {
namespace {

using platform::NoticeKind;

// Marker that must not appear in the question's message; its bytes are compared as they stand.
constexpr const char* kRightToLeftStart = "\xE2\x80\xAB";

// The process speaks French in these tests; the language is chosen once per process.
class SetLanguage : public testing::ViewerFixture {
 protected:
  // Set once for the whole suite because the process language is chosen once per process; every
  // expected text below is the French one.
  static void SetUpTestSuite() {
    testing::speak_language("fr");
  }

  // Wires the fakes into the shared services before the command is registered, and takes the guard
  // as the running instance would, so a restart has a guard to release and later launches have a
  // holder to reach.
  SetLanguage() {
    app_.notices = &notices_;
    app_.capture_viewer_position = viewer::position_capture(bridge_);
    services_->settings = &settings_;
    services_->questions = &questions_;
    services_->guard = &guard_;
    services_->starter = &starter_;
    // Counts launches the guard hands to this instance; used to show the guard still works after a
    // failed restart.
    services_->on_launch = [this](platform::SecondLaunch) { ++later_launches_; };
    EXPECT_TRUE(guard_.acquire({}, services_->on_launch).ok());
    register_language_command(registry_, services_);
  }

  // Calls the command with {"code": code}; the code is pasted into the JSON without escaping.
  std::shared_ptr<fake::RecordingResponder> choose(const std::string& code) {
    return call("set_language", R"({"code":")" + code + R"("})", registry_);
  }

  // Opens a tab per path in order, then makes the tab at index `active` the active one; at()
  // throws if that index is past the end of the list.
  void open_tabs(const std::vector<std::string>& paths, std::size_t active) {
    app_.tabs.tab_list.with([&](tabs::TabList& list) {
      for (const auto& path : paths) tabs::activate_tab_for_path(list, path);
      list.active = list.tabs.at(active).id;
    });
  }

  // The tests change fields here between calls, such as language_from_environment, and the
  // registered command sees the change.
  std::shared_ptr<LanguageServices> services_ = std::make_shared<LanguageServices>();
  CommandRegistry registry_;
  fake::FakeNotices notices_;
  fake::FakeSettingsStore settings_;
  fake::FakeQuestionDialogs questions_;
  fake::FakeSingleInstanceGuard guard_;
  fake::FakeProgramStarter starter_;
  int later_launches_ = 0;
};

TEST_F(SetLanguage, StoresTheChoiceAndRestartsOnlyWhenTheUserAccepts) {
  ASSERT_EQ(i18n::current_locale().language().code, "fr");
  struct Case {
    const char* name;
    std::string code;
    bool environment;  // TARVIX_LANGUE is set
    bool editing;      // an editing page is shown
    bool accept;
    std::vector<std::pair<std::string, std::string>> writes;
    std::size_t questions;
    std::vector<NoticeKind> notices;
    bool restarted;
  };
  const Case cases[] = {
      {"unknown code", "xx", false, false, true, {}, 0, {}, false},
      {"code in another case", "AR", false, false, true, {}, 0, {}, false},
      {"the language already spoken", "fr", false, false, true, {{"Langue", "fr"}}, 0, {}, false},
      {"an editing mode waits for the next start", "de", false, true, true, {{"Langue", "de"}}, 0,
       {NoticeKind::Information}, false},
      {"declined", "de", false, false, false, {{"Langue", "de"}}, 1, {}, false},
      {"accepted", "de", false, false, true, {{"Langue", "de"}}, 1, {}, true},
      {"the environment's language is not overwritten", "de", true, false, true, {}, 1, {}, true},
  };
  // Rows run in order on one fixture, so questions, notices and starts are measured as differences
  // from their counts before the call.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.writes.clear();
    // The fake dialog's answer to every question: true accepts the restart.
    questions_.otherwise = c.accept;
    const std::size_t questions_before = questions_.asked().size();
    const std::size_t notices_before = notices_.shown().size();
    const std::size_t starts_before = starter_.starts.size();
    services_->language_from_environment = c.environment;
    // The editor kind is stored as its uint8_t value; Annotate stands for any editing page here.
    state_.editor_kind.set(static_cast<std::uint8_t>(c.editing ? EditorKind::Annotate : EditorKind::None));

    auto reply = choose(c.code);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->kind(), fake::RecordingResponder::Kind::Json);
    // Every row replies JSON null, even an unknown or wrongly cased code.
    EXPECT_EQ(reply->text(), "null");
    EXPECT_EQ(settings_.writes, c.writes);
    EXPECT_EQ(questions_.asked().size() - questions_before, c.questions);
    std::vector<NoticeKind> kinds;
    const auto shown = notices_.shown();
    for (std::size_t i = notices_before; i < shown.size(); ++i) kinds.push_back(shown[i].kind);
    EXPECT_EQ(kinds, c.notices);
    EXPECT_EQ(starter_.starts.size() - starts_before, c.restarted ? 1u : 0u);
    // The quit is posted rather than done inside the call, so it shows only after posted tasks
    // run.
    shell_.run_posted();
    EXPECT_EQ(shell_.quit_code.has_value(), c.restarted);
    shell_.quit_code.reset();
    if (c.restarted) {
      // A restart released the guard; taking it back gives the next row a guard to release.
      ASSERT_TRUE(guard_.acquire({}, services_->on_launch).ok());
    }
  }
}

TEST_F(SetLanguage, AsksInTheCurrentLanguageAndNamesTheNewOneInItsOwn) {
  // Declining records the question and restarts nothing, leaving its text to check.
  questions_.otherwise = false;
  choose("ar");
  ASSERT_EQ(questions_.asked().size(), 1u);
  const platform::Question asked = questions_.asked()[0];
  EXPECT_EQ(asked.title, "Langue de Tarvix");
  EXPECT_EQ(asked.ok_label, "Redémarrer");
  EXPECT_EQ(asked.cancel_label, "Plus tard");
  EXPECT_EQ(asked.parent_window, "main");
  // The offered language is named in its own script inside the French sentence.
  EXPECT_NE(asked.message.find("passer à la langue choisie : العربية."), std::string::npos) << asked.message;
  // The question is laid out for French, not for the language it offers.
  EXPECT_EQ(asked.message.find(kRightToLeftStart), std::string::npos);

  // With an editing page shown, the next choice is announced in a notice instead of asked.
  state_.editor_kind.set(static_cast<std::uint8_t>(EditorKind::Redact));
  choose("ja");
  ASSERT_EQ(notices_.shown().size(), 1u);
  EXPECT_EQ(notices_.shown().at(0).text, "La langue choisie, 日本語, s'appliquera au prochain démarrage de Tarvix.");
}

TEST_F(SetLanguage, AFailedWriteIsAnErrorAndNothingRestarts) {
  // The settings store refuses writes: the reply is an Error, the notice repeats its text followed
  // by a blank line and more detail, and neither a question nor a start follows.
  settings_.fail_writes = true;
  questions_.otherwise = true;
  auto reply = choose("de");
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->kind(), fake::RecordingResponder::Kind::Error);
  EXPECT_TRUE(reply->text().starts_with("La langue choisie n'a pas pu être enregistrée.")) << reply->text();
  ASSERT_EQ(notices_.shown().size(), 1u);
  EXPECT_EQ(notices_.shown()[0].kind, NoticeKind::Error);
  EXPECT_TRUE(notices_.shown()[0].text.starts_with("La langue choisie n'a pas pu être enregistrée.\n\n"));
  EXPECT_TRUE(questions_.asked().empty());
  EXPECT_TRUE(starter_.starts.empty());
}

TEST_F(SetLanguage, RestartsWithTheTabsAndLetsTheNewProcessTakeTheGuard) {
  questions_.otherwise = true;
  open_tabs({"/docs/a.pdf", "/docs/b.pdf", "/docs/c.pdf"}, 1);
  choose("ar");
  ASSERT_EQ(starter_.starts.size(), 1u);
  EXPECT_EQ(starter_.starts[0].executable, "/opt/tarvix/tarvix");
  // Arguments are the tabs in order, the active index 1, the wait list and the chosen language.
  EXPECT_EQ(starter_.starts[0].arguments,
            (std::vector<std::string>{"/docs/a.pdf", "/docs/b.pdf", "/docs/c.pdf", "--tarvix-onglet=1",
                                      "--tarvix-attendre=4242", "--tarvix-langue=ar"}));
  // Released exactly once before the quit, so the new process can take the guard.
  EXPECT_EQ(guard_.releases, 1);
  EXPECT_FALSE(guard_.held());
  shell_.run_posted();
  EXPECT_EQ(shell_.quit_code, 0);
}

TEST_F(SetLanguage, WhenTheNewProcessCannotStartThisOneKeepsItsGuardAndSaysSo) {
  struct Case {
    const char* name;
    bool no_executable;
    bool fail_start;
    std::size_t starts;
  };
  // Without an executable nothing is started; with a failing start one attempt is recorded. Either
  // way the guard stays held, an error notice says the choice applies at the next start, and no
  // quit is posted.
  const Case cases[] = {
      {"the executable cannot be found", true, false, 0},
      {"the start fails", false, true, 1},
  };
  questions_.otherwise = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t notices_before = notices_.shown().size();
    starter_.starts.clear();
    starter_.executable = c.no_executable ? std::nullopt : std::optional<std::string>("/opt/tarvix/tarvix");
    starter_.fail_start = c.fail_start;
    choose("de");
    EXPECT_EQ(starter_.starts.size(), c.starts);
    EXPECT_TRUE(guard_.held());
    ASSERT_EQ(notices_.shown().size(), notices_before + 1);
    const auto notice = notices_.shown().back();
    EXPECT_EQ(notice.kind, NoticeKind::Error);
    EXPECT_TRUE(notice.text.starts_with("La langue choisie, Deutsch, s'appliquera au prochain démarrage de Tarvix.\n\n"))
        << notice.text;
    shell_.run_posted();
    EXPECT_FALSE(shell_.quit_code.has_value());
    // Later launches still reach this instance.
    const int before = later_launches_;
    // A second launch delivered through the kept guard still reaches on_launch.
    EXPECT_TRUE(guard_.deliver({{"tarvix", "/x.pdf"}, "/"}));
    EXPECT_EQ(later_launches_, before + 1);
  }
}

TEST_F(SetLanguage, InReadingTheShownPositionIsRecordedBeforeTheRestart) {
  questions_.otherwise = true;
  open_tabs({"/docs/a.pdf", "/docs/b.pdf"}, 0);
  // Shows a.pdf in the fixture's viewer, so the restart first asks it for its position.
  show("/docs/a.pdf");
  choose("en");
  // The restart waits for the viewer.
  EXPECT_TRUE(starter_.starts.empty());
  // Right after the command only the capture timer is pending: the restart is held until the
  // viewer answers or the timer fires.
  EXPECT_EQ(shell_.pending_timers(), std::vector{viewer::kCaptureTimeout});
  shell_.run_posted();
  // Attach is asked first; its answer "s1" names the session used in the position request.
  ASSERT_EQ(frame_.asked(), std::vector<std::string>{"attach"});
  frame_.answer_text(0, "s1");
  ASSERT_EQ(frame_.asked(), (std::vector<std::string>{"attach", "position s1"}));
  EXPECT_TRUE(starter_.starts.empty());
  // The page arrives as the string "7" and is still taken as page 7; recording it lets the held
  // restart go ahead.
  frame_.answer_text(1, R"({"page":"7","pages":9,"zoom":1.25})");
  EXPECT_EQ(last_page(), 7u);
  ASSERT_EQ(starter_.starts.size(), 1u);
  EXPECT_EQ(starter_.starts[0].arguments,
            (std::vector<std::string>{"/docs/a.pdf", "/docs/b.pdf", "--tarvix-onglet=0", "--tarvix-attendre=4242",
                                      "--tarvix-langue=en"}));
  EXPECT_TRUE(shell_.pending_timers().empty()) << "the answer stops the timer";
  shell_.run_posted();
  EXPECT_EQ(shell_.quit_code, 0);
  // Advancing past the timeout fires nothing and starts no second process, because the answer
  // cancelled the timer.
  EXPECT_EQ(shell_.advance(viewer::kCaptureTimeout), 0u);
  EXPECT_EQ(starter_.starts.size(), 1u);
}

TEST_F(SetLanguage, AViewerThatNeverAnswersDelaysTheRestartOnlyUntilTheTimer) {
  questions_.otherwise = true;
  open_tabs({"/docs/a.pdf"}, 0);
  show("/docs/a.pdf");
  choose("en");
  shell_.run_posted();
  // One millisecond short of the timeout fires nothing.
  EXPECT_EQ(shell_.advance(viewer::kCaptureTimeout - std::chrono::milliseconds(1)), 0u);
  EXPECT_TRUE(starter_.starts.empty()) << "the viewer has the whole timeout to answer";
  // The last millisecond fires exactly one timer, which restarts without a recorded position.
  EXPECT_EQ(shell_.advance(std::chrono::milliseconds(1)), 1u);
  // The restart posts the end of the program once it has started the new one.
  shell_.run_posted();
  EXPECT_EQ(shell_.quit_code, 0);
  // Only attach was asked: without its answer the position request never went out.
  EXPECT_EQ(frame_.asked(), std::vector<std::string>{"attach"});
  EXPECT_EQ(starter_.starts.size(), 1u);
}

}  // namespace
}  // namespace tarvix::restart
