#include "shell/ui_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/app_fixture.h"
#include "base/utf8.h"
#include "tabs/tab_list.h"

namespace tarvix::shell {
namespace {

using Kind = fake::RecordingResponder::Kind;

// This is the exact snapshot of a fresh app: home mode, no document, revision 0 and no key.
constexpr char kHomeJson[] =
    R"({"mode":"accueil","document":null,"revision":0,"zones":0,"signature":false,"page":null,)"
    R"("bookmark":null,"tabs":[],"unsaved":false,"key":null})";

class UiStateTest : public testing::AppFixture {
 protected:
  UiStateTest()
      : folder_(std::filesystem::temp_directory_path() / ("tarvix-ui-state-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(folder_);
  }
  ~UiStateTest() override { std::filesystem::remove_all(folder_); }

  // A file whose modification time is `seconds` + `nanos` after 1970.
  std::filesystem::path file_with_time(const std::string& name, std::int64_t seconds, long nanos) {
    const auto path = folder_ / name;
    // The content is a bare PDF header line; only the file's time matters to these tests.
    std::ofstream(path) << "%PDF-1.7\n";
    // Access and modification times are both set, and flag 0 makes utimensat follow symlinks.
    const timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path;
  }

  void show(const std::filesystem::path& path) {
    // This stands in for opening a file. It activates or adds the file's tab, records the file as
    // current and bumps the revision, which is how the tests count shows.
    app_.tabs.tab_list.with([&](tabs::TabList& list) { tabs::activate_tab_for_path(list, path.string()); });
    state_.current_document.set(path);
    state_.bump_revision();
  }

  std::filesystem::path folder_;
};

TEST_F(UiStateTest, HomeStateAtStart) {
  EXPECT_EQ(serialize_ui_state(ui_state_snapshot(app_)), kHomeJson);
  EXPECT_EQ(current_view_mode(state_), ViewMode::Home);
}

TEST_F(UiStateTest, ReadingWithThreeTabs) {
  // Showing a, b, c and a again leaves three tabs with a active and revision 4. The key is the
  // path, a bar, then the time in nanoseconds: 1700000000 s and 123456789 ns give
  // 1700000000123456789.
  const auto a = file_with_time("a.pdf", 1'700'000'000, 123'456'789);
  const auto b = file_with_time("b.pdf", 1, 0);
  const auto c = file_with_time("c.pdf", 2, 0);
  show(a);
  show(b);
  show(c);
  show(a);
  // The reading source supplies page 12 and bookmark 3; without a source both are null.
  const ShownReadingSource reading = [] { return ShownReading{12, 3}; };
  const std::string expected = R"({"mode":"lecture","document":"a.pdf","revision":4,"zones":0,"signature":false,)"
                               R"("page":12,"bookmark":3,"tabs":[{"id":1,"name":"a.pdf","active":true},)"
                               R"({"id":2,"name":"b.pdf","active":false},{"id":3,"name":"c.pdf","active":false}],)"
                               R"("unsaved":false,"key":")" +
                               a.string() + R"(|1700000000123456789"})";
  EXPECT_EQ(serialize_ui_state(ui_state_snapshot(app_, reading)), expected);
  EXPECT_EQ(current_view_mode(state_), ViewMode::Reading);
}

TEST_F(UiStateTest, ModeAndUnsavedFollowTheEditingPage) {
  const auto a = file_with_time("a.pdf", 10, 0);
  show(a);
  struct Case {
    const char* name;
    std::uint8_t editor_kind;
    std::uint64_t zones;
    bool frame;
    bool editor_unsaved;
    const char* mode;
    bool unsaved;
  };
  // editor_kind bytes 0, 1 and 2 give edition, caviardage and modification. 255 and an unknown
  // byte such as 7 give lecture with unsaved false, whatever stale values the other cells hold.
  // While annotating, the editor flag or a signature frame makes unsaved true; while redacting, a
  // nonzero zone count does.
  const Case cases[] = {
      {"annotating, nothing pending", 0, 0, false, false, "edition", false},
      {"annotating with unsaved annotations", 0, 0, false, true, "edition", true},
      {"annotating with a signature frame alone", 0, 0, true, false, "edition", true},
      {"redacting with two zones", 1, 2, false, false, "caviardage", true},
      {"editing lines with edits", 2, 0, false, true, "modification", true},
      {"back to reading with stale cells", 255, 2, true, true, "lecture", false},
      {"unknown kind counts as none", 7, 2, false, true, "lecture", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_.editor_kind.set(c.editor_kind);
    state_.redaction_zone_count.set(c.zones);
    app_.signing.signature_frame.set(c.frame ? std::optional<signing::Placement>(signing::Placement{}) : std::nullopt);
    state_.editor_unsaved.set(c.editor_unsaved);
    // A time of 10 s and 0 ns appears in the key as 10000000000.
    const std::string expected = std::string(R"({"mode":")") + c.mode +
                                 R"(","document":"a.pdf","revision":1,"zones":)" + std::to_string(c.zones) +
                                 R"(,"signature":)" + (c.frame ? "true" : "false") +
                                 R"(,"page":null,"bookmark":null,"tabs":[{"id":1,"name":"a.pdf","active":true}],)" +
                                 R"("unsaved":)" + (c.unsaved ? "true" : "false") + R"(,"key":")" + a.string() +
                                 R"(|10000000000"})";
    EXPECT_EQ(serialize_ui_state(ui_state_snapshot(app_)), expected);
  }
}

TEST_F(UiStateTest, EditingModesIgnoreTheCurrentDocument) {
  // Byte 1 is the redaction kind, and in an editing mode the snapshot carries neither document nor
  // key.
  state_.editor_kind.set(1);
  const UiState snapshot = ui_state_snapshot(app_);
  EXPECT_EQ(snapshot.mode, ViewMode::Redact);
  EXPECT_FALSE(snapshot.document.has_value());
  EXPECT_FALSE(snapshot.key.has_value());
  EXPECT_TRUE(is_editing_mode(snapshot.mode));
  EXPECT_FALSE(is_editing_mode(ViewMode::Reading));
}

TEST_F(UiStateTest, KeyFollowsTheFileOnDisk) {
  const auto a = file_with_time("a.pdf", 1'000, 5);
  show(a);
  EXPECT_EQ(ui_state_snapshot(app_).key, a.string() + "|1000000000005");

  file_with_time("a.pdf", 2'000, 0);  // rewritten by another program
  EXPECT_EQ(ui_state_snapshot(app_).key, a.string() + "|2000000000000");

  file_with_time("a.pdf", -5, 0);  // before 1970
  EXPECT_EQ(ui_state_snapshot(app_).key, a.string() + "|0");

  // Both a time before 1970 (checked above) and a removed file give time 0 in the key, while the
  // document name is still taken from the path.
  std::filesystem::remove(a);
  EXPECT_EQ(ui_state_snapshot(app_).key, a.string() + "|0");
  EXPECT_EQ(ui_state_snapshot(app_).document, "a.pdf");
}

// The key goes to the page and comes back: names that differ only in bytes that are not UTF-8 keep
// different keys, and the key reaches the page unchanged.
TEST_F(UiStateTest, KeyKeepsTheExactBytesOfTheName) {
  const auto latin1 = file_with_time("caf\xE9.pdf", 1'000, 0);
  const auto other = file_with_time("caf\xE8.pdf", 1'000, 0);
  show(latin1);
  const UiState first = ui_state_snapshot(app_);
  // The display name swaps the invalid byte for a replacement sequence. The key instead spells it
  // as the escaped text \xE9, and the folder goes through escaped_text too, so the two files keep
  // distinct keys.
  EXPECT_EQ(first.document, "caf\xEF\xBF\xBD.pdf");
  ASSERT_TRUE(first.key.has_value());
  EXPECT_EQ(*first.key, escaped_text(latin1.parent_path().native()) + "/caf\\xE9.pdf|1000000000000");
  const auto sent = parse_json(serialize_ui_state(first));
  ASSERT_TRUE(sent.has_value());
  // The key survives the JSON round trip unchanged.
  EXPECT_EQ((*sent)["key"], *first.key);
  show(other);
  EXPECT_NE(ui_state_snapshot(app_).key, first.key);
}

TEST_F(UiStateTest, TextsAreEscapedOnlyWhereJsonNeedsIt) {
  app_.tabs.tab_list.with([](tabs::TabList& list) {
    tabs::activate_tab_for_path(list, "/d/guillemet\"et\\barre.pdf");
    tabs::activate_tab_for_path(list, "/d/ligne\nnouvelle<b>.pdf");
    tabs::activate_tab_for_path(list, "/d/caf\xE9 été.pdf");
    // Clearing active leaves all three tabs inactive.
    list.active.reset();
  });
  const std::string json = serialize_ui_state(ui_state_snapshot(app_));
  // Quotes, backslashes and line feeds are escaped, while "<" and valid non-ASCII text stay as
  // they are. The invalid byte is replaced as in a display name, and the whole text must still
  // parse as JSON.
  EXPECT_NE(json.find(R"({"id":1,"name":"guillemet\"et\\barre.pdf","active":false})"), std::string::npos) << json;
  EXPECT_NE(json.find(R"({"id":2,"name":"ligne\nnouvelle<b>.pdf","active":false})"), std::string::npos) << json;
  EXPECT_NE(json.find("{\"id\":3,\"name\":\"caf\xEF\xBF\xBD été.pdf\",\"active\":false}"), std::string::npos) << json;
  EXPECT_TRUE(parse_json(json).has_value());
}

TEST_F(UiStateTest, CommandRepliesWithTheSnapshot) {
  CommandRegistry registry;
  // The command uses the reading source it was registered with (page 7, no bookmark). Its reply is
  // an object of ten keys.
  register_ui_state_command(registry, [] { return ShownReading{7, std::nullopt}; });
  auto reply = call("ui_state", "", registry);
  ASSERT_NE(reply, nullptr);
  ASSERT_EQ(reply->kind(), Kind::Json);
  const auto value = parse_json(reply->text());
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ((*value)["mode"], "accueil");
  EXPECT_EQ((*value)["page"], 7);
  EXPECT_TRUE((*value)["bookmark"].is_null());
  EXPECT_EQ(value->size(), 10u);
}

// The reply and the event are the same text: keys in the snapshot's order, not sorted.
TEST_F(UiStateTest, CommandReplyKeepsTheKeyOrderOfTheEvent) {
  auto& window = make_main_window();
  app_.tabs.tab_list.with([](tabs::TabList& list) { tabs::activate_tab_for_path(list, "/d/rapport.pdf"); });
  CommandRegistry registry;
  register_ui_state_command(registry, [] { return ShownReading{3, 2}; });
  auto reply = call("ui_state", "", registry);
  ASSERT_NE(reply, nullptr);
  // The push is given the same reading source, so its event payload must equal the reply text
  // exactly.
  push_ui_state(app_, [] { return ShownReading{3, 2}; });
  const auto* chrome = window.fake_web_view("chrome");
  ASSERT_EQ(chrome->events.size(), 1u);
  EXPECT_EQ(reply->text(), chrome->events[0].second);
  EXPECT_TRUE(reply->text().starts_with(R"({"mode":"accueil","document":null,"revision":)")) << reply->text();
  EXPECT_NE(reply->text().find(R"("tabs":[{"id":1,"name":"rapport.pdf","active":true}],"unsaved":false,"key":null})"),
            std::string::npos)
      << reply->text();
}

TEST_F(UiStateTest, PushGoesToTheBarOnly) {
  auto& window = make_main_window();
  push_ui_state(app_);
  const auto* chrome = window.fake_web_view("chrome");
  ASSERT_EQ(chrome->events.size(), 1u);
  EXPECT_EQ(chrome->events[0].first, "tarvix://ui-state");
  EXPECT_EQ(chrome->events[0].second, kHomeJson);
  EXPECT_TRUE(window.fake_web_view("document")->events.empty());

  push_ui_state(app_);  // no de-duplication
  EXPECT_EQ(chrome->events.size(), 2u);
}

TEST_F(UiStateTest, PushWithoutTheBarIsDropped) {
  push_ui_state(app_);  // no window at all
  shell_.create_window({"main", "Tarvix", 1100, 800, 640, 480, false});
  push_ui_state(app_);  // a window without `chrome`
  // Dropped pushes post nothing to the main loop either.
  EXPECT_EQ(shell_.run_posted(), 0u);
}

// A shell whose caller is never the main thread.
class OffMainShell : public fake::FakeShell {
 public:
  bool on_main_thread() const override { return false; }
};

TEST(UiStatePush, FromAnotherThreadIsPostedAndSnapshotsWhenSent) {
  OffMainShell shell;
  AppState state(Clock::now());
  TaskPools pools;
  Journal journal("");
  testing::StateSlices slices;
  App app = testing::test_app(state, shell, pools, journal, slices);
  auto& window = static_cast<fake::FakeWindow&>(shell.create_window({"main", "Tarvix", 1100, 800, 640, 480, false}));
  window.add_web_view("chrome", "tarvix-app://localhost/nocturne.html", {0, 0}, {1100, 800});

  // From a worker thread, push_ui_state only posts a task. The snapshot is taken when run_posted
  // runs that task, so the revision set afterwards shows up in the event.
  std::thread worker([&] { push_ui_state(app); });
  worker.join();
  auto* chrome = window.fake_web_view("chrome");
  EXPECT_TRUE(chrome->events.empty());  // nothing touched off the main thread

  state.revision.set(5);  // changed before the posted push runs
  EXPECT_EQ(shell.run_posted(), 1u);
  ASSERT_EQ(chrome->events.size(), 1u);
  EXPECT_NE(chrome->events[0].second.find(R"("revision":5)"), std::string::npos);

  // With the loop ended, a push from off the main thread posts nothing and sends nothing.
  shell.loop_ended = true;
  push_ui_state(app);  // the loop is gone: this push is lost, nothing else happens
  EXPECT_EQ(shell.run_posted(), 0u);
  EXPECT_EQ(chrome->events.size(), 1u);
}

}  // namespace
}  // namespace tarvix::shell
