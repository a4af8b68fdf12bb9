#include "signing/sign_commands.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <deque>
#include <memory>
#include <cstdlib>
#include <regex>

#include "editor/editor_document.h"
#include "i18n/locale.h"
#include "pdf/pdf_fixtures.h"
#include "platform/fake/fake_certificate_picker.h"
#include "platform/fake/fake_dialogs.h"
#include "platform/fake/fake_services.h"
#include "editor/given_document.h"
#include "i18n/message_format.h"
#include "app/notices.h"
#include "signing/nss_store.h"
#include "signing/stamp.h"
#include "base/internal_texts.h"
#include "signing/test_database.h"
#include "support/app_fixture.h"
#include "support/process_threads.h"
#include "tabs/tab_list.h"

namespace tarvix::signing {
namespace {

inline std::filesystem::path fs_path(const std::string& text) { return text; }

namespace fs = std::filesystem;
using Kind = fake::RecordingResponder::Kind;

class SignCommands : public testing::AppFixture {
 protected:
  static void SetUpTestSuite() { database_ = new testing::TestDatabase({testing::usual_signer()}); }
  static void TearDownTestSuite() {
    delete database_;
    database_ = nullptr;
  }

  SignCommands() {
    database_->use();
    app_.notices = &notices_;
    app_.certificate_picker = &picker_;
    register_sign_commands(registry_, {});
    source_ = dir_ / "Report.pdf";
    testing::write_file(source_, testing::pdf_fixture("simple"));
    state_.current_document.set(source_);
    ::setenv("TARVIX_COPIE", (dir_ / "signed").c_str(), 1);
  }
  ~SignCommands() override { ::unsetenv("TARVIX_COPIE"); }

  // Signs, the main loop played for the save dialog when one is asked.
  std::shared_ptr<fake::RecordingResponder> sign(const testing::Bytes& body) {
    auto responder = std::make_shared<fake::RecordingResponder>();
    auto call = fake::make_call("sign_annotated_copy", std::string(testing::as_text(body)), responder);
    EXPECT_TRUE(dispatch_command(app_, registry_, call));
    answer_choosers();
    EXPECT_TRUE(responder->wait()) << "no reply to sign_annotated_copy";
    return responder;
  }

  std::string text_of(i18n::Message message) const { return i18n::current_locale().text(message); }

  static inline testing::TestDatabase* database_ = nullptr;
  testing::TempDir dir_;
  fs::path source_;
  fake::FakeNotices notices_;
  fake::FakeCertificatePicker picker_;
  CommandRegistry registry_;
};

TEST_F(SignCommands, SignatureFrameIsStoredInBothFormsAndCleared) {
  struct Case {
    const char* name;
    const char* args;
    std::optional<Placement> stored;
  } cases[] = {
      {"object", R"({"frame": {"page": 0, "left": 10, "bottom": 20, "right": 210, "top": 80, "extra": 1}})",
       Placement{0, 10, 20, 210, 80}},
      {"array", R"({"frame": [0, 10, 20, 210, 80]})", Placement{0, 10, 20, 210, 80}},
      {"null", R"({"frame": null})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int pushes = pushes_;
    auto reply = call("signature_frame", c.args, registry_);
    ASSERT_EQ(reply->kind(), Kind::Json);
    EXPECT_EQ(reply->text(), "null");
    const auto stored = app_.signing.signature_frame.get();
    ASSERT_EQ(stored.has_value(), c.stored.has_value());
    if (stored) EXPECT_EQ(std::vector<double>({stored->left, stored->bottom, stored->right, stored->top}),
                          std::vector<double>({c.stored->left, c.stored->bottom, c.stored->right, c.stored->top}));
    EXPECT_EQ(pushes_, pushes + 1);
  }
  auto reply = call("signature_frame", R"({"frame": [0, 10, 20]})", registry_);
  ASSERT_EQ(reply->kind(), Kind::Error);
  EXPECT_NE(reply->text().find("struct Placement with 5 elements"), std::string::npos) << reply->text();
}

TEST_F(SignCommands, RefusalsComeBeforeAnyDialog) {
  const auto simple = testing::pdf_fixture("simple");
  const auto encrypted = testing::qpdf_variant(simple, "--encrypt '' owner 256 --");
  ASSERT_TRUE(encrypted);
  struct Case {
    const char* name;
    testing::Bytes body;
    std::optional<Placement> frame;
    std::string shown;
  } cases[] = {
      {"encrypted document", *encrypted, Placement{0, 20, 30, 220, 90}, text_of(i18n::Message::SignProtected)},
      {"frame under 4 points", simple, Placement{0, 20, 30, 23.5, 90},
       text_of(i18n::Message::SignFailed) +
           "\n\ncadre de signature hors du document (moins de 4 points de large ou de haut)"},
      {"frame on a missing page", simple, Placement{7, 20, 30, 220, 90},
       text_of(i18n::Message::SignFailed) + "\n\ncadre de signature hors du document (le document n'a pas de page 8)"},
      {"frame off the page", simple, Placement{0, 400, 30, 600, 90},
       text_of(i18n::Message::SignFailed) +
           "\n\ncadre de signature hors du document (le cadre ne touche pas la page 1)"},
      {"frame of numbers past a float", simple, read_placement(*parse_json("[0, 1e61, 30, 2e61, 90]")).value(),
       text_of(i18n::Message::SignFailed) + "\n\ncadre de signature hors du document (coordonnées impossibles)"},
      {"no frame", simple, std::nullopt, text_of(i18n::Message::SignFailed)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The page sends the document it was given, as the file it came from holds it.
    testing::write_file(source_, c.body);
    app_.signing.signature_frame.set(c.frame);
    const std::size_t before = notices_.shown().size();
    auto reply = sign(c.body);
    ASSERT_EQ(reply->kind(), Kind::Json);
    EXPECT_EQ(reply->text(), "false");
    ASSERT_EQ(notices_.shown().size(), before + 1);
    EXPECT_EQ(notices_.shown().back().text, c.shown);
    EXPECT_EQ(notices_.shown().back().kind, platform::NoticeKind::Error);
  }
  EXPECT_TRUE(picker_.shown().empty());
  EXPECT_FALSE(fs::exists(dir_ / "signed.pdf"));

  // Four bytes that are no PDF: the command's own error, nothing shown.
  const std::size_t before = notices_.shown().size();
  auto reply = sign(testing::to_bytes("%PDF"));
  ASSERT_EQ(reply->kind(), Kind::Error);
  EXPECT_EQ(reply->text(), text_of(i18n::Message::InvalidCopy));
  EXPECT_EQ(notices_.shown().size(), before);
}

// A document the signature's revision could not be appended to (one that viewers open only by
// repairing it) is refused with its reason before the picker and the save dialog.
TEST_F(SignCommands, ARepairedDocumentIsRefusedBeforeThePicker) {
  ::unsetenv("TARVIX_COPIE");
  make_main_window();
  fake::FakeDialogs dialogs(shell_);  // cancels
  app_.dialogs = &dialogs;
  app_.signing.signature_frame.set(Placement{0, 20, 30, 220, 90});
  for (const auto& damaged : testing::repaired_variants(testing::pdf_fixture("simple"))) {
    SCOPED_TRACE(damaged.name);
    testing::write_file(source_, damaged.bytes);
    const std::size_t before = notices_.shown().size();
    auto reply = sign(damaged.bytes);
    ASSERT_EQ(reply->kind(), Kind::Json);
    EXPECT_EQ(reply->text(), "false");
    ASSERT_EQ(notices_.shown().size(), before + 1);
    EXPECT_EQ(notices_.shown().back().kind, platform::NoticeKind::Error);
    EXPECT_TRUE(notices_.shown().back().text.starts_with(text_of(i18n::Message::SignFailed) + "\n\ndocument illisible ("))
        << notices_.shown().back().text;
  }
  EXPECT_TRUE(picker_.shown().empty());
  EXPECT_TRUE(dialogs.save_requests().empty());
  EXPECT_TRUE(app_.signing.signature_frame.get().has_value()) << "the frame stays for another document";
}

// The page saves the document it was given, bytes before the header included: they are signed
// like any other, and an independent verifier finds the signature valid.
TEST_F(SignCommands, BytesBeforeTheHeaderAreSignedLikeAFile) {
  const auto prefixed = testing::pdf_fixture("simple", "Sent by a mail gateway\r\n\r\n");
  testing::write_file(source_, prefixed);
  app_.signing.signature_frame.set(Placement{0, 20, 30, 220, 90});
  auto reply = sign(prefixed);
  ASSERT_EQ(reply->kind(), Kind::Json) << reply->text();
  EXPECT_EQ(reply->text(), "true") << (notices_.shown().empty() ? "" : notices_.shown().back().text);
  const fs::path copy = dir_ / "signed.pdf";
  ASSERT_TRUE(fs::exists(copy));
  const auto written = testing::read_file(copy);
  EXPECT_TRUE(std::equal(prefixed.begin(), prefixed.end(), written.begin())) << "the page's bytes are a prefix";
  // pdfsig only: mupdf reads a file with bytes before its header only by repairing it, which
  // moves every offset, so the byte range (counted from the file's first byte) no longer fits.
  const auto report = testing::run_command("pdfsig -nssdir " + testing::quoted(fs_path(database_->nss_dir())) + " " +
                                           testing::quoted(copy));
  EXPECT_NE(report.output.find("Signature is Valid"), std::string::npos) << report.output;
}

TEST_F(SignCommands, CancelledPickerAnswersFalseQuietly) {
  app_.signing.signature_frame.set(Placement{0, 20, 30, 220, 90});
  picker_.answer = std::nullopt;
  auto reply = sign(testing::pdf_fixture("simple"));
  ASSERT_EQ(reply->kind(), Kind::Json);
  EXPECT_EQ(reply->text(), "false");
  EXPECT_EQ(picker_.shown().size(), 1u);
  EXPECT_TRUE(notices_.shown().empty());
  EXPECT_TRUE(app_.signing.signature_frame.get().has_value()) << "the frame stays for another try";
  EXPECT_FALSE(fs::exists(dir_ / "signed.pdf"));
}

TEST_F(SignCommands, SignsAVerifiedCopyAndTellsWhoSigned) {
  make_main_window();
  app_.signing.signature_frame.set(Placement{0, 20, 30, 220, 90});
  const auto original = testing::read_file(source_);
  const std::size_t threads_before = testing::process_threads();
  auto reply = sign(testing::pdf_fixture("simple"));
  ASSERT_EQ(reply->kind(), Kind::Json);
  EXPECT_EQ(reply->text(), "true");
  // The checks, the picker, the signing job and the copy: all on the task's one thread, the only
  // thread the signing left behind.
  EXPECT_EQ(pool_threads_once_idle(), 1u);
  EXPECT_EQ(testing::process_threads(), threads_before + 1);
  ASSERT_EQ(picker_.shown().size(), 1u);
  EXPECT_EQ(picker_.shown()[0].parent_window, "main");
  EXPECT_EQ(picker_.shown()[0].title, text_of(i18n::Message::SignChooseTitle));
  EXPECT_EQ(picker_.shown()[0].columns.name, text_of(i18n::Message::SignColumnName));
  EXPECT_EQ(picker_.shown()[0].columns.issuer, text_of(i18n::Message::SignColumnIssuer));
  EXPECT_EQ(picker_.shown()[0].columns.valid_until, text_of(i18n::Message::SignColumnValidUntil));

  const fs::path copy = dir_ / "signed.pdf";
  ASSERT_TRUE(fs::exists(copy));
  EXPECT_EQ(testing::read_file(source_), original) << "the opened file is never written";
  EXPECT_EQ(state_.current_document.get(), copy);
  testing::expect_verified_copy(copy, *database_);

  // The one notice says who signed, in the catalogue's words and nothing else: the copy is shown
  // in reading, and its tab names it.
  std::string done = text_of(i18n::Message::SignDone);
  done.replace(done.find("{nom}"), 5, "Tarvix Test Signer");
  ASSERT_EQ(notices_.shown().size(), 1u);
  EXPECT_EQ(notices_.shown()[0].kind, platform::NoticeKind::Information);
  EXPECT_EQ(notices_.shown()[0].text, done);
  const tabs::TabList tabs = app_.tabs.tab_list.get();
  ASSERT_TRUE(tabs.active.has_value());
  const auto active = tabs::tab_index(tabs, *tabs.active);
  ASSERT_TRUE(active.has_value());
  EXPECT_EQ(tabs.tabs[*active].path, copy.string());
  const auto lines = journal_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("signature en ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" octets")) << lines[0];
}

// The document is signed only once the user has said where the copy goes, and no thread waits
// for that meanwhile: while the save dialog is open nothing is signed and the page has no answer;
// a cancelled dialog leaves no signature made for nothing; a chosen path gets the signed copy.
TEST_F(SignCommands, TheSigningWaitsForTheSaveDialogWithoutHoldingAThread) {
  ::unsetenv("TARVIX_COPIE");
  make_main_window();
  fake::FakeDialogs dialogs(shell_);
  dialogs.keep_open = true;
  app_.dialogs = &dialogs;
  app_.signing.signature_frame.set(Placement{0, 20, 30, 220, 90});
  const fs::path copy = dir_ / "chosen.pdf";
  for (const bool chosen : {false, true}) {
    SCOPED_TRACE(chosen ? "a path chosen" : "cancelled");
    const std::size_t journal_before = journal_lines().size();
    const std::size_t notices_before = notices_.shown().size();
    const std::size_t picked_before = picker_.shown().size();
    auto responder = std::make_shared<fake::RecordingResponder>();
    auto call = fake::make_call("sign_annotated_copy", std::string(testing::as_text(testing::pdf_fixture("simple"))),
                                responder);
    ASSERT_TRUE(dispatch_command(app_, registry_, call));
    answer_choosers();
    ASSERT_EQ(dialogs.open_save_choosers(), 1u);
    EXPECT_EQ(picker_.shown().size(), picked_before + 1) << "the certificate is chosen before the copy's place";
    EXPECT_EQ(tasks_left_after_waiting(), 0u)
        << "no task waits for the user";
    EXPECT_EQ(responder->kind(), Kind::None);
    EXPECT_EQ(journal_lines().size(), journal_before) << "nothing signed before the user has chosen";

    ASSERT_TRUE(dialogs.answer_save(chosen ? std::optional<std::string>(copy.string()) : std::nullopt));
    ASSERT_TRUE(responder->wait(120)) << "no reply once the dialog answered";
    ASSERT_EQ(responder->kind(), Kind::Json) << responder->text();
    EXPECT_EQ(responder->text(), chosen ? "true" : "false");
    const auto lines = journal_lines();
    ASSERT_EQ(lines.size(), journal_before + (chosen ? 1u : 0u));
    if (chosen) EXPECT_TRUE(lines.back().starts_with("signature en ")) << lines.back();
    EXPECT_EQ(notices_.shown().size(), notices_before + (chosen ? 1u : 0u)) << "a cancel says nothing";
    EXPECT_EQ(fs::exists(copy), chosen);
    EXPECT_EQ(responder->extra_replies(), 0);
    // The task replies before it ends: the next call finds the pool idle once it has.
    EXPECT_EQ(tasks_left_after_waiting(), 0u)
        << "a task still running two minutes after its reply";
  }
  testing::expect_verified_copy(copy, *database_);
  EXPECT_EQ(state_.current_document.get(), copy);
  EXPECT_EQ(pool_threads_once_idle(), 1u);
}

// A file of the certificate database that is no regular file (a FIFO, which NSS would wait on
// for ever, and every later signing behind it) is refused at once, naming the file; once the file
// is back, the next signing works.
TEST_F(SignCommands, ADatabaseFileThatIsNoRegularFileIsRefusedAtOnce) {
  testing::TestDatabase other({testing::usual_signer()});
  ASSERT_TRUE(other.ok());
  const auto simple = testing::pdf_fixture("simple");
  const fs::path copy = dir_ / "signed.pdf";
  for (const char* name : {"key4.db", "cert9.db", "pkcs11.txt", "cert9.db-journal"}) {
    SCOPED_TRACE(name);
    const fs::path file = other.folder() / name;
    const fs::path aside = other.folder() / (std::string(name) + ".aside");
    const bool existed = fs::exists(file);
    if (existed) fs::rename(file, aside);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    other.use();
    state_.current_document.set(source_);
    app_.signing.signature_frame.set(Placement{0, 20, 30, 220, 90});
    const std::size_t before = notices_.shown().size();
    auto refused = sign(simple);
    ASSERT_EQ(refused->kind(), Kind::Json);
    EXPECT_EQ(refused->text(), "false");
    ASSERT_EQ(notices_.shown().size(), before + 1);
    EXPECT_EQ(notices_.shown().back().kind, platform::NoticeKind::Error);
    EXPECT_EQ(notices_.shown().back().text,
              bidi_wrap_lines(text_of(i18n::Message::SignFailed) + "\n\n" +
                                     texts::refused_by_nss_text(
                                         texts::database_file_refused_text(file.string(), texts::kNotARegularFile))));
    EXPECT_FALSE(fs::exists(copy));

    fs::remove(file);
    if (existed) fs::rename(aside, file);
    auto signed_again = sign(simple);
    ASSERT_EQ(signed_again->kind(), Kind::Json);
    EXPECT_EQ(signed_again->text(), "true") << notices_.shown().back().text;
    ASSERT_TRUE(fs::exists(copy));
    testing::expect_verified_copy(copy, other);
    fs::remove(copy);
    // The next case's database is opened afresh, as a new session would.
    database_->use();
    ASSERT_TRUE(list_store_certificates().ok());
  }
}

// What the page sends must extend the document it was given (or, when it was given none, the
// file as it is): another document's bytes are never signed as the opened one's copy.
TEST_F(SignCommands, OnlyWorkOnTheGivenDocumentIsSigned) {
  const auto simple = testing::pdf_fixture("simple");
  const auto other = testing::pdf_fixture("free_texts");
  const testing::Bytes shorter(simple.begin(), simple.end() - 10);
  const std::string refused =
      text_of(i18n::Message::InvalidCopy) + "\n\n" + std::string(texts::kNotTheOpenedDocument);
  const std::string told = bidi_wrap_lines(
      i18n::format_message(text_of(i18n::Message::OriginalChanged), {{"fichier", "Report.pdf"}}));
  struct Case {
    const char* name;
    bool given;                  // the page was given `simple` from the file
    testing::Bytes file_after;   // what the file holds when the page sends its work
    testing::Bytes body;
    bool signs;
    std::string shown;           // the notice, or the warning of a signed copy
  } cases[] = {
      {"another document, nothing given", false, simple, other, false, bidi_wrap_lines(refused)},
      {"another document, the file given", true, simple, other, false, bidi_wrap_lines(refused)},
      {"another document that the file became since", true, other, other, false, bidi_wrap_lines(refused)},
      {"the given document cut short", true, simple, shorter, false, bidi_wrap_lines(refused)},
      {"the given document, the file rewritten since", true, other, simple, true, told},
      {"the given document as it is", true, simple, simple, true, ""},
  };
  const fs::path copy = dir_ / "signed.pdf";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_file(source_, simple);
    state_.given_document.set(nullptr);
    if (c.given) {
      state_.given_document.set(std::make_shared<const editor::GivenDocument>(
          editor::GivenDocument{source_, editor::file_stamp(source_), simple}));
    }
    if (c.file_after != simple) testing::write_file(source_, c.file_after);
    state_.current_document.set(source_);
    app_.signing.signature_frame.set(Placement{0, 20, 30, 220, 90});
    const std::size_t notices_before = notices_.shown().size();
    const std::size_t pickers_before = picker_.shown().size();
    auto reply = sign(c.body);
    ASSERT_EQ(reply->kind(), Kind::Json) << reply->text();
    EXPECT_EQ(reply->text(), c.signs ? "true" : "false");
    const auto shown = notices_.shown();
    if (!c.signs) {
      ASSERT_EQ(shown.size(), notices_before + 1);
      EXPECT_EQ(shown.back().kind, platform::NoticeKind::Error);
      EXPECT_EQ(shown.back().text, c.shown);
      EXPECT_EQ(picker_.shown().size(), pickers_before) << "refused before the picker";
      EXPECT_FALSE(fs::exists(copy));
      continue;
    }
    ASSERT_TRUE(fs::exists(copy));
    const auto written = testing::read_file(copy);
    EXPECT_TRUE(written.size() > c.body.size() && std::equal(c.body.begin(), c.body.end(), written.begin()))
        << "the copy extends the page's bytes";
    testing::expect_verified_copy(copy, *database_);
    ASSERT_EQ(shown.size(), notices_before + (c.shown.empty() ? 1u : 2u));
    if (!c.shown.empty()) {
      EXPECT_EQ(shown[notices_before].kind, platform::NoticeKind::Warning);
      EXPECT_EQ(shown[notices_before].text, c.shown);
    }
    EXPECT_EQ(shown.back().kind, platform::NoticeKind::Information);
    fs::remove(copy);
  }
}

// The name line of the stamp of a copy signed once: its font size and its WinAnsi bytes.
struct StampName {
  double size = 0;
  std::string text;
};
std::optional<StampName> stamp_name_line(const testing::Bytes& copy) {
  const std::string text(testing::as_text(copy));
  static const std::regex line(R"(/F2 ([0-9.]+) Tf 1 0 0 1 [-0-9.]+ [-0-9.]+ Tm \(((?:[^\\)]|\\.)*)\) Tj)");
  std::smatch m;
  if (!std::regex_search(text, m, line)) return std::nullopt;
  // from_chars: strtod would read "7.36" as 7 under a decimal comma locale.
  const std::string size = m[1].str();
  double value = 0;
  std::from_chars(size.data(), size.data() + size.size(), value);
  return StampName{value, m[2].str()};
}

// Certificate names as the picker and the stamp show them: never another name than they read, never
// confused with the signature's placeholders, never too long to read.
TEST_F(SignCommands, CertificateNamesAreShownAsTheyRead) {
  const std::string long_name(10000, 'A');
  struct Case {
    const char* name;
    std::string common_name;
    std::string shown;        // in the picker and the notice
    std::string stamp_start;  // the stamp's name line begins so
    bool cut;                 // and ends with an ellipsis
  } cases[] = {
      {"direction controls", "Acme \u202Eeciffo\u202C Ltd \u2066x\u2069\u200E\u200F\u061C", "Acme eciffo Ltd x",
       "Acme eciffo Ltd x", false},
      {"a name that spells the byte range placeholder", "0 1111111111 2222222222 3333333333",
       "0 1111111111 2222222222 3333333333", "0 1111111111 2222222222 3333333333", false},
      {"ten thousand characters", long_name, long_name, "AAAAAAAAAA", true},
  };
  make_main_window();
  const fs::path copy = dir_ / "signed.pdf";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestDatabase database({});
    ASSERT_TRUE(database.add_named_certificate("named", c.common_name));
    database.use();
    state_.current_document.set(source_);
    app_.signing.signature_frame.set(Placement{0, 20, 30, 220, 90});
    const std::size_t pickers_before = picker_.shown().size();
    auto reply = sign(testing::pdf_fixture("simple"));
    ASSERT_EQ(reply->kind(), Kind::Json);
    EXPECT_EQ(reply->text(), "true") << (notices_.shown().empty() ? "" : notices_.shown().back().text);
    const auto pickers = picker_.shown();
    ASSERT_EQ(pickers.size(), pickers_before + 1);
    ASSERT_EQ(pickers.back().rows.size(), 1u);
    EXPECT_EQ(pickers.back().rows[0].name, c.shown);
    ASSERT_FALSE(notices_.shown().empty());
    EXPECT_NE(notices_.shown().back().text.find(c.shown), std::string::npos);

    ASSERT_TRUE(fs::exists(copy));
    testing::expect_verified_copy(copy, database);
    const auto stamp = stamp_name_line(testing::read_file(copy));
    ASSERT_TRUE(stamp);
    EXPECT_TRUE(stamp->text.starts_with(c.stamp_start)) << stamp->text;
    EXPECT_EQ(stamp->text.ends_with("\x85"), c.cut) << stamp->text;  // WinAnsi's ellipsis
    if (!c.cut) EXPECT_EQ(stamp->text, c.stamp_start);
    EXPECT_GE(stamp->size, 1.2 * kReadableStampSize) << "the name stays readable";
    fs::remove(copy);
    database_->use();
    ASSERT_TRUE(list_store_certificates().ok());
  }
}


// A database with a password: its certificates are offered once the user has typed it in the
// dialog owned by the main window. A wrong answer is asked again, three times at most; cancelling
// keeps the token's certificates out, quietly. The login never outlives the signing: the next
// one asks again.
TEST_F(SignCommands, AProtectedDatabaseAsksForItsPassword) {
  testing::TestDatabase locked({testing::usual_signer()}, "s3cret pass");
  ASSERT_TRUE(locked.ok());
  make_main_window();
  const std::string prompt =
      i18n::format_message(text_of(i18n::Message::SignPasswordPrompt), {{"jeton", "NSS Certificate DB"}});
  const std::string again = text_of(i18n::Message::SignPasswordWrong) + "\n\n" + prompt;
  const std::string refused = bidi_wrap_lines(
      text_of(i18n::Message::SignFailed) + "\n\n" +
      texts::refused_by_nss_text(texts::password_refused_text("NSS Certificate DB")));
  using Answers = std::deque<std::optional<std::string>>;
  struct Case {
    const char* name;
    Answers typed;
    std::vector<std::string> prompts;  // the dialogs shown, in order
    bool signs;
    std::string error;  // the notice of a refusal; empty: none
  } cases[] = {
      {"the right password", {"s3cret pass"}, {prompt}, true, ""},
      {"a wrong one, then the right one", {"wrong", "s3cret pass"}, {prompt, again}, true, ""},
      {"cancelled", {std::nullopt}, {prompt}, false, ""},
      {"wrong three times", {"a", "b", "c", "never asked"}, {prompt, again, again}, false, refused},
      {"the right password again: the last login was not kept", {"s3cret pass"}, {prompt}, true, ""},
  };
  locked.use();
  const fs::path copy = dir_ / "signed.pdf";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    picker_.passwords = c.typed;
    state_.current_document.set(source_);
    app_.signing.signature_frame.set(Placement{0, 20, 30, 220, 90});
    const std::size_t asked_before = picker_.asked().size();
    const std::size_t pickers_before = picker_.shown().size();
    const std::size_t notices_before = notices_.shown().size();
    auto reply = sign(testing::pdf_fixture("simple"));
    ASSERT_EQ(reply->kind(), Kind::Json);
    EXPECT_EQ(reply->text(), c.signs ? "true" : "false")
        << (notices_.shown().empty() ? "" : notices_.shown().back().text);
    const auto asked = picker_.asked();
    ASSERT_EQ(asked.size(), asked_before + c.prompts.size());
    for (std::size_t i = 0; i < c.prompts.size(); ++i) {
      EXPECT_EQ(asked[asked_before + i].prompt, c.prompts[i]);
      EXPECT_EQ(asked[asked_before + i].title, text_of(i18n::Message::SignPasswordTitle));
      EXPECT_EQ(asked[asked_before + i].parent_window, "main");
    }
    EXPECT_EQ(picker_.shown().size(), pickers_before + (c.signs ? 1u : 0u));
    const auto shown = notices_.shown();
    if (c.signs) {
      ASSERT_TRUE(fs::exists(copy));
      testing::expect_verified_copy(copy, locked);
      fs::remove(copy);
    } else if (c.error.empty()) {
      EXPECT_EQ(shown.size(), notices_before) << "a cancel shows nothing";
    } else {
      ASSERT_EQ(shown.size(), notices_before + 1);
      EXPECT_EQ(shown.back().kind, platform::NoticeKind::Error);
      EXPECT_EQ(shown.back().text, c.error);
    }
    for (const auto& line : journal_lines()) {
      EXPECT_EQ(line.find("s3cret"), std::string::npos) << "never journalled: " << line;
    }
  }
  picker_.passwords.clear();
  database_->use();
  ASSERT_TRUE(list_store_certificates().ok());
}

}  // namespace
}  // namespace tarvix::signing
