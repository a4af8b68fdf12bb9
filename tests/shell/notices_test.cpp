/*
 * Checks the shell's notice helpers. bidi_wrap_lines is checked against expected byte strings.
 * log_failure and show_message are seen through a RecordingNotices plugged into the fixture's app.
 * Journal is checked by reading back the file it appends to. Because the fixture points
 * app_.notices at the recorder, every notice lands in its shown vector instead of reaching the
 * platform.
 */
#include "app/notices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/app_fixture.h"

namespace tarvix::shell {
namespace {

// These are the two markers expected around each right-to-left line. The cases build their
// expected text from them, so the test compares bytes only.
const std::string kOpen = "\xE2\x80\xAB";
const std::string kClose = "\xE2\x80\xAC";

TEST(BidiWrapLines, RightToLeftWrapsEveryNonEmptyLine) {
  struct Case {
    const char* name;
    std::string text;
    bool rtl;
    std::string expected;
  };
  // A line feed separates lines and is never wrapped, and an empty line stays bare. So "A\n\nB"
  // gives two wrapped lines around an untouched blank one, and a carriage return before the line
  // feed counts as part of its line.
  const Case cases[] = {
      {"left to right unchanged", "A\n\nB", false, "A\n\nB"},
      {"lines and an empty one", "A\n\nB", true, kOpen + "A" + kClose + "\n\n" + kOpen + "B" + kClose},
      {"final line feed", "A\n", true, kOpen + "A" + kClose + "\n"},
      {"empty text", "", true, ""},
      {"carriage return stays in its line", "A\r\nB", true, kOpen + "A\r" + kClose + "\n" + kOpen + "B" + kClose},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bidi_wrap_lines(c.text, c.rtl), c.expected);
  }
}

class RecordingNotices : public platform::Notices {
 public:
  // Each call is recorded with the calling thread's id, under the mutex, so calls from several
  // threads do not interleave their writes to shown.
  void show(platform::NoticeKind kind, std::string title, std::string text) override {
    std::lock_guard lock(mutex);
    shown.push_back({kind, std::move(title), std::move(text), std::this_thread::get_id()});
  }
  struct Shown {
    platform::NoticeKind kind;
    std::string title;
    std::string text;
    std::thread::id thread;
  };
  std::mutex mutex;
  std::vector<Shown> shown;
};

class Notices : public testing::AppFixture {
 protected:
  // This is set in the constructor body, after notices_ is constructed, so every test body sees
  // the recorder.
  Notices() { app_.notices = &notices_; }
  RecordingNotices notices_;
};

TEST_F(Notices, LogFailureJournalsAndShowsOnlyWithAHeading) {
  // Without a heading the failure is only journaled. With one, the notice text is the heading, a
  // blank line, then the error ("H\n\nE"). In both cases the journal gets "message : error".
  log_failure(app_, "Raccourcis clavier indisponibles", std::nullopt, "E");
  EXPECT_TRUE(notices_.shown.empty());
  log_failure(app_, "Ouverture impossible", "H", "E");
  ASSERT_EQ(notices_.shown.size(), 1u);
  EXPECT_EQ(notices_.shown[0].text, "H\n\nE");
  EXPECT_EQ(notices_.shown[0].kind, platform::NoticeKind::Error);
  EXPECT_EQ(notices_.shown[0].title, "Tarvix");
  EXPECT_EQ(journal_lines(), (std::vector<std::string>{"Raccourcis clavier indisponibles : E", "Ouverture impossible : E"}));
}

TEST_F(Notices, EveryKindCarriesTheTitleAndTheTextAsGiven) {
  for (auto kind : {platform::NoticeKind::Information, platform::NoticeKind::Warning, platform::NoticeKind::Error}) {
    show_message(app_, "%s <b>x.pdf</b> {fichier}", kind);
  }
  ASSERT_EQ(notices_.shown.size(), 3u);
  for (const auto& shown : notices_.shown) {
    EXPECT_EQ(shown.title, "Tarvix");
    EXPECT_EQ(shown.text, "%s <b>x.pdf</b> {fichier}");
  }
}

TEST(Journal, AppendsLinesAndSwallowsFailures) {
  // A folder named after the process id keeps concurrent test processes from sharing files.
  const auto folder = std::filesystem::temp_directory_path() / ("tarvix-journal-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  Journal to_folder(folder.string());
  to_folder.write("x");  // a folder: nothing written, no failure
  // The parent folder does not exist. write neither creates it nor throws, as the final exists
  // check shows.
  Journal missing((folder / "missing" / "j.txt").string());
  missing.write("x");
  Journal journal((folder / "j.txt").string());
  // Each write appends its text plus a line feed, so these two writes leave "x\ndeux\n".
  journal.write("x");
  journal.write("deux");
  std::ifstream in(folder / "j.txt");
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "x\ndeux\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tarvix::shell
