#include "shell/editing_place.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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

  // Reading `path`, opened at the `remembered` page, with the position poll last reporting `page`
  // (not believed while it contradicts the remembered page, just after the opening).
  std::uint64_t read(const fs::path& path, std::uint32_t page, std::uint32_t remembered = 1) {
    remember(path, remembered);
    state_.current_document.set(path);
    state_.editor_kind.set(static_cast<std::uint8_t>(EditorKind::None));
    const std::uint64_t generation = memory_.begin_document(path.string()).generation;
    memory_.record_viewer_position(generation, std::nullopt, reading::PositionReport{std::nullopt, page},
                                   reading::Clock::now());
    return generation;
  }

  // The editing page of `kind` entered at `page` has finished loading.
  void edit(EditorKind kind, std::optional<std::uint32_t> page) {
    state_.current_document.set(report_);
    enter_editor_page(app_, kind, page);
    state_.reset_for_page_load(kind);
    document().navigations.clear();
  }

  void expect_null_reply(const std::string& name, const std::string& args) {
    auto reply = call(name, args, registry_);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->kind(), Kind::Json) << reply->text();
  }

  std::uint32_t remembered_page(const fs::path& path) const {
    const auto entry = memory_.entry_for(path.string());
    return entry ? entry->page : 1;
  }

  std::string reading_url(const fs::path& path, std::uint32_t page) const {
    return *viewer::file_url(path) + "#page=" + std::to_string(page);
  }

  fs::path folder_;
  fs::path report_ = folder_ / "report.pdf";
  reading::Memory memory_;
  CommandRegistry registry_;
  fake::FakeWindow* window_ = nullptr;
};

TEST_F(EditingPlace, AnEditingPageOpensAtThePageBeingRead) {
  struct Case {
    const char* name;
    std::uint32_t remembered;           // the page the document opened at
    std::uint32_t polled;               // the page the position poll last reported
    std::optional<std::uint32_t> told;  // the viewer's answer when asked on entering; none: no answer
    std::string mode;
    std::string expected;
    std::uint32_t place;
  };
  const Case cases[] = {
      {"the viewer tells the page just reached", 1, 4, 9, "edition", kViewer + "#page=9", 9},
      {"the viewer does not answer: the page last followed", 1, 4, std::nullopt, "caviardage",
       kViewer + "?tarvix=caviardage#page=4", 4},
      {"the first page is named too", 1, 1, 1, "modification", kViewer + "?tarvix=modification#page=1", 1},
      {"no report believed yet: the page the reader was sent to", 9, 4, std::nullopt, "edition",
       kViewer + "#page=9", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t shown = read(report_, c.polled, c.remembered);
    document().navigations.clear();
    app_.capture_viewer_position = [&](std::shared_ptr<PendingContinuation> slot, std::uint64_t generation,
                                       std::optional<std::string>) {
      EXPECT_EQ(generation, shown);
      if (!c.told) return;
      memory_.record_viewer_position(generation, std::nullopt, reading::PositionReport{std::nullopt, *c.told},
                                     reading::Clock::now());
      slot->run();
    };
    expect_null_reply("switch_mode", R"({"mode": ")" + c.mode + R"("})");
    // The capture is posted and answered (or not); then the capture's timer falls due: the page
    // is entered exactly once, whichever came first.
    shell_.run_posted();
    shell_.advance(viewer::kCaptureTimeout);
    shell_.run_posted();
    EXPECT_EQ(document().navigations, std::vector<std::string>{c.expected});
    EXPECT_EQ(state_.editor_place.get().shown, c.place);
  }
}

TEST_F(EditingPlace, LeavingTakesReadingOrTheNextModeToThePageEdited) {
  struct Case {
    const char* name;
    std::vector<std::string> reports;  // editor_place arguments, in order
    std::string next;                  // leave_editor's `next` as JSON
    std::string expected;
    std::uint32_t remembered;
  };
  const Case cases[] = {
      {"back to reading at the page shown", {R"({"page": 12, "worked": 0})"}, "null", "", 12},
      {"the last report counts; work elsewhere does not move reading",
       {R"({"page": 5, "worked": 0})", R"({"page": 11, "worked": 3})"}, "null", "", 11},
      {"nothing reported: the page entered at", {}, "null", "", 9},
      {"unknown pages keep what was known", {R"({"page": 0, "worked": 0})"}, "null", "", 9},
      {"another mode opens at the page shown", {R"({"page": 5, "worked": 3})"}, R"("modification")",
       kViewer + "?tarvix=modification#page=5", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    read(report_, 9);
    edit(EditorKind::Annotate, 9);
    for (const std::string& report : c.reports) expect_null_reply("editor_place", report);
    expect_null_reply("leave_editor", R"({"next": )" + c.next + "}");
    shell_.run_posted();
    const std::string expected = c.expected.empty() ? reading_url(report_, c.remembered) : c.expected;
    EXPECT_EQ(document().navigations, std::vector<std::string>{expected});
    EXPECT_EQ(remembered_page(report_), c.remembered);
  }
}

TEST_F(EditingPlace, ACopyOpensAtThePageWorkedOn) {
  struct Case {
    const char* name;
    std::vector<std::string> reports;
    std::optional<std::uint32_t> older;  // what an older copy of the same name left in the memory
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"the last page worked on", {R"({"page": 6, "worked": 6})", R"({"page": 8, "worked": 0})"}, std::nullopt, 6},
      {"a later page worked on", {R"({"page": 6, "worked": 6})", R"({"page": 7, "worked": 7})"}, std::nullopt, 7},
      {"no work reported: the page shown", {R"({"page": 4, "worked": 0})"}, std::nullopt, 4},
      {"an older copy's page is forgotten", {R"({"page": 1, "worked": 0})"}, 5, 1},
  };
  const fs::path copy = folder_ / "copy.pdf";
  const std::array<std::uint8_t, 9> bytes{'%', 'P', 'D', 'F', '-', '1', '.', '7', '\n'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(copy);
    if (c.older) remember(copy, *c.older);
    read(report_, 2);
    edit(EditorKind::Annotate, 2);
    for (const std::string& report : c.reports) expect_null_reply("editor_place", report);
    ASSERT_TRUE(editor::commit_copy(app_, copy, bytes).ok());
    EXPECT_EQ(remembered_page(copy), c.expected);
    // The page shown leaves for reading the copy, which opens at that page, not at the page shown.
    ASSERT_TRUE(fs::copy_file(report_, copy, fs::copy_options::overwrite_existing));
    expect_null_reply("leave_editor", R"({"next": null})");
    shell_.run_posted();
    EXPECT_EQ(document().navigations, std::vector<std::string>{c.expected >= 2 ? reading_url(copy, c.expected)
                                                                                 : *viewer::file_url(copy)});
  }
}

}  // namespace
}  // namespace tarvix::shell
