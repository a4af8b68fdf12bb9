/*
 * Tests handle_second_launch, which receives the arguments and working folder of another launch
 * and, once posted work runs, opens at most the first PDF among them in the running program. The
 * fixture copies one fixture PDF as a.pdf, b.pdf and c.pdf into a scratch folder. It reads back
 * the tab names, the active tab and the shown document, which the checks compare against each
 * case. The tests cover which argument is chosen, how an unopenable file is reported while the
 * tabs stay as they were, and the refusal while an editor is open.
 */
#include "shell/launches.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/file_error.h"
#include "platform/fake/fake_services.h"
#include "shell/ui_state.h"
#include "support/app_fixture.h"
#include "support/scratch_folder.h"
#include "tabs/tab_list.h"

namespace tarvix::shell {
namespace {

namespace fs = std::filesystem;

// A file manager hands every selected file to one launch of the program (a desktop entry's %F).
class SecondLaunch : public testing::AppFixture {
 protected:
  // The notices are attached before the main window is made, so any notice from the launch
  // handling is recorded.
  SecondLaunch() : folder_("launches") {
    const fs::path source = fs::path(TARVIX_SOURCE_DIR) / "tests/fixtures/files/one_page.pdf";
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) fs::copy_file(source, folder_.path() / name);
    app_.notices = &notices_;
    window_ = &make_main_window();
  }

  std::vector<std::string> tab_names() const {
    std::vector<std::string> names;
    for (const auto& tab : app_.tabs.tab_list.get().tabs) names.push_back(fs::path(tab.path).filename().string());
    return names;
  }

  // Returns an empty name when no tab is active or the active id is not among the tabs.
  std::string active_name() const {
    const tabs::TabList list = app_.tabs.tab_list.get();
    if (!list.active) return {};
    const auto index = tabs::tab_index(list, *list.active);
    return index ? fs::path(list.tabs[*index].path).filename().string() : std::string();
  }

  std::string shown_name() const {
    const auto shown = state_.current_document.get();
    return shown ? shown->filename().string() : std::string();
  }

  testing::ScratchFolder folder_;
  fake::FakeNotices notices_;
  fake::FakeWindow* window_ = nullptr;
};

// The cases show that the first argument that names an existing PDF wins. Options and non-PDF
// files are skipped, and "--tarvix-onglet" is ignored. A relative path resolves against the
// launch's folder, and a path already open reuses its tab. For "sub" and "sub/", folders without a
// .pdf name, nothing changes.
TEST_F(SecondLaunch, OnlyTheFirstDocumentIsOpened) {
  struct Case {
    const char* name;
    std::vector<std::string> open_before;  // tabs of the running program
    std::vector<std::string> arguments;    // after the program path
    std::vector<std::string> tabs;
    std::string shown;
  };
  const Case cases[] = {
      {"two files: the first one opens", {}, {"a.pdf", "b.pdf"}, {"a.pdf"}, "a.pdf"},
      {"the tab option is not read", {}, {"a.pdf", "b.pdf", "--tarvix-onglet=1"}, {"a.pdf"}, "a.pdf"},
      {"added after the running program's tabs", {"c.pdf"}, {"a.pdf", "b.pdf"}, {"c.pdf", "a.pdf"}, "a.pdf"},
      {"a document already open keeps its one tab", {"a.pdf", "c.pdf"}, {"a.pdf", "b.pdf"}, {"a.pdf", "c.pdf"}, "a.pdf"},
      {"other files are passed over", {}, {"notes.txt", "b.pdf", "--verbose", "a.pdf"}, {"b.pdf"}, "b.pdf"},
      {"relative to the second launch's folder", {}, {"sub/../a.pdf"}, {"a.pdf"}, "a.pdf"},
      {"no document: nothing changes", {"c.pdf"}, {"notes.txt"}, {"c.pdf"}, ""},
      {"a folder without the pdf name: nothing changes", {"c.pdf"}, {"sub", "sub/"}, {"c.pdf"}, ""},
  };
  // Makes "sub" exist so "sub/../a.pdf" resolves and the folder arguments are real folders.
  fs::create_directory(folder_.path() / "sub");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Tabs and shown document are reset for every case, but notices are not; the check after the
    // loop covers all cases.
    app_.tabs.tab_list.set({});
    state_.current_document.set(std::nullopt);
    for (const auto& name : c.open_before) {
      app_.tabs.tab_list.with([&](tabs::TabList& list) { tabs::activate_tab_for_path(list, (folder_.path() / name).string()); });
    }
    // The argument list includes the program path first, as argv does; handling starts after it.
    std::vector<std::string> arguments{"tarvix"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());

    handle_second_launch(app_, {arguments, folder_.path().string()});
    shell_.run_posted();

    EXPECT_EQ(tab_names(), c.tabs);
    EXPECT_EQ(shown_name(), c.shown);
    // The active tab is compared only when a document should be shown; in the no-change cases
    // nothing was made active.
    if (!c.shown.empty()) EXPECT_EQ(active_name(), c.shown);
  }
  EXPECT_TRUE(notices_.shown().empty());
}

// A path that reaches the opening and cannot be shown is told, and leaves the tabs as they were.
TEST_F(SecondLaunch, ADocumentThatCannotBeShownIsToldAndLeavesNoTab) {
  std::ofstream(folder_.path() / "text.pdf") << "just some text, not a document\n";
  // A FIFO and a folder, both named .pdf, must come out as Unreadable rather than block or be
  // parsed.
  ASSERT_EQ(::mkfifo((folder_.path() / "pipe.pdf").c_str(), 0600), 0);
  fs::create_directory(folder_.path() / "folder.pdf");
  using files::FileErrorKind;
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    FileErrorKind kind;
    std::string refused;
  };
  // In the last case the missing first file stops everything: b is never tried, even though a.pdf
  // exists.
  const Case cases[] = {
      {"missing", {"missing.pdf"}, FileErrorKind::NotFound, "missing.pdf"},
      {"not really a PDF", {"text.pdf"}, FileErrorKind::NotPdf, "text.pdf"},
      {"a FIFO", {"pipe.pdf"}, FileErrorKind::Unreadable, "pipe.pdf"},
      {"a folder named as a PDF", {"folder.pdf"}, FileErrorKind::Unreadable, "folder.pdf"},
      {"the first is missing, the second is not opened", {"missing.pdf", "a.pdf"}, FileErrorKind::NotFound, "missing.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_.tabs.tab_list.set({});
    app_.tabs.tab_list.with([&](tabs::TabList& list) { tabs::activate_tab_for_path(list, (folder_.path() / "c.pdf").string()); });
    state_.current_document.set(folder_.path() / "c.pdf");
    // Notices accumulate across cases, so the count is taken first, and each case must add exactly
    // one.
    const std::size_t told = notices_.shown().size();
    std::vector<std::string> arguments{"tarvix"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());

    handle_second_launch(app_, {arguments, folder_.path().string()});
    shell_.run_posted();

    EXPECT_EQ(tab_names(), std::vector<std::string>{"c.pdf"});
    EXPECT_EQ(active_name(), "c.pdf");
    EXPECT_EQ(shown_name(), "c.pdf");
    const auto shown = notices_.shown();
    ASSERT_EQ(shown.size(), told + 1);
    EXPECT_EQ(shown.back().kind, platform::NoticeKind::Error);
    // The text is built by file_error_message from the expected kind and the absolute path inside
    // the scratch folder.
    EXPECT_EQ(shown.back().text, files::file_error_message({c.kind, folder_.path() / c.refused}));
  }
}

// In Redact, no tab is added, the shown document stays c.pdf, and one notice tells the user.
TEST_F(SecondLaunch, InAnEditingModeNothingIsAddedAndTheUserIsTold) {
  state_.current_document.set(folder_.path() / "c.pdf");
  state_.editor_kind.set(static_cast<std::uint8_t>(EditorKind::Redact));
  ASSERT_EQ(current_view_mode(state_), ViewMode::Redact);

  handle_second_launch(app_, {{"tarvix", "a.pdf", "b.pdf"}, folder_.path().string()});
  shell_.run_posted();

  EXPECT_TRUE(tab_names().empty());
  EXPECT_EQ(shown_name(), "c.pdf");
  EXPECT_EQ(notices_.shown().size(), 1u);
}

}  // namespace
}  // namespace tarvix::shell
