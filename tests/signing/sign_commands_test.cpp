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
       text_of(i18n::Message::SignFailed) + "\n\ncadre de signature hors du document"},
      {"frame on a missing page", simple, Placement{7, 20, 30, 220, 90},
       text_of(i18n::Message::SignFailed) + "\n\ncadre de signature hors du document"},
      {"no frame", simple, std::nullopt, text_of(i18n::Message::SignFailed)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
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
