// The redaction command against the version of the document the page drew on: the page's key
// names it, and a file rewritten since (before the command, while the save dialog is open, or
// between the check and the kernel's copy) gives no copy at all.
#include "cover/redact_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editor/editor_document.h"
#include "i18n/locale.h"
#include "base/file_io.h"
#include "base/internal_texts.h"
#include "base/json.h"
#include "pdf/pdf_fixtures.h"
#include "platform/fake/fake_dialogs.h"
#include "platform/fake/fake_services.h"
#include "shell/ui_state.h"
#include "support/app_fixture.h"
#include "support/process_threads.h"

namespace tarvix::cover {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;

// Writes `bytes` into the file itself (same inode), as a program that saves in place does.
void rewrite_in_place(const fs::path& path, const Bytes& bytes) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  ASSERT_TRUE(fd.valid());
  ASSERT_TRUE(write_all(fd.get(), testing::as_text(bytes)));
}

// Writes `bytes` into a new file renamed over `path`, as a program that saves safely does.
void replace_by_rename(const fs::path& path, const Bytes& bytes) {
  const fs::path next = path.string() + ".next";
  testing::write_file(next, bytes);
  fs::rename(next, path);
}

// The same length, one byte of the binary comment line changed: still a readable PDF.
Bytes same_size_variant(Bytes bytes) {
  bytes.at(10) ^= 0x01;
  return bytes;
}

std::size_t entries_in(const fs::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

const char* const kOneShape =
    R"([{"page": 0, "left": 20, "bottom": 20, "right": 120, "top": 60, "kind": "rectangle", "color": "#000000"}])";

class RedactCommand : public testing::AppFixture {
 protected:
  RedactCommand() {
    source_ = dir_ / "Report.pdf";
    original_ = testing::read_file(fs::path(TARVIX_SOURCE_DIR) / "tests/fixtures/files/one_page.pdf");
    other_ = testing::pdf_fixture("simple");
    testing::write_file(source_, original_);
    // A modification time well in the past: whatever the clock's grain, the next write changes it.
    fs::last_write_time(source_, fs::last_write_time(source_) - std::chrono::hours(1));
    state_.current_document.set(source_);
    app_.notices = &notices_;
    app_.dialogs = &dialogs_;
    dialogs_.save_answer = (dir_ / "copy").string();
    ::unsetenv("TARVIX_COPIE");
    make_main_window();
    register_redact_command(registry_);
  }

  std::string redact_with_key(const std::optional<std::string>& key) {
    const std::string args = std::string(R"({"shapes": )") + kOneShape +
                             (key ? ", \"key\": " + to_json_text(Json(*key)) : std::string()) + "}";
    auto reply = std::make_shared<fake::RecordingResponder>();
    auto redact = fake::make_call("redact_document", args, reply);
    EXPECT_TRUE(dispatch_command(app_, registry_, redact));
    // The save dialog, when asked, shows on the main loop; `while_open` acts there meanwhile.
    answer_choosers();
    EXPECT_TRUE(reply->wait(300)) << "no reply to redact_document";
    return reply->text();
  }

  std::string rewritten_text() const {
    return i18n::current_locale().text(i18n::Message::RedactFailed) + "\n\n" + std::string(texts::kOriginalRewritten);
  }

  testing::TempDir dir_;
  fs::path source_;
  Bytes original_;
  Bytes other_;
  fake::FakeNotices notices_;
  fake::FakeDialogs dialogs_{shell_};
  CommandRegistry registry_;
};

TEST_F(RedactCommand, OnlyTheVersionThePageDrewOnIsRedacted) {
  struct Case {
    const char* name;
    std::function<std::optional<std::string>()> key_then_change;  // the key the page sends
    bool dialog_asked;
  };
  const Case cases[] = {
      {"rewritten in place since the page loaded it",
       [this] {
         std::string key = files::document_key(source_);
         rewrite_in_place(source_, other_);
         return key;
       },
       false},
      {"the same length rewritten in place since",
       [this] {
         std::string key = files::document_key(source_);
         rewrite_in_place(source_, same_size_variant(original_));
         return key;
       },
       false},
      {"another file saved over it since",
       [this] {
         std::string key = files::document_key(source_);
         replace_by_rename(source_, other_);
         return key;
       },
       false},
      {"rewritten in place while the save dialog is open",
       [this] {
         dialogs_.while_open = [this] { rewrite_in_place(source_, other_); };
         return files::document_key(source_);
       },
       true},
      // The opened file is as it was, but no longer the document: refused all the same.
      {"another file saved over it while the save dialog is open",
       [this] {
         dialogs_.while_open = [this] { replace_by_rename(source_, other_); };
         return files::document_key(source_);
       },
       true},
      {"a key of another file", [] { return std::string("/elsewhere/Report.pdf|1"); }, false},
      {"no key at all", [] { return std::optional<std::string>(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_file(source_, original_);
    fs::last_write_time(source_, fs::last_write_time(source_) - std::chrono::hours(1));
    dialogs_.while_open = nullptr;
    const std::size_t asked = dialogs_.save_requests().size();
    const std::size_t shown_before = notices_.shown().size();
    const std::optional<std::string> key = c.key_then_change();

    EXPECT_EQ(redact_with_key(key), "false");
    EXPECT_EQ(dialogs_.save_requests().size() - asked, c.dialog_asked ? 1u : 0u);
    const auto shown = notices_.shown();
    ASSERT_EQ(shown.size(), shown_before + 1);
    EXPECT_EQ(shown.back().kind, platform::NoticeKind::Error);
    EXPECT_EQ(shown.back().text, rewritten_text());
    // Nothing written: no copy, no temporary file beside it, no incrustation journaled.
    EXPECT_FALSE(fs::exists(dir_ / "copy.pdf"));
    EXPECT_EQ(entries_in(dir_.path()), 1u);
    EXPECT_TRUE(journal_lines().empty());
    EXPECT_EQ(state_.current_document.get(), source_);
  }
}

TEST_F(RedactCommand, TheVersionThePageDrewOnIsRedacted) {
  struct Case {
    const char* name;
    std::function<void()> while_dialog_open;
  };
  const Case cases[] = {
      {"untouched", nullptr},
      // Reading changes nothing the check looks at.
      {"read by another program while the save dialog is open", [this] { (void)testing::read_file(source_); }},
  };
  int index = 0;
  const std::size_t threads_before = testing::process_threads();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_.current_document.set(source_);
    const fs::path copy = dir_ / ("copy-" + std::to_string(index++));
    dialogs_.save_answer = copy.string();
    dialogs_.while_open = c.while_dialog_open;
    const std::size_t shown_before = notices_.shown().size();

    EXPECT_EQ(redact_with_key(files::document_key(source_)), "true");
    // The task, then the redaction job the dialog's answer started, on the pool's one thread, each
    // redaction on the same; the job's scanning helpers are gone with it.
    EXPECT_EQ(pool_threads_once_idle(), 1u);
    EXPECT_EQ(testing::process_threads(), threads_before + 1);
    const fs::path written_path = copy.string() + ".pdf";
    // No notice: the copy is shown in reading.
    EXPECT_EQ(notices_.shown().size(), shown_before);
    const Bytes written = testing::read_file(written_path);
    ASSERT_GT(written.size(), original_.size());
    EXPECT_TRUE(std::equal(original_.begin(), original_.end(), written.begin()));
    EXPECT_TRUE(testing::qpdf_check_clean(written_path));
    const auto text = testing::run_command("pdftotext " + testing::quoted(written_path) + " -");
    EXPECT_NE(text.output.find("Bonjour"), std::string::npos) << text.output;
    EXPECT_EQ(state_.current_document.get(), written_path);
  }
  EXPECT_EQ(journal_lines(), (std::vector<std::string>(2, "caviardage : 1 forme(s) incrustée(s)")));
}

// The job proper: the key was checked on the descriptor, then another program writes into the
// file before the kernel copies it. What was copied is not what the key named.
TEST(RedactionCopyOfVersion, AWriteBetweenTheCheckAndTheCopyIsRefused) {
  testing::TempDir dir;
  const Bytes original = testing::read_file(fs::path(TARVIX_SOURCE_DIR) / "tests/fixtures/files/one_page.pdf");
  const Bytes other = testing::pdf_fixture("simple");
  const std::vector<Shape> shapes{Shape{0, 20, 20, 120, 60, ShapeKind::Rectangle, "#000000", std::nullopt}};
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> meanwhile;  // between the status and the copy
    bool refused;
  };
  const Case cases[] = {
      {"untouched", [](const fs::path&) {}, false},
      {"another document written in place", [&](const fs::path& path) { rewrite_in_place(path, other); }, true},
      {"the same length written in place", [&](const fs::path& path) { rewrite_in_place(path, same_size_variant(original)); },
       true},
      {"cut short", [](const fs::path& path) { ASSERT_EQ(::truncate(path.c_str(), 100), 0); }, true},
      {"grown at its end",
       [](const fs::path& path) {
         FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
         ASSERT_TRUE(write_all(fd.get(), "% more\n"));
       },
       true},
      // Its bytes are as they were, but it is no longer the document.
      {"another file renamed over its path", [&](const fs::path& path) { replace_by_rename(path, other); }, true},
      {"read by another program", [](const fs::path& path) { (void)testing::read_file(path); }, false},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / ("original-" + std::to_string(index) + ".pdf");
    const fs::path copy = dir / ("copy-" + std::to_string(index++) + ".pdf");
    testing::write_file(path, original);
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
    auto file = open_regular_file(path);
    ASSERT_TRUE(file.ok());
    struct stat opened {};
    ASSERT_EQ(::fstat(file->fd.get(), &opened), 0);
    c.meanwhile(path);
    FileDescriptor out(::open(copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(out.valid());

    auto written = write_redaction_copy_of_version(file->fd.get(), opened, shapes, out.get());
    if (c.refused) {
      ASSERT_FALSE(written.ok());
      EXPECT_EQ(written.error().step, CopyStep::Redact);
      EXPECT_EQ(written.error().redaction.kind, RedactError::Other);
      EXPECT_EQ(written.error().redaction.detail, texts::kOriginalRewritten);
    } else {
      ASSERT_TRUE(written.ok()) << display_text(written.error().redaction);
      const Bytes made = testing::read_file(copy);
      ASSERT_GT(made.size(), original.size());
      EXPECT_TRUE(std::equal(original.begin(), original.end(), made.begin()));
      EXPECT_TRUE(testing::qpdf_check_clean(copy));
    }
  }
}

TEST(RedactionCopyOfVersion, SameVersionComparesWhatAWriteChanges) {
  struct stat base {};
  base.st_dev = 1;
  base.st_ino = 2;
  base.st_size = 300;
  base.st_mtim = {1000, 5};
  base.st_ctim = {1000, 7};
  struct Case {
    const char* name;
    std::function<void(struct stat&)> change;
    bool same;
  };
  const Case cases[] = {
      {"nothing", [](struct stat&) {}, true},
      {"read since (access time)", [](struct stat& s) { s.st_atim = {2000, 0}; }, true},
      {"size", [](struct stat& s) { s.st_size = 301; }, false},
      {"modified a nanosecond later", [](struct stat& s) { s.st_mtim.tv_nsec = 6; }, false},
      {"status changed (times set back)", [](struct stat& s) { s.st_ctim.tv_sec = 1001; }, false},
      {"another inode", [](struct stat& s) { s.st_ino = 3; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat after = base;
    c.change(after);
    EXPECT_EQ(same_version(base, after), c.same);
  }
}

}  // namespace
}  // namespace tarvix::cover
