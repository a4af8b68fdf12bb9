#include "editor/copy_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "editor/copy_refusal.h"
#include "editor/editor_document.h"
#include "files/file_error.h"
#include "files/file_path.h"
#include "i18n/message_format.h"
#include "base/internal_texts.h"
#include "platform/fake/fake_dialogs.h"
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
    return saved(std::move(flow));
  }

  // Saves, playing the main loop where the dialog shows and answers, and waits for the save's end.
  CopySaved saved(CopyFlow flow) {
    auto outcome = std::make_shared<std::promise<CopySaved>>();
    auto ended = outcome->get_future();
    save_copy(app_, source_, std::move(flow), [outcome](CopySaved saved) { outcome->set_value(saved); });
    shell_.run_posted();
    // A bound only for a save that never ends; the wait ends as soon as it has.
    if (ended.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
      ADD_FAILURE() << "the save never ended";
      std::abort();  // its hooks would outlive what they point at
    }
    return ended.get();
  }

  testing::ScratchFolder folder_{"copy-flow"};
  const fs::path source_ = folder_ / "Report.pdf";
  const fs::path copy_ = folder_ / "Report (annotated).pdf";
  const std::vector<std::uint8_t> content_{'%', 'P', 'D', 'F', '-', '1', '.', '7', '\n'};
  fake::FakeNotices notices_;
  fake::FakeDialogs dialogs_{shell_};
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
       [this] { dialogs_.save_answer = copy_.string(); },
       {.prepared = false},
       {CopySaved::Failed, false, {}, 0},
       {"prepare"}},
      {"a copy that cannot be written: the cause, and nothing left behind",
       [this] { dialogs_.save_answer = copy_.string(); },
       {.write_error = EIO},
       {CopySaved::Failed, false, {{NoticeKind::Error, save_failed + "\n\n" + std::strerror(EIO)}}, 1},
       {"prepare", "write"}},
      {"a writer that refuses its content: it has told the user",
       [this] { dialogs_.save_answer = copy_.string(); },
       {.write_error = kContentRefused},
       {CopySaved::Failed, false, {}, 0},
       {"prepare", "write"}},
      {"a copy onto the opened document: refused before anything is written",
       [this] { ::setenv("TARVIX_COPIE", source_.c_str(), 1); },
       {},
       {CopySaved::Failed, false, {{NoticeKind::Error, onto_opened}}, 1},
       {"prepare"}},
      {"written, the page leaves the editor itself: no notice, the copy's tab names it",
       [this] { dialogs_.save_answer = copy_.string(); },
       {},
       {CopySaved::Written, true, {}, 0},
       {"prepare", "write", "written, 0 notice(s) before"}},
      {"written where the environment says",
       [this] { ::setenv("TARVIX_COPIE", (folder_ / "Report (annotated)").c_str(), 1); },
       {},
       {CopySaved::Written, true, {}, 0},
       {"prepare", "write", "written, 0 notice(s) before"}},
      {"written and shown: no notice",
       [this] { dialogs_.save_answer = (folder_ / "Report (annotated)").string(); },
       {.show_copy = true},
       {CopySaved::Written, true, {}, 0},
       {"prepare", "write", "written, 0 notice(s) before"}},
      {"written but not shown: still written, the failure told apart",
       [this] {
         dialogs_.save_answer = copy_.string();
         dialogs_.while_open = [this] { shell_.loop_ended = true; };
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
    dialogs_.save_answer.reset();
    dialogs_.while_open = nullptr;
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
    dialogs_.save_answer = copy.string();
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
  ASSERT_EQ(dialogs_.save_requests().size(), 1u);
  EXPECT_EQ(dialogs_.save_requests()[0].proposed_name, "Report" + text_of(Message::CopySuffix) + ".pdf");
}

// The save dialog takes no thread while it is open: more copies than the pool has threads may
// wait for their user at once, and the pool stays free for other work meanwhile. Each save goes on
// in a job of the pool once its dialog is answered, on the main loop.
TEST_F(CopyFlowTest, NoWorkerWaitsWhileTheSaveDialogIsOpen) {
  const std::size_t saves = std::max(2u, std::thread::hardware_concurrency()) + 1;  // the pool's size, and one
  dialogs_.keep_open = true;
  struct Outcome {
    std::optional<CopySaved> saved;
    std::thread::id thread;
  };
  auto outcomes = std::make_shared<std::vector<Outcome>>(saves);
  auto outcomes_lock = std::make_shared<std::mutex>();
  for (std::size_t i = 0; i < saves; ++i) {
    ASSERT_TRUE(pools_.workers.submit([this, i, outcomes, outcomes_lock] {
      CopyFlow flow{.suffix = Message::CopySuffix, .write = write_bytes(content_)};
      save_copy(app_, source_, std::move(flow), [i, outcomes, outcomes_lock](CopySaved saved) {
        std::lock_guard lock(*outcomes_lock);
        (*outcomes)[i] = {saved, std::this_thread::get_id()};
      });
    }));
  }
  // Every task has asked and ended; the dialogs come up on the main loop.
  answer_choosers();
  ASSERT_EQ(dialogs_.open_save_choosers(), saves);
  EXPECT_EQ(dialogs_.save_requests().size(), saves);
  EXPECT_EQ(tasks_left_after_waiting(), 0u)
      << "no worker is held while the dialogs are open";
  // The pool still takes work while they are.
  EXPECT_EQ(pools_.workers.run([] { return 7; }).get(), 7);
  {
    std::lock_guard lock(*outcomes_lock);
    for (const Outcome& outcome : *outcomes) EXPECT_FALSE(outcome.saved.has_value()) << "nothing before the user's answer";
  }

  // The user answers each (in the order they came up, whichever save asked first): the first
  // cancels, the others choose a copy of their own.
  std::vector<fs::path> copies;
  ASSERT_TRUE(dialogs_.answer_save(std::nullopt));
  for (std::size_t i = 1; i < saves; ++i) {
    copies.push_back(folder_ / ("copy " + std::to_string(i) + ".pdf"));
    ASSERT_TRUE(dialogs_.answer_save(copies.back().string()));
  }
  EXPECT_FALSE(dialogs_.answer_save(std::nullopt)) << "each dialog answers once";
  ASSERT_EQ(tasks_left_after_waiting(), 0u);
  std::lock_guard lock(*outcomes_lock);
  const auto count = [&](CopySaved saved) {
    return std::count_if(outcomes->begin(), outcomes->end(), [saved](const Outcome& o) { return o.saved == saved; });
  };
  EXPECT_EQ(count(CopySaved::Cancelled), 1);
  EXPECT_EQ(count(CopySaved::Written), static_cast<std::ptrdiff_t>(saves - 1));
  for (const fs::path& copy : copies) EXPECT_EQ(bytes_of(copy), content_) << copy;
  for (const Outcome& outcome : *outcomes) {
    EXPECT_NE(outcome.thread, std::this_thread::get_id()) << "the writing is the pool's, not the main loop's";
  }
  EXPECT_EQ(entries_of(folder_.path()).size(), saves) << "the source and each chosen copy, nothing else";
}

}  // namespace
}  // namespace tarvix::editor
