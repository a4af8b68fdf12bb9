// The five line-editing commands on the fake platform: session rules, replies, the unsaved flag,
// the edited document and its copy, all on real files read back by qpdf.
#include "text_edit/text_edit_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "content/page_text_fixture.h"
#include "fonts/pinned_fonts.h"
#include "editor/editor_document.h"
#include "files/file_error.h"
#include "i18n/locale.h"
#include "i18n/message_format.h"
#include "pdf/incremental_writer.h"
#include "platform/fake/fake_dialogs.h"
#include "platform/fake/fake_services.h"
#include "support/app_fixture.h"
#include "support/process_threads.h"

namespace tarvix::text_edit {
namespace {

namespace fs = std::filesystem;
using Kind = fake::RecordingResponder::Kind;
using i18n::Message;

using i18n::text_of;

constexpr std::string_view kTwoLines = "BT /F1 12 Tf 72 700 Td (First line) Tj 0 -20 Td (Second line) Tj ET";

// Each test gets a registry holding the text edit commands, fake notices and dialogs wired into
// the app, and a temporary directory for its files.
class TextEditCommands : public testing::AppFixture {
 protected:
  // The copy-path environment variable is cleared here and in the destructor, so a path set by one
  // test cannot redirect another test's save; tests that set it to dir/copy expect the copy at
  // dir/copy.pdf.
  TextEditCommands() {
    register_text_edit_commands(registry_, {[] { return &fonts::test::pinned_catalog(); }});
    app_.notices = &notices_;
    app_.dialogs = &dialogs_;
    ::unsetenv("TARVIX_COPIE");
  }
  ~TextEditCommands() override { ::unsetenv("TARVIX_COPIE"); }

  // Writes a one-page file whose /F1 is Helvetica with WinAnsiEncoding, so the content must name
  // its font /F1.
  fs::path write_pdf(const std::string& name, std::string_view content) {
    const fs::path path = dir_ / name;
    const std::string text = testing::fill_pdf_template(
        content::test::page_pdf_text(content, "<< /Font << /F1 5 0 R >> >>", {content::test::fixed_width_font("Helvetica", "/Encoding /WinAnsiEncoding")}));
    testing::write_file(path, testing::to_bytes(text));
    return path;
  }

  // Dispatch must accept the call; the reply is recorded in the responder, which the test then
  // reads for its kind and text.
  std::shared_ptr<fake::RecordingResponder> send(const std::string& name, const std::string& json_args = "{}") {
    auto responder = std::make_shared<fake::RecordingResponder>();
    auto call = fake::make_call(name, json_args, responder);
    EXPECT_TRUE(dispatch_command(app_, registry_, call));
    // A bound for a lost reply only: the wait ends as soon as the reply arrives.
    EXPECT_TRUE(responder->wait(600)) << "no reply to " << name;
    return responder;
  }

  // Saves the edited copy, the main loop played for the save dialog meanwhile.
  std::shared_ptr<fake::RecordingResponder> save_edited() {
    auto responder = std::make_shared<fake::RecordingResponder>();
    auto call = fake::make_call("save_edited_copy", "{}", responder);
    EXPECT_TRUE(dispatch_command(app_, registry_, call));
    // The save dialog is answered before the wait, because the reply only comes once the dialog
    // has an answer.
    answer_choosers();
    EXPECT_TRUE(responder->wait(600)) << "no reply to save_edited_copy";
    return responder;
  }

  // The page defaults to 0; the reply must be JSON, and it is parsed into the list of lines.
  nlohmann::json lines(std::uint32_t page = 0) {
    auto reply = send("text_lines", R"({"page": )" + std::to_string(page) + "}");
    EXPECT_EQ(reply->kind(), Kind::Json) << reply->text();
    return nlohmann::json::parse(reply->text());
  }

  // Always edits page 0; an accepted edit replies "null", as the tests below check.
  std::shared_ptr<fake::RecordingResponder> edit(std::uint64_t index, const std::string& text) {
    return send("edit_text_line", nlohmann::json{{"page", 0}, {"index", index}, {"text", text}}.dump());
  }

  // Replaced as a whole by the failure test, which registers the commands again with a catalog
  // that can throw.
  CommandRegistry registry_;
  testing::TempDir dir_;
  fake::FakeNotices notices_;
  // Built on the fixture's shell; its save_answer decides what the save dialog returns when no
  // copy path is set.
  fake::FakeDialogs dialogs_{shell_};
};

// The JSON keeps index, text and left in that order, and a page past the last one gives an empty
// array rather than an error.
TEST_F(TextEditCommands, LinesOfAPageInTheRecordOrder) {
  state_.current_document.set(write_pdf("a.pdf", kTwoLines));
  auto reply = send("text_lines", R"({"page": 0})");
  ASSERT_EQ(reply->kind(), Kind::Json);
  EXPECT_TRUE(reply->text().starts_with(R"([{"index":0,"text":"First line","left":)")) << reply->text();
  const nlohmann::json list = nlohmann::json::parse(reply->text());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["text"], "Second line");
  EXPECT_EQ(list[1]["editable"], true);
  EXPECT_EQ(lines(7), nlohmann::json::array()) << "a page past the last one has no lines";
}

TEST_F(TextEditCommands, OneSessionPerPathAndANewOneForAnotherFile) {
  const fs::path first = write_pdf("first.pdf", kTwoLines);
  const fs::path second = write_pdf("second.pdf", "BT /F1 12 Tf 72 700 Td (Other file) Tj ET");
  state_.current_document.set(first);
  // The first call opens a session on the file as it is now.
  EXPECT_EQ(lines()[0]["text"], "First line");
  // The file changes on disk: the session read it once and keeps what it read.
  testing::write_file(first, testing::to_bytes(testing::fill_pdf_template(content::test::page_pdf_text(
                                 "BT /F1 12 Tf 72 700 Td (Changed) Tj ET", "<< /Font << /F1 5 0 R >> >>",
                                 {content::test::fixed_width_font()}))));
  // Still the text read when the session opened.
  EXPECT_EQ(lines()[0]["text"], "First line");
  state_.current_document.set(second);
  EXPECT_EQ(lines()[0]["text"], "Other file");
  // With no unsaved edit, moving to another file and back opens a new session, which reads the
  // changed file.
  state_.current_document.set(first);
  EXPECT_EQ(lines()[0]["text"], "Changed");
}

// Another program truncates the file during a session: the session reads what it opened, and the
// saved copy begins with those bytes.
TEST_F(TextEditCommands, AFileCutShortWhileEditingChangesNothingTheSessionReads) {
  make_main_window();
  const fs::path path = write_pdf("Report.pdf", kTwoLines);
  const auto original = testing::read_file(path);
  state_.current_document.set(path);
  ASSERT_EQ(edit(0, "Edited")->text(), "null");
  // The file is cut to zero bytes after the edit, yet the lines and the saved copy still come from
  // the bytes the session read.
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);
  EXPECT_EQ(lines()[0]["text"], "Edited");
  EXPECT_EQ(lines()[1]["text"], "Second line");
  ::setenv("TARVIX_COPIE", (dir_ / "copy").c_str(), 1);
  EXPECT_EQ(save_edited()->text(), "true");
  const auto written = testing::read_file(dir_ / "copy.pdf");
  // The copy starts with the bytes the file had before it was cut.
  EXPECT_TRUE(pdf::has_original_prefix(original, written));
  EXPECT_TRUE(testing::qpdf_check_clean(dir_ / "copy.pdf"));
}

TEST_F(TextEditCommands, UnsavedEditsOfAnotherFileAreNeverDroppedByAJob) {
  const fs::path first = write_pdf("first.pdf", kTwoLines);
  const fs::path second = write_pdf("second.pdf", "BT /F1 12 Tf 72 700 Td (Other file) Tj ET");
  state_.current_document.set(first);
  ASSERT_EQ(edit(0, "Edited")->kind(), Kind::Json);
  state_.current_document.set(second);
  // With unsaved edits in first.pdf, a job for another file is refused, and the error names the
  // file that holds the edits.
  auto refused = send("text_lines", R"({"page": 0})");
  ASSERT_EQ(refused->kind(), Kind::Error);
  EXPECT_TRUE(refused->text().starts_with(text_of(Message::EditTextFailed) + "\n\n")) << refused->text();
  EXPECT_NE(refused->text().find("first.pdf"), std::string::npos) << refused->text();
  state_.current_document.set(first);
  EXPECT_EQ(lines()[0]["text"], "Edited") << "the edits are still there";
  // Leaving the page is the user's choice to drop them.
  state_.reset_for_page_load(EditorKind::TextEdit);
  state_.current_document.set(second);
  EXPECT_EQ(lines()[0]["text"], "Other file");
}

TEST_F(TextEditCommands, EditUndoAndTheUnsavedFlag) {
  const fs::path path = write_pdf("a.pdf", kTwoLines);
  state_.current_document.set(path);
  const auto original = testing::read_file(path);

  // An undo with nothing to undo replies null, and the unsaved flag is still pushed to the window
  // once; pushes_ counts these pushes.
  auto nothing = send("undo_text_edit");
  EXPECT_EQ(nothing->text(), "null");
  EXPECT_FALSE(state_.editor_unsaved.get());
  EXPECT_EQ(pushes_, 1) << "the flag is pushed even when nothing was undone";

  ASSERT_EQ(edit(1, "Changed second")->text(), "null");
  EXPECT_TRUE(state_.editor_unsaved.get());
  const auto journal = journal_lines();
  ASSERT_EQ(journal.size(), 1u);
  // One journal line per edit, giving its duration in milliseconds.
  EXPECT_TRUE(journal[0].starts_with("ligne modifiée en ") && journal[0].ends_with(" ms")) << journal[0];
  ASSERT_EQ(edit(0, "Changed first")->text(), "null");
  EXPECT_EQ(lines()[0]["text"], "Changed first");
  EXPECT_EQ(lines()[1]["text"], "Changed second");
  EXPECT_EQ(lines()[1]["edited"], true);

  EXPECT_EQ(send("undo_text_edit")->text(), "true");
  EXPECT_EQ(lines()[0]["text"], "First line");
  EXPECT_EQ(lines()[1]["text"], "Changed second");
  EXPECT_TRUE(state_.editor_unsaved.get());
  EXPECT_EQ(send("undo_text_edit")->text(), "false");
  EXPECT_FALSE(state_.editor_unsaved.get());
  EXPECT_EQ(send("undo_text_edit")->text(), "null");
  auto document = send("text_document");
  ASSERT_EQ(document->kind(), Kind::Bytes);
  EXPECT_EQ(document->bytes(), original) << "undoing every edit gives the file's bytes again";
}

TEST_F(TextEditCommands, TheEditedDocumentIsTheOriginalPlusOneRevision) {
  const fs::path path = write_pdf("a.pdf", kTwoLines);
  state_.current_document.set(path);
  const auto original = testing::read_file(path);
  // Before any edit, the document sent is the file's bytes unchanged.
  EXPECT_EQ(send("text_document")->bytes(), original) << "before any edit, exactly the file";

  ASSERT_EQ(edit(0, "Caf\xC3\xA9 ouvert")->text(), "null");
  auto reply = send("text_document");
  ASSERT_EQ(reply->kind(), Kind::Bytes);
  const auto edited = reply->bytes();
  // After an edit, the document is the original followed by an appended revision, which qpdf must
  // pass and pdftotext must read.
  EXPECT_TRUE(pdf::has_original_prefix(original, edited));
  const fs::path out = dir_ / "edited.pdf";
  testing::write_file(out, edited);
  std::string report;
  EXPECT_TRUE(testing::qpdf_check_clean(out, &report)) << report;
  const auto text = testing::run_command("pdftotext " + testing::quoted(out) + " -");
  EXPECT_NE(text.output.find("Caf\xC3\xA9 ouvert"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("Second line"), std::string::npos) << text.output;
  EXPECT_EQ(text.output.find("First line"), std::string::npos) << text.output;
  // The opened file keeps its bytes; only the document in memory changes.
  EXPECT_EQ(testing::read_file(path), original) << "the opened file is never written";
}

TEST_F(TextEditCommands, ErrorTexts) {
  // With exact set, the whole reply must equal expected_start; otherwise the reply must start with
  // it and carry more text after it.
  struct Case {
    const char* name;
    std::string file_text;  // empty: no document open
    std::uint64_t index;
    std::string expected_start;
    bool exact;
  };
  // An encrypted copy made by qpdf with an empty user password, the owner password "owner" and
  // 256-bit keys, returned as a string of its bytes.
  const std::string encrypted = [&] {
    const fs::path plain = write_pdf("plain.pdf", kTwoLines);
    const fs::path locked = dir_ / "locked.pdf";
    testing::run_command("qpdf --encrypt '' owner 256 -- " + testing::quoted(plain) + " " + testing::quoted(locked));
    const auto bytes = testing::read_file(locked);
    return std::string(bytes.begin(), bytes.end());
  }();
  ASSERT_FALSE(encrypted.empty());
  // "@TWO@" and "@BLANK@" select files written by write_pdf, and any other non-empty text is
  // written as it stands. An index past the last line and a line of spaces both get the locked
  // message.
  const Case cases[] = {
      {"no document open", "", 0, text_of(Message::AnnotateNeedsDocument), true},
      {"an encrypted document", encrypted, 0, text_of(Message::EditTextProtected), true},
      {"an index past the last line", "@TWO@", 5, text_of(Message::EditTextLocked), true},
      {"a blank line", "@BLANK@", 0, text_of(Message::EditTextLocked), true},
      {"a file the loader rejects", "%PDF-1.7\nnothing here at all\n", 0, text_of(Message::EditTextFailed) + "\n\n",
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a reset, so a session left by an earlier case cannot refuse this file.
    state_.reset_for_page_load(EditorKind::TextEdit);
    if (c.file_text.empty()) {
      state_.current_document.set(std::nullopt);
    } else if (c.file_text == "@TWO@") {
      state_.current_document.set(write_pdf("case" + std::to_string(n++) + ".pdf", kTwoLines));
    } else if (c.file_text == "@BLANK@") {
      state_.current_document.set(write_pdf("case" + std::to_string(n++) + ".pdf", "BT /F1 12 Tf 72 700 Td (   ) Tj ET"));
    } else {
      const fs::path path = dir_ / ("case" + std::to_string(n++) + ".pdf");
      testing::write_file(path, testing::to_bytes(c.file_text));
      state_.current_document.set(path);
    }
    auto reply = edit(c.index, "x");
    ASSERT_EQ(reply->kind(), Kind::Error);
    if (c.exact) {
      EXPECT_EQ(reply->text(), c.expected_start);
    } else {
      EXPECT_TRUE(reply->text().starts_with(c.expected_start)) << reply->text();
      EXPECT_GT(reply->text().size(), c.expected_start.size()) << "the loader's reason follows";
    }
    // A refused edit never sets the unsaved flag.
    EXPECT_FALSE(state_.editor_unsaved.get());
  }
}

TEST_F(TextEditCommands, APageLoadResetsWithoutWaitingForARunningJob) {
  state_.current_document.set(write_pdf("a.pdf", kTwoLines));
  ASSERT_EQ(edit(0, "Edited")->text(), "null");
  // A job holds the session for its whole run; the reset only takes the cell's own lock.
  auto session = state_.text_session.get();
  ASSERT_TRUE(session);
  // The test holds the job lock as a running job would, and the reset must still finish while it
  // is held.
  std::unique_lock running_job(text_job_lock());
  state_.reset_for_page_load(EditorKind::TextEdit);
  EXPECT_FALSE(state_.text_session.get());
  running_job.unlock();
  EXPECT_EQ(lines()[0]["text"], "First line") << "the next job opens a new session";
}

// Whatever fails after an edit, the failure is told and the edit stays: its text, its undo step
// and the bar's unsaved flag, so that the work can still be saved.
TEST_F(TextEditCommands, AFailingJobOrSaveKeepsTheUnsavedEdits) {
  bool throw_now = false;
  CommandRegistry registry;
  // The catalog getter throws while throw_now is set, which makes any job that asks for fonts
  // fail.
  register_text_edit_commands(registry, {[&throw_now]() -> const fonts::FontCatalog* {
                                if (throw_now) throw std::runtime_error("panne simulée");
                                return &fonts::test::pinned_catalog();
                              }});
  // Replaces the fixture's registry, whose catalog never throws.
  registry_ = std::move(registry);
  make_main_window();
  const fs::path path = write_pdf("a.pdf", kTwoLines);
  const fs::path other = write_pdf("other.pdf", "BT /F1 12 Tf 72 700 Td (Other file) Tj ET");
  const std::string failed = text_of(Message::EditTextFailed) + "\n\n";
  // The text the user is shown: the reply's error, or the notice of a save that answered false.
  const auto shown = [this](const std::shared_ptr<fake::RecordingResponder>& reply) {
    if (reply->kind() == Kind::Error) return reply->text();
    EXPECT_EQ(reply->text(), "false");
    return notices_.shown().empty() ? std::string("(no notice)") : notices_.shown().back().text;
  };
  struct Case {
    const char* name;
    std::function<std::string()> fail;
    std::string expected_start;
  };
  // Three cases throw from the catalog during an edit, a line list and a save; the others ask for
  // a line that does not exist, a copy in a missing folder and the lines of another document. Each
  // expected text is the start of what the user is shown.
  const Case cases[] = {
      {"an edit that stops on a fault",
       [&] {
         throw_now = true;
         auto reply = edit(1, "Again");
         throw_now = false;
         return shown(reply);
       },
       failed + "panne simulée"},
      {"lines asked while a fault stops the job",
       [&] {
         throw_now = true;
         auto reply = send("text_lines", R"({"page": 0})");
         throw_now = false;
         return shown(reply);
       },
       failed + "panne simulée"},
      {"a save that stops on a fault",
       [&] {
         throw_now = true;
         auto reply = save_edited();
         throw_now = false;
         return shown(reply);
       },
       failed + "panne simulée"},
      {"a line that cannot be rewritten", [&] { return shown(edit(9, "x")); }, text_of(Message::EditTextLocked)},
      {"a copy that cannot be written",
       [&] {
         ::setenv("TARVIX_COPIE", (dir_ / "no-such-folder" / "copy").c_str(), 1);
         auto reply = save_edited();
         ::unsetenv("TARVIX_COPIE");
         return shown(reply);
       },
       i18n::format_message(text_of(Message::SaveFailed), {{"fichier", "copy.pdf"}})},
      {"a job for another document",
       [&] {
         state_.current_document.set(other);
         auto reply = send("text_lines", R"({"page": 0})");
         state_.current_document.set(path);
         return shown(reply);
       },
       failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_.reset_for_page_load(EditorKind::TextEdit);
    state_.current_document.set(path);
    ASSERT_EQ(edit(0, "Edited")->text(), "null");
    EXPECT_TRUE(c.fail().starts_with(c.expected_start));
    EXPECT_TRUE(state_.editor_unsaved.get()) << "the bar still shows unsaved work";
    EXPECT_EQ(lines()[0]["text"], "Edited");
    EXPECT_EQ(lines()[1]["text"], "Second line");
    auto document = send("text_document");
    ASSERT_EQ(document->kind(), Kind::Bytes) << document->text();
    EXPECT_NE(document->bytes(), testing::read_file(path)) << "the edited document holds the edit";
    EXPECT_EQ(send("undo_text_edit")->text(), "false") << "its undo step is there too";
    EXPECT_EQ(lines()[0]["text"], "First line");
  }
  // No case wrote a copy.
  EXPECT_FALSE(fs::exists(dir_ / "copy.pdf"));
}

// A file that viewers open only by repairing it: no revision appended to it would be read alike
// everywhere, so the edited document could never be written. The mode refuses it when it opens
// (its first call), with the reason, before the user types anything.
TEST_F(TextEditCommands, ARepairedFileIsRefusedWhenTheModeOpens) {
  const fs::path sound = write_pdf("sound.pdf", kTwoLines);
  const auto sound_bytes = testing::read_file(sound);
  int n = 0;
  // Each variant is a damaged form of the sound file that pdftotext still reads but qpdf rejects.
  for (const auto& damaged : testing::repaired_variants(sound_bytes)) {
    SCOPED_TRACE(damaged.name);
    state_.reset_for_page_load(EditorKind::TextEdit);
    const fs::path path = dir_ / ("damaged" + std::to_string(n++) + ".pdf");
    testing::write_file(path, damaged.bytes);
    // What the user saw in reading: poppler repairs the file and shows its lines.
    EXPECT_NE(testing::run_command("pdftotext " + testing::quoted(path) + " -").output.find("Second line"),
              std::string::npos);
    EXPECT_FALSE(testing::qpdf_check_clean(path));
    state_.current_document.set(path);
    // The mode's first call, here text_document, is refused with a reason after the generic
    // message, and no session is stored.
    auto opened = send("text_document");
    ASSERT_EQ(opened->kind(), Kind::Error);
    EXPECT_TRUE(opened->text().starts_with(text_of(Message::EditTextFailed) + "\n\n")) << opened->text();
    EXPECT_GT(opened->text().size(), text_of(Message::EditTextFailed).size() + 2) << "the reason follows";
    EXPECT_FALSE(state_.text_session.get());
    auto edited = edit(0, "Never saved");
    ASSERT_EQ(edited->kind(), Kind::Error);
    // A later edit gets the same reply, so nothing can be edited in a file whose edits could not
    // be written.
    EXPECT_EQ(edited->text(), opened->text()) << "no edit is accepted either";
    EXPECT_FALSE(state_.editor_unsaved.get());
  }
  state_.current_document.set(sound);
  // The sound file itself opens and gives back its exact bytes.
  EXPECT_EQ(send("text_document")->bytes(), sound_bytes) << "the sound file they come from opens";
}

TEST_F(TextEditCommands, SavedCopyIsWrittenShownAndEndsTheSession) {
  make_main_window();
  const fs::path path = write_pdf("Report.pdf", kTwoLines);
  const auto original = testing::read_file(path);
  state_.current_document.set(path);
  // The process's thread count before the edit, so that the threads left running by the edit and
  // the save can be counted.
  const std::size_t threads_before = testing::process_threads();
  ASSERT_EQ(edit(1, "Saved words")->text(), "null");
  EXPECT_EQ(pool_threads_once_idle(), 1u);
  ::setenv("TARVIX_COPIE", (dir_ / "copy").c_str(), 1);
  auto reply = save_edited();
  EXPECT_EQ(reply->text(), "true");
  // The edit and the save, their jobs included, each on one thread: the same one, the only thread
  // they left behind.
  EXPECT_EQ(pool_threads_once_idle(), 1u);
  EXPECT_EQ(testing::process_threads(), threads_before + 1);
  const fs::path copy = dir_ / "copy.pdf";
  const auto written = testing::read_file(copy);
  EXPECT_TRUE(pdf::has_original_prefix(original, written));
  EXPECT_TRUE(testing::qpdf_check_clean(copy));
  EXPECT_EQ(testing::read_file(path), original);
  // After the save, the copy becomes the current document and the session ends.
  EXPECT_EQ(state_.current_document.get(), copy);
  EXPECT_FALSE(state_.text_session.get());
  // No notice: the copy is shown in reading, and its tab names it.
  EXPECT_TRUE(notices_.shown().empty());
  // run_posted runs the posted work that points the document view at the copy.
  shell_.run_posted();
  auto* document = shell_.fake_window("main")->fake_web_view("document");
  ASSERT_FALSE(document->navigations.empty());
  EXPECT_EQ(document->navigations.back(), "file://" + copy.string());
}

// The copy exists and is the current document even when the zone cannot show it: the page must
// not offer to write it again, and the failure to show it is told on its own.
TEST_F(TextEditCommands, ACopyThatCannotBeShownStillCountsAsWritten) {
  make_main_window();
  const fs::path path = write_pdf("Report.pdf", kTwoLines);
  state_.current_document.set(path);
  ASSERT_EQ(edit(1, "Saved words")->text(), "null");
  ::setenv("TARVIX_COPIE", (dir_ / "copy").c_str(), 1);
  // With the shell's loop ended, the copy cannot be shown, yet the save still replies true.
  shell_.loop_ended = true;
  EXPECT_EQ(save_edited()->text(), "true");
  const fs::path copy = dir_ / "copy.pdf";
  EXPECT_TRUE(testing::qpdf_check_clean(copy));
  EXPECT_EQ(state_.current_document.get(), copy);
  EXPECT_FALSE(state_.text_session.get()) << "the edits are in the copy";
  const auto shown = notices_.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, platform::NoticeKind::Error);
  EXPECT_EQ(shown[0].text, files::file_error_message({files::FileErrorKind::DisplayFailed, copy}));
}

TEST_F(TextEditCommands, SavingRefusalsAndCancel) {
  make_main_window();
  const fs::path path = write_pdf("Report.pdf", kTwoLines);
  const auto original = testing::read_file(path);

  // With no document open, the save replies false and shows the needs-document notice.
  state_.current_document.set(std::nullopt);
  EXPECT_EQ(save_edited()->text(), "false");
  ASSERT_EQ(notices_.shown().size(), 1u);
  EXPECT_EQ(notices_.shown()[0].text, text_of(Message::AnnotateNeedsDocument));

  state_.current_document.set(path);
  ASSERT_EQ(edit(0, "Edited")->text(), "null");
  // A cancelled dialog replies false, adds no notice and keeps the session.
  dialogs_.save_answer = std::nullopt;
  EXPECT_EQ(save_edited()->text(), "false");
  EXPECT_EQ(notices_.shown().size(), 1u) << "a cancelled dialog is no error";
  EXPECT_TRUE(state_.text_session.get()) << "the edits stay after a cancel";

  // A copy onto the opened document itself is refused and writes nothing.
  dialogs_.save_answer = path.string();
  // Choosing the opened file's own path is refused with a notice, leaves its bytes as they were
  // and keeps the session and its edits.
  EXPECT_EQ(save_edited()->text(), "false");
  ASSERT_EQ(notices_.shown().size(), 2u);
  EXPECT_NE(notices_.shown()[1].text.find("la copie remplacerait le document ouvert"), std::string::npos)
      << notices_.shown()[1].text;
  EXPECT_EQ(testing::read_file(path), original);
  EXPECT_TRUE(state_.text_session.get());
  EXPECT_EQ(lines()[0]["text"], "Edited");
}

}  // namespace
}  // namespace tarvix::text_edit
