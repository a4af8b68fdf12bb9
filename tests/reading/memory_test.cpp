// The memory's update rule, its file kept in step with the list, position recording and the
// bookmark, as the commands and the viewer bridge use them.
#include "reading/memory.h"

#include <gtest/gtest.h>

#include <thread>

#include "reading/temp_folder.h"
#include "support/app_fixture.h"

namespace tarvix::reading {
namespace {

using std::chrono::milliseconds;
using testing::lines_of;
using testing::names_in;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;

// Builds an Entry whose bookmark and zoom are absent unless given.
Entry entry(std::string path, std::uint32_t page, std::optional<std::uint32_t> bookmark = std::nullopt,
            std::optional<double> zoom = std::nullopt) {
  return Entry{std::move(path), page, bookmark, zoom};
}

// Every entry is at page 2, so each one is worth keeping. Paths run /d/0.pdf, /d/1.pdf and so on.
std::vector<Entry> numbered_entries(int count) {
  std::vector<Entry> entries;
  for (int i = 0; i < count; ++i) entries.push_back(entry("/d/" + std::to_string(i) + ".pdf", 2));
  return entries;
}

// A change holds page, bookmark and zoom. For bookmark and zoom, {} leaves the field as it is,
// while an explicit empty optional (no_bookmark, std::optional<double>()) clears it. An entry left
// at page 1 with no bookmark and no zoom is dropped, or never created. Paths match
// case-sensitively, yet /d/./a.pdf is matched by /d/a.pdf and then stored under the new spelling.
TEST(StoreEntry, MovesTheChangedEntryToTheFrontOrDropsIt) {
  struct Case {
    const char* name;
    std::vector<Entry> before;
    std::string path;
    EntryChange change;
    std::vector<Entry> expected;
  };
  // This is an empty value of the field's own type, so it means "clear the bookmark" rather than
  // "leave it unchanged".
  const std::optional<std::uint32_t> no_bookmark;
  const Case cases[] = {
      {"page 1 at the default zoom is not remembered", {entry("/b.pdf", 5)}, "/a.pdf", {1, {}, {}}, {entry("/b.pdf", 5)}},
      {"page 2 creates an entry at the front", {entry("/b.pdf", 5)}, "/a.pdf", {2, {}, {}},
       {entry("/a.pdf", 2), entry("/b.pdf", 5)}},
      {"a new entry may hold only a zoom", {}, "/a.pdf", {{}, {}, std::optional<double>(1.5)},
       {entry("/a.pdf", 1, {}, 1.5)}},
      {"a changed entry moves to the front and keeps the rest",
       {entry("/b.pdf", 5), entry("/a.pdf", 3, 7, 1.25)}, "/a.pdf", {9, {}, {}},
       {entry("/a.pdf", 9, 7, 1.25), entry("/b.pdf", 5)}},
      {"clearing the last thing remembered drops the entry",
       {entry("/a.pdf", 1, 4), entry("/b.pdf", 5)}, "/a.pdf", {1, no_bookmark, {}}, {entry("/b.pdf", 5)}},
      {"clearing the zoom keeps a page worth remembering", {entry("/a.pdf", 6, {}, 2.0)}, "/a.pdf",
       {{}, {}, std::optional<double>()}, {entry("/a.pdf", 6)}},
      {"letter case makes another document", {entry("/A.pdf", 5)}, "/a.pdf", {3, {}, {}},
       {entry("/a.pdf", 3), entry("/A.pdf", 5)}},
      {"the path is stored as the shown document names it", {entry("/d/./a.pdf", 5)}, "/d/a.pdf", {6, {}, {}},
       {entry("/d/a.pdf", 6)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Entry> entries = c.before;
    store_entry(entries, c.path, c.change);
    EXPECT_EQ(entries, c.expected);
  }
}

// 500 entries already fill the list up to kMaxEntries. A new path goes to the front and pushes out
// /d/499.pdf, leaving /d/498.pdf last.
TEST(StoreEntry, TheFiveHundredAndFirstDocumentPushesOutTheOldest) {
  std::vector<Entry> entries = numbered_entries(500);
  store_entry(entries, "/new.pdf", {2, {}, {}});
  ASSERT_EQ(entries.size(), kMaxEntries);
  EXPECT_EQ(entries.front().path, "/new.pdf");
  EXPECT_EQ(entries.back().path, "/d/498.pdf");
  // /d/0.pdf is already held, so it only moves to the front and the size stays the same.
  store_entry(entries, "/d/0.pdf", {3, {}, {}});  // an entry already held does not push anything out
  ASSERT_EQ(entries.size(), kMaxEntries);
  EXPECT_EQ(entries.front(), entry("/d/0.pdf", 3));
  EXPECT_EQ(entries.back().path, "/d/498.pdf");
}

// file_ sits in folders that do not exist yet, so the first save must create them. file_entries
// records a failure if the saved text does not parse, and then returns an empty list.
class MemoryTest : public ::testing::Test {
 protected:
  std::vector<Entry> file_entries() const {
    auto parsed = parse_reading_memory(read_text(file_));
    EXPECT_TRUE(parsed.ok());
    return parsed.ok() ? parsed.value() : std::vector<Entry>{};
  }
  std::vector<std::string> journal_lines() const { return lines_of(logs_ / "journal.txt"); }

  TempFolder files_;
  TempFolder logs_;
  Journal journal_{(logs_ / "journal.txt").string()};
  std::filesystem::path file_ = files_ / "missing/folder/lecture.json";
};

TEST_F(MemoryTest, EveryChangeIsSavedAtOnceInAMissingFolder) {
  // The lookup answers only TARVIX_MEMOIRE, so the chosen location must be file_ exactly as given.
  const auto chosen = memory_file_location("com.tarvix.viewer", [this](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "TARVIX_MEMOIRE") return file_.string();
    return std::nullopt;
  });
  ASSERT_EQ(chosen, file_);
  Memory memory = Memory::open(chosen, journal_);
  EXPECT_TRUE(memory.entries().empty());
  memory.update("/a.pdf", {4, {}, {}});
  EXPECT_EQ(file_entries(), (std::vector<Entry>{entry("/a.pdf", 4)}));
  // A bookmark on a document not yet held creates an entry at page 1 carrying that bookmark.
  memory.update("/b.pdf", {{}, std::optional<std::uint32_t>(2), {}});
  EXPECT_EQ(file_entries(), (std::vector<Entry>{entry("/b.pdf", 1, 2), entry("/a.pdf", 4)}));
  EXPECT_EQ(memory.entries(), file_entries());
  EXPECT_EQ(names_in(file_.parent_path()), std::vector<std::string>{"lecture.json"});

  // Reopening reads back what the updates saved, and no step of the run journals anything.
  Memory reopened = Memory::open(file_, journal_);
  EXPECT_EQ(reopened.entries(), memory.entries());
  EXPECT_TRUE(journal_lines().empty());
}

TEST_F(MemoryTest, ADamagedFileIsKeptAsideAndTheRestOfTheRunSavesNormally) {
  std::filesystem::create_directories(file_.parent_path());
  // The second entry has no page, so the whole file is refused, even though its first entry is
  // valid.
  const std::string damaged = R"({"documents": [["/a.pdf", 12], ["/b.pdf"]]})";
  write_text(file_, damaged);
  Memory memory = Memory::open(file_, journal_);
  EXPECT_TRUE(memory.entries().empty());
  // The damaged file has already been moved aside, so this first update writes a fresh file in its
  // place.
  memory.update("/c.pdf", {3, {}, {}});
  EXPECT_EQ(file_entries(), (std::vector<Entry>{entry("/c.pdf", 3)}));
  EXPECT_EQ(read_text(file_.string() + ".illisible-1"), damaged);
  ASSERT_EQ(journal_lines().size(), 1u);
}

TEST_F(MemoryTest, ADamagedFileThatCannotBeMovedIsNeverOverwritten) {
  std::filesystem::create_directories(file_.parent_path());
  // With all 1000 aside names taken, the damaged file cannot move. Updates then still change the
  // list but leave the file untouched.
  for (int n = 1; n <= 1000; ++n) write_text(file_.string() + ".illisible-" + std::to_string(n), "older");
  write_text(file_, "{broken");
  Memory memory = Memory::open(file_, journal_);
  memory.update("/c.pdf", {3, {}, {}});
  EXPECT_EQ(memory.entries(), (std::vector<Entry>{entry("/c.pdf", 3)}));
  EXPECT_EQ(read_text(file_), "{broken");
}

TEST_F(MemoryTest, AFailedSaveIsJournalledAndTheListKeepsTheChange) {
  // A regular file named plain stands where a folder is needed, so every save fails.
  write_text(files_ / "plain", "x");
  const auto file = files_ / "plain/lecture.json";
  Memory memory = Memory::open(file, journal_);
  memory.update("/a.pdf", {4, {}, {}});
  EXPECT_EQ(memory.entries(), (std::vector<Entry>{entry("/a.pdf", 4)}));
  const auto lines = journal_lines();
  ASSERT_EQ(lines.size(), 1u);
  // The check is a prefix: the line opens with the message and then the path under plain.
  EXPECT_EQ(lines[0].rfind("mémoire de lecture non enregistrée : " + (files_ / "plain").string(), 0), 0u) << lines[0];
}

TEST_F(MemoryTest, APathThatIsNotUtf8StaysInTheListButDoesNotBlockTheFile) {
  Memory memory = Memory::open(file_, journal_);
  memory.update("/ok.pdf", {4, {}, {}});
  // \xe9 on its own is not valid UTF-8. The entry is kept in the list but left out of the saved
  // file, and the remaining entries are still saved.
  memory.update("/caf\xe9.pdf", {5, {}, {}});
  EXPECT_EQ(memory.entries().size(), 2u);
  EXPECT_EQ(file_entries(), (std::vector<Entry>{entry("/ok.pdf", 4)}));
  // The journal is UTF-8 text: the name's byte is written as its escape.
  EXPECT_EQ(journal_lines().at(0), "mémoire de lecture : chemin non UTF-8 laissé hors du fichier : /caf\\xE9.pdf");
}

// With no location, the memory works only in process: updates change the list, and nothing is
// created or journalled.
TEST_F(MemoryTest, WithoutAFileNothingIsReadOrWritten) {
  Memory memory = Memory::open(std::nullopt, journal_);
  memory.update("/a.pdf", {4, {}, {}});
  EXPECT_EQ(memory.entries(), (std::vector<Entry>{entry("/a.pdf", 4)}));
  EXPECT_TRUE(names_in(files_.path()).empty());
  EXPECT_TRUE(journal_lines().empty());
}

TEST_F(MemoryTest, ConcurrentChangesLeaveTheFileEqualToTheList) {
  Memory memory = Memory::open(file_, journal_);
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&memory, t] {
      // Each of the 4 threads uses 7 distinct paths (i % 7), so the list ends with 4 × 7 = 28
      // entries. The file must match the final list, whichever thread saved last.
      for (int i = 0; i < 25; ++i) memory.update("/t" + std::to_string(t) + "/" + std::to_string(i % 7) + ".pdf",
                                                 {static_cast<std::uint32_t>(2 + i), {}, {}});
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(memory.entries().size(), 28u);
  EXPECT_EQ(file_entries(), memory.entries());
}

TEST_F(MemoryTest, RecordsTheViewerPositionWithItsJournalLines) {
  write_text(files_ / "lecture.json", R"({"documents": [["/d/doc.pdf", 40, null, 1.5], ["/d/other.pdf", 3]]})");
  Memory memory = Memory::open(files_ / "lecture.json", journal_);
  file_ = files_ / "lecture.json";
  const auto start = Clock::now();

  // The saved page 40 and zoom 1.5 come back as restore targets. Generation 1 identifies this
  // first document.
  RestoreTargets targets = memory.begin_document("/d/doc.pdf");
  EXPECT_EQ(targets.page, 40u);
  EXPECT_EQ(targets.zoom, 1.5);
  EXPECT_EQ(targets.generation, 1u);

  // A report that changes nothing recorded returns false and writes no journal line. A page change
  // journals "page affichée", and a zoom change journals "zoom retenu".
  EXPECT_FALSE(memory.record_viewer_position(1, "S", PositionReport{1.0, 1}, start));
  EXPECT_TRUE(memory.record_viewer_position(1, "S", PositionReport{1.5, 40}, start + milliseconds(300)));
  EXPECT_TRUE(memory.record_viewer_position(1, "S", PositionReport{1.25, 41}, start + milliseconds(1300)));
  EXPECT_FALSE(memory.record_viewer_position(1, "S", PositionReport{1.25, 41}, start + milliseconds(2300)));
  EXPECT_EQ(file_entries(), (std::vector<Entry>{entry("/d/doc.pdf", 41, {}, 1.25), entry("/d/other.pdf", 3)}));

  // A page of 0 means there is nothing to restore. The new document gets generation 2.
  targets = memory.begin_document("/d/fresh.pdf");
  EXPECT_EQ(targets.page, 0u);
  EXPECT_FALSE(targets.zoom);
  // Reports carrying the earlier generation are refused once another document is shown.
  EXPECT_FALSE(memory.record_viewer_position(1, "S", PositionReport{2.0, 9}, start));  // the earlier document
  EXPECT_TRUE(memory.record_viewer_position(2, "S", PositionReport{1.0, 1}, start));
  EXPECT_TRUE(memory.record_viewer_position(2, "S", PositionReport{1.25, 1}, start));
  // Zoom 1.0 is journalled as None, so it counts as having no zoom. The fresh document ends at
  // page 1 with no zoom and is never saved, which is why the file below is unchanged.
  EXPECT_TRUE(memory.record_viewer_position(2, "S", PositionReport{1.0, 1}, start));
  EXPECT_EQ(journal_lines(), (std::vector<std::string>{
                                 "page affichée : 40",
                                 "page affichée : 41",
                                 "zoom retenu : Some(1.25)",
                                 "page affichée : 1",
                                 "zoom retenu : Some(1.25)",
                                 "zoom retenu : None",
                             }));
  EXPECT_EQ(file_entries(), (std::vector<Entry>{entry("/d/doc.pdf", 41, {}, 1.25), entry("/d/other.pdf", 3)}));
}

TEST_F(MemoryTest, TogglesTheBookmarkOnTheReportedPage) {
  Memory memory = Memory::open(file_, journal_);
  // A reading context needs both a shown document and reading mode.
  EXPECT_FALSE(memory.reading_context(true));  // nothing shown yet
  const auto generation = memory.begin_document("/d/doc.pdf").generation;
  EXPECT_FALSE(memory.reading_context(false));  // not in the reading mode

  auto context = memory.reading_context(true);
  ASSERT_TRUE(context);
  // Before any page has been reported, toggling does nothing and no file is written.
  EXPECT_FALSE(memory.toggle_bookmark(*context));  // no page reported yet: nothing happens
  EXPECT_FALSE(std::filesystem::exists(file_));

  ASSERT_TRUE(memory.record_viewer_position(generation, "S9", PositionReport{{}, 12}, Clock::now()));
  context = memory.reading_context(true);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->last_page, 12u);
  EXPECT_EQ(context->devtools_session, "S9");
  // The bookmark goes on the last reported page, 12, and the entry is saved with page 12 and
  // bookmark 12.
  EXPECT_EQ(memory.toggle_bookmark(*context), std::optional<std::uint32_t>(12));
  EXPECT_EQ(file_entries(), (std::vector<Entry>{entry("/d/doc.pdf", 12, 12)}));
  EXPECT_EQ(memory.shown_page_and_bookmark().bookmark, 12u);

  ASSERT_TRUE(memory.record_viewer_position(generation, "S9", PositionReport{{}, 1}, Clock::now()));
  context = memory.reading_context(true);
  EXPECT_EQ(memory.toggle_bookmark(*context), std::optional<std::uint32_t>(1));  // another page: moves the bookmark
  // Toggling again on the same page clears the bookmark. Results mean: nullopt for nothing done, a
  // value for a bookmark set, an empty inner value for a bookmark cleared. The context is reused,
  // so it still carries page 1.
  EXPECT_EQ(memory.toggle_bookmark(*context), std::optional<std::optional<std::uint32_t>>(std::optional<std::uint32_t>()));
  EXPECT_TRUE(file_entries().empty());  // page 1, no bookmark, no zoom: nothing left to remember
  EXPECT_EQ(journal_lines(), (std::vector<std::string>{"page affichée : 12", "marque-page : Some(12)",
                                                       "page affichée : 1", "marque-page : Some(1)",
                                                       "marque-page : None"}));
}

// A query is refused while an earlier one still awaits its answer. An answer lets the next query
// through with the session the answer carried. With no answer, the query waits 5000 ms and is then
// issued without a session. Worked: a query at 4000 with no answer allows the next one at 4000 +
// 5000 = 9000, and refuses it at 8999.
TEST_F(MemoryTest, PollQueriesWaitForTheirAnswerAndGiveUpTheSessionAfterTheGrace) {
  Memory memory = Memory::open(std::nullopt, journal_);
  const auto start = Clock::now();
  EXPECT_FALSE(memory.begin_position_query(start));  // nothing shown
  const auto generation = memory.begin_document("/d/doc.pdf").generation;

  auto query = memory.begin_position_query(start);
  ASSERT_TRUE(query);
  EXPECT_EQ(query->generation, generation);
  EXPECT_FALSE(query->devtools_session);
  EXPECT_FALSE(memory.begin_position_query(start + milliseconds(3000)));  // still awaited
  (void)memory.record_viewer_position(generation, "S1", PositionReport{}, start + milliseconds(3000));

  query = memory.begin_position_query(start + milliseconds(4000));  // the answer came: go on
  ASSERT_TRUE(query);
  EXPECT_EQ(query->devtools_session, "S1");
  EXPECT_FALSE(memory.begin_position_query(start + milliseconds(8999)));
  query = memory.begin_position_query(start + milliseconds(9000));  // no answer for 5 s
  ASSERT_TRUE(query);
  EXPECT_FALSE(query->devtools_session);

  memory.keep_devtools_session(generation, "S2");
  EXPECT_EQ(memory.session().devtools_session, "S2");
  // A session carrying an older generation is ignored.
  memory.keep_devtools_session(generation - 1, "stale");
  EXPECT_EQ(memory.session().devtools_session, "S2");
}

class MemoryCommandsTest : public tarvix::testing::AppFixture {
 protected:
  TempFolder files_;
  std::filesystem::path file_ = files_ / "lecture.json";
  // memory_ is declared after file_, so it opens with the path already set. journal_ comes from
  // the base fixture, which is built first.
  Memory memory_ = Memory::open(file_, journal_);
};

TEST_F(MemoryCommandsTest, TheBookmarkCommandsWorkOnlyInTheReadingMode) {
  const auto generation = memory_.begin_document("/d/doc.pdf").generation;
  // These wrappers count a push only when the report changed something. The second identical
  // report adds none.
  record_viewer_position(app_, memory_, generation, "S3", PositionReport{{}, 7});
  EXPECT_EQ(pushes_, 1);
  record_viewer_position(app_, memory_, generation, "S3", PositionReport{{}, 7});
  EXPECT_EQ(pushes_, 1);  // nothing changed, nothing pushed

  // Outside reading mode, the toggle does nothing and adds no push.
  toggle_bookmark(app_, memory_, /*reading_mode=*/false);
  EXPECT_FALSE(bookmark_jump(memory_, true));
  toggle_bookmark(app_, memory_, /*reading_mode=*/true);
  EXPECT_EQ(pushes_, 2);
  EXPECT_FALSE(bookmark_jump(memory_, false));
  // A jump carries the bookmark's page along with the generation and session needed to reach it.
  auto jump = bookmark_jump(memory_, true);
  ASSERT_TRUE(jump);
  EXPECT_EQ(jump->page, 7u);
  EXPECT_EQ(jump->generation, generation);
  EXPECT_EQ(jump->devtools_session, "S3");
  EXPECT_EQ(journal_lines(), (std::vector<std::string>{"page affichée : 7", "marque-page : Some(7)"}));
}

TEST_F(MemoryCommandsTest, TheProgramsOwnMemoryIsUsedOnceSetUpMadeOne) {
  const auto generation = memory_.begin_document("/d/doc.pdf").generation;
  // These overloads go through app_.memory. While it is unset, they record nothing, push nothing,
  // and give no jump.
  record_viewer_position(app_, generation, "S3", PositionReport{{}, 5});
  toggle_bookmark(app_, true);
  EXPECT_FALSE(bookmark_jump(app_, true));
  EXPECT_EQ(pushes_, 0);
  EXPECT_TRUE(memory_.entries().empty());

  app_.memory = &memory_;
  record_viewer_position(app_, generation, "S3", PositionReport{{}, 5});
  toggle_bookmark(app_, true);
  // One push for the position, one for the bookmark. The earlier report was never recorded, so
  // page 5 counts as a change here.
  EXPECT_EQ(pushes_, 2);
  ASSERT_TRUE(bookmark_jump(app_, true));
  EXPECT_EQ(bookmark_jump(app_, true)->page, 5u);
  EXPECT_EQ(memory_.entries(), (std::vector<Entry>{entry("/d/doc.pdf", 5, 5)}));
}

}  // namespace
}  // namespace tarvix::reading
