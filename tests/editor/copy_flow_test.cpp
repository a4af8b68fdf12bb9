#include "editor/copy_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

#include "editor/copy_refusal.h"
#include "editor/editor_document.h"
#include "files/file_error.h"
#include "files/file_path.h"
#include "i18n/message_format.h"
#include "base/internal_texts.h"
#include "platform/fake/fake_services.h"
#include "support/app_fixture.h"
#include "support/scratch_folder.h"
#include "tabs/tab_list.h"

namespace tarvix::editor {
namespace {

namespace fs = std::filesystem;
using i18n::Message;
using i18n::text_of;
using platform::NoticeKind;

std::vector<std::uint8_t> bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

std::vector<std::string> entries_of(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class AnsweringDialogs : public platform::Dialogs {
 public:
  std::optional<std::string> choose_save_path(const platform::SaveRequest& request) override {
    proposed.push_back(request.proposed_name);
    return answer;
  }
  void choose_open_path(const platform::OpenRequest&, platform::OpenAnswer) override {}
  std::optional<std::string> answer;
  std::vector<std::string> proposed;
};

// What a mode may do differently; the flow is built from it for each case.
struct Mode {
  bool prepared = true;  // what `prepare` answers
  int write_error = 0;   // what the writer answers after writing the content
  bool show_copy = false;
};

struct Expected {
  CopySaved outcome;
  bool written;                                    // the copy holds the content and is the current document
  std::vector<std::pair<NoticeKind, std::string>>  // each notice's kind and how its text begins
      notices;
  std::size_t journal_lines;
};

class CopyFlowTest : public testing::AppFixture {
 protected:
  CopyFlowTest() {
    fs::copy_file(fs::path(TARVIX_SOURCE_DIR) / "tests/fixtures/files/one_page.pdf", source_);
    app_.notices = &notices_;
    app_.dialogs = &dialogs_;
    make_main_window();
    state_.current_document.set(source_);
    ::unsetenv("TARVIX_COPIE");
  }
  ~CopyFlowTest() override { ::unsetenv("TARVIX_COPIE"); }

  // Saves with a flow that records which of the mode's steps ran.
  CopySaved save(const Mode& mode) {
    CopyFlow flow{.suffix = Message::CopySuffix, .show_copy = mode.show_copy};
    flow.prepare = [this, &mode] {
      steps_.push_back("prepare");
      return mode.prepared;
    };
    flow.write = [this, &mode](int fd) {
      steps_.push_back("write");
      if (int error = write_bytes(content_)(fd); error != 0) return error;
      return mode.write_error;
    };
    const std::size_t notices_before = notices_.shown().size();
    flow.written = [this, notices_before] {
      steps_.push_back("written, " + std::to_string(notices_.shown().size() - notices_before) + " notice(s) before");
    };
    return save_copy(app_, source_, flow);
  }

  testing::ScratchFolder folder_{"copy-flow"};
  const fs::path source_ = folder_ / "Report.pdf";
  const fs::path copy_ = folder_ / "Report (annotated).pdf";
  const std::vector<std::uint8_t> content_{'%', 'P', 'D', 'F', '-', '1', '.', '7', '\n'};
  fake::FakeNotices notices_;
  AnsweringDialogs dialogs_;
  std::vector<std::string> steps_;
};

TEST_F(CopyFlowTest, EachOutcomeWritesTellsAndShowsOnlyWhatItShould) {
  const std::string save_failed =
      i18n::format_message(text_of(Message::SaveFailed), {{"fichier", files::display_file_name(copy_)}});
  const std::string onto_opened =
      i18n::format_message(text_of(Message::SaveFailed), {{"fichier", files::display_file_name(source_)}}) + "\n\n" +
      std::string(kCopyOverOpened);
  const std::string not_shown =
      files::file_error_message(files::FileError{files::FileErrorKind::DisplayFailed, copy_});
  struct Case {
    const char* name;
    std::function<void()> arrange;
    Mode mode;
    Expected expected;
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      {"a cancelled dialog: the job never runs", [] {}, {}, {CopySaved::Cancelled, false, {}, 0}, {}},
      {"a job that fails once the path is chosen: it has told the user",
       [this] { dialogs_.answer = copy_.string(); },
       {.prepared = false},
       {CopySaved::Failed, false, {}, 0},
       {"prepare"}},
      {"a copy that cannot be written: the cause, and nothing left behind",
       [this] { dialogs_.answer = copy_.string(); },
       {.write_error = EIO},
       {CopySaved::Failed, false, {{NoticeKind::Error, save_failed + "\n\n" + std::strerror(EIO)}}, 1},
       {"prepare", "write"}},
      {"a writer that refuses its content: it has told the user",
       [this] { dialogs_.answer = copy_.string(); },
       {.write_error = kContentRefused},
       {CopySaved::Failed, false, {}, 0},
       {"prepare", "write"}},
      {"a copy onto the opened document: refused before anything is written",
       [this] { ::setenv("TARVIX_COPIE", source_.c_str(), 1); },
       {},
       {CopySaved::Failed, false, {{NoticeKind::Error, onto_opened}}, 1},
       {"prepare"}},
      {"written, the page leaves the editor itself: no notice, the copy's tab names it",
       [this] { dialogs_.answer = copy_.string(); },
       {},
       {CopySaved::Written, true, {}, 0},
       {"prepare", "write", "written, 0 notice(s) before"}},
      {"written where the environment says",
       [this] { ::setenv("TARVIX_COPIE", (folder_ / "Report (annotated)").c_str(), 1); },
       {},
       {CopySaved::Written, true, {}, 0},
       {"prepare", "write", "written, 0 notice(s) before"}},
      {"written and shown: no notice",
       [this] { dialogs_.answer = (folder_ / "Report (annotated)").string(); },
       {.show_copy = true},
       {CopySaved::Written, true, {}, 0},
       {"prepare", "write", "written, 0 notice(s) before"}},
      {"written but not shown: still written, the failure told apart",
       [this] {
         dialogs_.answer = copy_.string();
         shell_.loop_ended = true;
       },
       {.show_copy = true},
       {CopySaved::NotShown, true, {{NoticeKind::Error, not_shown}}, 0},
       {"prepare", "write", "written, 0 notice(s) before"}},
  };
  const auto original = bytes_of(source_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(copy_);
    ::unsetenv("TARVIX_COPIE");
    dialogs_.answer.reset();
    shell_.loop_ended = false;
    state_.current_document.set(source_);
    const std::uint64_t revision = state_.revision.get();
    const std::size_t notices_before = notices_.shown().size();
    const std::size_t journal_before = journal_lines().size();
    steps_.clear();
    c.arrange();

    EXPECT_EQ(save(c.mode), c.expected.outcome);
    EXPECT_EQ(steps_, c.steps);
    EXPECT_EQ(bytes_of(source_), original) << "the opened document is never written";
    if (c.expected.written) {
      EXPECT_EQ(bytes_of(copy_), content_);
      EXPECT_EQ(state_.current_document.get(), copy_);
      EXPECT_EQ(state_.revision.get(), revision + 1);
      EXPECT_EQ(entries_of(folder_.path()), (std::vector<std::string>{"Report (annotated).pdf", "Report.pdf"}));
      // What tells the user where the copy went: its tab.
      const tabs::TabList tabs = app_.tabs.tab_list.get();
      ASSERT_TRUE(tabs.active.has_value());
      const auto active = tabs::tab_index(tabs, *tabs.active);
      ASSERT_TRUE(active.has_value());
      EXPECT_EQ(tabs.tabs[*active].path, copy_.string());
    } else {
      EXPECT_EQ(state_.current_document.get(), source_);
      EXPECT_EQ(state_.revision.get(), revision);
      EXPECT_EQ(entries_of(folder_.path()), std::vector<std::string>{"Report.pdf"}) << "no copy, no temporary";
    }
    const auto shown = notices_.shown();
    ASSERT_EQ(shown.size() - notices_before, c.expected.notices.size());
    for (std::size_t i = 0; i < c.expected.notices.size(); ++i) {
      const auto& notice = shown[notices_before + i];
      EXPECT_EQ(notice.kind, c.expected.notices[i].first) << notice.text;
      EXPECT_TRUE(notice.text.starts_with(c.expected.notices[i].second)) << notice.text;
    }
    EXPECT_EQ(journal_lines().size() - journal_before, c.expected.journal_lines);
  }
}

// Where the copy is shown, the document zone goes to it in the reading mode; where the page
// leaves the editor itself, nothing navigates here.
TEST_F(CopyFlowTest, OnlyAModeThatShowsTheCopyNavigatesToIt) {
  auto* document = shell_.fake_window("main")->fake_web_view("document");
  const fs::path copy = folder_ / "shown.pdf";
  for (bool show : {false, true}) {
    SCOPED_TRACE(show ? "shown here" : "left to the page");
    fs::remove(copy);
    state_.current_document.set(source_);
    dialogs_.answer = copy.string();
    const std::size_t before = document->navigations.size();
    ASSERT_EQ(save({.show_copy = show}), CopySaved::Written);
    shell_.run_posted();
    if (show) {
      ASSERT_EQ(document->navigations.size(), before + 1);
      EXPECT_EQ(document->navigations.back(), "file://" + copy.string());
    } else {
      EXPECT_EQ(document->navigations.size(), before);
    }
  }
}

TEST_F(CopyFlowTest, TheDialogProposesTheSourcesNameWithTheModesSuffix) {
  ASSERT_EQ(save({}), CopySaved::Cancelled);
  ASSERT_EQ(dialogs_.proposed.size(), 1u);
  EXPECT_EQ(dialogs_.proposed[0], "Report" + text_of(Message::CopySuffix) + ".pdf");
}

}  // namespace
}  // namespace tarvix::editor
