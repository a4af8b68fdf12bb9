/*
 * Tests the editor's copy-making code: the proposed name of a copy, the checks on bytes a page
 * sends back, committing a copy to disk and into the tabs and current document, choosing where a
 * copy goes, serving the opened document to editing pages, and the redaction command that writes a
 * redacted copy. The EditorDocument fixture gives each test its own temporary folder holding
 * Report.pdf and points the app at fake notices and dialogs. TARVIX_COPIE, when set, names the
 * copy's path with no dialog; it is cleared when each test starts and ends, so a failed test
 * cannot steer the next. Commands run through a CommandRegistry with call or dispatch_command, and
 * each effect is read back from state_, app_.tabs, the notices, the journal and the files on disk.
 */
#include "editor/editor_document.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "cover/redact_command.h"
#include "files/file_error.h"
#include "i18n/locale.h"
#include "i18n/message_format.h"
#include "base/internal_texts.h"
#include "base/json.h"
#include "platform/fake/fake_dialogs.h"
#include "platform/fake/fake_services.h"
#include "shell/ui_state.h"
#include "support/app_fixture.h"

namespace tarvix::editor {
namespace {

namespace fs = std::filesystem;
using Kind = fake::RecordingResponder::Kind;

// Reads the whole file as raw bytes; a missing file gives an empty vector, so comparisons fail
// instead of throwing.
std::vector<std::uint8_t> bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// The arguments of `redact_document` as the page sends them: with the key of the document it drew on.
std::string keyed(const std::string& args, const fs::path& document) {
  // substr(1) drops the opening brace of args and puts the key member in front, so "{\"shapes\":
  // []}" becomes {"key": <key>, "shapes": []}; args must start with '{' and hold at least one
  // member, or the result is not valid JSON.
  return "{\"key\": " + to_json_text(Json(files::document_key(document))) + ", " + args.substr(1);
}

class EditorDocument : public testing::AppFixture {
 protected:
  EditorDocument() {
    // The process id and the value of counter_, which is then increased, name the folder, so runs
    // that share the temporary directory and fixtures made in a row do not share files.
    folder_ = fs::temp_directory_path() / ("tarvix-editor-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(folder_);
    // Every test starts from the same one-page fixture, copied under the name Report.pdf.
    fs::copy_file(fs::path(TARVIX_SOURCE_DIR) / "tests/fixtures/files/one_page.pdf", folder_ / "Report.pdf");
    app_.notices = &notices_;
    app_.dialogs = &dialogs_;
    ::unsetenv("TARVIX_COPIE");
  }
  ~EditorDocument() override {
    ::unsetenv("TARVIX_COPIE");
    // remove_all also takes away any copies, FIFOs, symlinks and subfolders that a test made.
    fs::remove_all(folder_);
  }

  fs::path folder_;
  fake::FakeNotices notices_;
  fake::FakeDialogs dialogs_{shell_};
};

// The proposal follows the source's name alone: what the folder holds is the save dialog's to
// ask about (it asks before replacing a file).
TEST_F(EditorDocument, ProposedCopyNameAppendsTheSuffixOnce) {
  std::string accents;
  // Each "é" is two bytes in UTF-8, so the name holds 125 characters in 250 bytes.
  for (int i = 0; i < 125; ++i) accents += "é";  // 250 bytes: the longest a test folder takes with ".pdf"
  struct Case {
    const char* name;
    std::string source;
    const char* suffix;
    std::string expected;
  };
  // A taken name is still proposed as it is, because the proposal never looks at the folder. The
  // last two cases cut the stem to 2 * 119 = 238 bytes, an even count, so no two-byte character is
  // split; with the 16 bytes of " (annotated).pdf" the name is 254 bytes.
  const Case cases[] = {
      {"the original", "Report.pdf", " (annotated)", "Report (annotated).pdf"},
      {"the same suffix again is not doubled", "Report (annotated).pdf", " (annotated)", "Report (annotated).pdf"},
      {"an annotated copy signed", "Report (annotated).pdf", " (signed)", "Report (annotated) (signed).pdf"},
      {"earlier suffixes stay", "Report (annotated) (signed).pdf", " (redacted)",
       "Report (annotated) (signed) (redacted).pdf"},
      {"a number stays", "Report (signed) 2.pdf", " (annotated)", "Report (signed) 2 (annotated).pdf"},
      {"French words", "Contrat (annoté).pdf", " (signé)", "Contrat (annoté) (signé).pdf"},
      {"a taken name is proposed all the same", "Report.pdf", " (annotated)", "Report (annotated).pdf"},
      {"a number of the document's own", "Budget 2024.pdf", " (annotated)", "Budget 2024 (annotated).pdf"},
      {"a name that is only the suffix", " (annotated).pdf", " (annotated)", " (annotated).pdf"},
      {"another extension", "notes.txt", " (annotated)", "notes (annotated).pdf"},
      {"no extension", "Report", " (annotated)", "Report (annotated).pdf"},
      {"an empty suffix", "Report.pdf", "", "Report.pdf"},
      {"odd characters", "Rapport «final» ; v2 $HOME 'x'.PDF", " (annotated)",
       "Rapport «final» ; v2 $HOME 'x' (annotated).pdf"},
      {"a hidden name", ".pdf", " (annotated)", ".pdf (annotated).pdf"},
      {"a very long name is cut, the suffix kept whole", accents + ".pdf", " (annotated)",
       accents.substr(0, 2 * 119) + " (annotated).pdf"},
      {"a very long name with the suffix already", accents + " (annotated).pdf", " (annotated)",
       accents.substr(0, 2 * 119) + " (annotated).pdf"},
  };
  const fs::path folder = folder_ / "names";
  fs::create_directories(folder);
  // Files of the names proposed are there already.
  std::ofstream(folder / "Report (annotated).pdf") << "%PDF-1.4\n";
  // A folder, not a file, bears the second proposed name, so a clash with any kind of entry leaves
  // the proposal unchanged.
  fs::create_directory(folder / "Report (annotated) (signed).pdf");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = proposed_copy_name(folder / c.source, c.suffix);
    EXPECT_EQ(name, c.expected);
    // Every proposal, cut or not, must fit within kMaxNameBytes.
    EXPECT_LE(name.size(), kMaxNameBytes);
  }
}

// The byte 0xFF is not valid UTF-8; it comes back as U+FFFD (EF BF BD), and the rest of the name
// stays as it is.
TEST_F(EditorDocument, ProposedCopyNameShowsBadBytesAsCharacters) {
  // A name that is not UTF-8 is proposed in characters the dialog can show.
  EXPECT_EQ(proposed_copy_name(folder_ / "R\xff.pdf", " (signed)"), "R\xef\xbf\xbd (signed).pdf");
}

// Upper or mixed case ".pdf" is kept as it stands, while any other extension gets ".pdf" added
// after it rather than replaced. This differs from proposed_copy_name, which turns "notes.txt"
// into "notes (annotated).pdf".
TEST(EnsurePdfExtension, AppendsOnlyWhenMissing) {
  EXPECT_EQ(ensure_pdf_extension("/out/copy.PDF"), fs::path("/out/copy.PDF"));
  EXPECT_EQ(ensure_pdf_extension("/out/copy"), fs::path("/out/copy.pdf"));
  EXPECT_EQ(ensure_pdf_extension("/out/notes.txt"), fs::path("/out/notes.txt.pdf"));
  EXPECT_EQ(ensure_pdf_extension("/out/a.Pdf"), fs::path("/out/a.Pdf"));
  EXPECT_EQ(ensure_pdf_extension(""), fs::path(".pdf"));
}

TEST(CheckPdfHeader, RawBodiesWithTheHeaderAFileMustHave) {
  struct Case {
    const char* name;
    std::string body;
    bool raw;
    bool accepted;
  };
  // With 1020 spaces in front, the five header bytes sit at offsets 1020 to 1024, and the last of
  // them falls past the first 1024 bytes, so the body is refused. Exactly "%PDF-" is enough, and a
  // body that is not raw is refused even when it starts with the header.
  const Case cases[] = {
      {"exactly the header", "%PDF-", true, true},
      {"bytes before the header, as in the file the page was given", std::string(300, '\n') + "%PDF-1.4\n", true, true},
      {"header past the first kibibyte", std::string(1020, ' ') + "%PDF-1.4\n", true, false},
      {"four bytes", "%PDF", true, false},
      {"lower case", "%pdf-1.7", true, false},
      {"a JSON body", "%PDF-", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = check_pdf_header(c.raw, std::span(reinterpret_cast<const std::uint8_t*>(c.body.data()), c.body.size()));
    EXPECT_EQ(checked.ok(), c.accepted);
    // Every refusal carries the current locale's InvalidCopy text, whatever the cause.
    if (!checked.ok()) EXPECT_EQ(checked.error(), i18n::current_locale().text(i18n::Message::InvalidCopy));
  }
}

// The saved bytes must start with every byte of the original: equal bytes pass, longer bytes that
// keep the prefix pass, and a changed byte or a shorter body fails.
TEST(CheckOriginalPrefix, OnlyAnUnchangedPrefixPasses) {
  const std::vector<std::uint8_t> original{1, 2, 3};
  EXPECT_TRUE(check_original_prefix(original, std::vector<std::uint8_t>{1, 2, 3, 4}).ok());
  EXPECT_TRUE(check_original_prefix(original, original).ok());
  auto rewritten = check_original_prefix(original, std::vector<std::uint8_t>{1, 9, 3, 4});
  ASSERT_FALSE(rewritten.ok());
  EXPECT_EQ(rewritten.error(), "le document d'origine a été réécrit");
  // The text has 35 characters, four of them "é" of two bytes each, so a size of 39 shows that it
  // is held as UTF-8.
  EXPECT_EQ(rewritten.error().size(), 39u);
  EXPECT_FALSE(check_original_prefix(original, std::vector<std::uint8_t>{1, 2}).ok());
}

TEST_F(EditorDocument, CommitReplacesTheActiveTabAndDropsOthersShowingTheCopy) {
  const fs::path copy = folder_ / "Report (annotated).pdf";
  // Tab 2 shows the source and is the active one, since the check below finds active still 2. Tab
  // 3 already shows the copy's path, so after the commit only tab 2 names the copy and tab 3 is
  // dropped.
  app_.tabs.tab_list.set(tabs::TabList{2, {{"/a.pdf", 1}, {(folder_ / "Report.pdf").string(), 2}, {copy.string(), 3}}, 3});
  const std::vector<std::uint8_t> bytes{'%', 'P', 'D', 'F', '-', '1'};
  ASSERT_TRUE(commit_copy(app_, copy, bytes).ok());
  const auto list = app_.tabs.tab_list.get();
  EXPECT_EQ(list.tabs, (std::vector<tabs::Tab>{{"/a.pdf", 1}, {copy.string(), 2}}));
  EXPECT_EQ(list.active, 2u);
  EXPECT_EQ(state_.current_document.get(), copy);
  // A commit raises the revision by one, from 0 in a fresh fixture, and sets the copy as the
  // current document.
  EXPECT_EQ(state_.revision.get(), 1u);
  EXPECT_EQ(bytes_of(copy), bytes);
}

// With no tab open, the commit opens a single tab for the copy and makes it the active one.
TEST_F(EditorDocument, CommitWithoutActiveTabAddsOne) {
  const fs::path copy = folder_ / "c.pdf";
  ASSERT_TRUE(commit_copy(app_, copy, std::vector<std::uint8_t>{'%', 'P', 'D', 'F', '-'}).ok());
  const auto list = app_.tabs.tab_list.get();
  ASSERT_EQ(list.tabs.size(), 1u);
  EXPECT_EQ(list.active, list.tabs[0].id);
}

TEST_F(EditorDocument, AFailedWriteLeavesNoFileAndNoChange) {
  // The parent folder does not exist, so the write fails before any file can be made.
  const fs::path copy = folder_ / "missing-folder" / "c.pdf";
  auto result = commit_copy(app_, copy, std::vector<std::uint8_t>{'%', 'P', 'D', 'F', '-'});
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("c.pdf"), std::string::npos);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(state_.revision.get(), 0u);
  EXPECT_FALSE(state_.current_document.get().has_value());
  std::size_t leftovers = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_)) ++leftovers;
  // The folder holds only Report.pdf, so the failed write left no temporary file beside it.
  EXPECT_EQ(leftovers, 1u);  // only the source
}

TEST_F(EditorDocument, CopyPathFromTheEnvironmentOrTheDialog) {
  // What choose_copy_path told, and whether it told it before returning.
  struct Told {
    std::vector<CopyPath> paths;
    std::size_t at_once = 0;
  };
  // at_once is the number of answers given before choose_copy_path returned. 1 means the path was
  // known at once, and 0 means the answer comes later from the main loop.
  const auto choose = [this](std::string_view suffix) {
    auto told = std::make_shared<Told>();
    choose_copy_path(app_, folder_ / "Report.pdf", suffix, [told](CopyPath path) { told->paths.push_back(std::move(path)); });
    told->at_once = told->paths.size();
    return told;
  };

  ::setenv("TARVIX_COPIE", (folder_ / "out").c_str(), 1);
  auto from_environment = choose(" (annotated)");
  ASSERT_EQ(from_environment->at_once, 1u) << "no dialog: the path at once";
  // The environment's "out" has no extension, so ".pdf" is added to it.
  EXPECT_EQ(std::get<fs::path>(from_environment->paths[0]), folder_ / "out.pdf");
  EXPECT_EQ(std::get<fs::path>(*copy_path_without_dialog(app_)), folder_ / "out.pdf");
  EXPECT_TRUE(dialogs_.save_requests().empty());
  ::unsetenv("TARVIX_COPIE");

  // Without a main window no dialog can open, so a string, not a path, is told at once and no save
  // request is made.
  auto no_window = choose(" (annotated)");
  ASSERT_EQ(no_window->at_once, 1u);
  EXPECT_TRUE(std::holds_alternative<std::string>(no_window->paths[0]));
  EXPECT_TRUE(dialogs_.save_requests().empty());

  make_main_window();
  EXPECT_FALSE(copy_path_without_dialog(app_).has_value()) << "the user must be asked";
  auto cancelled = choose(" (annotated)");
  EXPECT_EQ(cancelled->at_once, 0u) << "the dialog answers later, from the main loop";
  // With no save_answer set, the fake dialog answers with Cancelled once the posted work runs.
  shell_.run_posted();
  ASSERT_EQ(cancelled->paths.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Cancelled>(cancelled->paths[0]));
  const auto requests = dialogs_.save_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].proposed_name, "Report (annotated).pdf");
  EXPECT_EQ(requests[0].start_folder, folder_.string());
  EXPECT_EQ(requests[0].parent_window, "main");
  // The request carries an empty title, the "pdf" filter, the source's folder as the place to
  // start, and the main window as its parent.
  EXPECT_EQ(requests[0].title, "");  // no title of its own
  EXPECT_EQ(requests[0].filter.extensions, std::vector<std::string>{"pdf"});

  dialogs_.save_answer = (folder_ / "chosen").string();
  // An empty suffix still goes through the dialog; the chosen path without an extension gets
  // ".pdf".
  auto chosen = choose("");
  shell_.run_posted();
  ASSERT_EQ(chosen->paths.size(), 1u);
  EXPECT_EQ(std::get<fs::path>(chosen->paths[0]), folder_ / "chosen.pdf");
}

TEST_F(EditorDocument, EditorDocumentCommandAnswersTheBytesOrTheReason) {
  CommandRegistry registry;
  register_editor_document_command(registry);
  // No current document is set yet in this fixture, so the command answers with an error.
  auto none = call("editor_document", "", registry);
  EXPECT_EQ(none->kind(), Kind::Error);

  state_.current_document.set(folder_ / "Report.pdf");
  auto bytes = call("editor_document", "", registry);
  ASSERT_EQ(bytes->kind(), Kind::Bytes);
  EXPECT_EQ(bytes->bytes(), bytes_of(folder_ / "Report.pdf"));

  // Opening a FIFO for reading blocks under POSIX until a writer opens it. The command must refuse
  // this file rather than wait, or the test would hang.
  ASSERT_EQ(::mkfifo((folder_ / "pipe.pdf").c_str(), 0600), 0);
  state_.current_document.set(folder_ / "pipe.pdf");
  auto fifo = call("editor_document", "", registry);  // must not hang
  EXPECT_EQ(fifo->kind(), Kind::Error);
}

// The whole document an editing page is given is kept, as given, for judging what the page saves:
// the bar's pieces never replace it, a file rewritten since never changes it, and it goes when a
// page that is no editing page loads (an editing page may ask before its own load has ended).
TEST_F(EditorDocument, TheDocumentGivenWholeIsKeptUntilTheEditingPagesAreLeft) {
  CommandRegistry registry;
  register_editor_document_command(registry);
  const fs::path path = folder_ / "Report.pdf";
  const std::vector<std::uint8_t> whole = bytes_of(path);
  state_.current_document.set(path);
  // A call with no key answers the whole file and keeps path, bytes and stamp as the document that
  // was given.
  ASSERT_EQ(call("editor_document", "{}", registry)->bytes(), whole);
  const auto kept = [&] { return state_.given_document.get(); };
  ASSERT_TRUE(kept());
  EXPECT_EQ(kept()->path, path);
  EXPECT_EQ(kept()->bytes, whole);
  EXPECT_EQ(kept()->stamp, file_stamp(path));

  const auto key_json = to_json_text(Json(files::document_key(path)));
  // A call with the key only answers the length as JSON and does not replace what is kept.
  ASSERT_EQ(call("editor_document", "{\"key\":" + key_json + "}", registry)->kind(), Kind::Json);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "%PDF-1.4\nrewritten by another program\n";
  EXPECT_EQ(kept()->bytes, whole) << "neither the bar's call nor the rewrite touch the given bytes";
  // The stamp is taken when the document is given, so after another program rewrites the file, the
  // file's stamp no longer matches the kept one.
  EXPECT_NE(file_stamp(path), kept()->stamp);

  // An editing page may ask for the document before its own load ends, so loading any editing kind
  // keeps it, and only a page of kind None drops it.
  for (EditorKind editing : {EditorKind::Annotate, EditorKind::Redact, EditorKind::TextEdit}) {
    state_.reset_for_page_load(editing);
    EXPECT_TRUE(kept());
  }
  state_.reset_for_page_load(EditorKind::None);
  EXPECT_FALSE(kept());
}

// The bar reads a large document a piece at a time: the length, then pieces, each only of the
// file the bar's key names.
TEST_F(EditorDocument, EditorDocumentAnswersTheLengthAndPiecesOfTheKeyedFile) {
  CommandRegistry registry;
  register_editor_document_command(registry);
  const fs::path path = folder_ / "Report.pdf";
  state_.current_document.set(path);
  const std::vector<std::uint8_t> whole = bytes_of(path);
  const std::string key = files::document_key(path);
  const auto key_json = to_json_text(Json(key));
  // Clamps like the command is expected to: with N bytes in the file, from N-4 and length 100 give
  // 4 bytes, and from N+10 is clamped to N, which gives 0 bytes.
  const auto piece = [&](std::size_t from, std::size_t length) {
    from = std::min(from, whole.size());
    length = std::min(length, whole.size() - from);
    return std::vector<std::uint8_t>(whole.begin() + from, whole.begin() + from + length);
  };

  struct Case {
    std::string name;
    std::string args;
    Kind kind;
    std::vector<std::uint8_t> bytes;  // for Kind::Bytes
    std::string text;                 // Json: the answer; Error: a part of the text
  };
  // Each case states the kind of reply; Error cases give only a part of the text, checked with
  // find. A length of 8388609 is refused, as is a from with no length or a negative from.
  const std::vector<Case> cases = {
      {"no key: the whole file", "{}", Kind::Bytes, whole, ""},
      {"key only: the length", "{\"key\":" + key_json + "}", Kind::Json, {},
       "{\"length\":" + std::to_string(whole.size()) + "}"},
      {"a piece inside", "{\"key\":" + key_json + ",\"from\":3,\"length\":10}", Kind::Bytes, piece(3, 10), ""},
      {"a piece over the end is cut short", "{\"key\":" + key_json + ",\"from\":" +
       std::to_string(whole.size() - 4) + ",\"length\":100}", Kind::Bytes, piece(whole.size() - 4, 100), ""},
      {"a piece past the end is empty", "{\"key\":" + key_json + ",\"from\":" +
       std::to_string(whole.size() + 10) + ",\"length\":5}", Kind::Bytes, {}, ""},
      {"another key: the file changed", "{\"key\":\"/elsewhere.pdf|1\",\"from\":0,\"length\":5}", Kind::Error, {},
       std::string(texts::kDocumentChanged)},
      {"a piece larger than a call may ask", "{\"key\":" + key_json + ",\"from\":0,\"length\":8388609}",
       Kind::Error, {}, "length"},
      {"from without length", "{\"key\":" + key_json + ",\"from\":0}", Kind::Error, {}, "length"},
      {"a negative start", "{\"key\":" + key_json + ",\"from\":-1,\"length\":5}", Kind::Error, {}, "from"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = call("editor_document", c.args, registry);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->kind(), c.kind) << reply->text();
    if (c.kind == Kind::Bytes) EXPECT_EQ(reply->bytes(), c.bytes);
    if (c.kind == Kind::Json) EXPECT_EQ(reply->text(), c.text);
    if (c.kind == Kind::Error) EXPECT_NE(reply->text().find(c.text), std::string::npos) << reply->text();
  }
}

TEST_F(EditorDocument, APieceOfAFileRewrittenSinceItsKeyIsRefused) {
  CommandRegistry registry;
  register_editor_document_command(registry);
  const fs::path path = folder_ / "Report.pdf";
  state_.current_document.set(path);
  const std::string old_key = files::document_key(path);
  // Rewritten with another modification time, as a save by another program would.
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
  ASSERT_NE(files::document_key(path), old_key);
  auto reply = call("editor_document", "{\"key\":" + to_json_text(Json(old_key)) + ",\"from\":0,\"length\":5}",
                    registry);
  ASSERT_EQ(reply->kind(), Kind::Error);
  // The exact kDocumentChanged text comes back rather than bytes of the rewritten file.
  EXPECT_EQ(reply->text(), texts::kDocumentChanged);
}

// Notes the thread each reply comes from.
class ThreadNotingResponder : public fake::RecordingResponder {
 public:
  // Only the byte and error replies are noted, the kinds this file's thread test waits for.
  void reply_bytes(platform::Bytes bytes) override {
    note();
    RecordingResponder::reply_bytes(std::move(bytes));
  }
  void reply_error(std::string text) override {
    note();
    RecordingResponder::reply_error(std::move(text));
  }
  // The reply comes from another thread while the test thread reads, so thread_ is guarded by
  // mutex_.
  std::thread::id thread() {
    std::lock_guard lock(mutex_);
    return thread_;
  }

 private:
  void note() {
    std::lock_guard lock(mutex_);
    thread_ = std::this_thread::get_id();
  }
  std::mutex mutex_;
  std::thread::id thread_;
};

TEST_F(EditorDocument, TheDocumentIsReadOffTheThreadThatDispatches) {
  // A large file read where commands are dispatched would freeze every page of the program.
  CommandRegistry registry;
  register_editor_document_command(registry);
  const fs::path source = folder_ / "Report.pdf";
  struct Case {
    const char* name;
    std::optional<fs::path> document;
    Kind expected;
  };
  const Case cases[] = {
      {"a document", source, Kind::Bytes},
      {"no document", std::nullopt, Kind::Error},
  };
  // The document and the no-document cases must both answer away from the test's thread, even when
  // the answer is an error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.document) state_.current_document.set(*c.document);
    else state_.current_document.set(std::nullopt);
    auto responder = std::make_shared<ThreadNotingResponder>();
    auto sent = fake::make_call("editor_document", "", responder);
    ASSERT_TRUE(dispatch_command(app_, registry, sent));
    // wait() blocks until a reply has come, so the thread read below is the one that replied.
    ASSERT_TRUE(responder->wait());
    EXPECT_EQ(responder->kind(), c.expected);
    // The test thread is the one that dispatched, so a different id shows that the reply was made
    // on another thread.
    EXPECT_NE(responder->thread(), std::this_thread::get_id());
  }
}

TEST_F(EditorDocument, RedactDocumentWritesAShownCopyAndKeepsTheOriginal) {
  CommandRegistry registry;
  cover::register_redact_command(registry);
  make_main_window();
  const fs::path source = folder_ / "Report.pdf";
  const auto original = bytes_of(source);
  state_.current_document.set(source);
  ::setenv("TARVIX_COPIE", (folder_ / "redacted").c_str(), 1);

  // The arguments carry the source's key, as a page sends them, with one rectangle on the first
  // page.
  auto reply = call("redact_document",
                    keyed(R"({"shapes": [{"page": 0, "left": 50, "bottom": 50, "right": 150, "top": 120,
                                          "kind": "rectangle", "color": "#112233"}]})",
                          source),
                    registry);
  ASSERT_EQ(reply->kind(), Kind::Json);
  EXPECT_EQ(reply->text(), "true");
  const fs::path copy = folder_ / "redacted.pdf";
  const auto written = bytes_of(copy);
  // The copy is longer than the source and starts with every byte of it, so the redaction is
  // appended after the original bytes and the source itself is never rewritten.
  ASSERT_GT(written.size(), original.size());
  EXPECT_TRUE(std::equal(original.begin(), original.end(), written.begin()));
  EXPECT_EQ(bytes_of(source), original);
  // The copy must pass qpdf's structural check, run in a shell; std::system returns 0 only when
  // the check succeeds.
  EXPECT_EQ(std::system(("qpdf --check '" + copy.string() + "' > /dev/null").c_str()), 0);
  EXPECT_EQ(state_.current_document.get(), copy);
  EXPECT_EQ(journal_lines(), std::vector<std::string>{"caviardage : 1 forme(s) incrustée(s)"});
  // The copy is shown, and its tab names it: no notice.
  EXPECT_TRUE(notices_.shown().empty());
  // Navigation is posted to the main loop, so it appears only after the posted work runs.
  shell_.run_posted();
  auto* document = shell_.fake_window("main")->fake_web_view("document");
  ASSERT_FALSE(document->navigations.empty());
  EXPECT_EQ(document->navigations.back(), "file://" + copy.string());
  const tabs::TabList tabs = app_.tabs.tab_list.get();
  ASSERT_EQ(tabs.tabs.size(), 1u);
  EXPECT_EQ(tabs.active, tabs.tabs[0].id);
  EXPECT_EQ(tabs.tabs[0].path, copy.string());
}

// Unlike line editing, a redaction whose copy cannot be shown answers false; the copy is written.
TEST_F(EditorDocument, ARedactedCopyThatCannotBeShownAnswersFalse) {
  CommandRegistry registry;
  cover::register_redact_command(registry);
  make_main_window();
  const fs::path source = folder_ / "Report.pdf";
  state_.current_document.set(source);
  ::setenv("TARVIX_COPIE", (folder_ / "redacted").c_str(), 1);
  // With the loop ended, showing the copy fails after it has been written.
  shell_.loop_ended = true;
  auto reply = call("redact_document",
                    keyed(R"({"shapes": [{"page": 0, "left": 50, "bottom": 50, "right": 150, "top": 120,
                                          "kind": "rectangle", "color": "#112233"}]})",
                          source),
                    registry);
  // The reply is false, yet the copy is valid, is the current document and is in the journal; only
  // the DisplayFailed notice tells what failed.
  EXPECT_EQ(reply->text(), "false");
  const fs::path copy = folder_ / "redacted.pdf";
  EXPECT_EQ(std::system(("qpdf --check '" + copy.string() + "' > /dev/null").c_str()), 0);
  EXPECT_EQ(state_.current_document.get(), copy);
  EXPECT_EQ(journal_lines(), std::vector<std::string>{"caviardage : 1 forme(s) incrustée(s)"});
  const auto shown = notices_.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, platform::NoticeKind::Error);
  EXPECT_EQ(shown[0].text, files::file_error_message({files::FileErrorKind::DisplayFailed, copy}));
}

TEST_F(EditorDocument, RedactDocumentFailuresAreNoticesAndFalse) {
  CommandRegistry registry;
  cover::register_redact_command(registry);
  // No shapes gives false; shapes with no current document give false as well, and each failure
  // shows its own error notice.
  auto empty = call("redact_document", R"({"shapes": []})", registry);
  EXPECT_EQ(empty->text(), "false");
  auto no_document = call("redact_document",
                          R"({"shapes": [{"page": 0, "left": 0, "bottom": 0, "right": 9, "top": 9, "kind": "ellipse", "color": "#000000"}]})",
                          registry);
  EXPECT_EQ(no_document->text(), "false");
  const auto shown = notices_.shown();
  ASSERT_EQ(shown.size(), 2u);
  for (const auto& notice : shown) EXPECT_EQ(notice.kind, platform::NoticeKind::Error);
}

TEST_F(EditorDocument, ACopyOntoTheOpenedDocumentIsRefusedAndWritesNothing) {
  const fs::path source = folder_ / "Report.pdf";
  fs::create_directories(folder_ / "sub");
  // "linked" points back at folder_, so linked/Report.pdf reaches the source through a symlink.
  fs::create_directory_symlink(folder_, folder_ / "linked");
  struct Case {
    const char* name;
    fs::path copy;
  };
  // Each case names the source by another spelling of its path, and the commit must see every one
  // as the opened document.
  const Case cases[] = {
      {"the same path", source},
      {"through a parent component", folder_ / "sub" / ".." / "Report.pdf"},
      {"through a doubled separator", fs::path(folder_.string() + "//Report.pdf")},
      {"through a linked folder", folder_ / "linked" / "Report.pdf"},
  };
  const auto original = bytes_of(source);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state_.current_document.set(source);
    auto result = commit_copy(app_, c.copy, std::vector<std::uint8_t>{'%', 'P', 'D', 'F', '-', '9'});
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("la copie remplacerait le document ouvert"), std::string::npos) << result.error();
    EXPECT_EQ(bytes_of(source), original);
    EXPECT_EQ(state_.revision.get(), 0u);
    EXPECT_EQ(state_.current_document.get(), source);
  }
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_)) ++entries;
  // The three entries are the source, "sub" and "linked"; any temporary left by a refused commit
  // would add a fourth.
  EXPECT_EQ(entries, 3u);  // the source, "sub" and "linked": no temporary left
}

TEST_F(EditorDocument, ACopyTakesTheOpenedDocumentsPermissionBits) {
  struct Case {
    const char* name;
    unsigned source_mode;
  };
  const Case cases[] = {
      {"private", 0600},
      {"group may read", 0640},
      {"everyone may read", 0644},
      {"read-only", 0444},
  };
  // A umask of 0 lets the copy's mode show the source's bits unmasked; the previous mask is put
  // back after the loop.
  const mode_t previous = ::umask(0);
  const fs::path source = folder_ / "Report.pdf";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::chmod(source.c_str(), c.source_mode), 0);
    state_.current_document.set(source);
    // Each mode writes its own copy, so no earlier copy's bits carry over to the next case.
    const fs::path copy = folder_ / (std::string("copy-") + std::to_string(c.source_mode) + ".pdf");
    ASSERT_TRUE(commit_copy(app_, copy, std::vector<std::uint8_t>{'%', 'P', 'D', 'F', '-'}).ok());
    struct stat info {};
    ASSERT_EQ(::stat(copy.c_str(), &info), 0);
    // Masking with 07777 leaves out the file type bits; read-only 0444 must be kept as well.
    EXPECT_EQ(info.st_mode & 07777, c.source_mode);
  }
  ::umask(previous);
}

TEST_F(EditorDocument, AFailedWriteNamesItsCauseInTheTextAndTheJournal) {
  const fs::path copy = folder_ / "missing-folder" / "c.pdf";
  state_.current_document.set(folder_ / "Report.pdf");
  auto result = commit_copy(app_, copy, std::vector<std::uint8_t>{'%', 'P', 'D', 'F', '-'});
  ASSERT_FALSE(result.ok());
  // The missing parent folder makes the write fail with ENOENT.
  const std::string cause = std::strerror(ENOENT);
  EXPECT_NE(result.error().find("\n\n" + cause), std::string::npos) << result.error();
  const auto lines = journal_lines();
  ASSERT_EQ(lines.size(), 1u);
  // rfind(prefix, 0) == 0 checks that the journal line starts with the prefix.
  EXPECT_EQ(lines[0].rfind("copie non enregistrée : ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(cause), std::string::npos) << lines[0];
}

TEST_F(EditorDocument, ARedactionWhoseCopyFailsJournalsNoIncrustation) {
  CommandRegistry registry;
  cover::register_redact_command(registry);
  make_main_window();
  const fs::path source = folder_ / "Report.pdf";
  state_.current_document.set(source);
  ::setenv("TARVIX_COPIE", source.c_str(), 1);
  const auto original = bytes_of(source);
  auto reply = call("redact_document",
                    keyed(R"({"shapes": [{"page": 0, "left": 50, "bottom": 50, "right": 150, "top": 120,
                                          "kind": "rectangle", "color": "#112233"}]})",
                          source),
                    registry);
  EXPECT_EQ(reply->text(), "false");
  EXPECT_EQ(bytes_of(source), original);
  // The refused copy must not be journalled as a redaction that took place.
  for (const auto& line : journal_lines()) EXPECT_EQ(line.find("caviardage"), std::string::npos) << line;
  const auto shown = notices_.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].text.find("la copie remplacerait le document ouvert"), std::string::npos) << shown[0].text;
}

TEST_F(EditorDocument, ARedactionTheDocumentRefusesLeavesNoFileAndNoJournalLine) {
  CommandRegistry registry;
  cover::register_redact_command(registry);
  make_main_window();
  const fs::path source = folder_ / "Report.pdf";
  const fs::path damaged = folder_ / "Damaged.pdf";
  {
    std::ofstream out(damaged, std::ios::binary);
    out << "%PDF-1.7\nnothing a reader could use\n";
  }
  struct Case {
    const char* name;
    fs::path document;
    const char* shapes;
  };
  const Case cases[] = {
      {"a page beyond the last", source,
       R"({"shapes": [{"page": 4, "left": 50, "bottom": 50, "right": 150, "top": 120, "kind": "rectangle", "color": "#112233"}]})"},
      {"a damaged document", damaged,
       R"({"shapes": [{"page": 0, "left": 50, "bottom": 50, "right": 150, "top": 120, "kind": "rectangle", "color": "#112233"}]})"},
  };
  // index gives each case its own copy path, refused-0 then refused-1, so no case finds the
  // previous case's file.
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t shown_before = notices_.shown().size();
    state_.current_document.set(c.document);
    const fs::path copy = folder_ / ("refused-" + std::to_string(index++));
    ::setenv("TARVIX_COPIE", copy.c_str(), 1);
    auto reply = call("redact_document", keyed(c.shapes, c.document), registry);
    EXPECT_EQ(reply->text(), "false");
    // ".pdf" is added to the environment's path, so that is the name to check is absent.
    EXPECT_FALSE(fs::exists(copy.string() + ".pdf"));
    EXPECT_TRUE(journal_lines().empty());
    EXPECT_EQ(state_.current_document.get(), c.document);
    // The redaction's own failure, not a failed save.
    const auto shown = notices_.shown();
    ASSERT_EQ(shown.size(), shown_before + 1);
    EXPECT_EQ(shown.back().kind, platform::NoticeKind::Error);
    const std::string failed = i18n::current_locale().text(i18n::Message::RedactFailed);
    // The notice starts with the RedactFailed text, which tells the redaction's own failure apart
    // from a failed save.
    EXPECT_EQ(shown.back().text.rfind(failed, 0), 0u) << shown.back().text;
  }
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_)) ++entries;
  // The two entries are Report.pdf and Damaged.pdf; a copy or temporary left behind would raise
  // the count.
  EXPECT_EQ(entries, 2u);  // the two documents: no temporary left
}

}  // namespace
}  // namespace tarvix::editor
