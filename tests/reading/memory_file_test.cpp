// Where the memory file lives, how a damaged one is set aside, and that it is never half-written.
#include "reading/memory_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "base/internal_texts.h"
#include "reading/temp_folder.h"

namespace tarvix::reading {
namespace {

using testing::lines_of;
using testing::names_in;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;

// Builds a lookup over a fixed map, so each case controls exactly which variables exist without
// touching the real process environment. A name missing from the map answers nullopt.
EnvironmentLookup environment_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// Each case sets only the variables it names. TARVIX_MEMOIRE is taken as given, even when
// relative, unless it is empty. Otherwise XDG_DATA_HOME is used only when absolute, then HOME only
// when absolute. For example, HOME=/h alone gives /h/.local/share/com.tarvix.viewer/lecture.json,
// and with no usable variable there is no location at all.
TEST(MemoryFileLocation, FollowsTheEnvironment) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"explicit file wins", {{"TARVIX_MEMOIRE", "/x/m.json"}, {"XDG_DATA_HOME", "/d"}, {"HOME", "/h"}}, "/x/m.json"},
      {"explicit relative file taken as given", {{"TARVIX_MEMOIRE", "m.json"}}, "m.json"},
      {"empty explicit file ignored", {{"TARVIX_MEMOIRE", ""}, {"HOME", "/h"}},
       "/h/.local/share/com.tarvix.viewer/lecture.json"},
      {"data home", {{"XDG_DATA_HOME", "/d"}, {"HOME", "/h"}}, "/d/com.tarvix.viewer/lecture.json"},
      {"relative data home ignored", {{"XDG_DATA_HOME", "d"}, {"HOME", "/h"}},
       "/h/.local/share/com.tarvix.viewer/lecture.json"},
      {"home only", {{"HOME", "/h"}}, "/h/.local/share/com.tarvix.viewer/lecture.json"},
      {"nothing known", {}, std::nullopt},
      {"relative home", {{"HOME", "h"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto location = memory_file_location("com.tarvix.viewer", environment_of(c.environment));
    // Presence is asserted first: a failed ASSERT leaves the test, so the dereference of expected
    // below is only reached when both sides hold a value.
    ASSERT_EQ(location.has_value(), c.expected.has_value());
    if (location) {
      EXPECT_EQ(location->string(), *c.expected);
    }
  }
}

// Any extension is replaced by .json and then .tmp is added. A name with only a leading dot, like
// .lecture, counts as a stem without an extension, so .json.tmp is simply appended.
TEST(TemporarySibling, ReplacesOrAddsTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/d/lecture.json", "/d/lecture.json.tmp"},
      {"/d/memoire.txt", "/d/memoire.json.tmp"},
      {"/d/memoire", "/d/memoire.json.tmp"},
      {"/d/.lecture", "/d/.lecture.json.tmp"},
      {"relative.json", "relative.json.tmp"},
  };
  for (const auto& [file, expected] : cases) {
    SCOPED_TRACE(file);
    EXPECT_EQ(temporary_sibling(file).string(), expected);
  }
}

// TARVIX_MEMOIRE may name a file whose name is near the limit: its sibling must still be creatable.
TEST(TemporarySibling, StaysWithinTheLimitOnNames) {
  // Worked numbers: the given name is 250 + 5 = 255 bytes, and appending .tmp would make 259. The
  // stem is cut to 246 so that 246 + ".json.tmp" (9 bytes) is again 255.
  const std::string stem(250, 'm');
  EXPECT_EQ(temporary_sibling("/d/" + stem + ".json").string(), "/d/" + std::string(246, 'm') + ".json.tmp");
}

// Files and journal sit in separate folders, so listings of files_ never see the journal. logs_ is
// declared before journal_ because the journal's path is built from it during construction.
class LoadMemoryFile : public ::testing::Test {
 protected:
  TempFolder files_;
  TempFolder logs_;
  Journal journal_{(logs_ / "journal.txt").string()};
  std::filesystem::path file_ = files_ / "lecture.json";
};

TEST_F(LoadMemoryFile, MissingAndBlankFilesAreAnEmptyMemoryLeftInPlace) {
  // Each pass first loads while the file is missing, then loads again with the text written. The
  // file is removed at the end of the pass, so both passes start from a missing file.
  for (const char* text : {"", " \n\t "}) {
    SCOPED_TRACE(std::string("text of length ") + std::to_string(std::string(text).size()));
    auto loaded = load_memory_file(file_, journal_);
    EXPECT_TRUE(loaded.entries.empty());
    EXPECT_TRUE(loaded.writable);
    write_text(file_, text);
    loaded = load_memory_file(file_, journal_);
    EXPECT_TRUE(loaded.entries.empty());
    EXPECT_TRUE(loaded.writable);
    // A blank file is neither renamed aside nor rewritten: the folder still holds only the
    // original name.
    EXPECT_EQ(names_in(files_.path()), std::vector<std::string>{"lecture.json"});
    std::filesystem::remove(file_);
  }
  // Neither a missing nor a blank file counts as damage, so nothing is journalled.
  EXPECT_TRUE(lines_of(logs_ / "journal.txt").empty());
}

TEST_F(LoadMemoryFile, ReadsAGoodFile) {
  // An entry is an array of path, page, bookmark and zoom, read here into Entry{"/a.pdf", 3, 2,
  // 1.5}.
  write_text(file_, R"({"documents": [["/a.pdf", 3, 2, 1.5]]})");
  auto loaded = load_memory_file(file_, journal_);
  EXPECT_EQ(loaded.entries, (std::vector<Entry>{Entry{"/a.pdf", 3, 2, 1.5}}));
  EXPECT_TRUE(loaded.writable);
}

TEST_F(LoadMemoryFile, SetsDamagedFilesAsideUnderFreeNames) {
  struct Case {
    const char* name;
    std::string text;
    std::string reason;
  };
  const Case cases[] = {
      {"not JSON", "{\"documents\": [[\"/a.pdf\", 3]", std::string(texts::kJsonSyntax)},
      {"wrong type", R"({"documents": [["/a.pdf", "3"]]})",
       texts::entry_text(0, texts::field_not_text("page", texts::kNotUnsigned32))},
      {"wrong shape", R"({"documents": {"path": "/a.pdf"}})", std::string(texts::kEntriesNotAnArray)},
  };
  // The cases reuse one folder, so each damaged file must take the first suffix still free: -1,
  // then -2, then -3. n tracks both that suffix and the expected number of journal lines.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    write_text(file_, c.text);
    auto loaded = load_memory_file(file_, journal_);
    EXPECT_TRUE(loaded.entries.empty());
    EXPECT_TRUE(loaded.writable);
    const auto aside = files_ / ("lecture.json.illisible-" + std::to_string(n));
    EXPECT_FALSE(std::filesystem::exists(file_));
    EXPECT_EQ(read_text(aside), c.text);  // every byte kept
    const auto lines = lines_of(logs_ / "journal.txt");
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(n));
    // rfind with position 0 only matches at the start, so this is a prefix check. The line must
    // open with the message and the aside path, followed by " (" before the reason.
    EXPECT_EQ(lines.back().rfind("mémoire de lecture illisible, mise de côté : " + aside.string() + " (", 0), 0u)
        << lines.back();
    // The reason only has to appear somewhere in the line.
    EXPECT_NE(lines.back().find(c.reason), std::string::npos) << lines.back();
  }
}

TEST_F(LoadMemoryFile, RefusesAFifoWithoutWaitingForAWriter) {
  // Opening a FIFO for reading normally blocks until a writer appears. The test would hang here
  // unless the loader refuses the file before waiting on it. The FIFO itself is then moved aside.
  ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
  auto loaded = load_memory_file(file_, journal_);
  EXPECT_TRUE(loaded.entries.empty());
  EXPECT_TRUE(std::filesystem::is_fifo(files_ / "lecture.json.illisible-1"));
  EXPECT_NE(lines_of(logs_ / "journal.txt").at(0).find(texts::kNotARegularFile), std::string::npos);
}

TEST_F(LoadMemoryFile, RefusesAFileLargerThanAMemoryCanBe) {
  // The JSON is valid, but the whole file is kMaxFileBytes plus its wrapper text, so it is over
  // the limit. The size alone is enough to refuse it.
  write_text(file_, "{\"documents\": [], \"pad\": \"" + std::string(kMaxFileBytes, 'x') + "\"}");
  auto loaded = load_memory_file(file_, journal_);
  EXPECT_TRUE(loaded.entries.empty());
  EXPECT_TRUE(std::filesystem::exists(files_ / "lecture.json.illisible-1"));
  EXPECT_NE(lines_of(logs_ / "journal.txt").at(0).find(texts::kFileTooLarge), std::string::npos);
}

TEST_F(LoadMemoryFile, LeavesADamagedFileAloneWhenNoNameIsFree) {
  // Suffixes 1 through 1000 are all taken, so the loader finds no free name for the aside copy.
  for (int n = 1; n <= 1000; ++n) write_text(files_ / ("lecture.json.illisible-" + std::to_string(n)), "older");
  write_text(file_, "{broken");
  auto loaded = load_memory_file(file_, journal_);
  EXPECT_TRUE(loaded.entries.empty());
  // Not writable means later saves must leave the damaged file as it is, which MemoryTest checks
  // through Memory.
  EXPECT_FALSE(loaded.writable);
  EXPECT_EQ(read_text(file_), "{broken");
  // The search for a free name overwrites none of the existing aside files.
  EXPECT_EQ(read_text(files_ / "lecture.json.illisible-1000"), "older");
  const auto lines = lines_of(logs_ / "journal.txt");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("mémoire de lecture illisible, laissée en place et non réécrite : " + file_.string(), 0), 0u);
}

TEST(ReplaceFile, CreatesMissingFoldersAndLeavesNoTemporaryFile) {
  TempFolder files;
  const auto file = files / "a/b/c/lecture.json";
  // The first call creates a/b/c. The second call replaces an existing file rather than creating
  // one.
  ASSERT_TRUE(replace_file(file, "first").ok());
  ASSERT_TRUE(replace_file(file, "second").ok());
  EXPECT_EQ(read_text(file), "second");
  // Only the final name remains: the temporary sibling was renamed away both times.
  EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"lecture.json"});
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::none);
}

// Two failures are set up. A regular file used as a parent folder must fail at CreateFolder. A
// non-empty folder at the target name must fail only at Rename, after the temporary file has been
// written.
TEST(ReplaceFile, ReportsEachFailingStep) {
  TempFolder files;
  write_text(files / "plain", "x");
  std::filesystem::create_directories(files / "occupied/lecture.json/inside");
  std::filesystem::create_directories(files / "linked");
  // The link under the temporary name points to a file that does not exist, so any write through
  // the link would create elsewhere.txt.
  std::filesystem::create_symlink(files / "elsewhere.txt", files / "linked/lecture.json.tmp");
  struct Case {
    const char* name;
    std::filesystem::path file;
    SaveError expected;
  };
  const Case cases[] = {
      {"parent is a file", files / "plain/lecture.json", SaveError::CreateFolder},
      {"target is a folder", files / "occupied/lecture.json", SaveError::Rename},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto written = replace_file(c.file, "text");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().error, c.expected);
    EXPECT_FALSE(written.error().detail.empty());
  }
  // After the failed rename, the temporary file is not left behind.
  EXPECT_FALSE(std::filesystem::exists(files / "occupied/lecture.json.tmp"));

  // A link (or a stale file) under the temporary name is replaced, never written through.
  ASSERT_TRUE(replace_file(files / "linked/lecture.json", "text").ok());
  EXPECT_FALSE(std::filesystem::exists(files / "elsewhere.txt"));
  EXPECT_EQ(read_text(files / "linked/lecture.json"), "text");
}

// A writer killed at any moment leaves either the old or the new text, never a mix.
TEST(ReplaceFile, AWriterKilledMidWriteNeverLeavesAPartialFile) {
  TempFolder files;
  const auto file = files / "lecture.json";
  std::vector<Entry> long_list;
  // 500 entries with names of about 200 bytes make one text long, so a write takes long enough for
  // the kill to land inside it. The letters cycle through a–z.
  for (int i = 0; i < 500; ++i) long_list.push_back(Entry{"/documents/" + std::string(200, 'a' + i % 26) + ".pdf", 2, {}, {}});
  // The writer alternates between these two whole texts. The file must only ever match one of
  // them.
  const std::string texts[] = {reading_memory_text(long_list), reading_memory_text({Entry{"/short.pdf", 9, {}, {}}})};
  ASSERT_TRUE(replace_file(file, texts[0]).ok());

  // Each round waits for 1 + 2 × round confirmations: 1, 3, 5 and so on up to 15. The kill
  // therefore falls after a different number of completed writes each time.
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The writer says on a pipe each time it has replaced the file; it is killed once it has done
    // so a few times, while it is already busy with the next.
    int said[2];
    ASSERT_EQ(::pipe(said), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child writes forever and only stops when the write to the pipe fails or it is killed. It
    // uses _exit so that the copied test state runs no exit handlers.
    if (child == 0) {
      ::close(said[0]);
      for (unsigned i = 0;; ++i) {
        (void)replace_file(file, texts[i % 2]).ok();
        if (::write(said[1], "w", 1) != 1) ::_exit(0);
      }
    }
    ::close(said[1]);
    char written[16];
    // read may return fewer bytes than asked for, so the loop adds up what it heard. Each request
    // is capped at the number of confirmations still missing.
    for (int heard = 0; heard < 1 + 2 * round;) {
      const ssize_t count = ::read(said[0], written, std::min<std::size_t>(sizeof written, 1 + 2 * round - heard));
      // A count of 0 means end of file: the writer closed its end before it was killed.
      ASSERT_GT(count, 0) << "the writer ended";
      heard += static_cast<int>(count);
    }
    // SIGKILL cannot be caught, so replace_file gets no chance to finish or clean up.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    ::close(said[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // This confirms the child died from the signal and did not exit on its own.
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string text = read_text(file);
    EXPECT_TRUE(text == texts[0] || text == texts[1]) << "file of " << text.size() << " bytes";
    // Whichever text survived, it must also still parse as a memory.
    EXPECT_TRUE(parse_reading_memory(text).ok());
  }
}

}  // namespace
}  // namespace tarvix::reading
