/*
 * Drives send_find_keystroke, which first moves the focus into the document view and then asks the
 * built-in viewer to open its find box. When no DevTools session is kept, it first attaches to get
 * one. The fake frame holds each request until the test answers it, so each test checks what was
 * asked before and after an answer. The callback gets exactly one answer: "done" or an error text.
 * The last test goes through the real find_in_document command, whose hook calls the same
 * function.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/dispatch.h"
#include "shell/mode_commands.h"
#include "shell/modes.h"
#include "viewer/viewer_bridge.h"
#include "viewer/viewer_fixture.h"

namespace tarvix::viewer {
namespace {

using fake::RecordingResponder;
using testing::ViewerFixture;
using Kind = RecordingResponder::Kind;

class FindKeystroke : public ViewerFixture {
 protected:
  fake::FakeWebView& document() { return *shell_.fake_window("main")->fake_web_view("document"); }

  // Every answer `send_find_keystroke` gave, in order: "done" or the error text.
  std::vector<std::string> answers_;
  // The callback turns each answer into "done" or its error text, so answers_ shows both how many
  // answers came and what they said.
  FindAnswer record() {
    return [this](Result<Done, std::string> answer) { answers_.push_back(answer.ok() ? "done" : answer.error()); };
  }
};

TEST_F(FindKeystroke, TheFocusMovesIntoTheDocumentThenTheViewerOpensItsFindBox) {
  send_find_keystroke(bridge_, record());
  EXPECT_EQ(document().focused, 1);
  ASSERT_EQ(frame_.asked(), std::vector<std::string>{"attach"});
  // The attach answer supplies the session "s1", and only then is the find request sent on it.
  frame_.answer_text(0, "s1");
  EXPECT_EQ(frame_.asked(), (std::vector<std::string>{"attach", "find s1"}));
  // The viewer has not yet answered the find request, so no answer may reach the callback.
  EXPECT_TRUE(answers_.empty());
  frame_.answer_done(1, true);
  EXPECT_EQ(answers_, std::vector<std::string>{"done"});
}

TEST_F(FindKeystroke, WhenTheFocusCannotMoveNothingIsAsked) {
  document().fail_focus = true;
  send_find_keystroke(bridge_, record());
  // A refused focus ends the attempt with its own error text, before any attach.
  EXPECT_EQ(answers_, std::vector<std::string>{"focus refused (0x80004005)"});
  EXPECT_TRUE(frame_.asked().empty());
}

TEST_F(FindKeystroke, WithoutAViewerShownNoFindIsSent) {
  send_find_keystroke(bridge_, record());
  // A failed attach with NoViewer becomes the answer "lecteur PDF injoignable", and no find
  // request follows it.
  frame_.answer_failure(0, testing::ViewerFrameError::NoViewer);
  EXPECT_EQ(frame_.asked(), std::vector<std::string>{"attach"});
  EXPECT_EQ(answers_, std::vector<std::string>{"lecteur PDF injoignable"});
}

// What the viewer says about the find request itself is the answer, once.
TEST_F(FindKeystroke, TheViewersAnswerIsPassedOnOnce) {
  struct Case {
    const char* name;
    std::optional<bool> done;  // nullopt: the viewer fails
    std::string answer;
  };
  const Case cases[] = {
      {"opened", true, "done"},
      {"nothing to find in", false, "lecteur PDF : open_find sans effet"},
      {"failed", std::nullopt, "échec simulé"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame_.requests.clear();
    answers_.clear();
    // Keeping session "s1" for the shown document skips the attach, so the find request is request
    // 0.
    memory_.keep_devtools_session(show("/tmp/report.pdf"), "s1");
    send_find_keystroke(bridge_, record());
    ASSERT_EQ(frame_.asked(), std::vector<std::string>{"find s1"});
    EXPECT_TRUE(answers_.empty());
    if (c.done) {
      frame_.answer_done(0, *c.done);
      // The same reply is given twice; the expected single answer shows the second reply is not
      // passed on.
      frame_.answer_done(0, *c.done);
    } else {
      // A failed find passes on the frame's failure text unchanged.
      frame_.answer_failure(0, testing::ViewerFrameError::StaleSession);
    }
    EXPECT_EQ(answers_, std::vector<std::string>{c.answer});
  }
}

TEST_F(FindKeystroke, ARequestThatCannotBeSentIsAnsweredAtOnce) {
  memory_.keep_devtools_session(show("/tmp/report.pdf"), "s1");
  // With refuse_to_send set, the frame fails the call at once and records nothing, so the answer
  // comes synchronously, prefixed with "DevTools open_find".
  frame_.refuse_to_send = testing::ViewerFrameFailure{testing::ViewerFrameError::NoViewer, "vue fermée"};
  send_find_keystroke(bridge_, record());
  EXPECT_EQ(answers_, std::vector<std::string>{"DevTools open_find : vue fermée"});
}

// The command as the bar calls it in reading: its null reply comes once the viewer has answered,
// and what the viewer said reaches the journal.
TEST_F(FindKeystroke, TheCommandRepliesAfterTheViewerAnswered) {
  struct Case {
    const char* name;
    bool done;
    std::vector<std::string> journal;
  };
  const Case cases[] = {
      {"opened", true, {}},
      {"no effect", false, {"Ouverture de la recherche impossible : lecteur PDF : open_find sans effet"}},
  };
  shell::ModeHooks hooks;
  // The hook hands the command's own answer callback to send_find_keystroke, which ties the
  // command's reply to the viewer's answer.
  hooks.open_reader_find = [this](App&, FindAnswer answered) { send_find_keystroke(bridge_, std::move(answered)); };
  CommandRegistry registry;
  shell::register_mode_commands(registry, hooks);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame_.requests.clear();
    // Deleting the journal makes journal_lines show only this case's lines.
    std::filesystem::remove(journal_path_);
    memory_.keep_devtools_session(show("/tmp/report.pdf"), "s1");

    auto responder = std::make_shared<RecordingResponder>();
    auto call = fake::make_call("find_in_document", "{}", responder);
    ASSERT_TRUE(dispatch_command(app_, registry, call));
    ASSERT_EQ(frame_.asked(), std::vector<std::string>{"find s1"});
    // Kind::None means the command has not replied while the viewer's answer is pending.
    EXPECT_EQ(responder->kind(), Kind::None);

    frame_.answer_done(0, c.done);
    ASSERT_TRUE(responder->wait());
    EXPECT_EQ(responder->kind(), Kind::Json);
    EXPECT_EQ(responder->text(), "null");
    // A find with no effect is written to the journal as a French message; a successful one writes
    // nothing.
    EXPECT_EQ(journal_lines(), c.journal);
  }
}

}  // namespace
}  // namespace tarvix::viewer
