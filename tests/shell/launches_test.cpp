#include "shell/launches.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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
  SecondLaunch() : folder_("launches") {
    const fs::path source = fs::path(TARVIX_SOURCE_DIR) / "tests/fixtures/files/one_page.pdf";
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) fs::copy_file(source, folder_.path() / name);
    app_.notices = &notices_;
    window_ = &make_main_window();
  }

  std::vector<std::string> tab_names() const {
    std::vector<std::string> names;
    for (const auto& tab : state_.tab_list.get().tabs) names.push_back(fs::path(tab.path).filename().string());
    return names;
  }

  std::string active_name() const {
    const tabs::TabList list = state_.tab_list.get();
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

TEST_F(SecondLaunch, EveryDocumentGetsATabAndTheChosenOneIsShown) {
  struct Case {
    const char* name;
    std::vector<std::string> open_before;  // tabs of the running program
    std::vector<std::string> arguments;    // after the program path
    std::vector<std::string> tabs;
    std::string shown;
  };
  const Case cases[] = {
      {"two files: both tabs, the last shown", {}, {"a.pdf", "b.pdf"}, {"a.pdf", "b.pdf"}, "b.pdf"},
      {"the chosen tab is shown", {}, {"a.pdf", "b.pdf", "--tarvix-onglet=0"}, {"a.pdf", "b.pdf"}, "a.pdf"},
      {"added after the running program's tabs", {"c.pdf"}, {"a.pdf", "b.pdf"}, {"c.pdf", "a.pdf", "b.pdf"}, "b.pdf"},
      {"a document already open keeps its one tab", {"a.pdf"}, {"b.pdf", "a.pdf"}, {"a.pdf", "b.pdf"}, "a.pdf"},
      {"other files are passed over", {}, {"notes.txt", "a.pdf", "--verbose"}, {"a.pdf"}, "a.pdf"},
      {"no document: nothing changes", {"c.pdf"}, {"notes.txt"}, {"c.pdf"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state_.tab_list.set({});
    state_.current_document.set(std::nullopt);
    for (const auto& name : c.open_before) {
      state_.tab_list.with([&](tabs::TabList& list) { tabs::activate_tab_for_path(list, (folder_.path() / name).string()); });
    }
    std::vector<std::string> arguments{"tarvix"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());

    handle_second_launch(app_, {arguments, folder_.path().string()});
    shell_.run_posted();

    EXPECT_EQ(tab_names(), c.tabs);
    EXPECT_EQ(shown_name(), c.shown);
    if (!c.shown.empty()) EXPECT_EQ(active_name(), c.shown);
  }
  EXPECT_TRUE(notices_.shown().empty());
}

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
