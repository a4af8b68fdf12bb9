#include "signing/sign_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "i18n/locale.h"
#include "pdf/pdf_fixtures.h"
#include "platform/fake/fake_certificate_picker.h"
#include "platform/fake/fake_services.h"
#include "signing/test_database.h"
#include "support/app_fixture.h"

namespace tarvix::signing {
namespace {

inline std::filesystem::path fs_path(const std::string& text) { return text; }

namespace fs = std::filesystem;
using Kind = fake::RecordingResponder::Kind;

// Counts the save dialogs asked for; each is cancelled.
class SaveDialogs : public platform::Dialogs {
 public:
  std::optional<std::string> choose_save_path(const platform::SaveRequest&) override {
    ++asked;
    return std::nullopt;
  }
  std::optional<std::string> choose_open_path(const platform::OpenRequest&) override { return std::nullopt; }
  int asked = 0;
};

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

  std::shared_ptr<fake::RecordingResponder> sign(const testing::Bytes& body) {
    return call("sign_annotated_copy", std::string(testing::as_text(body)), registry_);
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
    const auto stored = state_.signature_frame.get();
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
    state_.signature_frame.set(c.frame);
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
  SaveDialogs dialogs;
  app_.dialogs = &dialogs;
  state_.signature_frame.set(Placement{0, 20, 30, 220, 90});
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
  EXPECT_EQ(dialogs.asked, 0);
  EXPECT_TRUE(state_.signature_frame.get().has_value()) << "the frame stays for another document";
}

// The page saves the document it was given, bytes before the header included: they are signed
// like any other, and an independent verifier finds the signature valid.
TEST_F(SignCommands, BytesBeforeTheHeaderAreSignedLikeAFile) {
  const auto prefixed = testing::pdf_fixture("simple", "Sent by a mail gateway\r\n\r\n");
  testing::write_file(source_, prefixed);
  state_.signature_frame.set(Placement{0, 20, 30, 220, 90});
  auto reply = sign(prefixed);
  ASSERT_EQ(reply->kind(), Kind::Json) << reply->text();
  EXPECT_EQ(reply->text(), "true") << (notices_.shown().empty() ? "" : notices_.shown().back().text);
  const fs::path copy = dir_ / "signed.pdf";
  ASSERT_TRUE(fs::exists(copy));
  const auto written = testing::read_file(copy);
  EXPECT_TRUE(std::equal(prefixed.begin(), prefixed.end(), written.begin())) << "the page's bytes are a prefix";
  const auto report = testing::run_command("pdfsig -nssdir " + testing::quoted(fs_path(database_->nss_dir())) + " " +
                                           testing::quoted(copy));
  EXPECT_NE(report.output.find("Signature is Valid"), std::string::npos) << report.output;
}

TEST_F(SignCommands, CancelledPickerAnswersFalseQuietly) {
  state_.signature_frame.set(Placement{0, 20, 30, 220, 90});
  picker_.answer = std::nullopt;
  auto reply = sign(testing::pdf_fixture("simple"));
  ASSERT_EQ(reply->kind(), Kind::Json);
  EXPECT_EQ(reply->text(), "false");
  EXPECT_EQ(picker_.shown().size(), 1u);
  EXPECT_TRUE(notices_.shown().empty());
  EXPECT_TRUE(state_.signature_frame.get().has_value()) << "the frame stays for another try";
  EXPECT_FALSE(fs::exists(dir_ / "signed.pdf"));
}

TEST_F(SignCommands, SignsAVerifiedCopyAndTellsWhoSigned) {
  make_main_window();
  state_.signature_frame.set(Placement{0, 20, 30, 220, 90});
  const auto original = testing::read_file(source_);
  auto reply = sign(testing::pdf_fixture("simple"));
  ASSERT_EQ(reply->kind(), Kind::Json);
  EXPECT_EQ(reply->text(), "true");
  ASSERT_EQ(picker_.shown().size(), 1u);
  EXPECT_EQ(picker_.shown()[0].parent_window, "main");
  EXPECT_EQ(picker_.shown()[0].title, text_of(i18n::Message::SignChooseTitle));

  const fs::path copy = dir_ / "signed.pdf";
  ASSERT_TRUE(fs::exists(copy));
  EXPECT_EQ(testing::read_file(source_), original) << "the opened file is never written";
  EXPECT_EQ(state_.current_document.get(), copy);
  const auto report = testing::run_command("pdfsig -nssdir " + testing::quoted(fs_path(database_->nss_dir())) + " " +
                                           testing::quoted(copy));
  EXPECT_NE(report.output.find("Signature is Valid"), std::string::npos) << report.output;

  ASSERT_EQ(notices_.shown().size(), 1u);
  EXPECT_EQ(notices_.shown()[0].kind, platform::NoticeKind::Information);
  EXPECT_NE(notices_.shown()[0].text.find("Tarvix Test Signer"), std::string::npos) << notices_.shown()[0].text;
  const auto lines = journal_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("signature en ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" octets")) << lines[0];
}

}  // namespace
}  // namespace tarvix::signing
