#include "editor/annotated_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>

#include "editor/editor_document.h"
#include "i18n/locale.h"
#include "i18n/message_format.h"
#include "pdf/document.h"
#include "pdf/incremental_writer.h"
#include "pdf/pdf_fixtures.h"
#include "platform/fake/fake_dialogs.h"
#include "platform/fake/fake_question_dialogs.h"
#include "platform/fake/fake_services.h"
#include "app/notices.h"
#include "support/app_fixture.h"
#include "support/process_threads.h"
#include "tabs/tab_list.h"

namespace tarvix::editor {
namespace {

namespace fs = std::filesystem;
using i18n::Message;
using Kind = fake::RecordingResponder::Kind;
using testing::Bytes;

using i18n::text_of;

std::string as_string(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// What the annotating page sends back: the opened bytes and one appended revision, as PDF.js
// saves an edited document.
Bytes pdfjs_save_of(const Bytes& original) {
  auto document = pdf::Document::load(original);
  EXPECT_TRUE(document.ok());
  pdf::IncrementalUpdate update(*document);
  pdf::Value info = pdf::Value::dictionary({{"Producer", pdf::Value::string("an editor")}});
  update.add_object(std::move(info));
  auto written = update.write();
  EXPECT_TRUE(written.ok());
  return written.ok() ? *written : original;
}

class AnnotatedCopy : public testing::AppFixture {
 protected:
  AnnotatedCopy() {
    source_ = folder_.path() / "Report.pdf";
    copy_ = folder_.path() / "Report (annotated).pdf";
    original_ = testing::pdf_fixture("free_texts");
    testing::write_file(source_, original_);
    app_.notices = &notices_;
    app_.dialogs = &dialogs_;
    app_.questions = &questions_;
    ::unsetenv("TARVIX_COPIE");
    make_main_window();
    state_.current_document.set(source_);
    FreeTextSources sources;
    sources.open_catalog = [] {
      return fonts::FontCatalog::from_folder(fs::path(TARVIX_SOURCE_DIR) / "tests/fixtures/fonts");
    };
    sources.preferred_languages = [] { return std::vector<std::string>{"en-US"}; };
    register_annotated_copy_commands(registry_, std::move(sources));
    register_editor_document_command(registry_);
  }
  ~AnnotatedCopy() override { ::unsetenv("TARVIX_COPIE"); }

  // Sends a call and waits for its one reply however long the job takes.
  std::shared_ptr<fake::RecordingResponder> send(const std::string& name, const std::string& body) {
    auto responder = std::make_shared<fake::RecordingResponder>();
    auto call = fake::make_call(name, body, responder);
    EXPECT_TRUE(dispatch_command(app_, registry_, call));
    answer_choosers();
    // A bound only for a reply that never comes; the wait ends as soon as the reply is there.
    EXPECT_TRUE(responder->wait(300)) << "no reply to " << name;
    return responder;
  }

  void set_free_texts(const std::string& texts_json) {
    auto reply = send("editor_free_texts", R"({"texts": )" + texts_json + "}");
    ASSERT_EQ(reply->kind(), Kind::Json) << reply->text();
    EXPECT_EQ(reply->text(), "null");
  }

  std::size_t files_in_folder() const {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_.path())) ++count;
    return count;
  }

  testing::TempDir folder_;
  fs::path source_;
  fs::path copy_;
  Bytes original_;
  fake::FakeNotices notices_;
  fake::FakeDialogs dialogs_{shell_};
  fake::FakeQuestionDialogs questions_;
  CommandRegistry registry_;
};

TEST_F(AnnotatedCopy, WithoutFreeTextsTheCopyIsWhatThePageSent) {
  dialogs_.save_answer = copy_.string();
  const Bytes body = pdfjs_save_of(original_);
  auto reply = send("save_annotated_copy", as_string(body));
  ASSERT_EQ(reply->kind(), Kind::Json) << reply->text();
  EXPECT_EQ(reply->text(), "true");
  EXPECT_EQ(testing::read_file(copy_), body);
  EXPECT_EQ(testing::read_file(source_), original_);
  EXPECT_EQ(state_.current_document.get(), copy_);
  EXPECT_EQ(state_.revision.get(), 1u);
  ASSERT_EQ(dialogs_.save_requests().size(), 1u);
  EXPECT_EQ(dialogs_.save_requests()[0].proposed_name, "Report" + text_of(Message::CopySuffix) + ".pdf");
  EXPECT_TRUE(journal_lines().empty());
  // No notice: the page leaves for the copy, which its tab names.
  EXPECT_TRUE(notices_.shown().empty());
  const tabs::TabList tabs = app_.tabs.tab_list.get();
  ASSERT_EQ(tabs.tabs.size(), 1u);
  EXPECT_EQ(tabs.active, tabs.tabs[0].id);
  EXPECT_EQ(tabs.tabs[0].path, copy_.string());
}

TEST_F(AnnotatedCopy, FreeTextsAreRedrawnInTheChosenFont) {
  dialogs_.save_answer = copy_.string();
  set_free_texts(R"([{"page": 0, "rect": [100, 300, 300, 340], "value": "Serif words", "font": "Liberation Serif"},
                     [0, [20, 100, 120, 130], "twin", null]])");
  EXPECT_EQ(app_.free_texts.pending_free_texts.get().size(), 2u);
  const Bytes body = pdfjs_save_of(original_);
  const std::size_t threads_before = testing::process_threads();
  auto reply = send("save_annotated_copy", as_string(body));
  ASSERT_EQ(reply->kind(), Kind::Json) << reply->text();
  EXPECT_EQ(reply->text(), "true");
  // The redrawing job in the task, the copy in the job the dialog's answer started: all on the
  // pool's one thread, the only thread the copy left behind.
  EXPECT_EQ(pool_threads_once_idle(), 1u);
  EXPECT_EQ(testing::process_threads(), threads_before + 1);
  EXPECT_TRUE(app_.free_texts.pending_free_texts.get().empty());

  const Bytes copy = testing::read_file(copy_);
  ASSERT_GT(copy.size(), body.size());
  EXPECT_TRUE(pdf::has_original_prefix(body, copy));
  std::string report;
  EXPECT_TRUE(testing::qpdf_check_clean(copy_, &report)) << report;
  auto document = pdf::Document::load(copy);
  ASSERT_TRUE(document.ok());
  EXPECT_EQ(document->object({5, 0})->find("TarvixPolice")->text(), "Liberation Serif");
  EXPECT_NE(document->object({7, 0})->find("AP"), nullptr);

  const auto lines = journal_lines();
  ASSERT_EQ(lines.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, std::regex(R"(textes libres redessinés en \d+ ms : (\d+) octets ajoutés)")))
      << lines[0];
  EXPECT_EQ(std::stoul(m[1]), copy.size() - body.size());
  // No notice: the page leaves for the copy, which its tab names.
  EXPECT_TRUE(notices_.shown().empty());
}

TEST_F(AnnotatedCopy, RefusalsWriteNothing) {
  Bytes rewritten = pdfjs_save_of(original_);
  rewritten[20] = rewritten[20] == 'x' ? 'y' : 'x';
  const Bytes shorter(original_.begin(), original_.end() - 10);
  struct Case {
    const char* name;
    std::string body;
    const char* free_texts;  // JSON list, or none
    const char* copy_variable;  // TARVIX_COPIE, or none (the dialog answers)
    std::string expected;       // the whole error text
  };
  const Case cases[] = {
      {"not a PDF", "hello, world", nullptr, nullptr, text_of(Message::InvalidCopy)},
      {"rewritten original", as_string(rewritten), nullptr, nullptr,
       text_of(Message::InvalidCopy) + "\n\n" + std::string(texts::kNotTheOpenedDocument)},
      {"shorter than the original", as_string(shorter), nullptr, nullptr,
       text_of(Message::InvalidCopy) + "\n\n" + std::string(texts::kNotTheOpenedDocument)},
      {"font no longer installed", as_string(pdfjs_save_of(original_)),
       R"([{"page": 0, "rect": [100, 300, 300, 340], "value": "Serif words", "font": "Gone Sans"}])", nullptr,
       i18n::format_message(text_of(Message::FreeTextMissingFont), {{"police", "Gone Sans"}})},
      {"copy over the opened document", as_string(pdfjs_save_of(original_)), nullptr, "Report.pdf",
       i18n::format_message(text_of(Message::SaveFailed), {{"fichier", "Report.pdf"}}) + "\n\n" +
           std::string(kCopyOverOpened)},
  };
  dialogs_.save_answer = copy_.string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t asked = dialogs_.save_requests().size();
    if (c.free_texts) set_free_texts(c.free_texts);
    if (c.copy_variable) ::setenv("TARVIX_COPIE", (folder_.path() / c.copy_variable).c_str(), 1);
    auto reply = send("save_annotated_copy", c.body);
    ::unsetenv("TARVIX_COPIE");
    ASSERT_EQ(reply->kind(), Kind::Error);
    EXPECT_EQ(reply->text(), c.expected);
    EXPECT_EQ(dialogs_.save_requests().size(), asked);
    EXPECT_EQ(testing::read_file(source_), original_);
    EXPECT_EQ(files_in_folder(), 1u);
    EXPECT_EQ(state_.current_document.get(), source_);
    EXPECT_EQ(state_.revision.get(), 0u);
  }
  EXPECT_TRUE(notices_.shown().empty());
}

// The page was given the document, then another program changed the file. The page's work extends
// the version it was given: the copy is made from the page's bytes, and the user is told that the
// changes made elsewhere are not in it. The file is left as the other program left it.
TEST_F(AnnotatedCopy, ACopyIsMadeFromTheVersionThePageWasGiven) {
  const fs::path moved = folder_.path() / "Moved away.pdf";
  const Bytes other = testing::pdf_fixture("simple");
  struct Case {
    const char* name;
    std::function<void()> meanwhile;  // what another program does after the page was given the file
    bool told;
  };
  const Case cases[] = {
      {"nothing", [] {}, false},
      {"one byte added", [&] {
         Bytes longer = original_;
         longer.push_back('\n');
         testing::write_file(source_, longer);
       }, true},
      {"rewritten with another document", [&] { testing::write_file(source_, other); }, true},
      {"moved away", [&] { fs::rename(source_, moved); }, true},
      {"deleted", [&] { fs::remove(source_); }, true},
  };
  dialogs_.save_answer = copy_.string();
  const std::string told = i18n::format_message(text_of(Message::OriginalChanged), {{"fichier", "Report.pdf"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(moved);
    fs::remove(copy_);
    testing::write_file(source_, original_);
    state_.current_document.set(source_);
    const std::size_t notices_before = notices_.shown().size();
    auto given = send("editor_document", "{}");
    ASSERT_EQ(given->kind(), Kind::Bytes) << given->text();
    ASSERT_EQ(given->bytes(), original_);
    c.meanwhile();
    const Bytes before = fs::exists(source_) ? testing::read_file(source_) : Bytes{};

    const Bytes body = pdfjs_save_of(original_);
    auto reply = send("save_annotated_copy", as_string(body));
    ASSERT_EQ(reply->kind(), Kind::Json) << reply->text();
    EXPECT_EQ(reply->text(), "true");
    EXPECT_EQ(testing::read_file(copy_), body) << "the copy is the page's bytes";
    std::string report;
    EXPECT_TRUE(testing::qpdf_check_clean(copy_, &report)) << report;
    EXPECT_EQ(state_.current_document.get(), copy_);
    if (fs::exists(source_)) EXPECT_EQ(testing::read_file(source_), before) << "the file is left as it was found";
    const auto shown = notices_.shown();
    // The warning, if any, and nothing else.
    ASSERT_EQ(shown.size(), notices_before + (c.told ? 1u : 0u));
    if (c.told) {
      EXPECT_EQ(shown[notices_before].kind, platform::NoticeKind::Warning);
      EXPECT_EQ(shown[notices_before].text, bidi_wrap_lines(told));
    }
  }
}

// Work that does not extend the version the page was given is refused, even when it extends the
// file as another program rewrote it meanwhile: the page never had that version.
TEST_F(AnnotatedCopy, WorkOnAnotherVersionThanTheOneGivenIsRefused) {
  dialogs_.save_answer = copy_.string();
  ASSERT_EQ(send("editor_document", "{}")->bytes(), original_);
  const Bytes other = testing::pdf_fixture("simple");
  testing::write_file(source_, other);
  auto reply = send("save_annotated_copy", as_string(pdfjs_save_of(other)));
  ASSERT_EQ(reply->kind(), Kind::Error);
  EXPECT_EQ(reply->text(), text_of(Message::InvalidCopy) + "\n\n" + std::string(texts::kNotTheOpenedDocument));
  EXPECT_TRUE(dialogs_.save_requests().empty());
  EXPECT_FALSE(fs::exists(copy_));
  EXPECT_TRUE(notices_.shown().empty());
}

// PDF.js keeps whatever came before the header of the file it was given: the page's bytes are
// taken by the rule a file is opened by, and the copy is exactly those bytes.
TEST_F(AnnotatedCopy, BytesBeforeTheHeaderAreSavedLikeAFile) {
  const Bytes prefixed = testing::pdf_fixture("free_texts", "Sent by a mail gateway\r\n\r\n");
  testing::write_file(source_, prefixed);
  dialogs_.save_answer = copy_.string();
  ASSERT_EQ(send("editor_document", "{}")->bytes(), prefixed);
  const Bytes body = pdfjs_save_of(prefixed);
  auto reply = send("save_annotated_copy", as_string(body));
  ASSERT_EQ(reply->kind(), Kind::Json) << reply->text();
  EXPECT_EQ(reply->text(), "true");
  EXPECT_EQ(testing::read_file(copy_), body);
  // No notice: the page leaves for the copy, which its tab names.
  EXPECT_TRUE(notices_.shown().empty());
}

// While the user chooses where the copy goes, the command holds no thread: its task has ended,
// and the page has no answer yet. The answer comes once the copy is written after the dialog's,
// the save going on in the pool's one thread.
TEST_F(AnnotatedCopy, TheCommandHoldsNoThreadWhileTheSaveDialogIsOpen) {
  dialogs_.keep_open = true;
  const Bytes body = pdfjs_save_of(original_);
  auto responder = std::make_shared<fake::RecordingResponder>();
  auto call = fake::make_call("save_annotated_copy", as_string(body), responder);
  ASSERT_TRUE(dispatch_command(app_, registry_, call));
  answer_choosers();
  ASSERT_EQ(dialogs_.open_save_choosers(), 1u);
  EXPECT_EQ(tasks_left_after_waiting(), 0u)
      << "no task waits for the user";
  EXPECT_EQ(responder->kind(), Kind::None) << "no answer before the user's";
  EXPECT_FALSE(fs::exists(copy_));

  ASSERT_TRUE(dialogs_.answer_save(copy_.string()));
  ASSERT_TRUE(responder->wait(300)) << "no reply once the dialog answered";
  ASSERT_EQ(responder->kind(), Kind::Json) << responder->text();
  EXPECT_EQ(responder->text(), "true");
  EXPECT_EQ(testing::read_file(copy_), body);
  EXPECT_EQ(state_.current_document.get(), copy_);
  EXPECT_EQ(pool_threads_once_idle(), 1u);
  EXPECT_EQ(responder->extra_replies(), 0);
}

TEST_F(AnnotatedCopy, CancelledDialogAndMissingDocument) {
  auto cancelled = send("save_annotated_copy", as_string(original_));
  EXPECT_EQ(cancelled->text(), "false");
  EXPECT_EQ(dialogs_.save_requests().size(), 1u);
  EXPECT_EQ(files_in_folder(), 1u);

  state_.current_document.set(std::nullopt);
  auto none = send("save_annotated_copy", as_string(original_));
  ASSERT_EQ(none->kind(), Kind::Error);
  EXPECT_EQ(none->text(), text_of(Message::AnnotateNeedsDocument));
}

TEST_F(AnnotatedCopy, ProtectedDocumentKeepsThePdfjsTextsAndWarns) {
  const auto encrypted = testing::qpdf_variant(original_, "--encrypt '' owner 256 --");
  ASSERT_TRUE(encrypted.has_value());
  testing::write_file(source_, *encrypted);
  dialogs_.save_answer = copy_.string();
  set_free_texts(R"([{"page": 0, "rect": [100, 300, 300, 340], "value": "Serif words", "font": "Liberation Serif"}])");
  auto reply = send("save_annotated_copy", as_string(*encrypted));
  EXPECT_EQ(reply->text(), "true");
  EXPECT_EQ(testing::read_file(copy_), *encrypted);
  const auto shown = notices_.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, platform::NoticeKind::Warning);
  EXPECT_EQ(shown[0].text, bidi_wrap_lines(text_of(Message::FreeTextProtected)));
  EXPECT_TRUE(journal_lines().empty());
}

TEST_F(AnnotatedCopy, FreeTextListIsReplacedWholeOrKept) {
  set_free_texts(R"([[0, [0, 0, 1, 1], "a", null], [0, [0, 0, 1, 1], "b", null]])");
  set_free_texts(R"([[1, [0, 0, 1, 1], "c", "Liberation Mono"]])");
  auto list = app_.free_texts.pending_free_texts.get();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].value, "c");
  EXPECT_EQ(list[0].font, "Liberation Mono");

  for (const char* malformed : {R"({"texts": [{"page": 0}]})", R"({"texts": 3})", R"({})"}) {
    SCOPED_TRACE(malformed);
    auto reply = send("editor_free_texts", malformed);
    EXPECT_EQ(reply->kind(), Kind::Error);
    EXPECT_EQ(app_.free_texts.pending_free_texts.get().size(), 1u);
  }
}

TEST_F(AnnotatedCopy, DiscardQuestionFitsWhatWouldBeLost) {
  struct Case {
    const char* name;
    const char* args;
    bool answer;
    Message title, body, ok;
  };
  const Case cases[] = {
      {"edited text first", R"({"zones": true, "edits": true, "signature": true})", true, Message::DiscardEditsTitle,
       Message::DiscardEditsBody, Message::DiscardEditsOk},
      {"shapes", R"({"zones": true, "signature": true})", false, Message::DiscardZonesTitle, Message::DiscardZonesBody,
       Message::DiscardZonesOk},
      {"signature", R"({"signature": true, "zones": null})", true, Message::DiscardSignatureTitle,
       Message::DiscardSignatureBody, Message::DiscardSignatureOk},
      {"annotations", R"({})", true, Message::DiscardTitle, Message::DiscardBody, Message::DiscardOk},
      {"false flags", R"({"zones": false, "signature": false, "edits": false})", false, Message::DiscardTitle,
       Message::DiscardBody, Message::DiscardOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    questions_.script({c.answer});
    const std::size_t before = questions_.asked().size();
    auto reply = send("confirm_discard_changes", c.args);
    ASSERT_EQ(reply->kind(), Kind::Json) << reply->text();
    EXPECT_EQ(reply->text(), c.answer ? "true" : "false");
    const auto asked = questions_.asked();
    ASSERT_EQ(asked.size(), before + 1);
    EXPECT_EQ(asked.back().title, text_of(c.title));
    EXPECT_EQ(asked.back().message, bidi_wrap_lines(text_of(c.body)));
    EXPECT_EQ(asked.back().ok_label, text_of(c.ok));
    EXPECT_EQ(asked.back().cancel_label, text_of(Message::Cancel));
    EXPECT_EQ(asked.back().parent_window, "");  // owned by no window
  }

  // A closed dialog keeps the work; a wrongly typed flag asks nothing.
  questions_.script({});
  EXPECT_EQ(send("confirm_discard_changes", "{}")->text(), "false");
  const std::size_t asked = questions_.asked().size();
  EXPECT_EQ(send("confirm_discard_changes", R"({"zones": "yes"})")->kind(), Kind::Error);
  EXPECT_EQ(questions_.asked().size(), asked);
}

TEST(DiscardQuestion, RightToLeftBodiesAreWrapped) {
  EXPECT_EQ(bidi_wrap_lines("a\n\nb", true), "\xE2\x80\xAB" "a\xE2\x80\xAC\n\n\xE2\x80\xAB" "b\xE2\x80\xAC");
  const platform::Question question = discard_question(false, false, false);
  EXPECT_EQ(question.message, bidi_wrap_lines(text_of(Message::DiscardBody)));
}

TEST(FreeTextLocale, FirstPreferredOrFrench) {
  EXPECT_EQ(free_text_locale({"de-CH", "en-US"}), "de-CH");
  EXPECT_EQ(free_text_locale({}), "fr-FR");
}

}  // namespace
}  // namespace tarvix::editor
