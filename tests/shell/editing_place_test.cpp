// Where an editing page opens and what it leaves in the reading memory: the program hands the page
// its address only (the page and PDF.js decide where the document opens), and the reading memory
// keeps what reading reported, whatever was done or shown in the editing page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/editor_document.h"
#include "reading/memory.h"
#include "shell/mode_commands.h"
#include "shell/modes.h"
#include "shell/ui_state.h"
#include "support/app_fixture.h"
#include "viewer/document_opening.h"

namespace tarvix::shell {
namespace {

namespace fs = std::filesystem;
using Kind = fake::RecordingResponder::Kind;

const std::string kViewer = "tarvix-app://localhost/pdfjs/web/viewer.html";

class EditingPlace : public testing::AppFixture {
 protected:
  EditingPlace()
      : folder_(fs::temp_directory_path() / ("tarvix-place-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++))),
        memory_(std::nullopt, reading::LoadedMemory{}, journal_) {
    fs::create_directories(folder_);
    fs::copy_file(fs::path(TARVIX_SOURCE_DIR) / "tests/fixtures/files/one_page.pdf", report_);
    app_.memory = &memory_;
    // The viewer is never to be asked for its page on the way into an editing page.
    app_.capture_viewer_position = [this](std::shared_ptr<PendingContinuation>, std::uint64_t,
                                          std::optional<std::string>) { ++captures_; };
    register_mode_commands(registry_, default_mode_hooks({}));
    window_ = &make_main_window();
  }

  ~EditingPlace() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  fake::FakeWebView& document() { return *window_->fake_web_view("document"); }

  void remember(const fs::path& path, std::uint32_t page) {
    reading::EntryChange change;
    change.page = page;
    memory_.update(path.string(), change);
  }

  // Reading `path`, opened at the `remembered` page, with the position poll reporting `page`.
  void read(const fs::path& path, std::uint32_t page, std::optional<std::uint32_t> remembered) {
    if (remembered) remember(path, *remembered);
    state_.current_document.set(path);
    state_.editor_kind.set(static_cast<std::uint8_t>(EditorKind::None));
    const std::uint64_t generation = memory_.begin_document(path.string()).generation;
    memory_.record_viewer_position(generation, std::nullopt, reading::PositionReport{std::nullopt, page},
                                   reading::Clock::now());
  }

  // The editing page of `kind` has finished loading.
  void edit(EditorKind kind) {
    enter_editor_page(app_, kind);
    state_.reset_for_page_load(kind);
    document().navigations.clear();
  }

  void expect_null_reply(const std::string& name, const std::string& args) {
    auto reply = call(name, args, registry_);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->kind(), Kind::Json) << reply->text();
  }

  std::optional<std::uint32_t> remembered_page(const fs::path& path) const {
    const auto entry = memory_.entry_for(path.string());
    return entry ? std::optional<std::uint32_t>(entry->page) : std::nullopt;
  }

  std::string reading_url(const fs::path& path, std::optional<std::uint32_t> page) const {
    return *viewer::file_url(path) + (page && *page >= 2 ? "#page=" + std::to_string(*page) : "");
  }

  fs::path folder_;
  fs::path report_ = folder_ / "report.pdf";
  reading::Memory memory_;
  CommandRegistry registry_;
  fake::FakeWindow* window_ = nullptr;
  int captures_ = 0;
};

TEST_F(EditingPlace, AnEditingPageIsEnteredAtOnceAtItsAddressAlone) {
  struct Case {
    const char* name;
    std::string mode;
    std::string expected;
  };
  const Case cases[] = {
      {"annotate", "edition", kViewer},
      {"redaction", "caviardage", kViewer + "?tarvix=caviardage"},
      {"line editing", "modification", kViewer + "?tarvix=modification"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    read(report_, 7, 7);
    state_.requested_load.set(std::nullopt);
    document().navigations.clear();
    expect_null_reply("switch_mode", R"({"mode": ")" + c.mode + R"("})");
    // Navigated before anything posted or timed has run: the reader's page is not waited for.
    EXPECT_EQ(document().navigations, std::vector<std::string>{c.expected});
    EXPECT_TRUE(state_.requested_load.get().has_value());
    shell_.run_posted();
    shell_.advance(viewer::kCaptureTimeout);
    shell_.run_posted();
    EXPECT_EQ(document().navigations, std::vector<std::string>{c.expected});
    EXPECT_EQ(captures_, 0);
    EXPECT_EQ(remembered_page(report_), 7u);
  }
}

TEST_F(EditingPlace, LeavingTakesReadingBackToWhatReadingRemembered) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> remembered;  // what reading left in the memory
    std::string next;                         // leave_editor's `next` as JSON
    std::string expected;                     // empty: reading the document at the remembered page
  };
  const Case cases[] = {
      {"reading at its own page", 9, "null", ""},
      {"a document reading never moved stays without an entry", std::nullopt, "null", ""},
      {"another mode at its address alone", 9, R"("modification")", kViewer + "?tarvix=modification"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path path = folder_ / (std::string(c.name).substr(0, 8) + ".pdf");
    fs::copy_file(report_, path, fs::copy_options::overwrite_existing);
    read(path, c.remembered.value_or(1), c.remembered);
    edit(EditorKind::Annotate);
    expect_null_reply("leave_editor", R"({"next": )" + c.next + "}");
    shell_.run_posted();
    const std::string expected = c.expected.empty() ? reading_url(path, c.remembered) : c.expected;
    EXPECT_EQ(document().navigations, std::vector<std::string>{expected});
    EXPECT_EQ(remembered_page(path), c.remembered);
  }
}

TEST_F(EditingPlace, AWrittenCopyLeavesTheReadingMemoryAlone) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> older;  // what reading a file of the copy's name left in the memory
  };
  const Case cases[] = {
      {"a new name gets no entry", std::nullopt},
      {"a name read before keeps its entry", 5},
  };
  const fs::path copy = folder_ / "copy.pdf";
  const std::array<std::uint8_t, 9> bytes{'%', 'P', 'D', 'F', '-', '1', '.', '7', '\n'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(copy);
    if (c.older) remember(copy, *c.older);
    read(report_, 4, 4);
    edit(EditorKind::Redact);
    ASSERT_TRUE(editor::commit_copy(app_, copy, bytes).ok());
    EXPECT_EQ(remembered_page(copy), c.older);
    EXPECT_EQ(remembered_page(report_), 4u);
  }
}

}  // namespace
}  // namespace tarvix::shell
